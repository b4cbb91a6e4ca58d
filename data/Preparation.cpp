/*
 * Prepares loaded scans for analysis and later moves their last points as limits near the bottom
 * change. PrepareWindow runs the loading sequence: value offset, optional search for the last
 * point before the bottom, optional outlier correction, then window tables and starting limits.
 * The trimming routines work on LastPoint alone and leave the values in place, whereas
 * interpolation and contour subtraction replace a scan's points through SetPoints.
 * PreparationState carries the reference plateau, the concentration divisor and the low-speed
 * contour from one step to the next, so the routines that store them must run before those that
 * use them.
 */
#include "data/Preparation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "data/DataText.h"
#include "data/ScanLimits.h"
#include "fit/NormalEquations.h"

namespace kevo {

namespace {

// Radii become whole units of 0.0001 cm, so grid arithmetic is exact and rounding noise in a
// radius cannot open or hide a gap.
long RadiusUnits(double r) { return std::lround(r * 10000.0); }

// Replaces the whole point table of a scan. The count is taken before the vectors are moved from,
// every point is marked as used again, and LoadedPoints follows, so later trims cannot bring back
// the earlier points.
void SetPoints(DataSet& d, std::vector<double> radii, std::vector<double> values) {
  const std::size_t n = radii.size();
  d.Radius.Items() = std::move(radii);
  d.Value.Items() = std::move(values);
  d.PointUsed.assign(n, 1);
  d.LastPoint = static_cast<int>(n);
  d.LoadedPoints = static_cast<int>(n);
  if (d.FirstPoint > d.LastPoint) d.FirstPoint = 1;
}

// Value of point p less the scan's and the position's noise.
double Corrected(const RunData& run, const DataSet& d, int p) {
  return d.Value[p] - d.RINoise - run.TINoise[p];
}

// Lowers j past the points whose corrected value exceeds limit, never below lo.
int LowerWhileAbove(const RunData& run, const DataSet& d, int j, int lo, double limit) {
  while (j > lo && Corrected(run, d, j) > limit) --j;
  return j;
}

// The new last point of a scan under `limit`: from LastPoint down while above it, then
// `rounds` times on past one or two more points above it (one or two points under the limit
// among points above it do not end the walk).
int LastPointUnder(const RunData& run, const DataSet& d, double limit, int rounds) {
  // Suppose points 10 and 12 are under the limit and 11 and 13 above it. The first walk goes from
  // 13 to 12; the round then sees 11 above the limit and goes on to 10. The walk stops at lo even
  // when that point is above the limit too.
  const int lo = std::max(d.FirstPoint, 1);
  int j = LowerWhileAbove(run, d, d.LastPoint, lo, limit);
  for (int round = 0; round < rounds; ++round) {
    if (j - 1 >= lo && Corrected(run, d, j - 1) > limit)
      j = LowerWhileAbove(run, d, j - 1, lo, limit);
    if (j - 2 >= lo && Corrected(run, d, j - 2) > limit)
      j = LowerWhileAbove(run, d, j - 2, lo, limit);
  }
  return j;
}

// Least-squares cubic through points from..to, solved through the packed normal equations
// with one refinement step. Coefficients c0..c3.
std::array<long double, 4> FitCubic(const DataSet& d, int from, int to) {
  // The interval needs at least four different radii, or the cubic is not determined. Damping is
  // set to zero so that the result is a plain least-squares fit.
  NormalEquations eq;
  eq.SetSize(4);
  eq.ClearSums();
  eq.DampingWeights.fill(0.0);
  eq.DampingSquare = 0.0;
  for (int p = from; p <= to; ++p) {
    const long double r = d.Radius[p];
    long double pw[7];
    pw[0] = 1.0L;
    for (int k = 1; k < 7; ++k) pw[k] = pw[k - 1] * r;
    for (int i = 0; i < 4; ++i) {
      for (int j = i; j < 4; ++j) eq.N(i, j) += pw[i + j];
      eq.NormalVector[i] += d.Value[p] * pw[i];
    }
  }
  AssembleScaled(eq);
  CholeskyFactor(eq);
  SolveFactored(eq);
  std::array<long double, 4> c{};
  for (int i = 0; i < 4; ++i) {
    // The solver works on scaled unknowns, so each one is brought back by its power of two. Step
    // must hold this first solution before the residual is formed; the second solve reuses the
    // factor and yields a small correction to add.
    c[i] = std::ldexp(static_cast<long double>(eq.ScaledVector[i]), eq.ScaleExponent[i]);
    eq.Step[i] = static_cast<double>(c[i]);
  }
  UndampedResidual(eq, false);
  SolveFactored(eq);
  for (int i = 0; i < 4; ++i)
    c[i] += std::ldexp(static_cast<long double>(eq.ScaledVector[i]), eq.ScaleExponent[i]);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void InterpolateMissingPoints(DataSet& d, int s) {
  const int n = d.LastPoint;
  if (s <= 0 || n < 2) return;
  const long m = RadiusUnits(d.Radius[1]);
  const long u = RadiusUnits(d.Radius[n]);
  const long v = (u - m) / s;
  if (v == 1 || v == 2) return;
  std::vector<double> radii, values;
  radii.reserve(static_cast<std::size_t>(n));
  values.reserve(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) {
    if (static_cast<int>(radii.size()) >= MaxPoints) break;
    radii.push_back(d.Radius[j]);
    values.push_back(d.Value[j]);
    if (j == n) break;
    // Grid positions after point j that lie before point j + 1 have no point.
    const long du = RadiusUnits(d.Radius[j + 1]) - RadiusUnits(d.Radius[j]);
    // With s = 10, points at 6.000 and 6.003 are 30 units apart and (30 - 1) / 10 = 2 points are
    // missing, 6.001 and 6.002. A distance of exactly one step gives 0.
    const long gap = du > 0 ? (du - 1) / s : 0;
    // Values 0.2 and 0.5 around two missing points give steps of 0.1, hence 0.3 and 0.4. When the
    // value falls, the rise is 0 and the new points repeat the left value.
    const double rise = std::max(d.Value[j + 1] - d.Value[j], 0.0) / static_cast<double>(gap + 1);
    for (long k = 1; k <= gap && static_cast<int>(radii.size()) < MaxPoints; ++k) {
      radii.push_back(d.Radius[j] + static_cast<double>(k * s) * 0.0001);
      values.push_back(d.Value[j] + static_cast<double>(k) * rise);
    }
  }
  SetPoints(d, std::move(radii), std::move(values));
}

// ---------------------------------------------------------------------------------------

PlateauLine FitPlateauLine(const DataSet& d) {
  const int n = d.LastPoint;
  PlateauLine line;
  if (n < 1) return line;
  long double sr = 0, sy = 0;
  for (int p = 1; p <= n; ++p) sr += d.Radius[p], sy += d.Value[p];
  const long double mr = sr / n, my = sy / n;
  long double sxx = 0, sxy = 0;
  for (int p = 1; p <= n; ++p) {
    // Sums of deviations from the means lose fewer digits than raw sums, as the radii span little
    // compared with their size. Equal radii give slope 0, and the line is read at the midpoint
    // between first and last radius.
    const long double dr = d.Radius[p] - mr;
    sxx += dr * dr;
    sxy += dr * (d.Value[p] - my);
  }
  const long double b = sxx > 0 ? sxy / sxx : 0.0L;
  const long double a = my - b * mr;
  line.Slope = static_cast<double>(b);
  line.Absorbance = static_cast<double>(a + b * (d.Radius[1] + d.Radius[n]) / 2.0L);
  return line;
}

std::optional<double> FindTitleConcentration(std::string_view title) {
  if (title.size() <= 3) return std::nullopt;
  std::string t(title);
  // Going from left to right also clears a second sign directly after the first. In "c =0.5 mg"
  // the sign becomes a blank, so the number then follows a blank as the search below requires.
  for (std::size_t i = 1; i < t.size(); ++i)
    if ((t[i] == '~' || t[i] == '=') && t[i - 1] == ' ') t[i] = ' ';
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    // A lone digit does not count: the second character must be a digit or a point, so " 5 mg" is
    // passed over and " 5.0 mg" is taken.
    if (t[i] != ' ' || !digit(i + 1) || !(digit(i + 2) || t[i + 2] == '.')) continue;
    std::size_t j = i + 1;
    // Codes 43 to 69 run from + to E, which lets signs and an exponent such as 1.5E-1 through.
    // Only the first candidate is tried; if it is no number, the search ends without a result.
    while (j < t.size() && static_cast<unsigned char>(t[j]) >= 43 &&
           static_cast<unsigned char>(t[j]) <= 69)
      ++j;
    const auto v = datatext::ToNumber(std::string_view(t).substr(i + 1, j - i - 1));
    if (v) return v;
    return std::nullopt;
  }
  return std::nullopt;
}

PlateauLine SetReferencePlateau(const RunData& run, PreparationState& prep) {
  const PlateauLine line = FitPlateauLine(run.Scan(1));
  prep.PlateauSlope = line.Slope;
  prep.PlateauAbsorbance = line.Absorbance;
  return line;
}

// SetReferencePlateau must have run first, since the divisor uses its absorbance: 0.6 at a
// concentration of 0.5 gives 1.2. A concentration of 0 means unknown and sets both values to 1.
void SetLoadingConcentration(PreparationState& prep, double concentration) {
  if (concentration != 0.0) {
    prep.LoadingConcentration = concentration;
    prep.ConcentrationDivisor = prep.PlateauAbsorbance / concentration;
  } else {
    prep.LoadingConcentration = 1.0;
    prep.ConcentrationDivisor = 1.0;
  }
}

void Store3000RpmContour(const RunData& run, PreparationState& prep) {
  const DataSet& d = run.Scan(1);
  const int n = d.LastPoint;
  // Clearing first means that an empty scan leaves an empty contour, which SubtractContour takes
  // as nothing to subtract.
  prep.ContourRadius.clear();
  prep.ContourValue.clear();
  if (n < 1) return;
  double smallest = d.Value[1];
  for (int p = 1; p <= n; ++p) smallest = std::min(smallest, d.Value[p]);
  for (int p = 1; p <= n; ++p) {
    prep.ContourRadius.push_back(d.Radius[p]);
    prep.ContourValue.push_back(d.Value[p] - smallest);
  }
  // The small margin keeps a scan that starts or ends at the same radius inside the contour
  // despite rounding.
  prep.ContourFirstLimit = d.Radius[1] - 0.000001;
  prep.ContourLastLimit = d.Radius[n] + 0.000001;
}

void SubtractContour(RunData& run, PreparationState& prep) {
  const int nc = static_cast<int>(prep.ContourRadius.size());
  prep.ContourStart.assign(static_cast<std::size_t>(run.ScanCount), 0);
  if (nc == 0) return;
  int min_start = nc, max_end = 0;
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    const int n = d.LastPoint;
    if (n < 1) continue;
    // cs and ce bound the common range in the contour, ss and se in the scan. For a contour from
    // 6.000 to 7.000 and a scan from 6.010 to 7.100, both in steps of 0.001, cs is 11 and se is
    // 991, so 991 points remain.
    int cs = 1, ss = 1, ce = nc, se = n;
    if (d.Radius[1] >= prep.ContourFirstLimit) {
      while (cs <= nc && prep.ContourRadius[cs] < d.Radius[1] - 0.000001) ++cs;
    } else {
      while (ss <= n && d.Radius[ss] < prep.ContourFirstLimit) ++ss;
    }
    if (d.Radius[n] <= prep.ContourLastLimit) {
      while (ce >= 1 && prep.ContourRadius[ce] > d.Radius[n] + 0.000001) --ce;
    } else {
      while (se >= 1 && d.Radius[se] > prep.ContourLastLimit) --se;
    }
    const int count = std::min(se - ss + 1, ce - cs + 1);
    if (cs > nc || ss > n || count < 1) continue;  // no common range
    std::vector<double> radii, values;
    for (int k = 0; k < count; ++k) {
      radii.push_back(d.Radius[ss + k]);
      // Points are paired by index from the common start, not by radius, so scan and contour must
      // have the same radial spacing.
      values.push_back(d.Value[ss + k] - prep.ContourValue[cs + k]);
    }
    SetPoints(d, std::move(radii), std::move(values));
    d.FirstPoint = 1;
    // This offset plus a point's new index gives its contour index. Scans skipped above keep
    // offset 0 and their values.
    prep.ContourStart[s] = cs - 1;
    min_start = std::min(min_start, cs - 1);
    max_end = std::max(max_end, cs - 1 + count);
  }
  prep.ContourMinStart = min_start;
  prep.ContourMaxEnd = max_end;
}

// ---------------------------------------------------------------------------------------

int LastBottomPoint(const DataSet& d) {
  const int L = d.LastPoint;
  if (L < 1) return L;
  // Only the last eighth is searched; with fewer than 8 points that is just the last point, and
  // the scan keeps its length.
  const int k0 = L - L / 8;
  double top = 0.0;
  for (int p = k0; p <= L; ++p) top = std::max(top, d.Value[p]);
  const double half = top / 2.0;
  double run_max = 0.0, prev_max = 0.0;
  int last = L;
  for (int p = k0; p <= L; ++p) {
    const double v = d.Value[p];
    // For 1.0, 1.2, 1.5, 0.9 the running maximum is 1.5 and the one before it 1.2. The value 0.9
    // is below 1.2375 and 1.08 but not below half the top, 0.75, so it ends the search. The result
    // is the point of 1.2, as the peak point is dropped too.
    if (v <= 0.825 * run_max && v <= 0.9 * prev_max && std::fabs(v) >= half) break;
    if (v > run_max) {
      prev_max = run_max;
      run_max = v;
    }
    last = p;
  }
  return last < L ? std::max(last - 1, 1) : L;
}

void CalculateLastBottomPoints(RunData& run) {
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    d.LastPoint = LastBottomPoint(d);
  }
}

