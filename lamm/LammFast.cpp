#include "lamm/LammFast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace kevo::lamm {
namespace {

// Spacing where the boundary passes: this fraction of its width sqrt(2 D t) at that time.
constexpr double kWidthFraction = 0.05;
// Widths are taken at no less than this time (s): the boundary leaves the meniscus sharp.
constexpr double kEarliestWidthTime = 120.0;
// The boundary reaches this many widths beyond its midpoint.
constexpr double kBoundaryWidths = 4.0;
// The spacing grows by at most this fraction of the distance from a fine zone.
constexpr double kGrowth = 0.01;
// Bottom layer: spacing this fraction of the layer thickness D / (v r_b) at the bottom.
constexpr double kLayerFraction = 0.015;
// Coarsest spacing: this fraction of the cell.
constexpr double kCellFraction = 1.0 / 100.0;
// Time step: the boundary moves this fraction of its width per step, at most kLongestStep.
constexpr double kWidthPerStep = 0.05;
constexpr double kLongestStep = 100.0;
constexpr int kEulerHalfSteps = 4;
// Samples of the spacing function when the node fractions are placed.
constexpr int kDensitySamples = 4096;

// Where the species' boundary zone ends at the end time: its midpoint then and kBoundaryWidths
// widths beyond.
double BoundaryZoneEnd(const Cell& cell, const Species& sp, double end_time) {
  const double start = cell.SyntheticBoundary.value_or(cell.Meniscus);
  const double late = std::sqrt(2.0 * sp.Diffusion * std::max(end_time, kEarliestWidthTime));
  return start * std::exp(sp.Rate * end_time) + kBoundaryWidths * late;
}

// Spacing (cm) the species asks for at radius r.
double SpeciesSpacing(const Cell& cell, const Species& sp, double end_time, double r) {
  const double start = cell.SyntheticBoundary.value_or(cell.Meniscus);
  const double d = sp.Diffusion;
  const double v = sp.Rate;
  double h = std::numeric_limits<double>::infinity();
  const double early = std::sqrt(2.0 * d * kEarliestWidthTime);
  const double late = std::sqrt(2.0 * d * std::max(end_time, kEarliestWidthTime));
  if (v > 0.0) {
    const double reached = start * std::exp(v * end_time);
    if (r < start) {
      h = kWidthFraction * early + kGrowth * (start - r);
    } else if (r <= reached) {
      const double t = std::max(std::log(r / start) / v, kEarliestWidthTime);
      h = kWidthFraction * std::sqrt(2.0 * d * t);
    } else {
      h = kWidthFraction * late + kGrowth * std::max(0.0, r - reached - kBoundaryWidths * late);
    }
    const double layer = d / (v * cell.Bottom);
    h = std::min(h, kLayerFraction * layer + kGrowth * (cell.Bottom - r));
  } else {
    // Diffusion alone: only the synthetic boundary (or nothing) needs resolving.
    h = kWidthFraction * early + kGrowth * std::abs(r - start);
  }
  return h;
}

struct Tridiagonal {
  std::vector<double> Lower, Diag, Upper;  // lower[0] and upper[n-1] are 0
  explicit Tridiagonal(std::size_t n) : Lower(n, 0.0), Diag(n, 0.0), Upper(n, 0.0) {}
};

// LU factors of a tridiagonal matrix: multipliers, reciprocal pivots and the upper diagonal.
struct Factor {
  std::vector<double> Multiplier, InversePivot, Upper;
};

Factor Factorise(const Tridiagonal& m) {
  const std::size_t n = m.Diag.size();
  Factor f;
  f.Multiplier.assign(n, 0.0);
  f.InversePivot.assign(n, 0.0);
  f.Upper = m.Upper;
  double pivot = m.Diag[0];
  for (std::size_t i = 0;; ++i) {
    if (!(std::abs(pivot) > 0.0))
      throw std::runtime_error("singular step matrix in the Lamm solver");
    f.InversePivot[i] = 1.0 / pivot;
    if (i + 1 == n) break;
    f.Multiplier[i + 1] = m.Lower[i + 1] * f.InversePivot[i];
    pivot = m.Diag[i + 1] - f.Multiplier[i + 1] * m.Upper[i];
  }
  return f;
}

// x = A^-1 y in place (A factorised).
void Solve(const Factor& f, double* x, std::size_t n) {
  const double* mul = f.Multiplier.data();
  const double* ip = f.InversePivot.data();
  const double* up = f.Upper.data();
  for (std::size_t i = 1; i < n; ++i) x[i] -= mul[i] * x[i - 1];
  x[n - 1] *= ip[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) x[i] = (x[i] - up[i] * x[i + 1]) * ip[i];
}

// x = A^-1 x and z = A^-1 z in place at once (the two recurrences side by side; each the same
// operations as Solve).
void SolveTwo(const Factor& f, double* __restrict x, double* __restrict z, std::size_t n) {
  const double* mul = f.Multiplier.data();
  const double* ip = f.InversePivot.data();
  const double* up = f.Upper.data();
  for (std::size_t i = 1; i < n; ++i) {
    x[i] -= mul[i] * x[i - 1];
    z[i] -= mul[i] * z[i - 1];
  }
  x[n - 1] *= ip[n - 1];
  z[n - 1] *= ip[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) {
    x[i] = (x[i] - up[i] * x[i + 1]) * ip[i];
    z[i] = (z[i] - up[i] * z[i + 1]) * ip[i];
  }
}

// y = a * M x + b * K x  for tridiagonals given by their three diagonals.
void Multiply(const Tridiagonal& m, const double* x, double* y, std::size_t n) {
  const double* l = m.Lower.data();
  const double* d = m.Diag.data();
  const double* u = m.Upper.data();
  y[0] = d[0] * x[0] + u[0] * x[1];
  for (std::size_t i = 1; i + 1 < n; ++i) y[i] = l[i] * x[i - 1] + d[i] * x[i] + u[i] * x[i + 1];
  y[n - 1] = l[n - 1] * x[n - 2] + d[n - 1] * x[n - 1];
}

// Row i of the product of a tridiagonal and x.
inline double Row(const Tridiagonal& m, const double* x, std::size_t i, std::size_t n) {
  if (i == 0) return m.Diag[0] * x[0] + m.Upper[0] * x[1];
  if (i + 1 == n) return m.Lower[i] * x[i - 1] + m.Diag[i] * x[i];
  return m.Lower[i] * x[i - 1] + m.Diag[i] * x[i] + m.Upper[i] * x[i + 1];
}

// y = B x - w T z, in one pass.
void MultiplyLess(const Tridiagonal& b, const double* x, const Tridiagonal& t, const double* z,
                  double w, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = Row(b, x, i, n) - w * Row(t, z, i, n);
}

// y = B x + S e - w T z, in one pass.
void MultiplyMoreLess(const Tridiagonal& b, const double* x, const Tridiagonal& s, const double* e,
                      const Tridiagonal& t, const double* z, double w, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    y[i] = Row(b, x, i, n) + Row(s, e, i, n) - w * Row(t, z, i, n);
}

// One time level: values and the sensitivities by rate, D, meniscus and bottom.
struct Level {
  double Time = 0.0;
  std::vector<double> C, ByRate, ByD;
  std::array<std::vector<double>, 2> ByRadius;  // by meniscus, by bottom
};

// A value with its derivatives by the meniscus and the bottom: forward differentiation of the
// element integrals and of the interpolation, whose node radii move with both.
struct Dual {
  double V = 0.0;
  std::array<double, 2> D{};
  Dual() = default;
  Dual(double value) : V(value) {}  // NOLINT: a constant
  Dual(double value, std::array<double, 2> derivatives) : V(value), D(derivatives) {}
};
Dual operator+(const Dual& a, const Dual& b) {
  return {a.V + b.V, {a.D[0] + b.D[0], a.D[1] + b.D[1]}};
}
Dual operator-(const Dual& a, const Dual& b) {
  return {a.V - b.V, {a.D[0] - b.D[0], a.D[1] - b.D[1]}};
}
Dual operator-(const Dual& a) { return {-a.V, {-a.D[0], -a.D[1]}}; }
Dual operator*(const Dual& a, const Dual& b) {
  return {a.V * b.V, {a.D[0] * b.V + a.V * b.D[0], a.D[1] * b.V + a.V * b.D[1]}};
}
Dual operator/(const Dual& a, const Dual& b) {
  const double q = a.V / b.V;
  return {q, {(a.D[0] - q * b.D[0]) / b.V, (a.D[1] - q * b.D[1]) / b.V}};
}
Dual& operator+=(Dual& a, const Dual& b) { return a = a + b; }
Dual& operator-=(Dual& a, const Dual& b) { return a = a - b; }
Dual& operator*=(Dual& a, const Dual& b) { return a = a * b; }
Dual exp(const Dual& a) {
  const double e = std::exp(a.V);
  return {e, {e * a.D[0], e * a.D[1]}};
}
Dual expm1(const Dual& a) {
  const double e = std::exp(a.V);
  return {std::expm1(a.V), {e * a.D[0], e * a.D[1]}};
}
Dual log(const Dual& a) { return {std::log(a.V), {a.D[0] / a.V, a.D[1] / a.V}}; }
double ValueOf(double x) { return x; }
double ValueOf(const Dual& x) { return x.V; }

// Largest product of an element's exponent and its length: beyond it the element is too
// coarse for the layer its species would form, and the shape functions stay near linear.
constexpr double kLargestExponent = 2.0;

// Exponent of the shape functions on [ra, rb]: the local rate of the equilibrium profile
// exp(v r^2 / 2D) of the basis species, v (ra + rb) / 2D, limited by kLargestExponent / h.
// Linear (0) where the boundary travels: exponential shapes would spoil the accuracy of the
// moving boundary there.
template <class T>
T ElementExponent(const Species& basis, double boundary_zone_end, const T& ra, const T& rb) {
  if (ValueOf(ra) < boundary_zone_end) return T(0.0);
  const T lambda = basis.Rate * 0.5 * (ra + rb) / basis.Diffusion;
  const T limit = kLargestExponent / (rb - ra);
  return ValueOf(limit) < ValueOf(lambda) ? limit : lambda;
}

template <class T>
struct ElementMatricesOf {
  T M[2][2], Kd[2][2], Ks[2][2];
};
using ElementMatrices = ElementMatricesOf<double>;

// Five-point Gauss-Legendre rule on [0, 1].
constexpr std::array<double, 5> kGaussX{0.04691007703066800, 0.23076534494715845, 0.5,
                                        0.76923465505284155, 0.95308992296933200};
constexpr std::array<double, 5> kGaussW{0.11846344252809454, 0.23931433524968324,
                                        0.28444444444444444, 0.23931433524968324,
                                        0.11846344252809454};

// Shape functions psi_b = expm1(lambda x) / expm1(lambda h), psi_a = 1 - psi_b on [0, h]
// (linear for lambda = 0): they hold constants and the local exponential exactly.
template <class T>
ElementMatricesOf<T> Element(const T& ra, const T& h, const T& lambda) {
  using std::exp;
  using std::expm1;
  ElementMatricesOf<T> em{};
  const T lh = lambda * h;
  const bool linear = std::abs(ValueOf(lh)) < 1e-7;
  const T denominator = linear ? h : expm1(lh);
  for (std::size_t q = 0; q < kGaussX.size(); ++q) {
    const T x = kGaussX[q] * h;
    const T w = kGaussW[q] * h;
    const T r = ra + x;
    T pb, dpb;
    if (linear) {
      pb = x / h;
      dpb = 1.0 / h;
    } else {
      pb = expm1(lambda * x) / denominator;
      dpb = lambda * exp(lambda * x) / denominator;
    }
    const T psi[2] = {1.0 - pb, pb};
    const T dpsi[2] = {-dpb, dpb};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        em.M[i][j] += w * r * psi[i] * psi[j];
        em.Kd[i][j] += w * r * dpsi[j] * dpsi[i];
        em.Ks[i][j] -= w * r * r * psi[j] * dpsi[i];
      }
  }
  return em;
}

