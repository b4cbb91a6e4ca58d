/*
 * Turns a group of scans into an apparent distribution over s, reads peaks from it and derives
 * start values for the fit. ComputeDistribution smooths the scans and builds the profile up to a
 * plateau point, which SearchPlateau can supply. Peaks then pass through ComputePeakHeights, and
 * the heights feed SetPeakFractions, the width analysis and ComponentsFromPeaks, so they must be
 * filled first. Scan and profile points count from 1, while the plain work vectors count from 0.
 */
#include "data/Distribution.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kevo {

namespace {

// 26 points on each side and the centre. The constants 421, 9911 and 12402 below are derived from
// this width and must change with it.
constexpr int kHalfWidth = 26;  // of the 53-point filters

// Values of points 1..LastPoint of a scan as a 0-based vector.
std::vector<double> ScanValues(const DataSet& d, int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int p = 1; p <= n; ++p) v[p - 1] = d.Value[p];
  return v;
}

}  // namespace

// ---- Smoothing and derivative ----

void SmoothOnce(std::vector<double>& y) {
  const int n = static_cast<int>(y.size());
  if (n < 3) return;
  // The filter reads the copy, since values already smoothed in y would otherwise leak into the
  // following points.
  const std::vector<double> x = y;
  for (int i = 0; i < n; ++i) {
    const int m = std::min(i + 1, n - i);  // points up to the nearer end, itself included
    if (m > kHalfWidth) {
      // Least-squares parabola over 53 points: the weights 421 - k^2 turn negative far out (-255
      // at k = 26) and add up to 421 * 53 - 12402 = 9911, so a constant stays unchanged.
      double s = 421.0 * x[i];
      for (int k = 1; k <= kHalfWidth; ++k) {
        s += (421.0 - k * k) * (x[i + k] + x[i - k]);
      }
      y[i] = s / 9911.0;
    } else {
      // Nearer the ends a plain mean over the widest symmetric window, 2m - 1 points; with m = 1
      // the end point keeps its value.
      double s = 0.0;
      for (int k = i - (m - 1); k <= i + (m - 1); ++k) s += x[k];
      y[i] = s / (2 * m - 1);
    }
  }
}

void Smooth(std::vector<double>& y, int passes) {
  for (int k = 0; k < passes; ++k) SmoothOnce(y);
}

// Slope per point, not per unit of radius, of the least-squares line through a symmetric window
// that shrinks towards the ends. Callers divide by the point spacing where they need a radial
// derivative.
std::vector<double> Derivative(const std::vector<double>& y) {
  const int n = static_cast<int>(y.size());
  std::vector<double> d(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const int m = std::min(i + 1, n - i);
    const int half = std::min(m - 1, kHalfWidth);
    if (half < 1) continue;  // an end point has no symmetric window
    double s = 0.0;
    for (int k = 1; k <= half; ++k) {
      s += k * (y[i + k] - y[i - k]);
    }
    // 12402 is twice the sum of k^2 for k = 1..26.
    if (half == kHalfWidth) {
      d[i] = s / 12402.0;
    } else {
      // The same divisor in closed form for half = m - 1; with m = 2 it gives s / 2, the central
      // difference.
      d[i] = 3.0 * s / (static_cast<double>(m - 1) * m * (2 * m - 1));
    }
  }
  return d;
}

// ---- Plateau search ----

std::optional<int> FindScanPlateau(const std::vector<double>& values, double h) {
  std::vector<double> y = values;
  Smooth(y, PlateauSmoothingPasses);
  const int n = static_cast<int>(y.size());
  auto at = [&](int point) { return y[point - 1]; };
  // Searches inwards from the outer end to about the middle, so the outermost flat place wins; 100
  // points are tried from 94 down to 47. The 11-point window is centred one point below the u that
  // is returned.
  for (int u = n - 6; u >= (n - 6) / 2; --u) {
    const int c = u - 1;
    if (c - 5 < 1 || c + 5 > n) continue;
    double s1 = 0.0, s2 = 0.0, s0 = 0.0;
    for (int j = 1; j <= 5; ++j) s1 += j * (at(c + j) - at(c - j));
    for (int j = -5; j <= 5; ++j) {
      s2 += j * j * at(c + j);
      s0 += at(c + j);
    }
    // 110 is the sum of j^2 and 858 the sum of (j^2 - 10)^2 over j = -5..5, so these are the
    // linear and quadratic coefficients of a fitted parabola, scaled by h to units of radius.
    const double d1 = s1 / 110.0 / h;
    const double d2 = (s2 - 10.0 * s0) / 858.0 / (h * h);
    if (d1 > 0.0 && d1 < 0.03 && std::fabs(d2) < 15.0) return u;
  }
  return std::nullopt;
}