double CubicSlopeAtEnd(const DataSet& d, int from, int to) {
  const auto c = FitCubic(d, from, to);
  const long double R = d.Radius[to];
  return static_cast<double>(c[1] + 2 * c[2] * R + 3 * c[3] * R * R);
}

namespace {

struct OutlierLimits {
  int N = 0;
  double Inner = 0.0, Outer = 0.0, W = 0.0;
};

// Thresholds of one scan; N = 0 when the scan is too short for the test.
OutlierLimits OutlierThresholds(const DataSet& d, double x0) {
  OutlierLimits lim;
  int N = d.LastPoint;
  double g = 0.0;
  bool any = false;
  // Slopes are fitted only from 160 points on, where N / 10 reaches 16. The steepest end slope
  // over all window lengths is kept.
  for (int n = N / 10; n >= 16; --n) {
    const double slope = CubicSlopeAtEnd(d, N - n, N);
    g = any ? std::max(g, slope) : slope;
    any = true;
  }
  if (!any) g = 0.0;
  if (g > 10.0) {
    const long G = std::lround(g + 10.0);
    // A slope of 30 with 800 points gives G = 40 and removes 20 points, so the steep end does not
    // inflate the thresholds. At least 5 points go.
    N -= std::max(static_cast<int>(N / G), 5);
  }
  const int Q = 3 * (N / 4);
  if (N < 8 || Q < 3 || N - Q < 1) return lim;
  auto y = [&](int p) { return d.Value[p] - x0; };
  auto d2 = [&](int p) {
    const double v = y(p - 1) - 2 * y(p) + y(p + 1);
    return v * v;
  };
  long double sq_out = 0, sum_out = 0, dd_out = 0, sq_in = 0, sum_in = 0, dd_in = 0;
  for (int p = Q; p <= N; ++p) sq_out += y(p) * y(p), sum_out += y(p);
  for (int p = Q; p <= N - 1; ++p) dd_out += d2(p);
  for (int p = 1; p <= Q; ++p) sq_in += y(p) * y(p), sum_in += y(p);
  for (int p = 2; p <= Q - 1; ++p) dd_in += d2(p);
  // For an even level the root and the sum nearly cancel, leaving about 0.005, and scatter raises
  // it. A negative sum gives a negative level, which the maximum below discards.
  const double level_out =
      sum_out != 0 ? static_cast<double>(0.005L * std::sqrt((N - Q) * sq_out) / sum_out) : 0.0;
  const double level_in =
      sum_in != 0 ? static_cast<double>(0.003L * std::sqrt((Q - 1) * sq_in) / sum_in) : 0.0;
  lim.N = N;
  // The caller compares the square of a third of the second difference, so 3 times the mean square
  // here means a second difference of about 5.2 times its root mean square; the factor 2 for W
  // means about 4.2.
  lim.Outer = std::max(level_out, static_cast<double>(3 * dd_out / (N - Q)));
  lim.W = static_cast<double>(2 * dd_in / (Q - 2));
  lim.Inner = std::max(level_in, lim.W);
  return lim;
}

}  // namespace

