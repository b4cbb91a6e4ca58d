// Whole analyses with the real kevo program driven by the key scripts tests/scripts/analysis_*:
// loading, set-up, fit, report, displays and the option menu up to "Really (F)inish", for
// every model, on the bundled sample run and on simulated series with known truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Graph/GraphMaps.h"
#include "Graph/Surface.h"
#include "data/Distribution.h"
#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

using test::AnalysisRig;
using test::Has;

// The transcript from the first question after loading on, with the report dates masked.
std::string AnalysisPart(const std::string& transcript) {
  std::size_t from = transcript.find("Calculate Sedimentation Coefficient distribution");
  if (from == std::string::npos) from = transcript.find("New common end radius");
  if (from == std::string::npos) return "";
  static const std::regex date("([Dd]ate: )[0-9]+:[0-9]+:[0-9]+");
  return std::regex_replace(transcript.substr(from), date, "$1DD:MM:YYYY");
}

TEST(AnalysisRun, EveryModelFromTheFirstQuestionToTheFinish) {
  struct Case {
    const char* Script;
    const char* Title;  // the report's title
  } cases[] = {
      {"analysis_n.keys", "KEVO (N = correct air + bottom boundary) "},
      {"analysis_n_mass.keys", "KEVO (N = correct air + bottom boundary) "},
      {"analysis_n_noise.keys", "KEVO (N = correct air + bottom boundary) "},
      {"analysis_n_distribution.keys", "KEVO (N = correct air + bottom boundary) "},
      {"analysis_l_noise.keys", "KEVO (L = correct air + bottom boundary) "},
      {"analysis_l_distribution.keys", "KEVO (L = correct air + bottom boundary) "},
      {"analysis_c.keys", "KEVO (C = with air liquid boundary) "},
      {"analysis_d.keys", "KEVO (D = with air liquid boundary) "},
      {"analysis_o.keys", "KEVO (O = with air liquid boundary) "},
      {"analysis_m.keys", "Fujita (1975) Formula 2.147; "},
      {"analysis_h.keys", "Kevo (H=for synthetic boundary cells) "},
      {"analysis_p.keys", "Fujita (1975) Formula 2.147; "},
      {"analysis_s.keys", "Fujita (1975) Formula 2.147; "},
      {"analysis_r.keys", "KEVO(R=synthetic cell with bottom boundary)"},
  };
  for (const auto& c : cases) {
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0) << c.Script << "\n" << r.Err;
    EXPECT_TRUE(Has(r.Transcript, c.Title)) << c.Script;
    EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n")) << c.Script;
    // The displays leave no working file behind.
    EXPECT_FALSE(fs::exists(rig.Path() / "swapdata.$$$")) << c.Script;
    const std::string golden = "app/golden/" + fs::path(c.Script).stem().string() + ".txt";
    EXPECT_TRUE(test::MatchesGolden(AnalysisPart(r.Transcript), golden)) << c.Script;
  }
}

// The fits of the simulated series recover the simulation's s and D: the report rows.
TEST(AnalysisRun, ReportedValuesMatchTheSimulation) {
  struct Case {
    const char* Script;
    double S, D;  // truth
    double TolS, TolD;
  } cases[] = {
      {"analysis_d.keys", 4.3, 6.1e-7, 0.005, 0.01},
      {"analysis_m.keys", 4.3, 6.1e-7, 0.005, 0.01},
      {"analysis_r.keys", 4.3, 6.1e-7, 0.005, 0.01},
      {"analysis_n_noise.keys", 5.0, 5.5e-7, 0.005, 0.01},
      {"analysis_n_distribution.keys", 4.0, 6.0e-7, 0.005, 0.01},
      {"analysis_l_noise.keys", 5.0, 5.5e-7, 0.005, 0.01},
      {"analysis_l_distribution.keys", 4.0, 6.0e-7, 0.005, 0.01},
  };
  static const std::regex s_row("Svedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+)");
  static const std::regex d_row("Diffusion coefficient +([-0-9.E+]+)");
  for (const auto& c : cases) {
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0) << c.Script;
    std::smatch ms, md;
    ASSERT_TRUE(std::regex_search(r.Transcript, ms, s_row)) << c.Script;
    ASSERT_TRUE(std::regex_search(r.Transcript, md, d_row)) << c.Script;
    EXPECT_CLOSE(std::stod(ms[1]), c.S, c.TolS) << c.Script;
    EXPECT_CLOSE(std::stod(md[1]), c.D, c.TolD) << c.Script;
  }
}