// The radii of the nodes and the matrices of one species' discretisation on a grid: weighted
// mass M, diffusion Kd (per unit D) and sedimentation Ks (per unit rate) with the
// exponentially fitted shape functions of `basis`, the loading's right-hand side and each
// element's exponent.
struct System {
  std::vector<double> R;
  Tridiagonal Mass, Kd, Ks;
  std::vector<double> Load, Exponent;
  // When asked: the derivatives of all of these by the meniscus [0] and the bottom [1], the
  // nodes moving with their fractions of the cell (r = meniscus + fraction (bottom - meniscus)).
  std::vector<Tridiagonal> ByRadiusMass, ByRadiusKd, ByRadiusKs;
  std::array<std::vector<double>, 2> ByRadiusLoad, ByRadiusExponent;
  explicit System(std::size_t n)
      : R(n), Mass(n), Kd(n), Ks(n), Load(n, 0.0), Exponent(n - 1, 0.0) {}
};

// The element's integrals differentiated by meniscus and bottom, added to the system's.
void AddRadiusDerivatives(const Cell& cell, const Species& basis, const FastGrid& grid,
                          double zone_end, std::size_t e, System& sys) {
  const double fa = grid.Fractions[e], fb = grid.Fractions[e + 1];
  const Dual ra{sys.R[e], {1.0 - fa, fa}}, rb{sys.R[e + 1], {1.0 - fb, fb}};
  const Dual lambda = ElementExponent(basis, zone_end, ra, rb);
  const ElementMatricesOf<Dual> em = Element(ra, rb - ra, lambda);
  const bool solvent = cell.SyntheticBoundary && 0.5 * (ra.V + rb.V) < *cell.SyntheticBoundary;
  for (std::size_t p = 0; p < 2; ++p) {
    sys.ByRadiusExponent[p][e] = lambda.D[p];
    for (auto [m, part] : {std::pair{&sys.ByRadiusMass[p], &em.M},
                           {&sys.ByRadiusKd[p], &em.Kd},
                           {&sys.ByRadiusKs[p], &em.Ks}}) {
      m->Diag[e] += (*part)[0][0].D[p];
      m->Upper[e] += (*part)[0][1].D[p];
      m->Lower[e + 1] += (*part)[1][0].D[p];
      m->Diag[e + 1] += (*part)[1][1].D[p];
    }
    if (!solvent) {
      sys.ByRadiusLoad[p][e] += em.M[0][0].D[p] + em.M[0][1].D[p];
      sys.ByRadiusLoad[p][e + 1] += em.M[1][0].D[p] + em.M[1][1].D[p];
    }
  }
}