OutlierCorrections CorrectOutliers(RunData& run, double reference_radius) {
  OutlierCorrections out;
  out.Passes = 2;
  out.Scans = run.ScanCount;
  const double x0 = run.ValueOffset;
  // The outer quarter of the solution column, towards the cell's bottom, has the larger
  // threshold.
  const double boundary = reference_radius + 0.75 * (kCellBottomRadius - reference_radius);
  for (int pass = 1; pass <= out.Passes; ++pass) {
    for (int s = 1; s <= run.ScanCount; ++s) {
      DataSet& d = run.Scan(s);
      // Thresholds are computed anew in each pass, so spikes removed in the first no longer widen
      // them in the second.
      const OutlierLimits lim = OutlierThresholds(d, x0);
      if (lim.N == 0) continue;
      const double floor_value = -std::sqrt(lim.W) - 0.002;
      for (int p = 2; p <= lim.N - 1; ++p) {
        const double prev = d.Value[p - 1] - x0;
        const double cur = d.Value[p] - x0;
        const double next = d.Value[p + 1] - x0;
        const double mean3 = (prev + cur + next) / 3.0;
        const double ref = pass == 1 ? mean3 : (prev + 2 * cur + next) / 4.0;
        const double threshold = d.Radius[p] < boundary ? lim.Inner : lim.Outer;
        const double dev = mean3 - cur;
        // For 0, 3, 0 the mean is 1 and the deviation 2, while the next point is only 1 from ref,
        // so the spike is flagged. At the point before it, 0, 0, 3, the next point is 2 away and
        // the deviation 1, so the good point stays. Values below the floor are flagged regardless.
        const bool outlier =
            (dev * dev > threshold && std::fabs(next - ref) < std::fabs(dev)) || cur < floor_value;
        if (!outlier) continue;
        const double old_value = d.Value[p];
        // The replacement averages stored values, offset included, and takes effect at once, so
        // the next point is tested against the corrected neighbour.
        d.Value[p] = (d.Value[p - 1] + d.Value[p + 1]) / 2.0;
        out.Points.push_back({pass, s, p, d.Radius[p], old_value, d.Value[p]});
      }
    }
  }
  return out;
}