// The c(s) distribution from the option menu after a fit of model L with TI and RI removed:
// one peak at the simulated 5.0 S holding the loading 0.6, shown and written beside the
// distribution file (the s grid, c(s), the peaks), every line ended by CR LF.
TEST(AnalysisRun, SedimentationDistributionFromTheOptionMenu) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_l_cs.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "c(s): computing (Esc stops)"));
  static const std::regex peak(
      "peak   s from    s to     s\\(w\\)      area  fraction\\(%\\)\r\n +1 +([0-9.]+) +([0-9.]+) "
      "+([0-9.]+) +([0-9.]+) +([0-9.]+)\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Transcript, m, peak))
      << r.Transcript.substr(r.Transcript.size() - 1500);
  EXPECT_NEAR(std::stod(m[3]), 5.0, 0.05);
  EXPECT_CLOSE(std::stod(m[4]), 0.6, 0.05);
  EXPECT_GT(std::stod(m[5]), 95.0);
  const std::string file = test::ReadFileBytes(rig.Path() / "ti-ri.cs.txt");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(file.starts_with("c(s) distribution: f/f0 "));
  std::size_t lines = 0;
  for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 2u + 100u + 1u + 1u) << file;
  EXPECT_TRUE(Has(file, "   1    " + std::string(m[1]) + "    " + std::string(m[2])));
}

// The meniscus fitted in c(s) when asked (Y): shown on the console and in the file's first
// line, at the simulated 6.0 cm; the peak stays at 5.0 S.
TEST(AnalysisRun, SedimentationDistributionWithTheMeniscusFitted) {
  AnalysisRig rig;
  std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_l_cs.keys");
  const std::string as_it_stands = "{# The meniscus as it stands.}\n{Enter}\n";
  const std::size_t at = keys.find(as_it_stands);
  ASSERT_NE(at, std::string::npos);
  keys.replace(at, as_it_stands.size(), "y\n");
  const auto r = rig.RunKeys(keys);
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "c(s): fit the meniscus             (Y/N) : Y\r\n"));
  static const std::regex shown("c\\(s\\): meniscus +([0-9.]+) cm\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Transcript, m, shown))
      << r.Transcript.substr(r.Transcript.size() - 1500);
  EXPECT_NEAR(std::stod(m[1]), 6.0, 0.002);
  const std::string file = test::ReadFileBytes(rig.Path() / "ti-ri.cs.txt");
  EXPECT_TRUE(file.starts_with("c(s) distribution: f/f0 ")) << file.substr(0, 80);
  const std::string first_line = file.substr(0, file.find("\r\n"));
  EXPECT_TRUE(first_line.ends_with(" meniscus  " + std::string(m[1]))) << first_line;
  static const std::regex peak("\r\n +1 +[0-9.]+ +[0-9.]+ +([0-9.]+) ");
  std::smatch p;
  ASSERT_TRUE(std::regex_search(file, p, peak));
  EXPECT_NEAR(std::stod(p[1]), 5.0, 0.05);
}

// The s grid and c(s) of a c(s) file: two header lines, then one row per s value up to the
// peak rows.
struct CsTable {
  std::vector<double> S, C;
};
CsTable ReadCsTable(const fs::path& path) {
  std::istringstream file(test::ReadFileBytes(path));
  std::string line;
  CsTable t;
  std::getline(file, line);
  std::getline(file, line);
  while (std::getline(file, line) && !line.starts_with("peak")) {
    std::istringstream row(line);
    double a = 0, b = 0;
    row >> a >> b;
    t.S.push_back(a);
    t.C.push_back(b);
  }
  return t;
}

