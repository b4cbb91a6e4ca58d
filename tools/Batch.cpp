/*
 * Turns manifest text into checked rows, rows into key scripts, and results into a summary table.
 * ParseManifest keeps a faulty row and notes its first fault in Error, so one bad row does not
 * stop the reading of the others. SeriesRadialRange then reads the scans of a row, CheckRadii
 * tests the row against that range, and RowKeyScript turns the radii into pixel columns by the
 * same range. A row with several components needs a further round: DistributionProbeScript, then
 * PeakColumns on the table it yields, then FillPeakColumns on the full script. FailedFit and
 * SummaryCsv work on the results JSON afterwards.
 */
#include "tools/Batch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data/RunData.h"
#include "data/ScanReader.h"
#include "models/Catalogue.h"

namespace kevo::batch {

namespace {

// The carriage return counts as a blank, so a manifest with CRLF line ends parses like one with
// LF: getline leaves the \r at the end of the line.
std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fields of one CSV line (quotes around a field keep its commas; "" is a quote).
std::vector<std::string> SplitCsv(const std::string& line) {
  // The line x,"b,c", gives three fields: x, then b,c with its comma, then an empty one. The last
  // field is pushed after the loop, so even an empty line gives one field.
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(Trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  out.push_back(Trim(field));
  return out;
}

// The whole text must be a finite number: 7.2cm, inf, nan and an empty text give nothing. Callers
// can compare the result without thinking of NaN.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> YesNo(const std::string& text) {
  const std::string t = Lower(text);
  if (t.empty() || t == "n" || t == "no" || t == "0") return false;
  if (t == "y" || t == "yes" || t == "1") return true;
  return std::nullopt;
}

// The name becomes a folder, so the character test refuses path separators; . and .. need their
// own test because dots are allowed. Braces are refused as well, which matters since Script writes
// the name inside a brace comment.
bool GoodName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// A number for a typed answer, as short as it stays exact enough.
std::string Typed(double v) {
  // Six significant digits: 6.0512345 becomes 6.05123 and 0.50 becomes 0.5.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// "P[:V][;P[:V]...]" into ascending positions with their values.
bool ParseFixed(const std::string& text, std::vector<std::pair<int, std::optional<double>>>& out) {
  out.clear();
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ';');) {
    // Without a colon find returns npos, and substr(0, npos) is the whole item, so P alone and P:V
    // share this line.
    const auto colon = item.find(':');
    const auto p = Number(item.substr(0, colon));
    if (!p || *p < 1 || *p > 16 || *p != std::floor(*p)) return false;
    std::optional<double> v;
    if (colon != std::string::npos) {
      v = Number(item.substr(colon + 1));
      if (!v) return false;
    }
    for (const auto& [q, _] : out)
      if (q == static_cast<int>(*p)) return false;
    out.emplace_back(static_cast<int>(*p), v);
  }
  // Sorted by position whatever the order in the manifest: 3:250;1 gives 1 without a value, then 3
  // with 250. Script types them in this order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return !out.empty();
}

// "F1[;F2...]": positive numbers.
bool ParseList(const std::string& text, std::vector<double>& out) {
  out.clear();
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ';');) {
    const auto v = Number(item);
    if (!v || *v <= 0) return false;
    out.push_back(*v);
  }
  return !out.empty();
}

// "S1[;S2...]": ascending positive s values.
bool ParsePeaks(const std::string& text, std::vector<double>& out) {
  out.clear();
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ';');) {
    const auto v = Number(item);
    // Strict ascent also rules out duplicates. It lets PeakColumns give peak 1 to the smallest s
    // without sorting the given list.
    if (!v || *v <= 0 || (!out.empty() && *v <= out.back())) return false;
    out.push_back(*v);
  }
  return !out.empty();
}