System Assemble(const Cell& cell, const Species& basis, const FastGrid& grid,
                bool radius_derivatives = false) {
  const std::size_t n = grid.Fractions.size();
  if (n < 4) throw std::invalid_argument("the grid needs at least 4 nodes");
  System sys(n);
  std::vector<double>& r = sys.R;
  const double length = cell.Bottom - cell.Meniscus;
  for (std::size_t i = 0; i < n; ++i) r[i] = cell.Meniscus + length * grid.Fractions[i];
  r.back() = cell.Bottom;
  const double zone_end = BoundaryZoneEnd(cell, basis, grid.EndTime);
  if (radius_derivatives) {
    sys.ByRadiusMass.assign(2, Tridiagonal(n));
    sys.ByRadiusKd.assign(2, Tridiagonal(n));
    sys.ByRadiusKs.assign(2, Tridiagonal(n));
    for (std::size_t p = 0; p < 2; ++p) {
      sys.ByRadiusLoad[p].assign(n, 0.0);
      sys.ByRadiusExponent[p].assign(n - 1, 0.0);
    }
  }
  for (std::size_t e = 0; e + 1 < n; ++e) {
    const double ra = r[e], rb = r[e + 1], h = rb - ra;
    if (!(h > 0.0)) throw std::invalid_argument("grid nodes must increase");
    const double lambda = ElementExponent(basis, zone_end, ra, rb);
    sys.Exponent[e] = lambda;
    const ElementMatrices em = Element(ra, h, lambda);
    for (auto [m, part] : {std::pair{&sys.Mass, &em.M}, {&sys.Kd, &em.Kd}, {&sys.Ks, &em.Ks}}) {
      m->Diag[e] += (*part)[0][0];
      m->Upper[e] += (*part)[0][1];
      m->Lower[e + 1] += (*part)[1][0];
      m->Diag[e + 1] += (*part)[1][1];
    }
    const bool solvent = cell.SyntheticBoundary && 0.5 * (ra + rb) < *cell.SyntheticBoundary;
    if (!solvent) {
      sys.Load[e] += em.M[0][0] + em.M[0][1];
      sys.Load[e + 1] += em.M[1][0] + em.M[1][1];
    }
    if (radius_derivatives) AddRadiusDerivatives(cell, basis, grid, zone_end, e, sys);
  }
  return sys;
}