// C at the method question of the distribution offered before the first fit: c(s) with its
// questions instead of the apparent distribution (none of its later questions), its two peaks
// at the simulated 4.0 S and 9.0 S, marked on its curve, the components of model N; their
// start D from the friction ratio c(s) fitted; the fit recovers both species.
TEST(AnalysisRun, SedimentationDistributionFromTheDistributionOffer) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_n_cs_dialogue.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "(R/T) :  C\r\nc(s): lowest s (Svedberg)  "));
  EXPECT_FALSE(Has(r.Transcript, "Designate new number of files for averaging"));
  EXPECT_FALSE(Has(r.Transcript, "Go directly for producing the distribution plot"));
  static const std::regex friction("c\\(s\\): f/f0 +([0-9.]+) +rmsd");
  static const std::regex peaks(
      "\r\n +1 +[0-9.]+ +[0-9.]+ +([0-9.]+) +[0-9.]+ +[0-9.]+\r\n +2 +[0-9.]+ +[0-9.]+ "
      "+([0-9.]+) ");
  std::smatch f, p;
  ASSERT_TRUE(std::regex_search(r.Transcript, f, friction));
  ASSERT_TRUE(std::regex_search(r.Transcript, p, peaks));
  EXPECT_NEAR(std::stod(p[1]), 4.0, 0.1);
  EXPECT_NEAR(std::stod(p[2]), 9.0, 0.15);
  EXPECT_EQ(ReadCsTable(rig.Path() / "two-component.cs.txt").S.size(), 100u);
  // Report rows: value, standard deviation, start value.
  static const std::regex s1(
      "\r\nSvedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+) +[-0-9.E+]+ +([-0-9.E+]+)");
  static const std::regex s2(
      "2\\.Svedberg coeff\\.\\(Svedb\\.units\\) +([-0-9.E+]+) +[-0-9.E+]+ +([-0-9.E+]+)");
  static const std::regex d1("\r\nDiffusion coefficient +[-0-9.E+]+ +[-0-9.E+]+ +([-0-9.E+]+)");
  std::smatch m1, m2, md;
  ASSERT_TRUE(std::regex_search(r.Transcript, m1, s1));
  ASSERT_TRUE(std::regex_search(r.Transcript, m2, s2));
  ASSERT_TRUE(std::regex_search(r.Transcript, md, d1));
  EXPECT_NEAR(std::stod(m1[2]), 4.0, 0.15);
  EXPECT_NEAR(std::stod(m2[2]), 9.0, 0.15);
  EXPECT_NEAR(std::stod(m1[1]), 4.0, 0.01);
  EXPECT_NEAR(std::stod(m2[1]), 9.0, 0.02);
  // The start D of the first component: that of the solvent of the script (vbar 0.736,
  // density 1.05, the water viscosity at 20 C) at the friction ratio of c(s).
  PeakSolvent sol;
  sol.Temperature = 20.0;
  sol.Viscosity = 1.008588;
  for (int c = 1; c <= 4; ++c) {
    sol.Vbar[c] = 0.736;
    sol.VbarRho[c] = 0.736 * 1.05;
  }
  sol.FrictionRatio = std::stod(f[1]);
  ASSERT_GT(std::abs(sol.FrictionRatio - 1.3), 0.05);
  DistributionPeak peak;
  peak.S = std::stod(m1[2]);
  peak.Height = 1.0;
  const std::vector<ComponentStart> start = ComponentsFromPeaks({peak}, 1.0, 1.0, sol, 1.0, 1);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_CLOSE(std::stod(md[1]), start[0].D, 0.002);
}