// Fills the row from a map of lower-case column names to fields. It carries on after a fault, so
// later fields are still read. An absent or empty field leaves the row's default, except for the
// name, the folder and the radii, which are required.
void Parse(ManifestRow& row, const std::map<std::string, std::string>& f) {
  auto get = [&f](const char* key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
  };
  auto fail = [&row](const std::string& why) {
    if (row.Error.empty()) row.Error = why;
  };
  row.Name = get("name");
  if (!GoodName(row.Name)) fail("the name \"" + row.Name + "\" is no folder name");
  row.Folder = get("folder");
  if (row.Folder.empty()) fail("no run folder");
  if (const std::string c = get("cell"); !c.empty()) {
    const auto v = Number(c);
    if (!v || *v < 1 || *v > 8 || *v != std::floor(*v))
      fail("the cell \"" + c + "\" is not 1 to 8");
    else
      row.Cell = static_cast<int>(*v);
  }
  const std::string optics = Lower(get("optics"));
  if (optics == "interference" || optics == "i")
    row.Interference = true;
  else if (!optics.empty() && optics != "absorbance" && optics != "a")
    fail("the optics \"" + optics + "\" are neither absorbance nor interference");
  const std::pair<const char*, double*> radii[] = {{"meniscus", &row.Meniscus},
                                                   {"bottom", &row.Bottom},
                                                   {"start", &row.Start},
                                                   {"end", &row.End}};
  for (const auto& [key, target] : radii) {
    const auto v = Number(get(key));
    if (!v)
      fail(std::string("no radius \"") + key + "\"");
    else
      *target = *v;
  }
  const std::string model = get("model");
  if (!model.empty()) {
    const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(model[0])));
    if (model.size() != 1 || std::string("HPSRNCMOD").find(m) == std::string::npos)
      fail("the model \"" + model + "\" is none of H, P, S, R, N, C, M, O, D");
    else
      row.Model = m;
  }
  const auto ti = YesNo(get("ti")), ri = YesNo(get("ri"));
  if (!ti) fail("ti is not y or n");
  if (!ri) fail("ri is not y or n");
  row.TI = ti.value_or(false);
  row.RI = ri.value_or(false);
  if (const std::string c = get("components"); !c.empty()) {
    const auto v = Number(c);
    if (!v || *v < 1 || *v > 4 || *v != std::floor(*v))
      fail("components \"" + c + "\" is not 1 to 4");
    else
      row.Components = static_cast<int>(*v);
  }
  // Blanks separate the options, so a value cannot hold one. The parsers called in the conditions
  // write straight into the row; an option whose value does not parse falls through to the last
  // branch and is reported like an unknown key.
  std::istringstream options(get("options"));
  for (std::string option; options >> option;) {
    const auto eq = option.find('=');
    const std::string key = Lower(option.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    const auto v = Number(value);
    if (key == "iterations" && v && *v >= 0 && *v == std::floor(*v))
      row.Iterations = static_cast<int>(*v);
    else if (key == "damping" && v)
      row.Damping = *v;
    else if (key == "slit" && v && *v >= 0)
      row.Slit = *v;
    else if ((key == "first" || key == "last") && v && *v >= 1 && *v == std::floor(*v))
      (key == "first" ? row.FirstScan : row.LastScan) = static_cast<int>(*v);
    else if (key == "fix" && ParseFixed(value, row.Fixed))
      continue;
    else if (key == "friction" && ParseList(value, row.Friction))
      continue;
    else if (key == "peaks" && ParsePeaks(value, row.Peaks))
      continue;
    else if (key == "outliers" && YesNo(value))
      row.Outliers = *YesNo(value);
    else
      fail("the option \"" + option + "\" is not known");
  }
  // Checked after the option loop, when both counts are final. With peaks=2.5;4.1 and 3 components
  // the row is refused, as each component needs one mark.
  if (!row.Peaks.empty() && row.Peaks.size() != static_cast<std::size_t>(row.Components))
    fail("peaks= gives " + std::to_string(row.Peaks.size()) + " s values for " +
         std::to_string(row.Components) + " components");
  if (row.Components > 1 && row.Model != 'N' && row.Model != 'C')
    fail("more than one component needs the model N or C");
}

}  // namespace

// The first line that is neither blank nor a comment is the header; the lines after it become
// rows. A fault in the header ends the parse with the manifest's Error set, while faults of single
// rows stay in the rows, so callers have to look at both.
Manifest ParseManifest(const std::string& text) {
  Manifest m;
  std::istringstream in(text);
  std::vector<std::string> columns;
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> fields = SplitCsv(t);
    if (columns.empty()) {
      for (auto& f : fields) columns.push_back(Lower(f));
      for (const char* need : {"name", "folder", "meniscus", "bottom", "start", "end"})
        if (std::find(columns.begin(), columns.end(), need) == columns.end()) {
          m.Error = std::string("the manifest's header line has no column \"") + need + "\"";
          return m;
        }
      continue;
    }
    ManifestRow row;
    row.Line = line_number;
    std::map<std::string, std::string> f;
    // A short line leaves its last columns out of the map, and Parse applies their defaults. If
    // the header names a column twice, the later field wins.
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) f[columns[i]] = fields[i];
    // Set before Parse, whose fail keeps an error that is already there. An unquoted comma gives
    // such an extra field, and the fields after it then sit under the wrong columns.
    if (fields.size() > columns.size()) row.Error = "more fields than the header names";
    Parse(row, f);
    m.Rows.push_back(row);
  }
  if (columns.empty()) m.Error = "the manifest has no header line";
  // Two rows of one name would write into one folder.
  for (std::size_t i = 0; i < m.Rows.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (m.Rows[i].Name == m.Rows[j].Name && m.Rows[i].Error.empty())
        m.Rows[i].Error = "the name \"" + m.Rows[i].Name + "\" is taken by line " +
                          std::to_string(m.Rows[j].Line);
  return m;
}

