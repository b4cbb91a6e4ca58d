#include "data/BoundaryEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kevo {

namespace {

// Later scans examined at most, spread evenly over the window.
constexpr int kMaxScansTried = 24;
// Scans with a clear boundary needed for an estimate.
constexpr int kMinScansUsed = 3;
// A boundary peak must stand this many times above the typical size of the derivative.
constexpr double kPeakOverTypical = 4.0;
// The smoothing half-width in points: this fraction of the scan, at least kMinHalfWidth.
constexpr int kSmoothFraction = 60;
constexpr int kMinHalfWidth = 2;

// Value of scan d at radius r by linear interpolation within its fit range.
double ValueAt(const DataSet& d, double r, std::size_t& hint) {
  const std::size_t first = static_cast<std::size_t>(std::max(d.FirstPoint, 1));
  const std::size_t last = static_cast<std::size_t>(std::min(d.LastPoint, d.PointCount()));
  if (hint < first) hint = first;
  while (hint + 1 < last && d.Radius[hint + 1] < r) ++hint;
  if (hint + 1 > last) return d.Value[last];
  const double r0 = d.Radius[hint], r1 = d.Radius[hint + 1];
  if (r <= r0 || r1 <= r0) return d.Value[hint];
  if (r >= r1) return d.Value[hint + 1];
  return d.Value[hint] + (d.Value[hint + 1] - d.Value[hint]) * (r - r0) / (r1 - r0);
}

// Moving average of half-width m (shrunk at the ends).
std::vector<double> Smoothed(const std::vector<double>& y, int m) {
  const int n = static_cast<int>(y.size());
  std::vector<double> prefix(y.size() + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + y[i];
  std::vector<double> out(y.size());
  for (int i = 0; i < n; ++i) {
    const int a = std::max(0, i - m), b = std::min(n - 1, i + m);
    out[i] = (prefix[b + 1] - prefix[a]) / (b - a + 1);
  }
  return out;
}

struct Boundary {
  bool Found = false;
  double Radius = 0.0;
  double Plateau = 0.0;
};

// The boundary of `later` from its difference to `first` over the radii of `later`.
Boundary FindBoundary(const DataSet& first, const DataSet& later) {
  std::vector<double> r, diff;
  std::size_t hint = 0;
  const double lo = first.Radius[std::max(first.FirstPoint, 1)];
  const double hi = first.Radius[std::min(first.LastPoint, first.PointCount())];
  for (int i = std::max(later.FirstPoint, 1); i <= std::min(later.LastPoint, later.PointCount());
       ++i) {
    const double x = later.Radius[i];
    if (x < lo || x > hi) continue;
    const double v = later.Value[i] - ValueAt(first, x, hint);
    if (!std::isfinite(v)) return {};
    r.push_back(x);
    diff.push_back(v);
  }
  const int n = static_cast<int>(r.size());
  const int m = std::max(kMinHalfWidth, n / kSmoothFraction);
  if (n < 10 * m) return {};
  const std::vector<double> s = Smoothed(Smoothed(diff, m), m);
  std::vector<double> g(static_cast<std::size_t>(n), 0.0);
  for (int i = m; i < n - m; ++i) g[i] = (s[i + m] - s[i - m]) / (r[i + m] - r[i - m]);
  // The peak, away from the ends where the smoothing runs out of points.
  int peak = -1;
  for (int i = 3 * m; i < n - 3 * m; ++i)
    if (peak < 0 || g[i] > g[peak]) peak = i;
  if (peak < 0 || !(g[peak] > 0.0)) return {};
  std::vector<double> size;
  for (int i = m; i < n - m; ++i) size.push_back(std::fabs(g[i]));
  std::nth_element(size.begin(), size.begin() + size.size() / 2, size.end());
  const double typical = size[size.size() / 2];
  if (!(g[peak] > kPeakOverTypical * typical)) return {};
  // Half-maximum width on each side; the step is read twice that far out.
  int left = peak, right = peak;
  while (left > m && g[left] > 0.5 * g[peak]) --left;
  while (right < n - m - 1 && g[right] > 0.5 * g[peak]) ++right;
  const int a = peak - 2 * (peak - left), b = peak + 2 * (right - peak);
  if (a < m || b > n - m - 1) return {};
  Boundary out;
  out.Found = true;
  out.Radius = r[peak];
  out.Plateau = s[b] - s[a];
  return out;
}

double TimeOf(const DataSet& d) {
  return d.EffectiveScanTime * (d.RelativeOmega2 > 0.0 ? d.RelativeOmega2 : 1.0);
}

}  // namespace

BoundaryEstimate EstimateFromScanDifferences(const RunData& run) {
  BoundaryEstimate out;
  const int k0 = std::max(run.WindowStart, 1);
  const int k1 = std::min(run.WindowEnd, run.ScanCount);
  if (k1 - k0 < kMinScansUsed || run.Meniscus <= 0.0) return out;
  for (int k = k0; k <= k1; ++k) {
    const int scan = run.ScanOrder[k];
    if (scan < 1 || scan > run.ScanCount || scan > static_cast<int>(run.Scans.size())) return out;
  }
  const DataSet& first = run.ScanAt(k0);
  const double t0 = TimeOf(first);
  std::vector<double> t, lnr, plateau;
  const int span = k1 - k0;
  const int tries = std::min(kMaxScansTried, span);
  for (int j = 1; j <= tries; ++j) {
    const int k = k0 + static_cast<int>(std::lround(static_cast<double>(j) * span / tries));
    const DataSet& later = run.ScanAt(k);
    if (TimeOf(later) <= t0) continue;
    const Boundary b = FindBoundary(first, later);
    if (!b.Found || !(b.Plateau > 0.0) || b.Radius <= run.Meniscus) continue;
    t.push_back(TimeOf(later));
    lnr.push_back(std::log(b.Radius / run.Meniscus));
    plateau.push_back(b.Plateau);
  }
  const int n = static_cast<int>(t.size());
  if (n < kMinScansUsed) return out;
  // ln(r / meniscus) = c + s' t: the intercept takes up a meniscus mark slightly off and the
  // time of acceleration.
  double mt = 0.0, ml = 0.0;
  for (int i = 0; i < n; ++i) mt += t[i] / n, ml += lnr[i] / n;
  double stt = 0.0, stl = 0.0;
  for (int i = 0; i < n; ++i) {
    stt += (t[i] - mt) * (t[i] - mt);
    stl += (t[i] - mt) * (lnr[i] - ml);
  }
  const double s = stt > 0.0 ? stl / stt : 0.0;
  if (!(s > 0.0) || !std::isfinite(s)) return out;
  // Each plateau diluted by exp(-2 s' t) since the start.
  std::vector<double> amplitude;
  for (int i = 0; i < n; ++i) amplitude.push_back(plateau[i] * std::exp(2.0 * s * t[i]));
  std::nth_element(amplitude.begin(), amplitude.begin() + n / 2, amplitude.end());
  out.Found = true;
  out.ScaledS = s;
  out.Amplitude = amplitude[n / 2];
  out.ScansUsed = n;
  return out;
}

}  // namespace kevo