OutlierCorrections PrepareLoadedScans(RunData& run) {
  if (run.Options.CalculateLastBottomPoint || run.Options.CorrectOutliers)
    CalculateLastBottomPoints(run);
  if (!run.Options.CorrectOutliers) return {};
  // The start radius the loaded data will have: the smallest first radius of the scans.
  double reference = 1e33;
  for (int s = 1; s <= run.ScanCount; ++s)
    if (run.Scan(s).LastPoint >= 1) reference = std::min(reference, run.Scan(s).Radius[1]);
  // The start value survives only when no scan has points, and then there is nothing to correct.
  if (reference == 1e33) return {};
  return CorrectOutliers(run, reference);
}

// ---------------------------------------------------------------------------------------

namespace {

void TrimToBottomRadius(RunData& run) {
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    const int lo = std::max(d.FirstPoint, 1);
    // Starting again from LoadedPoints lets a larger bottom radius bring back points that an
    // earlier trim removed.
    d.LastPoint = d.LoadedPoints;
    while (d.LastPoint > lo && d.Radius[d.LastPoint] > run.BottomRadius) --d.LastPoint;
  }
}

}  // namespace

void BottomRadiusTrim(RunData& run) {
  TrimToBottomRadius(run);
  // A limit of practically 0 switches the value cut off, leaving the trim by radius alone.
  if (run.MaxValueNearBottom > 1e-10) {
    const double limit = run.MaxValueNearBottom;
    for (int s = 1; s <= run.ScanCount; ++s) {
      DataSet& d = run.Scan(s);
      d.LastPoint = LastPointUnder(run, d, limit, 1);
    }
  }
  RecountWindow(run);
}