// Tries the latest scan first and steps back towards the window's start. If no scan has a plateau,
// the window's first scan is used with a point near its middle: 1800 points give 897.
PlateauSearch SearchPlateau(const RunData& run, int last_position, double h) {
  PlateauSearch r;
  for (int k = last_position; k >= run.WindowStart + 1; --k) {
    const DataSet& d = run.ScanAt(k);
    if (auto u = FindScanPlateau(ScanValues(d, d.LastPoint), h)) {
      r.LastPosition = k;
      r.PlateauPoint = *u;
      r.Found = true;
      return r;
    }
  }
  r.LastPosition = run.WindowStart;
  r.PlateauPoint = std::max((run.ScanAt(run.WindowStart).LastPoint - 6) / 2, 1);
  return r;
}

// ---- The distribution ----

int DistributionProfile::FirstShownPoint() const {
  // The time method skips a sixteenth of the range next to the meniscus. Below 16 points this
  // gives 0, so callers raise it to 1.
  return Method == DistributionMethod::Radial ? 30 : PlateauPoint / 16;
}

double DistributionProfile::SvedbergAt(double radius) const {
  return std::log(radius / Meniscus) / (Omega2 * MiddleTime) * 1e13;
}

// Inverse of SvedbergAt, both at the middle scan's time. At 50000 rpm, 3000 s and a meniscus of
// 5.9, 5 S lies at about 6.148.
double DistributionProfile::RadiusOf(double svedberg) const {
  return Meniscus * std::exp(svedberg * 1e-13 * Omega2 * MiddleTime);
}

double DistributionStep(const RunData& run) {
  // Other kinds store the step in units of 0.0001, so 10 units make 0.001.
  return run.DataKind == 'P' ? run.InterferenceStep : 0.0001 * run.RadialStepUnits;
}

DistributionProfile ComputeDistribution(const RunData& run, DistributionMethod method,
                                        const DistributionGroup& group, int plateau_point) {
  DistributionProfile prof;
  prof.Method = method;
  prof.Group = group;
  prof.Meniscus = run.Meniscus;
  prof.Omega2 = run.ReferenceOmega2;

  // The shortest fit range of the group bounds the profile.
  int n = MaxPoints;
  for (int k = group.First; k <= group.Last(); ++k) n = std::min(n, run.ScanAt(k).LastPoint);
  // CurveOf and the peak analysis index the profile up to this point, so it must not pass the
  // shortest scan.
  prof.PlateauPoint = std::min(plateau_point, n);

  // Work tables: the group's values smoothed.
  std::vector<std::vector<double>> work;
  // Entry j of work and times belongs to position group.First + j; the pairing below relies on
  // that.
  std::vector<double> times;
  for (int k = group.First; k <= group.Last(); ++k) {
    const DataSet& d = run.ScanAt(k);
    work.push_back(ScanValues(d, d.LastPoint));
    Smooth(work.back(), DistributionSmoothingPasses);
    times.push_back(d.ScanTime);
  }

  const int mid = group.Middle();
  const DataSet& m = run.ScanAt(mid);
  prof.MiddleScan = run.ScanOrder[mid];
  prof.MiddleTime = m.ScanTime;
  prof.MeanTime =
      (run.ScanAt(group.First).ScanTime + run.ScanAt(group.First + group.AveragingCount).ScanTime) /
      2.0;

  std::vector<double> profile(static_cast<std::size_t>(n), 0.0);
  // A count of 5 averages six scans or six pairs. For pairs, the group must reach position First +
  // AveragingCount + Spacing.
  const int averaged = group.AveragingCount + 1;
  if (method == DistributionMethod::Radial) {
    for (int j = 0; j < averaged; ++j) {
      const std::vector<double> dy = Derivative(work[j]);
      for (int p = 0; p < n; ++p) profile[p] += times[j] * dy[p];
    }
  } else {
    for (int i = 0; i < averaged; ++i) {
      const std::size_t a = static_cast<std::size_t>(i);
      const std::size_t b = static_cast<std::size_t>(i + group.Spacing);
      const double dt = times[b] - times[a];
      if (dt == 0.0) continue;  // two scans of the same time give no difference
      const double tm = (times[a] + times[b]) / 2.0;
      for (int p = 0; p < n; ++p) {
        const std::size_t q = static_cast<std::size_t>(p);
        // At fixed radius s is ln(x) / (omega^2 t), so dc/ds is -omega^2 t^2 / ln(x) times dc/dt.
        // The pair's t^2 dc/dt is summed here, the factors common to the pairs follow below.
        profile[q] += tm * tm * (work[b][q] - work[a][q]) / dt;
      }
    }
  }
  Smooth(profile, DistributionSmoothingPasses);

  const double w = run.ReferenceOmega2;
  const double mean_spacing =
      m.LastPoint > 1 ? (m.Radius[m.LastPoint] - m.Radius[1]) / (m.LastPoint - 1) : 1.0;
  const std::vector<double>& mid_values = work[mid - group.First];
  prof.Radius.resize(static_cast<std::size_t>(n));
  prof.Value.resize(static_cast<std::size_t>(n));
  prof.Ordinate.resize(static_cast<std::size_t>(n));
  for (int p = 1; p <= n; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    const double r = m.Radius[i];
    const double x = r / run.Meniscus;
    prof.Radius[i] = r;
    prof.Value[i] = mid_values[i - 1];
    double g = 0.0;
    if (method == DistributionMethod::Radial) {
      // x * x undoes the radial dilution, and mean_spacing turns the slope per point into one per
      // unit of radius.
      g = w * x * x * r * profile[i - 1] * 1e-12 / mean_spacing / averaged;
    } else {
      // At the meniscus the logarithm is 0, and the ordinate is set to 0 instead of dividing by
      // it.
      const double lx = std::log(x);
      g = lx == 0.0 ? 0.0 : x * x * (-profile[i - 1]) / lx * w * 1e-12 / averaged;
    }
    prof.Ordinate[i] = g;
  }
  prof.Corrected = prof.Ordinate;
  return prof;
}

