/*
 * Builds the text of a distribution file, its name and its path, and finds the ordinate range over
 * the same points. FormatDistributionFile walks from the first shown point to the plateau point
 * and writes one ordinate per line between a header and a closing line of run values. For the
 * time-derivative method it can lower each ordinate by a term of the fitted model, evaluated by
 * Contributions at the radius of that point. DistributionFilePath puts the folder before the name
 * that DistributionFileName derives. The text is only returned, and no state is kept between
 * calls.
 */
#include "data/DistributionFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "text/Format.h"

namespace kevo {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part after the last folder separator.
std::string_view BaseName(std::string_view s) {
  const auto pos = s.find_last_of("\\/");
  return pos == std::string_view::npos ? s : s.substr(pos + 1);
}

// Model N's component contributions for scan `scan` at radius r.
std::array<double, ModelMaxComponents + 1> Contributions(const RunData& run,
                                                         const DistributionModel& model, int scan,
                                                         double r) {
  const ParameterVector& given = *model.Params;
  ParameterVector n = given;
  // Kinds N and L are evaluated as they stand. For other kinds each component is moved slot by
  // slot, because its position depends on the kind's layout.
  if (given.Kind != ModelKind::N && given.Kind != ModelKind::L) {
    const int comps = given.Components();
    n = MakeParameterVector(ModelKind::N, comps);
    for (int c = 1; c <= comps; ++c) {
      const ComponentSlots from = SlotsOf(given.Kind, c);
      const ComponentSlots to = SlotsOf(ModelKind::N, c);
      n[to.Amplitude] = given[from.Amplitude];
      n[to.S] = given[from.S];
      n[to.D] = given[from.D];
    }
    n[3] = given[3];
    n[4] = given[4];
    n[5] = run.HighCut;
  }
  ModelInputs inputs = *model.Inputs;
  inputs.SeparateBoundaryParts = false;
  ScanState state;
  // The state is new on each call, so it has to be filled for this scan before the concentration
  // is evaluated.
  ComputeBottomCoefficients(inputs, n, scan, state);
  state.BeginScan(false);
  ModelOutput out;
  ConcentrationFunction(inputs, n, ModelPoint{scan, r, NoPreviousRadius}, state, out);
  return out.Contribution;
}

}  // namespace

std::string DistributionFileName(std::string_view name, char data_source, int number_digits) {
  // A drive or device prefix goes first.
  const auto colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  std::string_view folder;
  const auto sep = name.find_last_of("\\/");
  if (sep != std::string_view::npos) folder = name.substr(0, sep);
  std::string_view stem = BaseName(name);
  if (data_source == 'O') {
    stem = stem.substr(0, stem.size() >= 4 ? stem.size() - 4 : 0);
  } else {
    const auto dot = stem.rfind('.');
    if (dot != std::string_view::npos) stem = stem.substr(0, dot);
    // With number_digits 5, scan00012.ra1 loses .ra1 and then 00012, leaving scan; scan1234567
    // keeps scan12.
    for (int k = 0; k < number_digits && !stem.empty() &&
                    std::isdigit(static_cast<unsigned char>(stem.back()));
         ++k) {
      stem.remove_suffix(1);
    }
  }
  std::string out(stem);
  // For runs/00012.ra1 nothing is left, so the result is runs.FHT. Trailing separators go first,
  // or BaseName would return an empty part.
  if (out.empty()) {
    while (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
    out = std::string(BaseName(folder));
    if (out == "." || out == "..") out.clear();
  }
  if (out.empty()) out = "distribution";
  return out + ".FHT";
}

DistributionRange ExportedOrdinateRange(const DistributionProfile& profile) {
  // With no point to export the start values remain, so VMin stays above VMax.
  DistributionRange r;
  const int from = std::max(profile.FirstShownPoint(), 1);
  for (int p = from; p <= profile.PlateauPoint; ++p) {
    const double v = profile.Corrected[p];
    r.VMin = std::min(r.VMin, v);
    r.VMax = std::max(r.VMax, v);
  }
  return r;
}

std::string FormatDistributionFile(const RunData& run, const DistributionProfile& prof,
                                   double volume, const DistributionModel* model) {
  const DistributionGroup& g = prof.Group;
  const int from = std::max(prof.FirstShownPoint(), 1);
  const int to = prof.PlateauPoint;
  // The bounds are those of the loop below, so the header's count matches the ordinate lines. When
  // it is 0 the radius table is not read.
  const int count = std::max(to - from + 1, 0);
  const double mean_time = prof.MeanTime;
  const double first_r = count > 0 ? prof.Radius[from] : 0.0;
  const double last_r = count > 0 ? prof.Radius[to] : 0.0;

  std::string s;
  s += run.TitleLines[1];
  s += "\r\n";
  s += FormatSci(1000.0 * first_r) + " " + FormatSci(1000.0 * last_r) + " " + IntStr(count) + " " +
       FormatFixed(run.Temperature + 273.15, 6, 2) + " " + FormatFixed(volume, 6, 4) + " " +
       IntStr(g.First) + " " + IntStr(g.AveragingCount) + " " + IntStr(g.Spacing) + "\r\n";
  // The term is taken from Ordinate, not Corrected, so a profile correction already applied is not
  // subtracted a second time.
  const bool correct =
      prof.Method == DistributionMethod::Time && model && model->Inputs && model->Params;
  for (int p = from; p <= to; ++p) {
    double v = prof.Ordinate[p];
    if (correct) {
      const double r = prof.Radius[p];
      const auto c = Contributions(run, *model, prof.MiddleScan, r);
      const ParameterVector& pv = *model->Params;
      double sum = 0.0;
      for (int k = 1; k <= pv.Components(); ++k) {
        // Contributions keeps the component order, so c[k] belongs to component k of the original
        // vector whatever its kind.
        sum += pv[SlotsOf(pv.Kind, k).S] * c[k];
      }
      const double K = 2e-13 * run.ReferenceOmega2 * sum;
      const double lx = std::log(r / run.Meniscus);
      const double q = mean_time * r / run.Meniscus;
      // The logarithm is 0 at the meniscus, where the division is skipped and the ordinate stays
      // uncorrected.
      if (lx != 0.0) v -= K * q * q / lx;
    }
    s += FormatSci(v) + "\r\n";
  }
  s += FormatSci(mean_time) + " " + FormatSci(run.Meniscus) + " " + FormatSci(run.ReferenceOmega2) +
       "\r\n";
  return s;
}

std::string DistributionFilePath(const std::string& folder, std::string_view scan_file_name,
                                 char data_source) {
  std::string path = DistributionFileName(scan_file_name, data_source);
  if (!folder.empty()) path = folder + (IsSeparator(folder.back()) ? "" : "/") + path;
  return path;
}

}  // namespace kevo