// ---------------------------------------------------------------------------------------

namespace {

// Walks down scan s from its LastPoint while the model's gradient is 80 or more; returns
// the last gradient and the model's value at the last radius used.
std::pair<double, double> GradientWalk(const RunData& run, int s, const MaxValueModel& model) {
  // The scan must have at least one point, since the first gradient is taken before any test.
  const DataSet& d = run.Scan(s);
  int j = d.LastPoint;
  double g = 0.0, r = d.Radius[j];
  do {
    r = d.Radius[j];
    g = model.RadialGradient(s, r);
    --j;
  } while (g >= 80.0 && j >= 1);
  return {g, model.Value(s, r)};
}

}  // namespace

std::optional<double> MaxValueProposal(const RunData& run, const MaxValueContext& ctx) {
  if (!ctx.FitForm || ctx.Model == nullptr) return std::nullopt;
  const int L = run.ScanOrder[run.WindowEnd];
  const int F = run.ScanOrder[run.WindowStart];
  if (run.Scan(L).LastPoint < 1 || run.Scan(F).LastPoint < 1) return std::nullopt;
  const double c_L = GradientWalk(run, L, *ctx.Model).second;
  const auto [g_F, c_F] = GradientWalk(run, F, *ctx.Model);
  double proposal = c_L;
  // The first scan's walk ends below 80 unless it reaches point 1, so its lower value counts only
  // where the gradient was still close to that limit.
  if (c_F < c_L && g_F > 76.0) proposal = c_F;
  const ParameterVector& p = ctx.Parameters;
  double amplitude = 0.0;
  for (int c = 1; c <= p.Components(); ++c) amplitude += p[SlotsOf(p.Kind, c).Amplitude];
  // Amplitudes 0.6 and 0.2 give a floor of 0.84, so a proposal of 0.7 is raised to that.
  if (1.05 * amplitude > proposal) proposal = 1.05 * amplitude;
  return proposal;
}