DistributionCurve CurveOf(const DistributionProfile& profile, double mean_s) {
  DistributionCurve c;
  const int from = std::max(profile.FirstShownPoint(), 1);
  for (int p = from; p <= profile.PlateauPoint; ++p) {
    const double r = profile.Radius[p];
    double g = profile.Ordinate[p];
    // Corrects the raw ordinate on the fly, so the result does not depend on whether
    // ApplyProfileCorrection has run.
    if (profile.Method == DistributionMethod::Time)
      g -= TimeDerivativeCorrection(profile, p, mean_s);
    c.S.push_back(std::log(r / profile.Meniscus) / (profile.Omega2 * profile.MeanTime) * 1e13);
    c.G.push_back(g);
  }
  if (!c.S.empty()) {
    c.FirstRadius = profile.Radius[from];
    c.LastRadius = profile.Radius[profile.PlateauPoint];
  }
  return c;
}

double TimeDerivativeCorrection(const DistributionProfile& profile, int p, double mean_s) {
  const std::size_t i = static_cast<std::size_t>(p);
  const double r = profile.Radius[i];
  const double lx = std::log(r / profile.Meniscus);
  if (lx == 0.0) return 0.0;
  const double q = profile.Omega2 * profile.MiddleTime * r / profile.Meniscus;
  // Plateau dilution lowers the signal at the rate 2 omega^2 s c, which the time difference picks
  // up as well. Put through the ordinate's formula this gives the term here; 2e-25 is 2 times
  // 1e-13 for svedbergs and the ordinate's 1e-12.
  return 2e-25 * profile.Value[i] * mean_s * q * q / lx;
}

void ApplyProfileCorrection(DistributionProfile& profile, double mean_s) {
  // Starting again from the ordinate keeps repeated calls with a new mean_s from adding up.
  profile.Corrected = profile.Ordinate;
  if (profile.Method != DistributionMethod::Time) return;
  const int from = std::max(profile.PlateauPoint / 16, 1);
  for (int p = from; p <= profile.PlateauPoint; ++p) {
    profile.Corrected[p] -= TimeDerivativeCorrection(profile, p, mean_s);
  }
}

// ---- Peaks ----

std::vector<DistributionPeak> PeaksFromMarks(const PeakMarks& marks) {
  std::vector<DistributionPeak> peaks;
  for (int key = 1; key <= MaxDistributionPeaks; ++key) {
    if (!marks.Chosen[key]) continue;
    DistributionPeak pk;
    pk.S = marks.S[key];
    pk.Label = key;
    peaks.push_back(pk);
  }
  // AnalysePeak takes list neighbours as neighbours in s, so ascending order is required; Label
  // still tells which key set the peak.
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const DistributionPeak& a, const DistributionPeak& b) { return a.S < b.S; });
  return peaks;
}