// Reads the numbered files in turn until the first gap: with 00003 absent, 00004 is not read. No
// first file is a failure; a later gap is the normal end of the series. The scans share one
// RunData, whose statistics give the range. The paths that return nothing set reason.
std::optional<RadialRange> SeriesRadialRange(const std::string& folder, int cell, bool interference,
                                             std::string& reason) {
  RunData run;
  ResetRun(run);
  run.DataSource = interference ? 'I' : 'N';
  run.DataKind = interference ? 'P' : 'R';
  double lower = 0.0;
  for (int n = 1; n <= MaxScans; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, interference ? "/%05d.IP%d" : "/%05d.RA%d", n, cell);
    std::ifstream in(folder + name, std::ios::binary);
    if (!in) {
      if (n == 1) {
        reason = "no scan file " + folder + name;
        return std::nullopt;
      }
      break;
    }
    if (ReadScanFile(run, in, lower, 0) == FileOutcome::TooManyPoints) {
      reason = "too many data points in " + folder + name;
      return std::nullopt;
    }
  }
  if (run.ScanCount == 0) {
    reason = "no scan of " + folder + " could be read";
    return std::nullopt;
  }
  SetRelativeOmegaAndOrder(run);
  const WindowStats stats = ComputeWindowStatistics(run);
  // Negated so that NaN fails as well. MarkColumn divides by this difference, which must therefore
  // be positive.
  if (!(stats.MaxRadius > stats.MinRadius)) {
    reason = "the scans of " + folder + " span no radii";
    return std::nullopt;
  }
  return RadialRange{stats.MinRadius, stats.MaxRadius, run.ScanCount};
}

// Linear scale with pinned ends: radius 6.3 in a range from 6.0 to 7.2 gives f = 0.25, then 0.25 *
// 968 = 242 and column 297. The clamp keeps the result between 55 and 1023 even for a radius
// outside the range.
int MarkColumn(double radius, const RadialRange& range) {
  const double f = (radius - range.R0) / (range.R1 - range.R0);
  return 55 + static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * 968.0));
}

std::string CheckRadii(const ManifestRow& row, const RadialRange& range) {
  const double r0 = range.R0, r1 = range.R1;
  auto text = [](double r) { return Typed(r); };
  for (const auto& [name, r] : {std::pair<const char*, double>{"meniscus", row.Meniscus},
                                {"bottom", row.Bottom},
                                {"start", row.Start},
                                {"end", row.End}})
    if (r < r0 || r > r1)
      return std::string("the ") + name + " radius " + text(r) + " is outside the scans (" +
             text(r0) + " to " + text(r1) + " cm)";
  // (The start of the fit may lie below the meniscus mark: in a synthetic-boundary cell the
  // meniscus mark is the boundary.)
  const int first = row.FirstScan.value_or(1), last = row.LastScan.value_or(range.Scans);
  // An open end of the window takes the end of the series: with 40 scans, first=10 alone means 10
  // to 40, and last=50 is refused.
  if (first > last || last > range.Scans)
    return "the window of scans " + std::to_string(first) + " to " + std::to_string(last) +
           " is not within the " + std::to_string(range.Scans) + " scans";
  if (!(row.Start < row.End && row.Meniscus < row.Bottom && row.End <= row.Bottom))
    return "the radii are not in the order start < end <= bottom, meniscus < bottom";
  return "";
}

bool MarksPeaks(const ManifestRow& row) { return row.Components > 1; }

// Compares the D slot of each component the model can have with the position. Script uses the
// answer to find which held values bring extra questions; an unknown letter gives 0, the same as a
// position that holds something else.
int DComponent(char model, int position) {
  const std::optional<ModelKind> kind = ModelKindFromLetter(model);
  if (!kind) return 0;
  for (int c = 1; c <= MaxComponentsOf(*kind); ++c)
    if (SlotsOf(*kind, c).D == position) return c;
  return 0;
}

