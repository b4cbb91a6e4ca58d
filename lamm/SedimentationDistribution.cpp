#include "lamm/SedimentationDistribution.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace kevo::lamm {
namespace {

// Kernels on half the resolution of a fit: a few 1e-4 of the loading, far below the noise.
constexpr double kKernelRefine = 0.5;
// Neighbouring s values solved side by side on one grid (the finest any of them needs).
constexpr std::size_t kKernelGroup = 4;
// The fitted meniscus lies within this distance (cm) of the given one.
constexpr double kMeniscusRange = 0.02;
// The friction ratio's search: steps from the start, then to this tolerance.
constexpr double kFrictionStep = 0.1;
constexpr double kFrictionTolerance = 0.002;
// The meniscus's search ends within this tolerance (cm).
constexpr double kMeniscusTolerance = 5e-5;
// The golden section (3 - sqrt 5) / 2.
constexpr double kGoldenSection = 0.3819660112501051;

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Upper quantile of the standard normal distribution: erfc(z / sqrt 2) / 2 = 1 - P.
double NormalQuantile(double probability) {
  double lo = -10.0, hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < probability)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

// Subtracts, alternately, the mean over scans at each radial position (TI) and the mean over
// each scan (RI) from v: the projection on the complement of the offsets.
void Eliminate(const DistributionData& d, bool ti, bool ri, double* v) {
  const std::size_t n = d.Points.size();
  const int rounds = ti && ri ? 8 : 1;
  std::vector<double> sum;
  std::vector<int> count;
  for (int round = 0; round < rounds; ++round) {
    if (ti) {
      sum.assign(static_cast<std::size_t>(d.RadialPositions), 0.0);
      count.assign(static_cast<std::size_t>(d.RadialPositions), 0);
      for (std::size_t i = 0; i < n; ++i) {
        sum[d.Radial[i]] += v[i];
        ++count[d.Radial[i]];
      }
      for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(d.Radial[i]);
        v[i] -= sum[k] / count[k];
      }
    }
    if (ri) {
      sum.assign(static_cast<std::size_t>(d.Scans), 0.0);
      count.assign(static_cast<std::size_t>(d.Scans), 0);
      for (std::size_t i = 0; i < n; ++i) {
        sum[d.Scan[i]] += v[i];
        ++count[d.Scan[i]];
      }
      for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(d.Scan[i]);
        v[i] -= sum[k] / count[k];
      }
    }
  }
}

// Non-negative least squares on normal equations (Lawson and Hanson's active set): minimises
// x'Qx - 2c'x with x >= 0 except at the positions `free_from` and beyond.
VectorXd Nnls(const MatrixXd& q, const VectorXd& c, Eigen::Index free_from) {
  const Eigen::Index m = c.size();
  VectorXd x = VectorXd::Zero(m);
  std::vector<bool> passive(static_cast<std::size_t>(m), false);
  for (Eigen::Index i = free_from; i < m; ++i) passive[i] = true;
  const double tol = 1e-12 * std::max(1.0, c.cwiseAbs().maxCoeff());
  auto solve_passive = [&]() {
    std::vector<Eigen::Index> idx;
    for (Eigen::Index i = 0; i < m; ++i)
      if (passive[i]) idx.push_back(i);
    const auto k = static_cast<Eigen::Index>(idx.size());
    MatrixXd sub(k, k);
    VectorXd rhs(k);
    for (Eigen::Index a = 0; a < k; ++a) {
      rhs(a) = c(idx[a]);
      for (Eigen::Index b = 0; b < k; ++b) sub(a, b) = q(idx[a], idx[b]);
    }
    VectorXd z = VectorXd::Zero(m);
    if (k > 0) {
      const VectorXd zs = sub.ldlt().solve(rhs);
      for (Eigen::Index a = 0; a < k; ++a) z(idx[a]) = zs(a);
    }
    return z;
  };
  if (free_from < m) x = solve_passive();
  for (int outer = 0; outer < 3 * static_cast<int>(m) + 10; ++outer) {
    const VectorXd w = c - q * x;
    Eigen::Index best = -1;
    double largest = tol;
    for (Eigen::Index i = 0; i < free_from; ++i)
      if (!passive[i] && w(i) > largest) {
        largest = w(i);
        best = i;
      }
    if (best < 0) break;
    passive[best] = true;
    for (int inner = 0; inner < 3 * static_cast<int>(m) + 10; ++inner) {
      const VectorXd z = solve_passive();
      double step = 1.0;
      bool all_positive = true;
      for (Eigen::Index i = 0; i < free_from; ++i)
        if (passive[i] && z(i) <= 0.0) {
          all_positive = false;
          const double denominator = x(i) - z(i);
          if (denominator > 0.0) step = std::min(step, x(i) / denominator);
        }
      if (all_positive) {
        x = z;
        break;
      }
      x += step * (z - x);
      for (Eigen::Index i = 0; i < free_from; ++i)
        if (passive[i] && x(i) <= 1e-15 * std::max(1.0, x.cwiseAbs().maxCoeff())) {
          passive[i] = false;
          x(i) = 0.0;
        }
    }
  }
  return x;
}