void ComputePeakHeights(const DistributionProfile& profile, std::vector<DistributionPeak>& peaks,
                        double mean_s) {
  const int n = profile.PointCount();
  for (DistributionPeak& pk : peaks) {
    const double rb = profile.RadiusOf(pk.S);
    // First point at or beyond the peak's radius; a peak outside the profile takes the last point.
    int j = 1;
    while (j < n && profile.Radius[j] < rb) ++j;
    pk.PointIndex = j;
    pk.Height = profile.Ordinate[j];
    if (profile.Method == DistributionMethod::Time) {
      pk.Height -= TimeDerivativeCorrection(profile, j, mean_s);
    }
  }
}

double WeightedPeakS(const std::vector<DistributionPeak>& peaks) {
  double s = 0.0;
  for (const DistributionPeak& pk : peaks) s += pk.S * pk.Fraction;
  return s;
}

void SetPeakFractions(std::vector<DistributionPeak>& peaks) {
  double sum = 0.0;
  for (const DistributionPeak& pk : peaks) sum += pk.Height;
  // Without a positive total the fractions keep their former values.
  if (sum <= 0.0) return;
  for (DistributionPeak& pk : peaks) pk.Fraction = pk.Height / sum;
}

namespace {

struct SideResult {
  double Lowest = 0.0;
  int Index = 0;
};

// From j0 in direction `step` up to (not including) `stop`, while the lowest ordinate met so
// far (the peak's height at the start) is above `limit`.
SideResult WalkSide(const DistributionProfile& prof, int j0, int step, int stop, double height,
                    double limit) {
  // Index stays at the peak when no lower ordinate is met. A rise does not end the walk, only the
  // limit, the stop or the profile's end does.
  SideResult r{height, j0};
  const int n = prof.PointCount();
  for (int j = j0 + step; (step > 0 ? j < stop : j > stop) && j >= 1 && j <= n && r.Lowest > limit;
       j += step) {
    const double v = prof.Ordinate[j];
    if (v < r.Lowest) {
      r.Lowest = v;
      r.Index = j;
    }
  }
  return r;
}

// The width analysis of peak k (1-based); nullopt when neither side falls to 0.7 of the height.
std::optional<double> AnalysePeak(const DistributionProfile& prof,
                                  const std::vector<DistributionPeak>& peaks, int k) {
  const DistributionPeak& pk = peaks[k - 1];
  const double H = pk.Height;
  if (!(H > 0.0)) return std::nullopt;  // no peak above the base: no width to read
  const int j0 = pk.PointIndex;
  const int count = static_cast<int>(peaks.size());
  // k counts from 1, so peaks[k] is the next peak outwards and peaks[k - 2] the next one inwards;
  // the walks must not run past them.
  const int outer_stop = k < count ? peaks[k].PointIndex : prof.PlateauPoint;
  const int inner_stop = k > 1 ? peaks[k - 2].PointIndex : prof.PlateauPoint / 16;
  const double L = 0.3 * H;
  const double ratio_out = WalkSide(prof, j0, +1, outer_stop, H, L).Lowest / H;
  const double ratio_in = WalkSide(prof, j0, -1, inner_stop, H, L).Lowest / H;
  if (ratio_out > 0.7 && ratio_in > 0.7) return std::nullopt;
  // The side that falls further is less disturbed by a neighbour's overlap; a tie takes the outer
  // side.
  const bool outer = ratio_out <= ratio_in;
  const double rho = outer ? ratio_out : ratio_in;
  if (1.0 + rho <= 0.0) return std::nullopt;  // a side far below the base line: no width
  // The second walk stops halfway between the peak and the lowest ratio: rho = 0.4 gives the level
  // 0.7 H.
  const SideResult again = WalkSide(prof, j0, outer ? +1 : -1, outer ? outer_stop : inner_stop, H,
                                    (rho + 1.0) / 2.0 * H);
  const double dr = prof.Radius[again.Index] - prof.Radius[j0];
  // The logarithms give -ln((1 + rho) / 2), the drop of a Gaussian to that level, about 0.357 for
  // rho = 0.4. As rho is at most 0.7 here, the divisor stays positive.
  return dr * dr / (std::numbers::ln2 - std::log(1.0 + rho)) / prof.MiddleTime / 6.0;
}

}  // namespace