// The plot file's distribution plot of c(s) (offered once c(s) is computed): one pen-down
// point per s value, each as high above the zero line as c(s) read back from the file, the
// ordinate legend "c(s)".
TEST(AnalysisRun, SedimentationDistributionInThePlotFile) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_l_cs_plot.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "Draw c(s) distribution            (Y/N) : Y"));
  const CsTable table = ReadCsTable(rig.Path() / "ti-ri.cs.txt");
  const std::vector<double>& c = table.C;
  ASSERT_EQ(c.size(), 100u);
  const std::string hgl = test::ReadFileBytes(rig.Path() / "cs.HGL");
  static const std::regex curve("PA([0-9]+),([0-9]+);\r?\n((PD[0-9]+,[0-9]+;\r?\n)+)PU;");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(hgl, m, curve)) << hgl.substr(0, 400);
  const double zero = std::stod(m[2]);
  std::vector<double> x, y;
  static const std::regex pd("PD([0-9]+),([0-9]+);");
  const std::string points = m[3];
  for (std::sregex_iterator it(points.begin(), points.end(), pd), end; it != end; ++it) {
    x.push_back(std::stod((*it)[1]));
    y.push_back(std::stod((*it)[2]));
  }
  ASSERT_EQ(y.size(), c.size());
  const double cmax = *std::max_element(c.begin(), c.end());
  const double ymax = *std::max_element(y.begin(), y.end());
  ASSERT_GT(ymax - zero, 1000.0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_NEAR(y[i] - zero, c[i] / cmax * (ymax - zero), 2.0) << i;
    if (i > 0) {
      EXPECT_GT(x[i], x[i - 1]) << i;
    }
  }
  EXPECT_TRUE(Has(hgl, "LBc\x03")) << "the legend c(s)";
  EXPECT_TRUE(Has(hgl, "LB(\x03"));
}

// Esc while c(s) computes stops it after the first friction ratio: the result of that one is
// shown, marked as stopped.
TEST(AnalysisRun, SedimentationDistributionStopsAtEsc) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_l_cs_stop.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "c(s) stopped: f/f0  1.200"));
  EXPECT_FALSE(Has(r.Transcript, "c(s): f/f0 "));
  EXPECT_TRUE(fs::exists(rig.Path() / "ti-ri.cs.txt"));
}

// c(s) of the bundled sample run drawn over s with the cross hairs: in a snapshot the curve's
// top stands in the column of the largest c(s) of the file written beside the distribution
// file, and the second peak at its height relative to the first. The two peaks marked with
// keys 1 and 2 are the components of the following fit of model N (4.3 S and 6.7 S).
TEST(AnalysisRun, SedimentationPeaksMarkedOnTheCurveBecomeComponents) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_n_cs_peaks.keys", "p.pdf", "--snapshots snaps");
  ASSERT_EQ(r.Code, 0) << r.Err;
  static const std::regex s1("\r\nSvedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+)");
  static const std::regex s2("2\\.Svedberg coeff\\.\\(Svedb\\.units\\) +([-0-9.E+]+)");
  std::smatch m1, m2;
  const std::size_t fit2 = r.Transcript.rfind("how many parameters shall not");
  ASSERT_NE(fit2, std::string::npos);
  const std::string second = r.Transcript.substr(fit2);
  ASSERT_TRUE(std::regex_search(second, m1, s1)) << second;
  ASSERT_TRUE(std::regex_search(second, m2, s2)) << second;
  EXPECT_NEAR(std::stod(m1[1]), 4.3, 0.1);
  EXPECT_NEAR(std::stod(m2[1]), 6.7, 0.1);

  // The grid and c(s) read back; the largest value and the largest beyond 5.5 S.
  const CsTable table = ReadCsTable(rig.Path() / "sample.cs.txt");
  const std::vector<double>& s = table.S;
  const std::vector<double>& c = table.C;
  ASSERT_EQ(s.size(), 100u);
  std::size_t top = 0, second_top = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (c[i] > c[top]) top = i;
    if (s[i] > 5.5 && (second_top == 0 || c[i] > c[second_top])) second_top = i;
  }
  ASSERT_GT(c[second_top], 0.05 * c[top]);
  const Rgb yellow = GraphPaletteColour(14);
  bool shown = false;
  for (const auto& entry : fs::directory_iterator(rig.Path() / "snaps")) {
    const std::optional<Surface> png = Surface::ReadPng(entry.path());
    ASSERT_TRUE(png.has_value()) << entry.path();
    auto column = [&](std::size_t i) {
      return static_cast<int>((s[i] - s.front()) / (s.back() - s.front()) * (png->Width() - 1));
    };
    // The topmost yellow pixel near a column.
    auto top_row = [&](int x) {
      for (int y = 0; y < png->Height(); ++y)
        for (int dx = -1; dx <= 1; ++dx)
          if (png->Pixel(x + dx, y) == yellow) return y;
      return png->Height();
    };
    // The base line: the lowest yellow pixel above the status line at 15 S.
    const std::size_t flat =
        static_cast<std::size_t>(std::lower_bound(s.begin(), s.end(), 15.0) - s.begin());
    int base = -1;
    for (int y = 0; y < png->Height() - 30; ++y)
      if (png->Pixel(column(flat), y) == yellow) base = y;
    if (base < 0) continue;
    const int y1 = top_row(column(top));
    if (base - y1 < png->Height() / 2) continue;
    // The second peak at its height, within 4 rows.
    const double expected = base - (base - y1) * c[second_top] / c[top];
    bool second_peak = false;
    for (int y = static_cast<int>(expected) - 4; y <= static_cast<int>(expected) + 4; ++y)
      for (int dx = -1; dx <= 1; ++dx)
        second_peak = second_peak || png->Pixel(column(second_top) + dx, y) == yellow;
    shown = shown || second_peak;
  }
  EXPECT_TRUE(shown);
}