// theta-scheme matrix M + a (D Kd + v Ks) of a species: A = M + a K for a step dt (a = dt
// implicit Euler, dt/2 Crank-Nicolson) and B = M - dt/2 K.
Tridiagonal Combine(const System& sys, const Species& sp, double a) {
  const std::size_t n = sys.R.size();
  const double v = sp.Rate, d = sp.Diffusion;
  Tridiagonal m(n);
  for (std::size_t i = 0; i < n; ++i) {
    m.Lower[i] = sys.Mass.Lower[i] + a * (d * sys.Kd.Lower[i] + v * sys.Ks.Lower[i]);
    m.Diag[i] = sys.Mass.Diag[i] + a * (d * sys.Kd.Diag[i] + v * sys.Ks.Diag[i]);
    m.Upper[i] = sys.Mass.Upper[i] + a * (d * sys.Kd.Upper[i] + v * sys.Ks.Upper[i]);
  }
  return m;
}

// The start values of a species: the projection of the loading profile (1 everywhere for a
// uniform cell).
void LoadingValues(const Cell& cell, const System& sys, std::vector<double>& c) {
  const std::size_t n = sys.R.size();
  if (cell.SyntheticBoundary) {
    c = sys.Load;
    Solve(Factorise(sys.Mass), c.data(), n);
  } else {
    c.assign(n, 1.0);
  }
}

// The matrices of a step of length dt: the factors of A and B (A = M + dt K, B = M for an
// implicit Euler step; A = M + dt/2 K, B = M - dt/2 K for Crank-Nicolson).
struct StepMatrices {
  Factor Implicit;
  Tridiagonal ExplicitPart{0};
};

StepMatrices StepMatricesOf(const System& sys, const Species& sp, double dt, bool euler) {
  StepMatrices m;
  if (euler) {
    m.Implicit = Factorise(Combine(sys, sp, dt));
    m.ExplicitPart = sys.Mass;
  } else {
    m.Implicit = Factorise(Combine(sys, sp, 0.5 * dt));
    m.ExplicitPart = Combine(sys, sp, -0.5 * dt);
  }
  return m;
}

// The time steps of a grid in order: four implicit Euler half steps start the first stage,
// Crank-Nicolson steps follow; the time reached is counted from the stage starts, so that stage
// ends are met exactly.
class StepClock {
 public:
  explicit StepClock(const FastGrid& grid) : grid_(grid) {}
  bool Euler() const { return stage_ == 0 && euler_done_ < kEulerHalfSteps; }
  // Length of the next step.
  double Step() const {
    const double step = grid_.Stages[stage_].Step;
    return Euler() ? 0.5 * step : step;
  }
  // Counts the step just made.
  void Count() {
    const FastGrid::Stage& st = grid_.Stages[stage_];
    const bool euler = Euler();
    if (euler) {
      ++euler_done_;
      if (euler_done_ % 2 == 0) ++done_in_stage_;
    } else {
      ++done_in_stage_;
    }
    double start = 0.0;
    for (std::size_t k = 0; k < stage_; ++k) start += grid_.Stages[k].Step * grid_.Stages[k].Steps;
    now_ = start + st.Step * done_in_stage_ + (euler && euler_done_ % 2 == 1 ? 0.5 * st.Step : 0.0);
    if (done_in_stage_ == st.Steps && stage_ + 1 < grid_.Stages.size()) {
      ++stage_;
      done_in_stage_ = 0;
    }
  }
  // True when the next step differs in length or kind from the one before (its matrices must
  // be made).
  bool NewKind() {
    const bool changed = Step() != last_step_ || Euler() != last_euler_;
    last_step_ = Step();
    last_euler_ = Euler();
    return changed;
  }
  bool Finished() const {
    return grid_.Stages.empty() ||
           (stage_ + 1 == grid_.Stages.size() && done_in_stage_ == grid_.Stages[stage_].Steps);
  }
  double Now() const { return now_; }

 private:
  const FastGrid& grid_;
  std::size_t stage_ = 0;
  int done_in_stage_ = 0;
  int euler_done_ = 0;
  double now_ = 0.0;
  double last_step_ = -1.0;
  bool last_euler_ = false;
};

// The element of a point and the first of the four nodes of its cubic, found from the last
// point's (points come in ascending time, mostly in ascending radius within a scan).
class NodeFinder {
 public:
  explicit NodeFinder(const std::vector<double>& r) : r_(r) {}
  void Find(double rr, std::size_t& element, std::size_t& j0) {
    const std::size_t n = r_.size();
    while (node_ + 2 < n && r_[node_ + 1] <= rr) ++node_;
    while (node_ > 0 && r_[node_] > rr) --node_;
    j0 = std::min(node_ == 0 ? 0 : node_ - 1, n - 4);
    element = std::min(node_, n - 2);
  }

 private:
  const std::vector<double>& r_;
  std::size_t node_ = 0;
};

// Runs a solution through the points in the order of their times: advances it to each point's
// time and hands each point inside the cell, with its element and the first node of its cubic,
// to `visit`.
template <class Advance, class Visit>
void WalkPoints(const Cell& cell, const std::vector<double>& r, std::span<const SamplePoint> points,
                std::span<const std::size_t> order, const StepClock& clock, Advance&& advance,
                Visit&& visit) {
  NodeFinder finder(r);
  const double tol = 1e-12 * cell.Bottom;
  for (std::size_t idx : order) {
    const SamplePoint& p = points[idx];
    while (clock.Now() < p.Time && !clock.Finished()) advance();
    if (p.Radius < cell.Meniscus - tol || p.Radius > cell.Bottom + tol) continue;
    std::size_t element = 0, j0 = 0;
    finder.Find(p.Radius, element, j0);
    visit(idx, p, element, j0);
  }
}

