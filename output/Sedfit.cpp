/*
 * Builds the input of SEDFIT for a run and one fitted parameter vector as texts in memory and
 * hands them to a single set writer. The data texts come first, in window order, then the list and
 * last the parameter values, whose computation may change the vector passed in. The model kind and
 * the Estimated flag steer the export: they decide where a scan ends, which radii stand for
 * meniscus and bottom and which digit closes the extension. Nothing touches the disk until the
 * last text exists.
 */
#include "output/Sedfit.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <vector>

#include "files/WholeFile.h"
#include "text/Format.h"

namespace kevo {
namespace {

bool FaxenKind(ModelKind k) { return k == ModelKind::C || k == ModelKind::M; }

// The index is inclusive. The data file loop and v[43] both take it from here, so the outer limit
// given to SEDFIT is the radius of a point that was really exported.
int LastExportedPoint(const ParameterVector& p, const DataSet& d) {
  return FaxenKind(p.Kind) ? d.LoadedPoints : d.LastPoint;
}

// A folder given in the inputs wins over the system's answer; "." remains when getcwd fails, for
// instance because the path does not fit into the buffer.
std::string CurrentDirectory(const SedfitInputs& in) {
  if (!in.CurrentDirectory.empty()) return in.CurrentDirectory;
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
  return ".";
}

// Scan 7 with width 5, absorbance data and estimated limits gives "00007.ra9" behind the
// directory, which must already end in its separator.
std::string DataFileName(const SedfitInputs& in, const SedfitChoice& choice, int scan) {
  return choice.Directory + ZeroPadStr(scan, in.FileNumberWidth) + "." +
         SedfitExtension(in.Run->DataKind, choice.Estimated);
}

}  // namespace

std::string SedfitExtension(char data_kind, bool estimated) {
  return std::string(data_kind == 'R' ? "ra" : "ip") + (estimated ? "9" : "0");
}

// The divisor must not be 0, since each value is divided by it.
std::string SedfitDataFile(const SedfitInputs& in, const ParameterVector& p, int scan,
                           double divisor) {
  const RunData& run = *in.Run;
  const DataSet& d = run.Scan(scan);
  std::string text;
  auto line = [&](const std::string& s) { text += s + "\r\n"; };
  line(run.TitleLines[1]);
  line(d.HeaderLine);
  const bool absorbance = run.DataKind == 'R';
  double u = 0.0;
  if (!absorbance) {
    const ParameterVector& start = in.StartValues != nullptr ? *in.StartValues : p;
    // Interference values are shifted by the start base line, taken twice when the contour was
    // subtracted. With a base line of 0.02, SubtractTI set and no RI noise, u is -0.04.
    const double b = start[3] * (in.SubtractTI ? 2.0 : 1.0);
    u = -b - in.MeanRINoise;
  }
  const int last = LastExportedPoint(p, d);
  for (int i = d.FirstPoint; i <= last; ++i) {
    const double r = d.Radius[i];
    const double v = d.Value[i];
    // Absorbance lines carry a constant third column and no shift; the others have two columns,
    // with offset and shift applied before the division.
    if (absorbance)
      line(FormatFixed(r, 7, 5) + "  " + ReportE(v / divisor) + "  1");
    else
      line(FormatFixed(r, 7, 5) + "  " + ReportE((v + run.ValueOffset + u) / divisor));
  }
  if (absorbance) line("0  0  0");
  return text;
}

std::string SedfitListFile(const SedfitInputs& in, const SedfitChoice& choice) {
  const RunData& run = *in.Run;
  const std::string cwd = CurrentDirectory(in);
  const std::string& dir = choice.Directory;
  // The folder line names the working folder only when the choice is at most two characters long
  // and begins with the same letter, so "c:" under "C:\data" becomes "C:\data". The tests for
  // empty strings come first because dir[0] and cwd[0] are read after them.
  const bool own = dir.size() > 2 || dir.empty() || cwd.empty() ||
                   std::toupper(static_cast<unsigned char>(dir[0])) !=
                       std::toupper(static_cast<unsigned char>(cwd[0]));
  std::string text = (own ? dir : cwd) + "\r\n";
  const std::string ext = SedfitExtension(run.DataKind, choice.Estimated);
  // WindowEnd belongs to the window; ScanOrder turns a window position into the scan number used
  // in the names.
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k)
    text += ZeroPadStr(run.ScanOrder[k], in.FileNumberWidth) + "_" + ext + "\r\n";
  return text;
}