// A point of a search and its value.
struct Probe {
  double X = 0.0, F = 0.0;
};

// Brent's minimisation of f on [a, b] from the best point x inside it and the two next best w
// and v (x itself for both when there are none): parabolic steps through the three best points
// where they fall well inside the bracket, golden sections otherwise, until the bracket lies
// within 2 tol of the best point. f is evaluated once per step; the search ends early when
// `stop` is set.
void BrentMinimum(double a, double b, Probe best, Probe second, Probe third, double tol,
                  const std::function<double(double)>& f, const bool& stop) {
  double x = best.X, w = second.X, v = third.X;
  double fx = best.F, fw = second.F, fv = third.F;
  // The last step and the one before: with three points a parabola is tried first.
  double d = 0.0, e = w != x && v != x && v != w ? b - a : 0.0;
  for (int it = 0; it < 100 && !stop; ++it) {
    const double middle = 0.5 * (a + b);
    if (std::abs(x - middle) <= 2.0 * tol - 0.5 * (b - a)) break;
    bool parabolic = false;
    if (std::abs(e) > tol) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        p = -p;
      else
        q = -q;
      // Accepted when it moves less than half the step before last and stays inside.
      if (std::abs(p) < std::abs(0.5 * q * e) && p > q * (a - x) && p < q * (b - x)) {
        e = d;
        d = p / q;
        const double u = x + d;
        if (u - a < 2.0 * tol || b - u < 2.0 * tol) d = x < middle ? tol : -tol;
        parabolic = true;
      }
    }
    if (!parabolic) {
      e = (x < middle ? b : a) - x;
      d = kGoldenSection * e;
    }
    const double u = std::abs(d) >= tol ? x + d : x + (d > 0.0 ? tol : -tol);
    const double fu = f(u);
    if (fu <= fx) {
      (u < x ? b : a) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
}

struct Kernels {
  MatrixXd A;  // points x (count [+ baseline])
  VectorXd B;  // the data, projected like the kernels
  double DataSquares = 0.0;
  MatrixXd G;  // the normal equations a'a and a'b
  VectorXd H;
};

// Columns of the normal equations per task.
constexpr Eigen::Index kGramBlock = 8;

// The kernels of the s grid for one friction ratio: groups of kKernelGroup neighbouring s
// values on one grid, one task each.
bool MakeKernels(const DistributionData& d, const DistributionSettings& st,
                 const std::vector<double>& rates, double friction, double meniscus, Kernels& k,
                 const DistributionProgress& progress) {
  const std::size_t n = d.Points.size();
  const std::size_t count = rates.size();
  const bool baseline = !st.EliminateRi;
  k.A.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(count + (baseline ? 1 : 0)));
  const std::vector<std::size_t> order = TimeOrder(d.Points);
  const double end_time = std::max(d.Points[order.back()].Time, 0.0);
  const Cell cell{meniscus, d.Bottom, std::nullopt};
  const double scale = st.UnitFrictionConstant * std::pow(friction, -1.5);
  const std::size_t groups = (count + kKernelGroup - 1) / kKernelGroup;
  std::vector<std::string> errors(groups);
  const std::function<void(int)> kernel = [&](int task) {
    const std::size_t first = static_cast<std::size_t>(task) * kKernelGroup;
    const std::size_t size = std::min(kKernelGroup, count - first);
    std::vector<Species> species;
    for (std::size_t j = first; j < first + size; ++j)
      species.push_back({rates[j], scale / std::sqrt(rates[j])});
    std::vector<std::vector<double>> values;
    try {
      SolveSpeciesSet(cell, species, MakeFastGrid(cell, species, end_time, kKernelRefine), d.Points,
                      order, values);
      for (std::size_t j = 0; j < size; ++j) {
        double* column = k.A.col(static_cast<Eigen::Index>(first + j)).data();
        std::copy(values[j].begin(), values[j].end(), column);
        if (st.EliminateTi || st.EliminateRi) Eliminate(d, st.EliminateTi, st.EliminateRi, column);
      }
    } catch (const std::exception& e) {
      errors[static_cast<std::size_t>(task)] = e.what();
    }
  };
  if (st.Tasks)
    st.Tasks(static_cast<int>(groups), kernel);
  else
    for (std::size_t g = 0; g < groups; ++g) kernel(static_cast<int>(g));
  for (const std::string& e : errors)
    if (!e.empty()) throw std::invalid_argument(e);
  if (baseline) {
    k.A.col(static_cast<Eigen::Index>(count)).setOnes();
    if (st.EliminateTi) Eliminate(d, true, false, k.A.col(k.A.cols() - 1).data());
  }
  k.B.resize(static_cast<Eigen::Index>(n));
  for (std::size_t i = 0; i < n; ++i) k.B(static_cast<Eigen::Index>(i)) = d.Values[i];
  if (st.EliminateTi || st.EliminateRi) Eliminate(d, st.EliminateTi, st.EliminateRi, k.B.data());
  k.DataSquares = k.B.squaredNorm();
  // The normal equations by blocks of columns, one task each (the lower triangle; the upper
  // copied from it).
  const Eigen::Index columns = k.A.cols();
  k.G.resize(columns, columns);
  k.H.resize(columns);
  const Eigen::Index blocks = (columns + kGramBlock - 1) / kGramBlock;
  const std::function<void(int)> gram = [&](int task) {
    const Eigen::Index j0 = task * kGramBlock;
    const Eigen::Index width = std::min(kGramBlock, columns - j0);
    k.G.block(j0, j0, columns - j0, width).noalias() =
        k.A.rightCols(columns - j0).transpose() * k.A.middleCols(j0, width);
    k.H.segment(j0, width).noalias() = k.A.middleCols(j0, width).transpose() * k.B;
  };
  if (st.Tasks)
    st.Tasks(static_cast<int>(blocks), gram);
  else
    for (Eigen::Index b = 0; b < blocks; ++b) gram(static_cast<int>(b));
  k.G.triangularView<Eigen::StrictlyUpper>() = k.G.transpose();
  return !(progress && progress("c(s): kernels of f/f0 " + std::to_string(friction).substr(0, 6)));
}