// The logarithmic slope g of an element's values ca, cb (between 0 and the element's exponent):
// the cubic interpolates c exp(-g (r - r_node)), exact for the layer's exponential and for
// polynomials, the plain cubic in a plateau (g = 0).
template <class T>
T LayerSlope(const T& exponent, const T& ca, const T& cb, const T& h) {
  using std::log;
  if (!(ValueOf(exponent) > 0.0) || !(ValueOf(ca) > 0.0 && ValueOf(cb) > ValueOf(ca)))
    return T(0.0);
  const T slope = log(cb / ca) / h;
  return ValueOf(slope) < ValueOf(exponent) ? slope : exponent;
}

// Weights of the nodes at radii r[0..3] for the value at rr.
template <class T>
std::array<T, 4> CubicWeights(const std::array<T, 4>& r, double rr, const T& g) {
  using std::exp;
  std::array<T, 4> ws;
  for (std::size_t a = 0; a < 4; ++a) {
    T w = ValueOf(g) != 0.0 ? exp(g * (rr - r[a])) : T(1.0);
    for (std::size_t b = 0; b < 4; ++b)
      if (b != a) w *= (rr - r[b]) / (r[a] - r[b]);
    ws[a] = w;
  }
  return ws;
}
std::array<double, 4> CubicWeights(const std::vector<double>& r, std::size_t j0, double rr,
                                   double g) {
  return CubicWeights(std::array<double, 4>{r[j0], r[j0 + 1], r[j0 + 2], r[j0 + 3]}, rr, g);
}

// The time levels a point interpolates between: of the three levels kept in a ring (level_time
// the times of each), the `count` newest, oldest first, with their weights for time t
// (quadratic interpolation over the levels available).
struct TimeStencil {
  std::array<int, 3> Level{};
  std::array<double, 3> Weight{};
  int Count = 0;
};

TimeStencil TimeStencilAt(int newest, int available, const std::array<double, 3>& level_time,
                          double t) {
  TimeStencil ts;
  const int m = available;
  ts.Count = m;
  std::array<double, 3> times{};
  for (int a = 0; a < m; ++a) {
    ts.Level[static_cast<std::size_t>(a)] = (newest - (m - 1 - a) + 3) % 3;
    times[static_cast<std::size_t>(a)] =
        level_time[static_cast<std::size_t>(ts.Level[static_cast<std::size_t>(a)])];
  }
  for (int a = 0; a < m; ++a) {
    double w = 1.0;
    for (int b = 0; b < m; ++b)
      if (b != a)
        w *= (t - times[static_cast<std::size_t>(b)]) /
             (times[static_cast<std::size_t>(a)] - times[static_cast<std::size_t>(b)]);
    ts.Weight[static_cast<std::size_t>(a)] = m == 1 ? 1.0 : w;
  }
  return ts;
}

// Several species side by side: their step matrices' diagonals interleaved node by node, so
// that the elimination runs the species' recurrences together (the time of one recurrence is
// its latency; independent ones fill it).
template <std::size_t W>
struct LaneSystem {
  std::vector<double> Lower, Diag, Upper;            // B
  std::vector<double> Multiplier, InversePivot, Up;  // factors of A
  explicit LaneSystem(std::size_t n)
      : Lower(n * W),
        Diag(n * W),
        Upper(n * W),
        Multiplier(n * W),
        InversePivot(n * W),
        Up(n * W) {}
  void SetLane(std::size_t k, const Tridiagonal& b, const Factor& f) {
    const std::size_t n = b.Diag.size();
    for (std::size_t i = 0; i < n; ++i) {
      Lower[i * W + k] = b.Lower[i];
      Diag[i * W + k] = b.Diag[i];
      Upper[i * W + k] = b.Upper[i];
      Multiplier[i * W + k] = f.Multiplier[i];
      InversePivot[i * W + k] = f.InversePivot[i];
      Up[i * W + k] = f.Upper[i];
    }
  }
  // y = A^-1 B x for every lane.
  void Step(const double* x, double* y, std::size_t n) const {
    const double* l = Lower.data();
    const double* d = Diag.data();
    const double* u = Upper.data();
    const double* mul = Multiplier.data();
    for (std::size_t k = 0; k < W; ++k) y[k] = d[k] * x[k] + u[k] * x[W + k];
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const std::size_t o = i * W;
      for (std::size_t k = 0; k < W; ++k) {
        const double b = l[o + k] * x[o - W + k] + d[o + k] * x[o + k] + u[o + k] * x[o + W + k];
        y[o + k] = b - mul[o + k] * y[o - W + k];
      }
    }
    {
      const std::size_t o = (n - 1) * W;
      for (std::size_t k = 0; k < W; ++k) {
        const double b = l[o + k] * x[o - W + k] + d[o + k] * x[o + k];
        y[o + k] = b - mul[o + k] * y[o - W + k];
      }
    }
    const double* ip = InversePivot.data();
    const double* up_ = Up.data();
    for (std::size_t k = 0; k < W; ++k) y[(n - 1) * W + k] *= ip[(n - 1) * W + k];
    for (std::size_t i = n - 1; i-- > 0;) {
      const std::size_t o = i * W;
      for (std::size_t k = 0; k < W; ++k)
        y[o + k] = (y[o + k] - up_[o + k] * y[o + W + k]) * ip[o + k];
    }
  }
};