std::array<double, 85> SedfitParameters(const SedfitInputs& in, ParameterVector& p,
                                        const SedfitChoice& choice) {
  const RunData& run = *in.Run;
  std::array<double, 85> v{};
  const double div = choice.Divisor;
  const double w2 = run.ReferenceOmega2;
  const int g = p.Kind == ModelKind::C ? 0 : 2;
  // A component exists when the parameter count reaches past its slots. Outside kind C, components
  // 2, 3 and 4 need more than 7, 10 and 13 parameters; for kind C the limits are 5, 8 and 11.
  auto exists = [&](int j) { return j == 1 || p.Npar > 5 + 3 * (j - 2) + g; };
  auto A = [&](int j) { return p[SlotsOf(p.Kind, j).Amplitude]; };
  // The stored S carries the factor ReferenceOmega2, which is divided out before the change to
  // units of 1e-13.
  auto Sv = [&](int j) { return p[SlotsOf(p.Kind, j).S] * 1e13 / w2; };
  auto D7 = [&](int j) { return p[SlotsOf(p.Kind, j).D] * 1e7; };

  // Keeps the argument of the logarithm for v[12] away from zero. A tiny negative value turns
  // positive too and so takes the mu >= 0 branch below.
  if (p.Kind == ModelKind::M && std::fabs(p[ConcentrationDependencePosition]) < 1e-20)
    p[ConcentrationDependencePosition] = 1e-20;

  // The sum must be complete before the fractions are formed. Amplitudes 0.6 and 0.2 with divisor
  // 2 give v[3] = 0.4 and v[12] = 0.2 / 0.8 = 0.25.
  double atot = 0.0;
  for (int j = 1; j <= 4; ++j)
    if (exists(j)) atot += A(j);
  v[1] = v[2] = v[4] = v[6] = v[8] = 1;
  v[3] = atot / div;
  v[5] = D7(1);
  v[7] = Sv(1);
  if (exists(2)) {
    v[11] = v[15] = v[17] = 1;
    v[12] = A(2) / atot;
    v[14] = D7(2);
    v[16] = Sv(2);
  }
  if (exists(3)) {
    v[20] = v[24] = v[26] = 1;
    v[21] = A(3) / atot;
    v[23] = D7(3);
    v[25] = Sv(3);
  }
  if (exists(4)) {
    v[29] = v[33] = v[35] = 1;
    v[30] = A(4) / atot;
    v[32] = D7(4);
    v[34] = Sv(4);
  }
  v[39] = 1;
  const double meniscus = choice.Estimated ? p[MeniscusPosition] : run.Meniscus;
  const double bottom = choice.Estimated ? p[BottomPosition] : run.HighCut;
  v[40] = meniscus;
  v[41] = FaxenKind(p.Kind) ? run.HighCut : bottom;
  const DataSet& first = run.Scan(1);
  v[42] = first.Radius[first.FirstPoint];
  const DataSet& end = run.Scan(run.WindowEnd);
  v[43] = end.Radius[LastExportedPoint(p, end)];
  v[44] = 500;
  v[53] = in.Phi1;
  for (int i = 54; i <= 59; ++i) v[i] = 1;
  v[62] = v[63] = 1;
  v[64] = 0.1;
  v[65] = 0.5;
  v[66] = 0.01;
  v[68] = p.Kind == ModelKind::M ? 0 : 1;
  v[74] = v[77] = v[78] = 1;
  v[76] = in.EliminateTI ? 1 : 0;
  v[81] = in.EliminateRI ? 1 : 0;

  // This block has to follow the general assignments, because it overwrites several of them, among
  // them v[5], v[12] and v[68].
  if (p.Kind == ModelKind::M) {
    const double a1 = p[AmplitudePosition], s = p[SPosition], rm = p[MeniscusPosition],
                 mu = p[ConcentrationDependencePosition], d = p[DPositionB];
    if (mu >= 0) {
      v[5] = d * 1e7;
      v[12] = std::log10(mu * div / a1);
      v[13] = 1;
      v[21] = -20;
      v[67] = 0;
      v[72] = 1;
    } else {
      const double eps = 2.0 * d / (rm * rm * s);
      const double m = 120.0 * mu * mu * std::sqrt(eps);
      // Four nested square roots make a sixteenth root of div / a1. With mu = -0.1, eps = 0.01 and
      // a1 equal to div, m is 0.12 and u is 1.12, so s is lowered by that factor and q by its
      // square.
      const double u = std::sqrt(std::sqrt(std::sqrt(std::sqrt(div / a1)))) * m + 1.0;
      const double q =
          (run.Temperature + 273.15) * s * 8.3166e7 / (d * (1.0 - in.Phi1) * w2) / (u * u);
      const double s1 = Sv(1);
      v[3] = 1;
      v[4] = 0;
      v[5] = q;
      v[6] = 0;
      v[7] = s1 / u;
      v[8] = 0;
      v[12] = 1;
      v[14] = 2.0 * q;
      v[16] = 1.59 * s1 / u;
      // The default of -1 means no loading concentration is known; the fitted amplitude then takes
      // its place.
      v[21] = in.LoadingConcentration > 0 ? in.LoadingConcentration : a1 / div;
      v[22] = 0;
      const double amu = std::fabs(mu);
      // The factor grows in steps with the magnitude of mu: 0.05 still gets 3, 0.1 gets 5 and 0.2
      // gets 7. For 0.1 and a1 equal to div, v[23] is log10(0.5), about -0.30.
      const double c = amu <= 0.05 ? 3.0 : amu <= 0.104 ? 5.0 : 7.0;
      v[23] = std::log10(c * amu * div / a1);
      v[24] = 1;
      v[39] = 0;
      v[60] = v[67] = v[69] = 1;
      v[72] = 0;
    }
    v[41] = run.HighCut;
    v[44] = 500;
    v[61] = 0;
    v[62] = 1;
    v[68] = 0;
    v[74] = 1;
  }
  return v;
}