// The components of a fit of model N taken from the marked peaks of the distribution; the
// distribution file is written again after the fit with the buoyancy product of component 1.
TEST(AnalysisRun, ComponentsFromTheDistributionPeaks) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_n_distribution.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  static const std::regex s2("2\\.Svedberg coeff\\.\\(Svedb\\.units\\) +([-0-9.E+]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Transcript, m, s2));
  EXPECT_CLOSE(std::stod(m[1]), 9.0, 0.005);
  // Written by the distribution with 0.7360, again after the fit with 0.736 x 1.05.
  const std::string file = test::ReadFileBytes(rig.Path() / "two-component.FHT");
  EXPECT_TRUE(Has(file, " 293.15 0.7728 8 ")) << file.substr(0, 200);
}

// A molar mass held fixed is reported as given with no deviation; a friction ratio held fixed
// is reported in the friction-ratio row.
TEST(AnalysisRun, FixedMolarMassAndFrictionRatioRows) {
  struct Case {
    const char* Script;
    const char* Row;
  } cases[] = {
      {"analysis_n_mass.keys", "Molecular mass/stdv/(psv*rho)   6.6000E+04    0.0000E+00"},
      {"analysis_c.keys", "const.frict.ratio/viscosity/rho 1.2000E+00"},
  };
  for (const auto& c : cases) {
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0) << c.Script;
    EXPECT_TRUE(Has(r.Transcript, c.Row)) << c.Script;
  }
}

// The numbers of a report row after its label (the first report of the transcript).
std::vector<double> RowNumbers(const std::string& report, const std::string& label,
                               std::size_t& from) {
  std::vector<double> numbers;
  const std::size_t at = report.find(label, from);
  if (at == std::string::npos) return numbers;
  std::size_t end = report.find("\r\n", at);
  std::string rest = report.substr(at + label.size(), end - at - label.size());
  // The report's last line runs into the next output without a line end.
  if (std::size_t menu = rest.find("R=Repeats"); menu != std::string::npos) rest.resize(menu);
  std::istringstream in(rest);
  for (double x; in >> x;) numbers.push_back(x);
  from = at + label.size();
  return numbers;
}