// W species (each the basis of its own shape functions) on one grid, values only.
template <std::size_t W>
void SolveLanes(const Cell& cell, std::span<const Species, W> species, const FastGrid& grid,
                std::span<const SamplePoint> points, std::span<const std::size_t> order,
                std::span<std::vector<double>, W> values) {
  const std::size_t n = grid.Fractions.size();
  std::vector<System> systems;
  systems.reserve(W);
  for (std::size_t k = 0; k < W; ++k) systems.push_back(Assemble(cell, species[k], grid));
  const std::vector<double>& r = systems[0].R;
  std::array<std::vector<double>, 3> levels;
  std::array<double, 3> level_time{};
  for (std::vector<double>& l : levels) l.assign(n * W, 0.0);
  {
    std::vector<double> c;
    for (std::size_t k = 0; k < W; ++k) {
      LoadingValues(cell, systems[k], c);
      for (std::size_t i = 0; i < n; ++i) levels[0][i * W + k] = c[i];
    }
  }
  for (std::vector<double>& v : values) v.assign(points.size(), 0.0);
  int newest = 0;
  int available = 1;
  StepClock clock(grid);
  LaneSystem<W> lanes(n);
  auto advance = [&]() {
    const bool euler = clock.Euler();
    const double dt = clock.Step();
    if (clock.NewKind())
      for (std::size_t k = 0; k < W; ++k) {
        const StepMatrices m = StepMatricesOf(systems[k], species[k], dt, euler);
        lanes.SetLane(k, m.ExplicitPart, m.Implicit);
      }
    const int next = (newest + 1) % 3;
    lanes.Step(levels[static_cast<std::size_t>(newest)].data(),
               levels[static_cast<std::size_t>(next)].data(), n);
    clock.Count();
    level_time[static_cast<std::size_t>(next)] = clock.Now();
    newest = next;
    available = std::min(available + 1, 3);
  };

  WalkPoints(cell, r, points, order, clock, advance,
             [&](std::size_t idx, const SamplePoint& p, std::size_t element, std::size_t j0) {
               const double rr = p.Radius;
               const TimeStencil ts =
                   TimeStencilAt(newest, available, level_time, std::max(p.Time, 0.0));
               const std::array<int, 3>& lv = ts.Level;
               const std::array<double, 3>& tw = ts.Weight;
               const int m = ts.Count;
               const std::vector<double>& c = levels[static_cast<std::size_t>(newest)];
               const std::array<double, 4> plain = CubicWeights(r, j0, rr, 0.0);
               for (std::size_t k = 0; k < W; ++k) {
                 const double g = LayerSlope(systems[k].Exponent[element], c[element * W + k],
                                             c[(element + 1) * W + k], r[element + 1] - r[element]);
                 const std::array<double, 4> ws = g != 0.0 ? CubicWeights(r, j0, rr, g) : plain;
                 double value = 0.0;
                 for (int a = 0; a < m; ++a) {
                   const std::vector<double>& l =
                       levels[static_cast<std::size_t>(lv[static_cast<std::size_t>(a)])];
                   double cv = 0.0;
                   for (std::size_t q = 0; q < 4; ++q) cv += ws[q] * l[(j0 + q) * W + k];
                   value += tw[static_cast<std::size_t>(a)] * cv;
                 }
                 values[k][idx] = value;
               }
             });
}
}  // namespace

FastGrid MakeFastGrid(const Cell& cell, std::span<const Species> species, double end_time,
                      double refine) {
  if (species.empty()) throw std::invalid_argument("no species to simulate");
  if (!(cell.Meniscus > 0.0) || !(cell.Bottom > cell.Meniscus))
    throw std::invalid_argument("the meniscus must lie between 0 and the bottom");
  if (cell.SyntheticBoundary &&
      !(*cell.SyntheticBoundary > cell.Meniscus && *cell.SyntheticBoundary < cell.Bottom))
    throw std::invalid_argument("the synthetic boundary must lie between meniscus and bottom");
  if (!(refine >= 0.25)) throw std::invalid_argument("the refinement must be at least 0.25");
  for (const Species& sp : species) {
    if (!(sp.Diffusion > 0.0) || !std::isfinite(sp.Diffusion))
      throw std::invalid_argument("D must be positive");
    if (!(sp.Rate >= 0.0) || !std::isfinite(sp.Rate))
      throw std::invalid_argument("the sedimentation rate must not be negative");
  }
  const double t_end = std::max(end_time, 0.0);
  const double length = cell.Bottom - cell.Meniscus;
  const double coarsest = length * kCellFraction;

  // Cumulative node count along the cell: the integral of 1 / spacing.
  std::vector<double> cumulative(kDensitySamples + 1, 0.0);
  double previous = 0.0;
  for (int k = 0; k <= kDensitySamples; ++k) {
    const double r = cell.Meniscus + length * k / kDensitySamples;
    double h = coarsest;
    for (const Species& sp : species) h = std::min(h, SpeciesSpacing(cell, sp, t_end, r));
    const double density = 1.0 / h;
    if (k > 0)
      cumulative[k] = cumulative[static_cast<std::size_t>(k) - 1] +
                      0.5 * (density + previous) * length / kDensitySamples;
    previous = density;
  }
  const double total = cumulative.back() * refine;
  if (!(total < kMaxNodes))
    throw std::invalid_argument("the grid would need more than " + std::to_string(kMaxNodes) +
                                " nodes (D too small for this s and rotor speed)");
  const int elements = std::max(8, static_cast<int>(std::ceil(total)));
  FastGrid grid;
  grid.EndTime = t_end;
  grid.Fractions.resize(static_cast<std::size_t>(elements) + 1);
  std::size_t k = 0;
  for (int i = 0; i <= elements; ++i) {
    const double target = cumulative.back() * i / elements;
    while (k + 1 < cumulative.size() - 1 && cumulative[k + 1] < target) ++k;
    const double span = cumulative[k + 1] - cumulative[k];
    const double within = span > 0.0 ? (target - cumulative[k]) / span : 0.0;
    grid.Fractions[i] = (static_cast<double>(k) + std::clamp(within, 0.0, 1.0)) / kDensitySamples;
  }
  grid.Fractions.front() = 0.0;
  grid.Fractions.back() = 1.0;
  if (cell.SyntheticBoundary) {
    // A node exactly at the synthetic boundary, so that the loading holds the amount it should.
    const double f = (*cell.SyntheticBoundary - cell.Meniscus) / length;
    auto nearest =
        std::min_element(grid.Fractions.begin() + 1, grid.Fractions.end() - 1,
                         [&](double a, double b) { return std::abs(a - f) < std::abs(b - f); });
    *nearest = f;
  }

  // Allowed step c sqrt(t) for the narrowest boundary moving fastest, at most kLongestStep.
  double coefficient = std::numeric_limits<double>::infinity();
  for (const Species& sp : species)
    if (sp.Rate > 0.0)
      coefficient = std::min(
          coefficient, kWidthPerStep * std::sqrt(2.0 * sp.Diffusion) / (sp.Rate * cell.Bottom));
  const double first_step = std::min(kLongestStep, coefficient * std::sqrt(kEarliestWidthTime));
  double stage_start = 0.0;
  double nominal = first_step;
  while (stage_start < t_end) {
    double stage_end = t_end;
    if (2.0 * nominal <= kLongestStep) {
      const double switch_time = (2.0 * nominal / coefficient) * (2.0 * nominal / coefficient);
      stage_end = std::min(t_end, std::max(switch_time, stage_start + 2.0 * nominal));
    }
    int steps =
        std::max(1, static_cast<int>(std::ceil((stage_end - stage_start) / nominal - 1e-9)));
    if (grid.Stages.empty()) steps = std::max(steps, 2);  // room for the Euler start
    steps =
        std::max(static_cast<int>(std::ceil(steps * refine - 1e-9)), grid.Stages.empty() ? 2 : 1);
    grid.Stages.push_back({(stage_end - stage_start) / steps, steps});
    stage_start = stage_end;
    nominal *= 2.0;
  }
  return grid;
}