WidthEstimate EstimateDistributionDiffusion(const DistributionProfile& profile,
                                            const std::vector<DistributionPeak>& peaks,
                                            bool key1_chosen) {
  WidthEstimate est;
  if (peaks.empty()) return est;
  int tallest = 1;
  for (int i = 2; i <= static_cast<int>(peaks.size()); ++i) {
    if (peaks[i - 1].Height > peaks[tallest - 1].Height) tallest = i;
  }
  std::vector<int> order;
  // The peak of lowest s is preferred when it reaches three quarters of the tallest, which is then
  // the fallback. Heights 0.8 and 1.0 try peak 1 and then 2; 0.5 and 1.0 try only peak 2.
  if (peaks[0].Height >= 0.75 * peaks[tallest - 1].Height) {
    order = {1};
    if (tallest != 1) order.push_back(tallest);
  } else {
    order = {tallest};
  }
  for (int k : order) {
    est.AnalysedPeak = k;
    if (auto d = AnalysePeak(profile, peaks, k)) {
      est.FromWidth = true;
      if (!(k == 1 && !key1_chosen)) est.Diffusion = *d;
      return est;
    }
  }
  // Far above a real diffusion coefficient such as 6e-7, so ComponentsFromPeaks finds a ratio
  // below 1 and keeps its calculated values.
  est.Diffusion = 1.0;
  return est;
}

// ---- State ----

int& DistributionState::AveragingCount(DistributionMethod method, char data_kind) {
  return AveragingCounts[method == DistributionMethod::Radial ? 0 : 1][data_kind == 'P' ? 1 : 0];
}

int DistributionState::AveragingCount(DistributionMethod method, char data_kind) const {
  return AveragingCounts[method == DistributionMethod::Radial ? 0 : 1][data_kind == 'P' ? 1 : 0];
}

// The averaging counts are settings, not peak data, and stay as they are.
void DistributionState::ClearPeaks() {
  Peaks.clear();
  Marks = PeakMarks();
  CorrectionS = 0.0;
  FrictionRatio = 1.3;
}

// ---- Components ----

std::vector<ComponentStart> ComponentsFromPeaks(const std::vector<DistributionPeak>& peaks,
                                                double first_amplitude, double reference_omega2,
                                                const PeakSolvent& solvent,
                                                double distribution_diffusion, int analysed_peak) {
  double sum = 0.0;
  for (const DistributionPeak& pk : peaks) sum += pk.Height;
  const double f = solvent.FrictionRatio;
  auto diffusion = [&](double s, int c) {
    const double vbar = solvent.Vbar[c];
    const double vr = solvent.VbarRho[c];
    // Falls with the square root of s, so four times the s halves D. Needs s, vbar and f above 0
    // and vr below 1; the temperature is in Celsius.
    return 1e-23 * (8.3166e7 * (273.15 + solvent.Temperature) / 6.0247) *
           std::pow(solvent.Viscosity / 0.01, 1.5) * std::sqrt((1.0 - vr) / 162.0 / vbar / s / f) *
           3.1622e6 / std::numbers::pi / f;
  };
  std::vector<ComponentStart> out;
  double cap_d = 0.0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const DistributionPeak& pk = peaks[i];
    // The diffusion formula needs a positive s. Components are numbered without gaps, so c can
    // differ from the peak's place in the list.
    if (!(pk.S > 0.0)) continue;
    const int c = static_cast<int>(out.size()) + 1;
    if (c > MaxDistributionPeaks) break;
    ComponentStart cs;
    // Heights 3 and 1 with a first amplitude of 0.8 give 0.6 and 0.2.
    cs.Amplitude = sum != 0.0 ? pk.Height / sum * first_amplitude : 0.0;
    cs.ScaledS = 1e-13 * pk.S * reference_omega2;
    cs.D = diffusion(pk.S, c);
    // analysed_peak counts from 1 in the full peak list, hence the test on i and not on c.
    if (static_cast<int>(i) + 1 == analysed_peak) cap_d = cs.D;
    out.push_back(cs);
  }
  if (distribution_diffusion > 0.0 && cap_d > 0.0) {
    const double ratio = cap_d / distribution_diffusion;
    // A measured width can only lower the values, and by one common factor that keeps their
    // proportions: 6e-7 calculated against 4e-7 measured divides each D by 1.5.
    if (ratio > 1.0) {
      for (ComponentStart& cs : out) cs.D /= ratio;
    }
  }
  return out;
}

void SetComponentStarts(ParameterVector& p, const std::vector<ComponentStart>& starts) {
  // p must have at least as many components as there are starts; its other parameters are left
  // alone.
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const ComponentSlots slots = SlotsOf(p.Kind, static_cast<int>(i) + 1);
    p[slots.Amplitude] = starts[i].Amplitude;
    p[slots.S] = starts[i].ScaledS;
    p[slots.D] = starts[i].D;
  }
}

}  // namespace kevo
