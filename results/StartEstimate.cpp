#include "results/StartEstimate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "data/BoundaryEstimate.h"
#include "results/Plausibility.h"
#include "results/Solvent.h"

namespace kevo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The lowest s of the estimate (Svedberg): s is raised to it when the boundary is not found.
constexpr double kFloorSvedberg = 0.3;
// A plateau below this many times the noise of the data is lost in it.
constexpr double kPlateauOverNoise = 10.0;
// An amplitude outside this band around the range of the window's values is not the data's.
constexpr double kSmallestAmplitudeOfRange = 0.05;
constexpr double kLargestAmplitudeOfRange = 5.0;

// Solves the 4 x 4 system in place by Gaussian elimination with partial pivoting.
std::array<long double, 4> Solve4(std::array<std::array<long double, 5>, 4> m) {
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    if (m[c][c] == 0.0L) continue;
    for (int r = c + 1; r < 4; ++r) {
      const long double f = m[r][c] / m[c][c];
      for (int k = c; k < 5; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::array<long double, 4> x{};
  for (int r = 3; r >= 0; --r) {
    long double s = m[r][4];
    for (int k = r + 1; k < 4; ++k) s -= m[r][k] * x[k];
    x[r] = m[r][r] != 0.0L ? s / m[r][r] : 0.0L;
  }
  return x;
}

int FirstSeriesCount(const RunData& run) {
  // SecondSeriesStart is the scan count when the further series was named: the first
  // series' last scan.
  const int n = run.SecondSeriesStart > 0 ? run.SecondSeriesStart : run.ScanCount;
  return std::max(1, std::min(n, run.ScanCount));
}

}  // namespace

double CubicPlateau(const DataSet& scan, int from, int to, int start,
                    const std::vector<double>* baseline) {
  from = std::max(1, from);
  to = std::min(to, scan.PointCount());
  if (to < from) return to >= 1 ? scan.Value[to] : 0.0;
  const double r0 = scan.Radius[to];
  // Normal equations of value = c0 + c1 x + c2 x^2 + c3 x^3 with x = r - r0.
  std::array<std::array<long double, 5>, 4> m{};
  for (int i = from; i <= to; ++i) {
    const long double x = scan.Radius[i] - r0;
    long double y = scan.Value[i];
    if (baseline && static_cast<std::size_t>(i) <= baseline->size()) y -= (*baseline)[i - 1];
    const long double pw[4] = {1.0L, x, x * x, x * x * x};
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) m[a][b] += pw[a] * pw[b];
      m[a][4] += pw[a] * y;
    }
  }
  const auto c = Solve4(m);
  // Stationary point: three Newton steps on the slope from the radius of point `start`.
  start = std::clamp(start, 1, scan.PointCount());
  long double x = scan.Radius[start] - r0;
  for (int k = 0; k < 3; ++k) {
    const long double slope = c[1] + 2.0L * c[2] * x + 3.0L * c[3] * x * x;
    const long double curve = 2.0L * c[2] + 6.0L * c[3] * x;
    if (curve == 0.0L) break;
    x -= slope / curve;
  }
  return static_cast<double>(c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x);
}