MaxValueQuestion PrepareMaxValue(RunData& run, const MaxValueContext& ctx) {
  MaxValueQuestion q;
  const DataSet& last_set = run.ScanAt(run.WindowEnd);
  // This is read before the trim, which resets LastPoint; the proposal comes after it because its
  // walks start at the trimmed end.
  q.LastSetValue = last_set.LastPoint >= 1 ? Corrected(run, last_set, last_set.LastPoint) : 0.0;
  TrimToBottomRadius(run);
  q.Proposal = MaxValueProposal(run, ctx);
  return q;
}

MaxValueOutcome CutAtMaxValue(RunData& run, const MaxValueContext& ctx) {
  MaxValueOutcome out;
  // Corrected removes the two noise terms but not the baseline, so the limit is raised by the
  // baseline instead.
  const double limit = run.MaxValueNearBottom + ctx.Parameters[BaselinePosition];
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    d.LastPoint = LastPointUnder(run, d, limit, 5);
  }
  RecountWindow(run);
  // Every scan is cut, but only those in the window enter the sum, which is taken over the
  // noise-corrected values themselves.
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& d = run.ScanAt(k);
    for (int p = d.FirstPoint; p <= d.LastPoint; ++p) {
      const long double c = Corrected(run, d, p);
      out.SumOfSquares += c * c;
      ++out.NPoints;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------

PreparedWindow PrepareWindow(RunData& run) {
  PreparedWindow prepared;
  // The offset comes first because the outlier test subtracts it from the values again. The tables
  // and statistics follow the preparation, so they see the corrected values and new last points.
  ApplyValueOffset(run);
  prepared.Corrections = PrepareLoadedScans(run);
  InitialiseWindowTables(run);
  prepared.LargestValue = WindowStatistics(run);
  run.MaxValueNearBottom = prepared.LargestValue;
  run.FirstRadius = run.InitialFirstRadius = run.WindowMinRadius;
  run.LastRadius = run.FitEndRadius = run.BottomRadius = run.WindowMaxRadius;
  return prepared;
}

}  // namespace kevo