std::string SedfitParameterText(const std::array<double, 85>& values) {
  std::string text;
  // Starting at 1 makes the line number in the file equal to the index in the array.
  for (int i = 1; i <= 84; ++i) text += Fixed6(values[i]) + "\r\n";
  return text;
}

bool WriteSedfitFiles(const SedfitInputs& in, ParameterVector& p, const SedfitChoice& choice,
                      TextSink* console) {
  const RunData& run = *in.Run;
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const int scan = run.ScanOrder[k];
    files.emplace_back(DataFileName(in, choice, scan), SedfitDataFile(in, p, scan, choice.Divisor));
  }
  const std::string ext = SedfitExtension(run.DataKind, choice.Estimated);
  files.emplace_back(choice.Directory + "list." + ext, SedfitListFile(in, choice));
  const auto values = SedfitParameters(in, p, choice);
  files.emplace_back(choice.Directory + "~tmppars." + ext, SedfitParameterText(values));
  // The whole set or nothing: a failure at any file leaves every file as it was.
  const std::string failure = WriteFileSetWhole(files);
  // An empty text from the writer means success; otherwise it holds the reason, which goes into
  // the message.
  if (failure.empty()) return true;
  if (console != nullptr) {
    console->WriteLn("SEDFIT files not written (" + failure + ");");
    console->WriteLn("the folder keeps its old files: " + choice.Directory);
  }
  return false;
}

}  // namespace kevo