struct Solution {
  VectorXd X;
  double Chi20 = 0.0, Chi2 = 0.0, Alpha = 0.0;
};

double Chi2(const MatrixXd& g, const VectorXd& h, double bb, const VectorXd& x) {
  return std::max(0.0, bb - 2.0 * h.dot(x) + x.dot(g * x));
}

Solution Solve(const Kernels& k, std::size_t count, double confidence, bool regularise) {
  const MatrixXd& g = k.G;
  const VectorXd& h = k.H;
  const auto m = static_cast<Eigen::Index>(count);
  Solution s;
  s.X = Nnls(g, h, m);
  s.Chi20 = Chi2(g, h, k.DataSquares, s.X);
  s.Chi2 = s.Chi20;
  if (!regularise || count < 3) return s;
  // Second differences of the amounts, scaled by the mean diagonal of the kernels.
  MatrixXd reg = MatrixXd::Zero(g.rows(), g.cols());
  for (Eigen::Index i = 0; i + 2 < m; ++i) {
    const double l[3] = {1.0, -2.0, 1.0};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) reg(i + a, i + b) += l[a] * l[b];
  }
  const double mean_diagonal = g.diagonal().head(m).mean();
  const long points = static_cast<long>(k.B.size());
  const double target =
      s.Chi20 * (1.0 + static_cast<double>(m) / static_cast<double>(points - m) *
                           FQuantile(static_cast<int>(m), points - m, confidence));
  double lo = -12.0, hi = 4.0;  // log10 alpha
  Solution best = s;
  for (int it = 0; it < 40; ++it) {
    const double mid = 0.5 * (lo + hi);
    const double alpha = std::pow(10.0, mid) * mean_diagonal;
    const VectorXd x = Nnls(g + alpha * reg, h, m);
    const double chi2 = Chi2(g, h, k.DataSquares, x);
    if (chi2 <= target) {
      lo = mid;
      best.X = x;
      best.Chi2 = chi2;
      best.Alpha = std::pow(10.0, mid);
    } else {
      hi = mid;
    }
  }
  return best;
}

}  // namespace

