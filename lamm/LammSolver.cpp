/*
 * Computes concentration profiles of sedimenting, diffusing components by marching a tridiagonal
 * finite-element system in time. MakeGrid sizes one grid and step for the thinnest layer and
 * fastest component of the case, and SolveAt runs a separate ComponentSolver per component on it.
 * The constructor assembles mass and transport matrices, factorises the step matrices once and
 * projects the starting profile; after that Step only forms a right-hand side and substitutes.
 * SolveAt visits the samples in time order, because a solver cannot go back, and adds each
 * component's interpolated value to the sample's original position.
 */
#include "lamm/LammSolver.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace kevo::lamm {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Grading of each segment [a, b]: from both ends the spacing grows geometrically, by
// kGrowth per element, from the end spacing to the interior spacing. In the grid coordinate
// xi (one unit per element) the spacing is h_end e^(g xi) near an end and constant inside.
constexpr double kGrowth = 0.01;
// Counts elements, not nodes, and applies before refinement.
constexpr int kMinSegmentNodes = 16;
// Interior spacing: at most this fraction of the cell and at most kPeclet times the bottom
// layer thickness D / (s w^2 r_b). End spacing: at most 1/20 of the interior spacing and
// 1/100 of the layer thickness.
constexpr double kCellFraction = 1.0 / 1500.0;
constexpr double kPeclet = 1.0;
constexpr double kEndFraction = 1.0 / 20.0;
constexpr double kLayerFraction = 1.0 / 100.0;
constexpr double kLongestStep = 2.0;  // s
constexpr double kCourant = 0.5;      // largest step: the fastest boundary moves half a spacing
// Implicit Euler damps the stiff, jagged parts of a start profile with a jump, which
// Crank-Nicolson alone would carry on as oscillations. Four half steps cover two full steps of
// time.
constexpr int kEulerHalfSteps = 4;

struct Segment {
  double A = 0.0, B = 0.0;
  double HEnd = 0.0, H = 0.0;  // end and interior spacing
  // Zero marks a uniform segment; SegmentRadius branches on it.
  double XiEnd = 0.0;          // grid coordinate where the growth reaches h
  long N = 0;                  // elements of the unrefined grid
};

// Elements needed for a segment of length len with interior spacing h.
double SegmentElements(double len, double h_end, double h) {
  // The spacing reaches h after ln(h / h_end) / g elements, over a length (h - h_end) / g; the
  // rest is filled at spacing h. With h = 20 h_end each zone takes about 299.6 elements and spans
  // 95 h. The result is generally not whole.
  return 2.0 * std::log(h / h_end) / kGrowth + (len - 2.0 * (h - h_end) / kGrowth) / h;
}

Segment UniformSegment(double a, double b, long n) {
  Segment s;
  s.A = a;
  s.B = b;
  s.N = n;
  s.H = s.HEnd = (b - a) / static_cast<double>(n);
  return s;
}

Segment MakeSegment(double a, double b, double h0, double h_end) {
  const double len = b - a;
  // The two growth zones must fit into the segment.
  const double hi = std::min(h0, 0.5 * kGrowth * len + h_end);
  // Reached when the segment is too short for any noticeable growth.
  if (hi <= h_end * (1.0 + 1e-9)) return UniformSegment(a, b, kMinSegmentNodes);
  // The 1e-9 keeps rounding error from adding an element: 900.0000000001 stays 900.
  const long n = std::max<long>(
      kMinSegmentNodes, static_cast<long>(std::ceil(SegmentElements(len, h_end, hi) - 1e-9)));
  // The interior spacing that makes the element count whole: the count falls as h grows.
  double lo = h_end * (1.0 + 1e-12), up = hi;
  // Even spacing close to h_end gives fewer than n elements, which happens when the minimum count
  // applies. Equal elements are then finer than h_end anyway.
  if (SegmentElements(len, h_end, lo) < static_cast<double>(n)) return UniformSegment(a, b, n);
  // Bisection with the count above n at lo and not above it at up; 200 halvings go past double
  // precision, so the loop needs no tolerance.
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + up);
    if (SegmentElements(len, h_end, mid) > static_cast<double>(n))
      lo = mid;
    else
      up = mid;
  }
  Segment s;
  s.A = a;
  s.B = b;
  s.HEnd = h_end;
  s.H = 0.5 * (lo + up);
  s.N = n;
  s.XiEnd = std::log(s.H / h_end) / kGrowth;
  return s;
}