namespace {

std::string PeakPlaceholder(int k) { return "@PEAK" + std::to_string(k) + "@"; }

// The row's key script; the probe ends on the picture of the distribution, marking nothing.
std::string Script(const ManifestRow& row, const RadialRange& range, bool probe) {
  // New absorbance files offer TI noise when they are interpolated; interference data always
  // offer it, and the distribution.
  const bool mark_peaks = MarksPeaks(row);
  const bool interpolate = !row.Interference && (row.TI || mark_peaks);
  const bool ti_offered = row.Interference || interpolate;
  const bool synthetic = std::string("RSHP").find(row.Model) != std::string::npos;
  std::string k;
  // Adds one line to the script. The lines answer the prompts in sequence, so a line too many or
  // too few shifts the later answers to the wrong questions; a change of order here has to follow
  // the order of the prompts.
  auto line = [&k](const std::string& s) { k += s + "\n"; };
  auto yn = [](bool b) { return std::string(b ? "y" : "n"); };
  line("{# kevo-batch: row " + row.Name + " (manifest line " + std::to_string(row.Line) + ")}");
  if (row.Interference) {
    line("{# Loading: interference files, no 3000 rpm contour, no last bottom point.}");
    line("i");
    line("n");
    line("n");
  } else {
    line("{# Loading: new absorbance files, loaded simultaneously.}");
    line("{Enter}");
    line(yn(interpolate));
    line("n");
    line("s");
    line(yn(row.Outliers));
    line("n");
  }
  line("scans{Enter}");
  line(std::to_string(row.Cell) + "{Enter}");
  line("{Enter}");
  line("{Enter}");
  line("{Enter}");
  line("e");
  line("{# The radii marked on the picture of all scans.}");
  const std::pair<double, char> marks[] = {
      {row.Meniscus, 'M'}, {row.Bottom, 'B'}, {row.Start, 'A'}, {row.End, 'E'}};
  for (const auto& [r, key] : marks)
    line("{Mouse " + std::to_string(MarkColumn(r, range)) + " 300}" + std::string(1, key));
  line("{# The maximal value near the bottom; the last and the first scan of the window.}");
  line("{Enter}");
  line(row.LastScan ? std::to_string(*row.LastScan) + "{Enter}" : "{Enter}");
  line(row.FirstScan ? std::to_string(*row.FirstScan) + "{Enter}" : "{Enter}");
  if (mark_peaks) {
    line("{# The distribution by the radial derivative; the components' peaks marked.}");
    line("y");
    line("r");
    // The probe shares its lines up to here with the full script, so both runs reach the same
    // distribution. It returns before a mark is typed, because the columns are not known yet.
    if (probe) {
      line("{Enter}");
      return k;
    }
    for (int c = 1; c <= row.Components; ++c)
      line("{Mouse " + PeakPlaceholder(c) + " 300}" + std::to_string(c));
    line("{Enter}");
    line("{# The averaging count and the last file as they stand; on to the fit set-up.}");
    line("{Enter}");
    line("{Enter}");
    line("n");
  } else if (ti_offered) {
    line("n");  // no distribution
  }
  line("n");  // no new end radius
  line("{# Slit speed (absorbance), iterations, damping, the solvent constants.}");
  if (!row.Interference) line(row.Slit ? Typed(*row.Slit) + "{Enter}" : "{Enter}");
  line(row.Iterations ? std::to_string(*row.Iterations) + "{Enter}" : "{Enter}");
  line(row.Damping ? Typed(*row.Damping) + "{Enter}" : "{Enter}");
  line("{Enter}");
  line("{Enter}");
  line("{Enter}");
  line("{# Noise and model; every parameter estimated.}");
  line(yn(row.RI));
  if (ti_offered) line(yn(row.TI));
  line(std::string(1, row.Model));
  if (synthetic) line("n");  // no diffusion time
  // One partial specific volume per component, as the solvent constants gave it.
  if (mark_peaks)
    for (int c = 1; c <= row.Components; ++c) line("{Enter}");
  // The count comes first, then the positions, then the values in the same order. For 1 and 3:250
  // the lines are 2, 1, 3, a bare Enter for the estimate, and 250.
  line(std::to_string(row.Fixed.size()) + "{Enter}");
  for (const auto& [p, v] : row.Fixed) line(std::to_string(p) + "{Enter}");
  for (const auto& [p, v] : row.Fixed) line(v ? Typed(*v) + "{Enter}" : "{Enter}");
  // A D held at a molar mass or at 0 ties D to s: the set-up asks, component by component,
  // whether a friction ratio gives the start of s (mass), or for the friction ratio (0).
  for (const auto& [p, v] : row.Fixed) {
    // A value above 0 and up to 200 is a plain D and brings no further question, nor does a
    // position held at its estimate or one that is no D.
    const int c = DComponent(row.Model, p);
    if (c == 0 || !v) continue;
    // The list is indexed by component, not by the count of tied ones: with friction=1.2;1.5 and
    // the D of component 2 alone tied, 1.5 is used. A shorter list gives no ratio for the later
    // components.
    const auto f = static_cast<std::size_t>(c - 1) < row.Friction.size()
                       ? std::optional<double>(row.Friction[c - 1])
                       : std::nullopt;
    // A mass first brings a yes or no, and the ratio follows only after yes. For 0 the ratio
    // itself is asked, so no yes or no is typed.
    if (*v > kTypedMassAbove) {
      line(f ? "y" : "n");
      if (f) line(Typed(*f) + "{Enter}");
    } else if (*v == 0.0) {
      line(f ? Typed(*f) + "{Enter}" : "{Enter}");
    }
  }
  line("{# The view-only display, the solvent constants for the report, the report's waits.}");
  line("{Esc}");
  for (int i = 0; i < 4; ++i) line("{Enter}");
  line("{Esc}");
  line("{# The printed report.}");
  line("D");
  if (row.RI) line("n");
  if (row.TI) line("n");
  line("{# A plot of the data, the fit and the residuals with frame, axes and legends.}");
  line("Z");
  line("n");
  line("n");
  if (mark_peaks) line("n");  // not the distribution
  if (row.TI) line("n");
  if (row.RI) line("n");
  line("n");
  if (row.TI || row.RI) line("c");
  line("c");
  line("y");
  line("c");
  line("d");
  for (int i = 0; i < 3; ++i) line("{Enter}");
  line("n");
  line("l");
  line("{Enter}");
  line("{Enter}");
  line(".{Enter}");
  line("plot{Enter}");
  for (int i = 0; i < 4; ++i) line("{Enter}");
  line("n");
  line("y");
  for (const char* a : {"y", "y", "y", "y", "{Enter}", "y", "y", "y", "{Enter}", "y"}) line(a);
  line("{# Finish.}");
  line("E");
  line("F");
  return k;
}

}  // namespace