std::vector<std::size_t> TimeOrder(std::span<const SamplePoint> points) {
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return points[a].Time < points[b].Time; });
  return order;
}

void SolveSpecies(const Cell& cell, const Species& species, const Species& basis,
                  const FastGrid& grid, std::span<const SamplePoint> points,
                  std::span<const std::size_t> order, Sensitivities asked, SpeciesSolution& out) {
  const bool derivatives = asked == Sensitivities::RateAndDiffusion || asked == Sensitivities::All;
  const bool by_radius = asked == Sensitivities::MeniscusAndBottom || asked == Sensitivities::All;
  const System sys = Assemble(cell, basis, grid, by_radius);
  const std::size_t n = sys.R.size();
  const std::vector<double>& r = sys.R;

  std::array<Level, 3> levels;
  for (Level& l : levels) {
    l.C.assign(n, 0.0);
    if (derivatives) {
      l.ByRate.assign(n, 0.0);
      l.ByD.assign(n, 0.0);
    }
    if (by_radius)
      for (std::vector<double>& u : l.ByRadius) u.assign(n, 0.0);
  }
  LoadingValues(cell, sys, levels[0].C);
  // The radius derivatives of the sedimentation-diffusion matrix of the species, and of the
  // start values of a synthetic boundary: M u0 = load' - M' c0.
  std::vector<Tridiagonal> by_radius_k;
  if (by_radius) {
    for (std::size_t p = 0; p < 2; ++p) {
      Tridiagonal k(n);
      for (std::size_t i = 0; i < n; ++i) {
        k.Lower[i] = species.Diffusion * sys.ByRadiusKd[p].Lower[i] +
                     species.Rate * sys.ByRadiusKs[p].Lower[i];
        k.Diag[i] = species.Diffusion * sys.ByRadiusKd[p].Diag[i] +
                    species.Rate * sys.ByRadiusKs[p].Diag[i];
        k.Upper[i] = species.Diffusion * sys.ByRadiusKd[p].Upper[i] +
                     species.Rate * sys.ByRadiusKs[p].Upper[i];
      }
      by_radius_k.push_back(std::move(k));
    }
    if (cell.SyntheticBoundary) {
      const Factor mass = Factorise(sys.Mass);
      std::vector<double> tmp(n);
      for (std::size_t p = 0; p < 2; ++p) {
        std::vector<double>& u = levels[0].ByRadius[p];
        Multiply(sys.ByRadiusMass[p], levels[0].C.data(), tmp.data(), n);
        for (std::size_t i = 0; i < n; ++i) u[i] = sys.ByRadiusLoad[p][i] - tmp[i];
        Solve(mass, u.data(), n);
      }
    }
  }
  int newest = 0;  // index of the newest level
  int available = 1;
  std::vector<double> sum(n), tmp(n), change(n);

  out.Value.assign(points.size(), 0.0);
  auto size = [&](std::vector<double>& v, bool asked_for) {
    if (asked_for)
      v.assign(points.size(), 0.0);
    else
      v.clear();
  };
  size(out.ByRate, derivatives);
  size(out.ByDiffusion, derivatives);
  size(out.ByMeniscus, by_radius);
  size(out.ByBottom, by_radius);

  // The matrices of the current step kind.
  StepClock clock(grid);
  StepMatrices step;

  auto advance = [&]() {
    const bool euler = clock.Euler();
    const double dt = clock.Step();
    if (clock.NewKind()) step = StepMatricesOf(sys, species, dt, euler);
    const Factor& implicit = step.Implicit;
    const Level& old = levels[newest];
    const int next = (newest + 1) % 3;
    Level& fresh = levels[next];
    const Tridiagonal& b = step.ExplicitPart;
    Multiply(b, old.C.data(), fresh.C.data(), n);
    Solve(implicit, fresh.C.data(), n);
    // Sensitivities: A u1 = B u0 - w Kx (c0 + c1) with w = dt/2 (Crank-Nicolson), or
    // A u1 = M u0 - dt Kx c1 (implicit Euler); by meniscus and bottom, whose derivatives move
    // M and K as well, A u1 = B u0 + M' (c0 - c1) - w K' (c0 + c1) (c1 alone for Euler).
    double w = 0.5 * dt;
    if (derivatives || by_radius) {
      if (euler) {
        std::copy(fresh.C.begin(), fresh.C.end(), sum.begin());
        w = dt;
      } else {
        for (std::size_t i = 0; i < n; ++i) sum[i] = old.C[i] + fresh.C[i];
      }
    }
    if (derivatives) {
      MultiplyLess(b, old.ByRate.data(), sys.Ks, sum.data(), w, fresh.ByRate.data(), n);
      MultiplyLess(b, old.ByD.data(), sys.Kd, sum.data(), w, fresh.ByD.data(), n);
      SolveTwo(implicit, fresh.ByRate.data(), fresh.ByD.data(), n);
    }
    if (by_radius) {
      for (std::size_t i = 0; i < n; ++i) change[i] = old.C[i] - fresh.C[i];
      for (std::size_t p = 0; p < 2; ++p) {
        std::vector<double>& u = fresh.ByRadius[p];
        MultiplyMoreLess(b, old.ByRadius[p].data(), sys.ByRadiusMass[p], change.data(),
                         by_radius_k[p], sum.data(), w, u.data(), n);
      }
      SolveTwo(implicit, fresh.ByRadius[0].data(), fresh.ByRadius[1].data(), n);
    }
    clock.Count();
    fresh.Time = clock.Now();
    newest = next;
    available = std::min(available + 1, 3);
  };

  WalkPoints(
      cell, r, points, order, clock, advance,
      [&](std::size_t idx, const SamplePoint& p, std::size_t element, std::size_t j0) {
        const double rr = p.Radius;
        const std::vector<double>& c = levels[newest].C;
        const double g = LayerSlope(sys.Exponent[element], c[element], c[element + 1],
                                    r[element + 1] - r[element]);
        const std::array<double, 4> ws = CubicWeights(r, j0, rr, g);
        const TimeStencil ts =
            TimeStencilAt(newest, available, {levels[0].Time, levels[1].Time, levels[2].Time},
                          std::max(p.Time, 0.0));
        const std::array<int, 3>& lv = ts.Level;
        const std::array<double, 3>& tw = ts.Weight;
        const int m = ts.Count;
        double value = 0.0, by_rate = 0.0, by_d = 0.0;
        for (int a = 0; a < m; ++a) {
          const Level& l = levels[lv[static_cast<std::size_t>(a)]];
          double cv = 0.0, cr = 0.0, cd = 0.0;
          for (std::size_t q = 0; q < 4; ++q) {
            cv += ws[q] * l.C[j0 + q];
            if (derivatives) {
              cr += ws[q] * l.ByRate[j0 + q];
              cd += ws[q] * l.ByD[j0 + q];
            }
          }
          const double w = tw[static_cast<std::size_t>(a)];
          value += w * cv;
          by_rate += w * cr;
          by_d += w * cd;
        }
        out.Value[idx] = value;
        if (derivatives) {
          out.ByRate[idx] = by_rate;
          out.ByDiffusion[idx] = by_d;
        }
        if (by_radius) {
          // The weights move with the nodes and with the slope g of the newest level.
          auto node = [&](std::size_t j) {
            const double f = grid.Fractions[j];
            return Dual{r[j], {1.0 - f, f}};
          };
          auto level_value = [&](const Level& l, std::size_t j) {
            return Dual{l.C[j], {l.ByRadius[0][j], l.ByRadius[1][j]}};
          };
          const Level& last = levels[newest];
          const Dual exponent{sys.Exponent[element],
                              {sys.ByRadiusExponent[0][element], sys.ByRadiusExponent[1][element]}};
          const Dual dg =
              LayerSlope(exponent, level_value(last, element), level_value(last, element + 1),
                         node(element + 1) - node(element));
          const std::array<Dual, 4> dws = CubicWeights(
              std::array<Dual, 4>{node(j0), node(j0 + 1), node(j0 + 2), node(j0 + 3)}, rr, dg);
          std::array<double, 2> d{};
          for (int a = 0; a < m; ++a) {
            const Level& l = levels[lv[static_cast<std::size_t>(a)]];
            for (std::size_t k = 0; k < 2; ++k) {
              double sum_k = 0.0;
              for (std::size_t q = 0; q < 4; ++q)
                sum_k += dws[q].V * l.ByRadius[k][j0 + q] + dws[q].D[k] * l.C[j0 + q];
              d[k] += tw[static_cast<std::size_t>(a)] * sum_k;
            }
          }
          out.ByMeniscus[idx] = d[0];
          out.ByBottom[idx] = d[1];
        }
      });
}

void SolveSpeciesSet(const Cell& cell, std::span<const Species> species, const FastGrid& grid,
                     std::span<const SamplePoint> points, std::span<const std::size_t> order,
                     std::vector<std::vector<double>>& values) {
  constexpr std::size_t kLanes = 4;
  values.resize(species.size());
  for (std::size_t first = 0; first < species.size(); first += kLanes) {
    // A last group of fewer species repeats its last one.
    std::array<Species, kLanes> group;
    std::array<std::vector<double>, kLanes> out;
    for (std::size_t k = 0; k < kLanes; ++k)
      group[k] = species[std::min(first + k, species.size() - 1)];
    SolveLanes<kLanes>(cell, group, grid, points, order, out);
    for (std::size_t k = 0; k < kLanes && first + k < species.size(); ++k)
      values[first + k] = std::move(out[k]);
  }
}

}  // namespace kevo::lamm