double FQuantile(int p, long q, double probability) {
  const double z = NormalQuantile(probability);
  const double a = 1.0 - 2.0 / (9.0 * static_cast<double>(q));
  const double b = 1.0 - 2.0 / (9.0 * p);
  const double u = 2.0 / (9.0 * static_cast<double>(q));
  const double v = 2.0 / (9.0 * p);
  // Paulson: z = (a x - b) / sqrt(u x^2 + v), x = F^(1/3).
  const double qa = a * a - z * z * u;
  const double disc = a * a * b * b - qa * (b * b - z * z * v);
  const double x = (a * b + std::sqrt(std::max(disc, 0.0))) / qa;
  return x * x * x;
}

std::vector<DistributionPeakSummary> DistributionPeaks(const std::vector<double>& s,
                                                       const std::vector<double>& amount) {
  std::vector<DistributionPeakSummary> peaks;
  const std::size_t n = std::min(s.size(), amount.size());
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) total += std::max(amount[i], 0.0);
  if (!(total > 0.0)) return peaks;
  // Split points: zeros, and minima below a third of the smaller neighbouring maximum.
  std::vector<std::size_t> starts{0};
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !(amount[i] > 0.0)) ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && amount[j] > 0.0) ++j;
    // Within [i, j): split at deep minima.
    std::size_t from = i;
    double left_max = 0.0;
    for (std::size_t k = i; k < j; ++k) {
      left_max = std::max(left_max, amount[k]);
      if (k > i && k + 1 < j && amount[k] <= amount[k - 1] && amount[k] <= amount[k + 1]) {
        double right_max = 0.0;
        for (std::size_t r = k + 1; r < j; ++r) right_max = std::max(right_max, amount[r]);
        if (amount[k] < std::min(left_max, right_max) / 3.0) {
          DistributionPeakSummary p;
          p.SFrom = s[from];
          p.STo = s[k];
          for (std::size_t q = from; q <= k; ++q) {
            const double a =
                q == k ? 0.5 * amount[q] : (q == from && from != i ? 0.5 * amount[q] : amount[q]);
            p.Area += a;
            p.WeightAverageS += a * s[q];
          }
          peaks.push_back(p);
          from = k;
          left_max = amount[k];
        }
      }
    }
    DistributionPeakSummary p;
    p.SFrom = s[from];
    p.STo = s[j - 1];
    for (std::size_t q = from; q < j; ++q) {
      const double a = (q == from && from != i) ? 0.5 * amount[q] : amount[q];
      p.Area += a;
      p.WeightAverageS += a * s[q];
    }
    peaks.push_back(p);
    i = j;
  }
  std::vector<DistributionPeakSummary> kept;
  for (DistributionPeakSummary& p : peaks) {
    if (!(p.Area > 0.005 * total)) continue;
    p.WeightAverageS /= p.Area;
    p.Fraction = p.Area / total;
    kept.push_back(p);
  }
  return kept;
}