std::string RowKeyScript(const ManifestRow& row, const RadialRange& range) {
  return Script(row, range, false);
}

std::string DistributionProbeScript(const ManifestRow& row, const RadialRange& range) {
  return Script(row, range, true);
}

std::vector<int> PeakColumns(const ManifestRow& row, const std::string& distribution_table,
                             std::string& reason) {
  std::vector<double> s, g;
  std::istringstream in(distribution_table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double a = 0.0, b = 0.0;
    if (fields >> a >> b) {
      s.push_back(a);
      g.push_back(b);
    }
  }
  if (s.size() < 3 || !(s.back() > s.front())) {
    reason = "the distribution table holds no distribution";
    return {};
  }
  const double s0 = s.front(), span = s.back() - s.front();
  std::vector<double> at = row.Peaks;
  // For 100 points w is 5, so a maximum must top five neighbours on either side; below 40 points w
  // is 1.
  if (at.empty()) {
    // The highest maxima: points above their neighbours a twentieth of the curve either side.
    const std::size_t n = s.size(), w = std::max<std::size_t>(1, n / 20);
    std::vector<std::size_t> maxima;
    // (The ends of the curve are no peaks.)
    for (std::size_t i = w; i + w < n; ++i) {
      bool top = true;
      // Equal height is accepted to the right and refused to the left, so a flat top counts once,
      // at its left end: in 1, 3, 3, 1 with w = 1 the second point is a maximum and the third is
      // not.
      for (std::size_t j = i >= w ? i - w : 0; j <= std::min(n - 1, i + w) && top; ++j)
        top = j == i || g[j] < g[i] || (g[j] == g[i] && j > i);
      if (top) maxima.push_back(i);
    }
    // Sorted by height to pick the highest; their s values are then sorted in turn, so component 1
    // gets the smallest s and not the tallest peak.
    std::sort(maxima.begin(), maxima.end(),
              [&g](std::size_t a, std::size_t b) { return g[a] > g[b]; });
    if (maxima.size() < static_cast<std::size_t>(row.Components)) {
      reason = "the distribution has " + std::to_string(maxima.size()) + " maxima for " +
               std::to_string(row.Components) + " components (give their s by peaks=)";
      return {};
    }
    maxima.resize(static_cast<std::size_t>(row.Components));
    for (std::size_t i : maxima) at.push_back(s[i]);
    std::sort(at.begin(), at.end());
  }
  std::vector<int> columns;
  for (double v : at) {
    if (v < s0 || v > s.back()) {
      reason = "the peak at " + Typed(v) + " S is outside the distribution (" + Typed(s0) + " to " +
               Typed(s.back()) + " S)";
      return {};
    }
    // The first s maps to column 0 and the last to 1023: with s from 0 to 10, a peak at 2.5 gives
    // 0.25 * 1023 = 255.75 and column 256.
    columns.push_back(static_cast<int>(std::lround((v - s0) / span * 1023.0)));
  }
  return columns;
}