// Integrates the spacing from the nearer end, so xi may be fractional. At XiEnd the exponential
// gives (H - HEnd) / kGrowth, the same length as zone below, so the pieces join without a gap. The
// final min stops rounding from passing B.
double SegmentRadius(const Segment& s, double xi) {
  const double n = static_cast<double>(s.N);
  if (s.XiEnd == 0.0) return s.A + xi * s.H;
  if (xi <= s.XiEnd) return s.A + s.HEnd / kGrowth * (std::exp(kGrowth * xi) - 1.0);
  if (xi >= n - s.XiEnd) return s.B - s.HEnd / kGrowth * (std::exp(kGrowth * (n - xi)) - 1.0);
  const double zone = (s.H - s.HEnd) / kGrowth;
  return std::min(s.A + zone + (xi - s.XiEnd) * s.H, s.B);
}

}  // namespace

double Omega2(double rpm) {
  const double omega = kPi * rpm / 30.0;
  return omega * omega;
}

SolverGrid MakeGrid(const CellCase& cell, int refine) {
  if (cell.Components.empty()) throw std::invalid_argument("no component to simulate");
  // The negated comparisons here and below also reject NaN.
  if (!(cell.Meniscus > 0.0) || !(cell.Bottom > cell.Meniscus))
    throw std::invalid_argument("the meniscus must lie between 0 and the bottom");
  if (!(cell.Rpm > 0.0)) throw std::invalid_argument("the rotor speed must be positive");
  if (refine < 1) throw std::invalid_argument("the refinement must be at least 1");
  const double w2 = Omega2(cell.Rpm);
  const double length = cell.Bottom - cell.Meniscus;
  // Stays at the cell length when no component sediments, leaving the cell fraction to set the
  // spacing.
  double layer = length;
  double fastest = 0.0;
  for (const Component& c : cell.Components) {
    if (!(c.Diffusion > 0.0)) throw std::invalid_argument("D must be positive");
    // Speed at the bottom, the highest in the cell; the absolute value covers floating components.
    // For 5 S, w^2 = 3.95e7 and a bottom at 7.2 cm it is 1.42e-4 cm/s, so D = 5e-7 gives a layer
    // of 3.5e-3 cm. In a 1.2 cm cell h0 is then 8e-4 cm and h_end 3.5e-5 cm.
    const double v = std::abs(c.SSvedberg) * 1e-13 * w2 * cell.Bottom;
    fastest = std::max(fastest, v);
    if (v > 0.0) layer = std::min(layer, c.Diffusion / v);
  }
  const double h0 = std::min(length * kCellFraction, kPeclet * layer);
  const double h_end = std::min(h0 * kEndFraction, layer * kLayerFraction);
  std::vector<double> breaks{cell.Meniscus};
  if (cell.SyntheticBoundary) {
    const double r0 = *cell.SyntheticBoundary;
    if (!(r0 > cell.Meniscus && r0 < cell.Bottom))
      throw std::invalid_argument("the synthetic boundary must lie between meniscus and bottom");
    // Making the boundary a node puts the concentration jump on an element edge, with fine spacing
    // on both sides.
    breaks.push_back(r0);
  }
  breaks.push_back(cell.Bottom);

  const std::string too_many = "the grid would need more than " + std::to_string(kMaxNodes) +
                               " nodes (D too small for this s and rotor speed)";
  std::vector<Segment> segments;
  double interior = h0;
  double total = 1.0;
  for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
    // No element is wider than h0, so this lower bound refuses only grids that are too large, and
    // does so before MakeSegment converts a huge count to long.
    if ((breaks[k + 1] - breaks[k]) / h0 * refine > kMaxNodes)
      throw std::invalid_argument(too_many);
    segments.push_back(MakeSegment(breaks[k], breaks[k + 1], h0, h_end));
    interior = std::min(interior, segments.back().H);
    total += static_cast<double>(segments.back().N) * refine;
  }
  if (total > kMaxNodes) throw std::invalid_argument(too_many);
  SolverGrid grid;
  grid.Nodes.reserve(static_cast<std::size_t>(total));
  grid.Nodes.push_back(cell.Meniscus);
  for (const Segment& s : segments) {
    // Refinement samples the same mapping at fractions of xi: refine = 2 adds nodes at 0.5, 1.5
    // and so on and keeps the coarse ones. The end node is stored as B itself, so adjoining
    // segments share it exactly and only once.
    const long m = s.N * refine;
    for (long j = 1; j < m; ++j)
      grid.Nodes.push_back(SegmentRadius(s, static_cast<double>(j) / refine));
    grid.Nodes.push_back(s.B);
  }
  double dt = kLongestStep;
  if (fastest > 0.0) dt = std::min(dt, kCourant * interior / fastest);
  grid.TimeStep = dt / refine;
  return grid;
}