// The line at the standard conditions agrees with the standard correction of the reported s
// and D, computed here from the reported temperature, partial specific volume, density and
// viscosity with water at 20 degrees C (0.99823 g/cm^3, 1.0020 cP); in a fit of two
// components each one's share of the total amplitude is given.
TEST(AnalysisRun, StandardCoefficientsAndSharesInTheReport) {
  struct Case {
    const char* Script;
    int Components;
    const char* Data;  // shared data the script needs, or nullptr
  } cases[] = {
      {"analysis_n.keys", 1, nullptr},
      {"analysis_n_distribution.keys", 2, nullptr},
      {"analysis_bsa.keys", 1, "real/bsa-interference"},
  };
  for (const auto& c : cases) {
    if (c.Data && (test::SharedDataDir().empty() || !fs::exists(test::SharedDataDir() / c.Data)))
      continue;
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0) << c.Script << r.Err;
    const std::string& report = r.Transcript;
    std::size_t at = 0;
    const std::vector<double> cell =
        RowNumbers(report, "Cell,temperature,wavelength,rotor:rpm,rpc", at);
    ASSERT_GE(cell.size(), 2u) << c.Script;
    const double temperature = cell[1];
    std::vector<double> amplitudes, s20, shares;
    for (int j = 1; j <= c.Components; ++j) {
      const std::string digit = j == 1 ? "" : std::to_string(j) + ".";
      const std::vector<double> a = RowNumbers(report, digit + "Initial absorbance", at);
      const std::vector<double> s = RowNumbers(
          report, j == 1 ? "Svedberg coeff. (Svedb.units)" : digit + "Svedberg coeff.(Svedb.units)",
          at);
      const std::vector<double> d = RowNumbers(report, digit + "Diffusion coefficient", at);
      const std::vector<double> phi = RowNumbers(report, "Molecular mass/stdv/(psv*rho)", at);
      const std::vector<double> solvent = RowNumbers(report, "Friction ratio/viscosity/rho", at);
      const std::vector<double> line =
          RowNumbers(report,
                     c.Components > 1 ? "s20,w(Svedb.units)/D20,w/share of amplitude%"
                                      : "s20,w(Svedb.units)/D20,w (water at 20 C)",
                     at);
      ASSERT_TRUE(!a.empty() && !s.empty() && !d.empty() && phi.size() == 3 && solvent.size() == 3)
          << c.Script << " component " << j;
      ASSERT_EQ(line.size(), c.Components > 1 ? 3u : 2u) << c.Script << " component " << j;
      const double eta = solvent[1], rho = solvent[2], vbar = phi[2] / rho;
      const double expected_s = s[0] * (eta / 1.0020) * (1.0 - vbar * 0.99823) / (1.0 - vbar * rho);
      const double expected_d = d[0] * (293.15 / (273.15 + temperature)) * (eta / 1.0020);
      // The report's numbers have five digits.
      EXPECT_NEAR(line[0], expected_s, 3e-4 * expected_s) << c.Script << " component " << j;
      EXPECT_NEAR(line[1], expected_d, 3e-4 * expected_d) << c.Script << " component " << j;
      amplitudes.push_back(a[0]);
      if (c.Components > 1) shares.push_back(line[2]);
    }
    double total = 0.0;
    for (double a : amplitudes) total += a;
    for (std::size_t j = 0; j < shares.size(); ++j)
      EXPECT_NEAR(shares[j], 100.0 * amplitudes[j] / total, 0.051) << c.Script;
  }
}

// A real run: BSA by interference optics with both noise removals; one component of model N
// gives the weight-average s of monomer (4.3 S) and dimer (6.7 S).
TEST(AnalysisRun, RealInterferenceSeriesWithNoiseRemoval) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  AnalysisRig rig;
  const auto r = rig.Run("analysis_bsa.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
  static const std::regex s_row("Svedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Transcript, m, s_row));
  EXPECT_GT(std::stod(m[1]), 4.3);
  EXPECT_LT(std::stod(m[1]), 5.2);
  // Both noise removals fix the base line and the rotation term.
  EXPECT_TRUE(Has(r.Transcript, "Parameter(total/estimated)/tau(last set)        7/ 5 "));
}

// The two real runs with the answers a new user gives: marks on the meniscus and just beyond
// it, every scan, the default iterations and damping, RI and TI noise removed, model N. The
// fits end converged within the iteration limit at the published main species, with no
// warning; on IgG the plateau estimate puts s at its floor and the boundary estimate from scan
// differences takes its place, with its console line.
TEST(AnalysisRun, RealInterferenceRunsWithTheDefaultAnswers) {
  struct Case {
    const char* Series;
    const char* Script;
    double Low, High;  // s, Svedberg
    bool Fallback;
  } cases[] = {
      {"real/igg-interference", "analysis_igg.keys", 6.5, 6.7, true},
      {"real/bsa-interference", "analysis_bsa_defaults.keys", 4.4, 4.7, false},
  };
  static const std::regex s_row("Svedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+)");
  static const std::regex end_line("End of fit after ([0-9]+) iterations: ([^\r]*)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    if (test::SharedDataDir().empty() || !fs::exists(test::SharedDataDir() / c.Series)) {
      GTEST_SKIP() << "shared test data not found: " << c.Series
                   << " (set KEVO_SHARED_DATA to the data folder)";
    }
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Transcript, m, s_row));
    EXPECT_GT(std::stod(m[1]), c.Low);
    EXPECT_LT(std::stod(m[1]), c.High);
    ASSERT_TRUE(std::regex_search(r.Transcript, m, end_line));
    EXPECT_LE(std::stoi(m[1]), 200);
    EXPECT_TRUE(m[2].str().starts_with("converged")) << m[2];
    EXPECT_TRUE(Has(r.Transcript, "End of fit: converged"));
    EXPECT_FALSE(Has(r.Transcript, "RESULT NOT VALID"))
        << r.Transcript.substr(r.Transcript.find("End of fit after"), 600);
    EXPECT_EQ(Has(r.Transcript, "start values from scan differences: "), c.Fallback);
    // Both noise removals fix the base line and the rotation term.
    EXPECT_TRUE(Has(r.Transcript, "Parameter(total/estimated)/tau(last set)        7/ 5 "));
  }
}

