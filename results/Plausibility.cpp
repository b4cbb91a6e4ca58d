#include "results/Plausibility.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "results/ReportFormat.h"
#include "text/Format.h"

namespace kevo {

namespace {

// The data of a cell may begin just past its meniscus and end up to a millimetre before its
// bottom, where the optics lose the boundary: a meniscus or bottom this far (cm) beyond the
// radii of the data is still plausible.
constexpr double kBeyondData = 0.1;

// A number in the report's exponent form without its leading blank.
std::string Num(double x) {
  std::string text = report::FormE(x);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A radius: fixed point where a cell's radii lie, else in exponent form.
std::string Cm(double r) { return (std::fabs(r) < 1000.0 ? FormatFixed(r, 1, 4) : Num(r)) + " cm"; }

// The radii of the loaded data: from the first radius read to the larger of the last radius
// kept and the upper radius mark.
struct RadiusRange {
  double Low = 0.0;
  double High = 0.0;
  bool Known = false;
};

RadiusRange LoadedRadii(const RunData& run) {
  RadiusRange r;
  r.Low = 1e300;
  r.High = -1e300;
  auto take = [&](double x) {
    if (!std::isfinite(x) || x <= 0.0) return;
    r.Low = std::min(r.Low, x);
    r.High = std::max(r.High, x);
    r.Known = true;
  };
  take(run.ReferenceFirstRadius);
  take(run.LowCut);
  take(run.HighCut);
  for (int s = 1; s <= run.ScanCount && s <= static_cast<int>(run.Scans.size()); ++s) {
    const DataSet& d = run.Scan(s);
    if (d.PointCount() < 1) continue;
    take(d.Radius[1]);
    take(d.Radius[d.PointCount()]);
  }
  return r;
}

// The standard deviation of a free position, or nullopt when it was not estimated.
std::optional<double> StdDevOf(const ParameterVector& p, const FitResult& result, int position) {
  const int k = p.FreeSlotOf(position);
  if (k < 0 || k >= kMaxFree) return std::nullopt;
  return result.StdDev[k];
}

}  // namespace

DataScatter MeasureDataScatter(const RunData& run) {
  long double sum = 0.0L;
  long count = 0;
  double low = 1e300, high = -1e300;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    if (k < 1 || k > static_cast<int>(run.ScanOrder.size())) continue;
    const int s = run.ScanOrder[k];
    if (s < 1 || s > static_cast<int>(run.Scans.size())) continue;
    const DataSet& d = run.Scan(s);
    const int last = std::min(d.LastPoint, d.PointCount());
    for (int i = std::max(d.FirstPoint, 1) + 1; i < last; ++i) {
      const long double second =
          static_cast<long double>(d.Value[i - 1]) - 2.0L * d.Value[i] + d.Value[i + 1];
      if (!std::isfinite(static_cast<double>(second))) continue;
      sum += second * second;
      ++count;
      low = std::min(low, d.Value[i]);
      high = std::max(high, d.Value[i]);
    }
  }
  DataScatter out;
  if (count == 0) return out;
  // A second difference of independent values of noise sigma has the variance 6 sigma^2.
  out.Noise = static_cast<double>(std::sqrt(sum / (6.0L * count)));
  out.Range = high - low;
  return out;
}

std::vector<std::string> ResultWarnings(const RunData& run, const ParameterVector& p,
                                        const FitResult& result) {
  std::vector<std::string> found;
  if (FitFailed(result.Termination)) found.emplace_back(TerminationMessage(result.Termination));

  const ModelKind kind = p.Kind;
  const double to_svedberg = run.ReferenceOmega2 > 0.0 ? 1e13 / run.ReferenceOmega2 : 1.0;
  bool any_not_finite = false;
  for (int i = 1; i <= p.Npar; ++i) any_not_finite |= !std::isfinite(p[i]);
  for (int k = 0; k < p.NFree && k < kMaxFree; ++k)
    any_not_finite |= !std::isfinite(result.StdDev[k]);
  any_not_finite |= !std::isfinite(result.SSR) || !std::isfinite(result.Rmsd);
  if (any_not_finite) found.emplace_back("a fitted value or deviation is not a finite number");

  const RadiusRange radii = LoadedRadii(run);
  if (radii.Known) {
    const std::string range = " lies outside the radii of the data (" +
                              FormatFixed(radii.Low, 1, 4) + " to " + Cm(radii.High) + ")";
    const double meniscus = p[MeniscusPosition];
    if (!(meniscus >= radii.Low - kBeyondData && meniscus <= radii.High))
      found.push_back("meniscus " + Cm(meniscus) + range);
    const double bottom = p[BottomPosition];
    if (LayoutOf(kind) == Layout::LayoutC &&
        !(bottom >= radii.Low && bottom <= radii.High + kBeyondData))
      found.push_back("bottom " + Cm(bottom) + range);
  }

  const int components = std::clamp(p.Components(), 1, ModelMaxComponents);
  for (int c = 1; c <= components; ++c) {
    const ComponentSlots slots = SlotsOf(kind, c);
    const double amplitude = p[slots.Amplitude];
    // A component that left the fit has the amplitude 0; it is no result.
    if (c > 1 && amplitude == 0.0 && !p.IsFree(slots.Amplitude)) continue;
    const std::string of = components > 1 ? " of component " + IntStr(c) : "";
    if (!(amplitude > 0.0)) found.push_back("the amplitude" + of + " is not positive");
    if (!(p[slots.S] > 0.0)) found.push_back("s" + of + " is not positive");
    if (!(p[slots.D] > 0.0)) found.push_back("D" + of + " is not positive");
    const auto sd_s = StdDevOf(p, result, slots.S);
    if (sd_s && std::fabs(*sd_s) > std::fabs(p[slots.S]))
      found.push_back("the standard deviation of s" + of + " (" + Num(*sd_s * to_svedberg) +
                      " S) exceeds its value");
    const auto sd_d = StdDevOf(p, result, slots.D);
    if (sd_d && std::fabs(*sd_d) > std::fabs(p[slots.D]))
      found.push_back("the standard deviation of D" + of + " exceeds its value");
  }

  const DataScatter data = MeasureDataScatter(run);
  if (std::isfinite(data.Noise) && data.Range <= kFlatDataNoiseFactor * data.Noise)
    found.emplace_back("the data do not change beyond their noise: no boundary to fit");
  if (data.Noise > 0.0 && result.Rmsd > kRmsdNoiseFactor * data.Noise &&
      result.Rmsd > kRmsdRangeFraction * data.Range)
    found.push_back("rmsd " + Num(result.Rmsd) + " is far above the noise of the data (" +
                    Num(data.Noise) + ")");
  return found;
}

std::string WarningLine(const std::string& finding) { return "RESULT NOT VALID: " + finding; }

}  // namespace kevo