ComponentSolver::ComponentSolver(const CellCase& cell, const Component& component,
                                 const SolverGrid& grid)
    : r_(grid.Nodes), dt_(grid.TimeStep) {
  const std::size_t n = r_.size();
  // ValueAt interpolates through four nodes and subtracts 4 from the unsigned node count.
  if (n < 4) throw std::invalid_argument("the grid needs at least 4 nodes");
  if (!(dt_ > 0.0)) throw std::invalid_argument("the time step must be positive");
  for (Tridiagonal* m : {&mass_, &operator_}) {
    m->Lower.assign(n, 0.0);
    m->Diag.assign(n, 0.0);
    m->Upper.assign(n, 0.0);
  }
  // Here v is s w^2 without the radius, which the element integrals supply; in MakeGrid v includes
  // it.
  const double v = component.SSvedberg * 1e-13 * Omega2(cell.Rpm);
  const double d = component.Diffusion;
  std::vector<double> load(n, 0.0);
  for (std::size_t e = 0; e + 1 < n; ++e) {
    const double ra = r_[e], rb = r_[e + 1], h = rb - ra;
    if (!(h > 0.0)) throw std::invalid_argument("grid nodes must increase");
    // Weighted mass: integrals of r phi_i phi_j over the element.
    const double maa = h * (3.0 * ra + rb) / 12.0;
    const double mab = h * (ra + rb) / 12.0;
    const double mbb = h * (ra + 3.0 * rb) / 12.0;
    // Diffusion: D times the integral of r phi_i' phi_j'.
    const double kd = d * (ra + rb) / (2.0 * h);
    // Sedimentation: integrals of r^2 phi_a and r^2 phi_b (tested with phi_a' = -1/h and
    // phi_b' = 1/h).
    const double ia = h * (ra * ra / 2.0 + ra * h / 3.0 + h * h / 12.0);
    const double ib = h * (ra * ra / 2.0 + 2.0 * ra * h / 3.0 + h * h / 4.0);
    mass_.Diag[e] += maa;
    mass_.Upper[e] += mab;
    mass_.Lower[e + 1] += mab;
    mass_.Diag[e + 1] += mbb;
    // Each column's contributions cancel: what row e gains, row e + 1 loses. Summed over all rows
    // the operator is therefore zero, which is the no-flux condition at both ends and keeps the
    // mass constant in every step. A change to one entry must be matched in its partner.
    operator_.Diag[e] += kd + v * ia / h;
    operator_.Upper[e] += -kd + v * ib / h;
    operator_.Lower[e + 1] += -kd - v * ia / h;
    operator_.Diag[e + 1] += kd - v * ib / h;
    double c = component.Concentration;
    // The boundary is a node, so an element lies wholly on one side and its midpoint decides
    // without comparing equal radii.
    if (cell.SyntheticBoundary && 0.5 * (ra + rb) < *cell.SyntheticBoundary) c = 0.0;
    load[e] += c * (maa + mab);
    load[e + 1] += c * (mab + mbb);
  }
  // Builds and factorises M + theta dt K. Both calls below yield M + 0.5 dt K; the two kinds of
  // step differ in the explicit part that Advance applies.
  auto combined = [&](double theta, double dt) {
    Tridiagonal m = mass_;
    for (std::size_t i = 0; i < n; ++i) {
      m.Lower[i] += theta * dt * operator_.Lower[i];
      m.Diag[i] += theta * dt * operator_.Diag[i];
      m.Upper[i] += theta * dt * operator_.Upper[i];
    }
    return Factorise(m);
  };
  euler_half_ = combined(1.0, 0.5 * dt_);
  crank_nicolson_ = combined(0.5, dt_);
  // Start values: the projection of the initial profile, which keeps its mass exactly.
  Solve(Factorise(mass_), load);
  values_ = std::move(load);
  scratch_.resize(n);
}