// The plot file written by option Z gets its closing commands when the program finishes.
// Option D after a fit with TI and RI noise removed: the report on the printer with both
// lists, then "data send off" and where the job went; a job that could not be saved is not
// reported as sent.
TEST(AnalysisRun, OptionDPrintsTheReportAndBothLists) {
  const std::string keys =
      test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_n_noise.keys");
  const std::size_t finish = keys.rfind("E\nF\n");
  ASSERT_NE(finish, std::string::npos);
  const std::string kRi = "Print local base line values (RI-Noise)  (Y/N) : Y\r\n";
  const std::string kCounts = "Print number of data points pro abscissa value (Y/N) : Y\r\n";
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved" : "not saved");
    AnalysisRig rig;
    test::WriteFileBytes(rig.Path() / "print.keys", keys.substr(0, finish) + "Dyy");
    const auto r = rig.Run((rig.Path() / "print.keys").string(), saved ? "p.pdf" : "missing/p.pdf");
    // The script ends at the key that follows option D; a job for --printer that was not
    // saved makes it exit code 4.
    EXPECT_EQ(r.Code, saved ? 3 : 4) << r.Err;
    const std::size_t ri = r.Transcript.rfind(kRi);
    ASSERT_NE(ri, std::string::npos);
    const std::string after = r.Transcript.substr(ri + kRi.size());
    ASSERT_TRUE(after.starts_with(kCounts)) << after;
    const std::string tail = after.substr(kCounts.size());
    if (!saved) {
      EXPECT_TRUE(tail.starts_with("printer output not saved: ")) << tail;
      EXPECT_FALSE(Has(tail, "data send off"));
      EXPECT_FALSE(fs::exists(rig.Path() / "missing"));
      continue;
    }
    EXPECT_TRUE(tail.starts_with("data send off\r\nprinter output saved as p.pdf")) << tail;
    EXPECT_TRUE(test::ReadFileBytes(rig.Path() / "p.pdf").starts_with("%PDF"));
    const std::string text = test::ReadFileBytes(rig.Path() / "p.txt");
    // Three empty lines (no hardcopy waits), then the report with the printer margin.
    ASSERT_TRUE(text.starts_with("\r\n\r\n\r\n")) << text.substr(0, 200);
    EXPECT_TRUE(Has(text, "\r\n     KEVO (N = correct air + bottom boundary) "));
    // The window's file count from the report's run summary.
    const std::string kFiles = "Data points/files/time offset/TI-noise   ";
    const std::size_t at = text.find(kFiles);
    ASSERT_NE(at, std::string::npos);
    const int files = std::stoi(text.substr(at + kFiles.size() + 9, 3));
    ASSERT_GT(files, 7);
    // Each list follows ESC FF and a line end; the RI list holds one value per file of the
    // window, seven to a line, each line after the margin.
    const std::size_t first = text.find("\x1b\x0c\r\n");
    ASSERT_NE(first, std::string::npos);
    const std::size_t second = text.find("\x1b\x0c\r\n", first + 4);
    ASSERT_NE(second, std::string::npos);
    const std::string ri_list = text.substr(first + 4, second - first - 4);
    int values = 0;
    for (std::size_t line = 0; line < ri_list.size();) {
      std::size_t end = ri_list.find("\r\n", line);
      if (end == std::string::npos) end = ri_list.size();
      const std::string row = ri_list.substr(line, end - line);
      ASSERT_TRUE(row.starts_with("     ")) << row;
      ASSERT_EQ((row.size() - 5) % 10, 0u) << row;
      const int n = static_cast<int>((row.size() - 5) / 10);
      EXPECT_LE(n, 7) << row;
      values += n;
      line = end + 2;
    }
    EXPECT_EQ(values, files);
    // The point-count list: numbers after the margin.
    const std::string counts = text.substr(second + 4);
    EXPECT_TRUE(counts.starts_with("     ")) << counts.substr(0, 80);
    EXPECT_NE(counts.find_first_of("0123456789"), std::string::npos);
  }
}