DistributionResult ComputeSedimentationDistribution(const DistributionData& d,
                                                    const DistributionSettings& st,
                                                    const DistributionProgress& progress) {
  const std::size_t n = d.Points.size();
  if (n == 0 || d.Values.size() != n || d.Scan.size() != n || d.Radial.size() != n)
    throw std::invalid_argument("no data for the c(s) distribution");
  if (!(st.SMin > 0.0) || !(st.SMax > st.SMin) || st.Count < 2 || st.Count > 1000)
    throw std::invalid_argument("the s grid needs 0 < s min < s max and 2 to 1000 values");
  if (!(st.Confidence > 0.0 && st.Confidence < 1.0))
    throw std::invalid_argument("the confidence level lies between 0 and 1");
  if (!(st.UnitFrictionConstant > 0.0) || !(st.FrictionStart > 0.0))
    throw std::invalid_argument("the friction ratio relation needs positive constants");
  if (!(d.ReferenceOmega2 > 0.0)) throw std::invalid_argument("no rotor speed");
  if (n <= static_cast<std::size_t>(st.Count) + 2)
    throw std::invalid_argument("fewer data points than s values");
  const auto count = static_cast<std::size_t>(st.Count);
  DistributionResult result;
  std::vector<double> rates(count);
  for (std::size_t j = 0; j < count; ++j) {
    result.S.push_back(st.SMin + (st.SMax - st.SMin) * static_cast<double>(j) /
                                     static_cast<double>(count - 1));
    rates[j] = result.S[j] * 1e-13 * d.ReferenceOmega2;
  }

  // The outer loop: the friction ratio of the smallest rmsd without regularisation, by steps
  // of 0.1 from the start value until the rmsd rises and then Brent's search of the bracket;
  // with the meniscus fitted, then the meniscus of the smallest rmsd at that friction ratio
  // (within kMeniscusRange, below the first point) and the friction ratio again. The kernels of
  // the best point so far are kept: the result needs them.
  Kernels trial, best;
  double best_chi2 = std::numeric_limits<double>::infinity();
  double best_f = st.FrictionStart;
  double meniscus = d.Meniscus;
  double best_meniscus = meniscus;
  bool stop = false;
  auto objective = [&](double f, double m) {
    stop = !MakeKernels(d, st, rates, f, m, trial, progress);
    const double chi2 = Solve(trial, count, st.Confidence, false).Chi20;
    if (!(chi2 >= best_chi2)) {
      std::swap(trial, best);
      best_chi2 = chi2;
      best_f = f;
      best_meniscus = m;
    }
    return chi2;
  };
  auto search_friction = [&](double start) {
    const double lowest = 1.0, highest = 4.0;
    const auto at = [&](double f) { return objective(f, meniscus); };
    // Downhill from the start: xa, xb, xc with the lowest value at xb (or at the edge, xc).
    double xa = start, fa = at(xa);
    if (stop) return;
    double xb = std::min(highest, xa + kFrictionStep), fb = at(xb);
    if (stop) return;
    if (fb > fa) {
      std::swap(xa, xb);
      std::swap(fa, fb);
    }
    const double step = xb - xa;
    double xc = std::clamp(xb + step, lowest, highest), fc = xc == xb ? fb : at(xc);
    while (!stop && fc < fb && xc != xb) {
      xa = xb;
      fa = fb;
      xb = xc;
      fb = fc;
      xc = std::clamp(xb + step, lowest, highest);
      fc = xc == xb ? fb : at(xc);
    }
    if (stop) return;
    const Probe a{xa, fa}, b{xb, fb}, c{xc, fc};
    if (fc < fb)  // at the edge
      BrentMinimum(std::min(xa, xc), std::max(xa, xc), c, b, a, kFrictionTolerance, at, stop);
    else
      BrentMinimum(std::min(xa, xc), std::max(xa, xc), b, fa < fc ? a : c, fa < fc ? c : a,
                   kFrictionTolerance, at, stop);
  };
  if (st.FitFriction) search_friction(best_f);
  if (st.FitMeniscus && !stop) {
    double first_radius = d.Bottom;
    for (const SamplePoint& p : d.Points) first_radius = std::min(first_radius, p.Radius);
    const double lo = d.Meniscus - kMeniscusRange;
    const double hi = std::min(d.Meniscus + kMeniscusRange, first_radius - 1e-4);
    if (!(hi > lo)) throw std::invalid_argument("the meniscus lies above the first point");
    const double f = best_f;
    const auto at = [&](double m) { return objective(f, m); };
    const double x = lo + kGoldenSection * (hi - lo);
    const Probe first{x, at(x)};
    if (!stop) BrentMinimum(lo, hi, first, first, first, kMeniscusTolerance, at, stop);
    meniscus = best_meniscus;
    if (!stop && st.FitFriction) search_friction(best_f);
  }
  result.Stopped = stop;
  // Without a search (or stopped before a first result): the kernels of the start.
  if (!(best_chi2 < std::numeric_limits<double>::infinity())) {
    stop = !MakeKernels(d, st, rates, best_f, best_meniscus, best, progress);
    result.Stopped = result.Stopped || stop;
  }
  result.FrictionRatio = best_f;
  result.Meniscus = best_meniscus;
  const Kernels& kernels = best;
  const Solution sol = Solve(kernels, count, st.Confidence, true);
  const double ds = (st.SMax - st.SMin) / static_cast<double>(count - 1);
  for (std::size_t j = 0; j < count; ++j) {
    const double a = sol.X(static_cast<Eigen::Index>(j));
    result.Amount.push_back(a);
    result.C.push_back(a / ds);
  }
  if (!st.EliminateRi) result.Baseline = sol.X(static_cast<Eigen::Index>(count));
  result.Rmsd = std::sqrt(sol.Chi2 / static_cast<double>(n));
  result.UnregularisedRmsd = std::sqrt(sol.Chi20 / static_cast<double>(n));
  result.Regularisation = sol.Alpha;
  result.Peaks = DistributionPeaks(result.S, result.Amount);
  return result;
}

}  // namespace kevo::lamm