StartEstimate EstimateStartValues(const RunData& run, const EstimationInputs& in) {
  StartEstimate e;
  const int N = FirstSeriesCount(run);
  const int n = N <= 3 ? 1 : N / 2 + 1;
  const bool near_end =
      in.Kind == ModelKind::S || in.Kind == ModelKind::P || in.Kind == ModelKind::H;

  // Time-independent baseline from scan 1's middle half, lowered by its minimum.
  std::vector<double> baseline;
  double baseline_mean = 0.0;
  const bool ti_baseline = in.EliminateTI && !in.ContourSubtracted;
  if (ti_baseline) {
    const DataSet& s1 = run.Scan(1);
    const int L1 = s1.LastPoint;
    const int a = std::max(1, L1 / 4), b = std::max(a, 3 * L1 / 4);
    baseline.assign(static_cast<std::size_t>(s1.PointCount()), 0.0);
    double lo = 1e300;
    for (int i = a; i <= b; ++i) lo = std::min(lo, s1.Value[i]);
    double sum = 0.0;
    for (int i = a; i <= b; ++i) {
      baseline[i - 1] = s1.Value[i] - lo;
      sum += baseline[i - 1];
    }
    baseline_mean = sum / (b - a + 1);
  }

  double plateau_sum = 0.0;
  for (int s = 1; s <= n; ++s) {
    const DataSet& d = run.Scan(s);
    const int L = d.LastPoint;
    const int from = near_end ? L - L / 6 : L - L / 3;
    const int to = near_end ? L : L - L / 4;
    const std::vector<double>* base = ti_baseline && s > 1 ? &baseline : nullptr;
    plateau_sum += CubicPlateau(d, from, to, L, base) + (ti_baseline ? baseline_mean : 0.0);
  }
  const double Q = plateau_sum / n;
  e.MeanPlateau = Q;
  e.AMax = 1.025 * Q;
  e.Amplitude = e.AMax;

  // Reference scan and half height.
  int m = N > 3 ? static_cast<int>(std::lround((N + 1) / 2.0 + 0.4)) : N;
  m = std::clamp(m, 1, run.ScanCount);
  const double y1 = run.Scan(m).Value[1];
  int ref = m;
  double h = Q / 2.0;
  if (Q / 2.0 / 1.5 < y1) {
    ref = N;
    h = Q / 1.5;
  } else if (Q / 2.0 / 3.0 < y1) {
    ref = N;
    h = Q / 1.9;
  }
  const DataSet& rs = run.Scan(ref);
  double rh = rs.Radius[std::max(1, rs.LastPoint)];
  for (int i = 1; i <= rs.PointCount(); ++i)
    if (rs.Value[i] >= h) {
      rh = rs.Radius[i];
      break;
    }
  e.ReferenceScan = ref;
  e.BoundaryRadius = rh;
  const double t = rs.EffectiveScanTime;
  const double w = run.ReferenceOmega2;
  double s = (t > 0.0 && run.Meniscus > 0.0 && rh > 0.0) ? std::log(rh / run.Meniscus) / t : 0.0;
  const double s_min = ScaledSFromSvedberg(0.16, w), s_low = ScaledSFromSvedberg(0.3, w);
  if (s < s_min) s = s_min;
  if (s < s_low) s = s_low;
  e.ScaledS = s;

  // Base line and offsets.
  e.Baseline = 0.0;
  if ((in.Kind == ModelKind::S || in.Kind == ModelKind::H) && run.Scan(N).Value[1] > 0.0) {
    e.Baseline = rs.Value[1];
    e.Amplitude -= e.Baseline;
  }
  if (in.ContourSubtracted) {
    e.Amplitude -= run.ValueOffset;
    e.Baseline = run.ValueOffset;
    e.DisplayOffset = run.ValueOffset;
  }

  e.D = StartDiffusion(run, in, s);
  return e;
}

double StartDiffusion(const RunData& run, const EstimationInputs& in, double scaled_s) {
  // D of a friction ratio of 1.84.
  const double w = run.ReferenceOmega2;
  const double T = run.Temperature;
  const double F = fluidityOfWater(T);
  const double phi = in.Vbar1 * in.Density;
  const double arg = 1e-13 * w * (1.0 - phi) / 162.0 / in.Vbar1 / scaled_s;
  return 1e-23 * 8.316e7 * (273.15 + T) / 6.0247 * std::pow(0.01 * F, -1.5) *
         (arg > 0.0 ? std::sqrt(arg) : 0.0) * 3162200.0 / kPi / 1.84;
}

void ApplyStartEstimate(const RunData& run, const StartEstimate& e, ParameterVector& p) {
  p[AmplitudePosition] = e.Amplitude;
  p[SPosition] = e.ScaledS;
  p[BaselinePosition] = e.Baseline;
  p[MeniscusPosition] = run.Meniscus;
  // The bottom in LayoutC; elsewhere the same position holds D (set below) or k, from 0.
  p[BottomPosition] = LayoutOf(p.Kind) == Layout::LayoutC ? run.HighCut : 0.0;
  p[DIndex(p.Kind)] = e.D;
}

std::string ImplausibleStart(const RunData& run, const StartEstimate& e) {
  const DataScatter data = MeasureDataScatter(run);
  if (!(e.MeanPlateau > 0.0)) return "the plateau is not positive";
  if (e.MeanPlateau < kPlateauOverNoise * data.Noise) return "the plateau is lost in the noise";
  if (e.ScaledS <= ScaledSFromSvedberg(kFloorSvedberg, run.ReferenceOmega2) * (1.0 + 1e-12))
    return "s at the floor of 0.3 S";
  if (e.ReferenceScan >= 1 && e.ReferenceScan <= run.ScanCount) {
    const DataSet& d = run.Scan(e.ReferenceScan);
    if (d.LastPoint > d.FirstPoint &&
        !(e.BoundaryRadius > d.Radius[d.FirstPoint] && e.BoundaryRadius < d.Radius[d.LastPoint]))
      return "no half-height radius inside the fit range";
  }
  if (data.Range > 0.0 && (e.Amplitude < kSmallestAmplitudeOfRange * data.Range ||
                           e.Amplitude > kLargestAmplitudeOfRange * data.Range))
    return "the amplitude is far from the range of the data";
  return "";
}

bool ApplyBoundaryFallback(const RunData& run, const EstimationInputs& in, StartEstimate& e) {
  const BoundaryEstimate b = EstimateFromScanDifferences(run);
  if (!b.Found || b.ScaledS < ScaledSFromSvedberg(kFloorSvedberg, run.ReferenceOmega2))
    return false;
  e.ScaledS = b.ScaledS;
  e.Amplitude = b.Amplitude;
  e.AMax = b.Amplitude;
  e.MeanPlateau = b.Amplitude / 1.025;
  e.D = StartDiffusion(run, in, b.ScaledS);
  return true;
}

}  // namespace kevo