// Puts column i in place of placeholder i + 1 wherever it occurs. The search ends because the
// digits put in contain no @. Placeholders beyond the given columns stay in the text, so the list
// has to hold one column per component.
std::string FillPeakColumns(std::string script, const std::vector<int>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string key = PeakPlaceholder(static_cast<int>(i) + 1);
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key))
      script.replace(at, key.size(), std::to_string(columns[i]));
  }
  return script;
}

// An empty result means success. The parse is told not to throw; broken text gives a value that is
// no object and ends in the same message as a file without a fit. A termination without the key
// "failed" counts as success.
std::optional<std::string> FailedFit(const std::string& results_json) {
  const auto j = nlohmann::json::parse(results_json, nullptr, false);
  if (!j.is_object() || !j.contains("fit")) return "the results file cannot be read";
  const auto& t = j["fit"].value("termination", nlohmann::json::object());
  if (!t.value("failed", false)) return std::nullopt;
  return "the fit ended: " + t.value("message", std::string("without a result"));
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string SummaryCsv(const std::vector<ManifestRow>& rows,
                       const std::vector<RowOutcome>& outcomes) {
  // The 17 names here and the fields pushed below must stay in step: five come from the row, seven
  // from the first component, three from the fit and two from the list of components.
  std::string out =
      "line,name,status,reason,model,s_svedberg,s_std_dev,d_cm2_s,d_std_dev,s20w_svedberg,"
      "molar_mass_g_mol,"
      "friction_ratio,rmsd,iterations,termination,components,s_components_svedberg\n";
  auto num = [](const nlohmann::json& v) {
    if (!v.is_number()) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", v.get<double>());
    return std::string(text);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ManifestRow& r = rows[i];
    const RowOutcome o = i < outcomes.size() ? outcomes[i] : RowOutcome{false, "not run", ""};
    std::vector<std::string> f = {std::to_string(r.Line), r.Name, o.Ok ? "ok" : "failed",
                                  o.Ok ? "" : o.Reason, std::string(1, r.Model)};
    nlohmann::json j;
    if (o.Ok && !o.ResultsJson.empty()) j = nlohmann::json::parse(o.ResultsJson, nullptr, false);
    if (j.is_object() && j.contains("components") && !j["components"].empty()) {
      const auto& c = j["components"][0];
      for (const char* key : {"s_svedberg", "s_std_dev", "d_cm2_s", "d_std_dev", "s20w_svedberg",
                              "molar_mass_g_mol", "friction_ratio"})
        f.push_back(num(c.value(key, nlohmann::json())));
      const auto& fit = j["fit"];
      f.push_back(num(fit.value("rmsd", nlohmann::json())));
      f.push_back(fit.contains("iterations") ? std::to_string(fit["iterations"].get<int>()) : "");
      f.push_back(fit.contains("termination") ? fit["termination"].value("reason", "") : "");
      // Every component's s, separated by ';'.
      std::string all;
      for (const auto& k : j["components"])
        all += (all.empty() ? "" : ";") + num(k.value("s_svedberg", nlohmann::json()));
      f.push_back(std::to_string(j["components"].size()));
      f.push_back(all);
    } else {
      // 12 empty fields bring the 5 already there to the 17 of the header, so a failed row has as
      // many columns as a good one.
      f.resize(f.size() + 12);
    }
    for (std::size_t k = 0; k < f.size(); ++k) out += (k ? "," : "") + CsvField(f[k]);
    out += "\n";
  }
  return out;
}

}  // namespace kevo::batch