// Elimination without row exchanges, so the upper diagonal is kept unchanged. The pivot tests stop
// on zero and on NaN.
ComponentSolver::Factor ComponentSolver::Factorise(const Tridiagonal& m) {
  const std::size_t n = m.Diag.size();
  Factor f;
  f.Multiplier.assign(n, 0.0);
  f.Pivot.assign(n, 0.0);
  f.Upper = m.Upper;
  f.Pivot[0] = m.Diag[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (!(std::abs(f.Pivot[i - 1]) > 0.0))
      throw std::runtime_error("singular step matrix in the Lamm solver");
    f.Multiplier[i] = m.Lower[i] / f.Pivot[i - 1];
    f.Pivot[i] = m.Diag[i] - f.Multiplier[i] * m.Upper[i - 1];
  }
  if (!(std::abs(f.Pivot[n - 1]) > 0.0))
    throw std::runtime_error("singular step matrix in the Lamm solver");
  return f;
}

// Overwrites rhs with the solution: forward elimination, then back substitution from the last row.
// The loop condition lets the unsigned index run from n - 2 down to 0.
void ComponentSolver::Solve(const Factor& f, std::vector<double>& rhs) const {
  const std::size_t n = rhs.size();
  for (std::size_t i = 1; i < n; ++i) rhs[i] -= f.Multiplier[i] * rhs[i - 1];
  rhs[n - 1] /= f.Pivot[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) rhs[i] = (rhs[i] - f.Upper[i] * rhs[i + 1]) / f.Pivot[i];
}

// Solves (M + theta dt K) c_new = (M - (1 - theta) dt K) c_old. The factor passed in must have
// been built with the same theta and dt.
void ComponentSolver::Advance(double theta, double dt, const Factor& implicit) {
  const std::size_t n = values_.size();
  const double w = (1.0 - theta) * dt;
  const std::vector<double>& c = values_;
  for (std::size_t i = 0; i < n; ++i) {
    double m = mass_.Diag[i] * c[i];
    double a = operator_.Diag[i] * c[i];
    if (i > 0) {
      m += mass_.Lower[i] * c[i - 1];
      a += operator_.Lower[i] * c[i - 1];
    }
    if (i + 1 < n) {
      m += mass_.Upper[i] * c[i + 1];
      a += operator_.Upper[i] * c[i + 1];
    }
    // Written to a second vector because the next row still needs the old value of this one.
    scratch_[i] = m - w * a;
  }
  Solve(implicit, scratch_);
  values_.swap(scratch_);
}