// Model L chosen after a fit of model N of the same components starts from N's fitted values
// (said on the console; the report's start values are N's results) and ends at the simulated
// species.
TEST(AnalysisRun, ModelLAfterModelNStartsFromItsFit) {
  AnalysisRig rig;
  const auto r = rig.Run("analysis_n_then_l.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::size_t n_report = r.Transcript.find("KEVO (N = correct air + bottom boundary) ");
  const std::size_t l_report = r.Transcript.find("KEVO (L = correct air + bottom boundary) ");
  ASSERT_NE(n_report, std::string::npos);
  ASSERT_NE(l_report, std::string::npos);
  ASSERT_LT(n_report, l_report);
  const std::string said = "start values from the fit of model N\r\n";
  const std::size_t at = r.Transcript.find(said);
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, n_report);
  EXPECT_LT(at, l_report);
  EXPECT_EQ(r.Transcript.find(said, at + 1), std::string::npos);
  const std::string n_part = r.Transcript.substr(n_report, l_report - n_report);
  const std::string l_part = r.Transcript.substr(l_report);
  for (const char* row : {"Svedberg coeff\\. \\(Svedb\\.units\\)", "Diffusion coefficient",
                          "2\\.Svedberg coeff\\.\\(Svedb\\.units\\)", "2\\.Diffusion coefficient",
                          "Meniscus radius"}) {
    const auto fitted_n = test::ReportRow(n_part, row);
    const auto l = test::ReportRow(l_part, row);
    EXPECT_EQ(l[2], fitted_n[0]) << row;  // L's start value is N's result
    EXPECT_CLOSE(l[0], fitted_n[0], 0.002) << row;
  }
  EXPECT_CLOSE(test::ReportRow(l_part, "Svedberg coeff\\. \\(Svedb\\.units\\)")[0], 4.0, 0.005);
  EXPECT_CLOSE(test::ReportRow(l_part, "2\\.Svedberg coeff\\.\\(Svedb\\.units\\)")[0], 9.0, 0.005);
}

TEST(AnalysisRun, FinishClosesThePlotFile) {
  const std::string kClose =
      "\x1b%0A\x1b"
      "E\r\n";
  const std::string keys =
      test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_plot.keys");
  {
    AnalysisRig rig;
    const auto r = rig.Run("analysis_plot.keys");
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string plot = test::ReadFileBytes(rig.Path() / "fit.HGL");
    EXPECT_TRUE(plot.ends_with(kClose));
    EXPECT_EQ(plot.find(kClose), plot.size() - kClose.size());  // once, at the end
  }
  {
    // The same run ended before the finish: the plot is there without the closing commands.
    AnalysisRig rig;
    const std::size_t finish = keys.rfind("E\nF\n");
    ASSERT_NE(finish, std::string::npos);
    test::WriteFileBytes(rig.Path() / "unfinished.keys", keys.substr(0, finish));
    const auto r = rig.Run((rig.Path() / "unfinished.keys").string());
    EXPECT_EQ(r.Code, 3);
    const std::string plot = test::ReadFileBytes(rig.Path() / "fit.HGL");
    EXPECT_FALSE(plot.empty());
    EXPECT_EQ(plot.find(kClose), std::string::npos);
  }
}

}  // namespace
}  // namespace kevo