void ComponentSolver::Step() {
  if (steps_ < kEulerHalfSteps)
    Advance(1.0, 0.5 * dt_, euler_half_);
  else
    Advance(0.5, dt_, crank_nicolson_);
  ++steps_;
  // Time is derived from the step count, so rounding does not accumulate. With dt = 2 the levels
  // are 1, 2, 3, 4, 6, 8.
  if (steps_ <= kEulerHalfSteps)
    time_ = 0.5 * dt_ * steps_;
  else
    time_ = dt_ * (0.5 * kEulerHalfSteps + (steps_ - kEulerHalfSteps));
}

// Exact for linear c on each element and equal to the sum of the rows of M c, the quantity the
// steps conserve.
long double ComponentSolver::Mass() const {
  long double sum = 0.0L;
  for (std::size_t e = 0; e + 1 < r_.size(); ++e) {
    const long double ra = r_[e], rb = r_[e + 1], h = rb - ra;
    const long double ca = values_[e], cb = values_[e + 1];
    sum += h * (ca * (2.0L * ra + rb) + cb * (ra + 2.0L * rb)) / 6.0L;
  }
  return sum;
}

double ComponentSolver::ValueAt(double r) const { return ValueAt(values_, r); }

double ComponentSolver::ValueAt(const std::vector<double>& state, double r) const {
  const std::size_t n = r_.size();
  // Lets a radius that misses an end by rounding still count as inside.
  const double tol = 1e-12 * r_.back();
  if (r < r_.front() - tol || r > r_.back() + tol) return 0.0;
  std::size_t i = static_cast<std::size_t>(std::upper_bound(r_.begin(), r_.end(), r) - r_.begin());
  // Index of the node at or left of r. The four-node window starts one node earlier and is shifted
  // inwards at the ends: with 10 nodes and r between nodes 8 and 9 it covers 6 to 9.
  i = i == 0 ? 0 : i - 1;
  std::size_t j0 = i == 0 ? 0 : i - 1;
  j0 = std::min(j0, n - 4);
  double sum = 0.0;
  for (std::size_t a = j0; a < j0 + 4; ++a) {
    double w = 1.0;
    for (std::size_t b = j0; b < j0 + 4; ++b)
      if (b != a) w *= (r - r_[b]) / (r_[a] - r_[b]);
    sum += w * state[a];
  }
  return sum;
}

std::vector<double> SolveAt(const CellCase& cell, std::span<const SamplePoint> points, int refine) {
  const SolverGrid grid = MakeGrid(cell, refine);
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return points[a].Time < points[b].Time; });
  std::vector<double> result(points.size(), 0.0);
  for (const Component& component : cell.Components) {
    ComponentSolver solver(cell, component, grid);
    // The last three time levels, the newest last.
    std::vector<double> times{solver.Time()};
    std::vector<std::vector<double>> states{solver.Values()};
    for (std::size_t idx : order) {
      const SamplePoint& p = points[idx];
      // Stops at the first level not before the sample, so later samples reuse the same march. A
      // sample at time 0 or earlier takes no step and gets the start profile.
      while (solver.Time() < p.Time) {
        solver.Step();
        if (states.size() == 3) {
          times.erase(times.begin());
          // Moves the oldest state to the back, where its storage is overwritten.
          std::rotate(states.begin(), states.begin() + 1, states.end());
          states.back() = solver.Values();
        } else {
          states.push_back(solver.Values());
        }
        times.push_back(solver.Time());
      }
      const std::size_t m = states.size();
      double value = 0.0;
      // Lagrange weights for unequal levels, linear while only two exist. For time 5 between
      // levels 3, 4 and 6 they are -1/3, 1 and 1/3.
      for (std::size_t a = 0; a < m; ++a) {
        double w = 1.0;
        for (std::size_t b = 0; b < m; ++b)
          if (b != a) w *= (p.Time - times[b]) / (times[a] - times[b]);
        value += w * solver.ValueAt(states[a], p.Radius);
      }
      result[idx] += value;
    }
  }
  return result;
}

}  // namespace kevo::lamm
