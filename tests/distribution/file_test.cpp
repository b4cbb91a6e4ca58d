// The distribution file: its name, its lines and fields, the time-derivative correction by
// the fitted model, and writing it whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "data/DistributionFile.h"
#include "output/DistributionFileWriter.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

constexpr double kRpm = 50000;

// Ten scans of 500 points; the radii of scan s start 0.0001 s cm further out, so each scan's
// radii are its own; scan s is taken at 1000 + 300 s seconds.
RunData TenScans() {
  RunData run;
  ResetRun(run);
  run.DataKind = 'P';
  run.DataSource = 'I';
  for (int s = 1; s <= 10; ++s) {
    const double t = 1000.0 + 300.0 * s;
    std::vector<double> r, v;
    for (int p = 1; p <= 500; ++p) {
      r.push_back(6.0 + 0.0001 * s + 0.002 * (p - 1));
      const double rb = 5.95 * std::exp(5e-13 * Omega2FromRpm(kRpm) * t);
      v.push_back(1.5 * (1 + std::erf((r.back() - rb) / 0.02)));
    }
    ScanHeader h;
    h.Rpm = kRpm;
    h.Temperature = 20.0;
    h.Omega2t = Omega2FromRpm(kRpm) * t;
    EXPECT_TRUE(StoreScan(run, s, r, v, h, "P 1 20.0 50000"));
  }
  SetRelativeOmegaAndOrder(run);
  run.Temperature = 20.0;
  run.Meniscus = 5.95;
  run.ReferenceOmega2 = Omega2FromRpm(kRpm);
  run.TitleLines[1] = "cm/pixel:  0.00200000, test run";
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "every line ends in CR LF";
  return test::CrLfLines(text);
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

TEST(DistributionFile, RadialMethodPoints30ToThePlateau) {
  const RunData run = TenScans();
  const DistributionProfile prof =
      ComputeDistribution(run, DistributionMethod::Radial, {4, 2, 0}, 400);
  const std::vector<std::string> lines = Lines(FormatDistributionFile(run, prof, 0.736));
  ASSERT_EQ(lines.size(), 371u + 3u);
  EXPECT_EQ(lines[0], "cm/pixel:  0.00200000, test run");
  const std::vector<std::string> f = Fields(lines[1]);
  ASSERT_EQ(f.size(), 8u);
  // Middle scan (2 x 4 + 2) div 2 = 5: its points 30 and 400 in units of 10 micrometres.
  EXPECT_CLOSE(std::stod(f[0]), 1000 * run.Scan(5).Radius[30], 1e-14);
  EXPECT_CLOSE(std::stod(f[1]), 1000 * run.Scan(5).Radius[400], 1e-14);
  EXPECT_EQ(f[2], "371");
  EXPECT_EQ(f[5] + " " + f[6] + " " + f[7], "4 2 0");
  // Every value line is one number in the 23-character scientific form.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 23u) << i;
    EXPECT_CLOSE(std::stod(lines[i]), prof.Ordinate[static_cast<int>(i) + 28], 1e-14) << i;
  }
}

TEST(DistributionFile, TimeMethodGroupFieldsAndMeanTime) {
  const RunData run = TenScans();
  // A group starting at scan 5 with averaging count 3 and time spacing 1.
  const DistributionProfile prof =
      ComputeDistribution(run, DistributionMethod::Time, {5, 3, 1}, 400);
  const std::string text = FormatDistributionFile(run, prof, 0.736);
  const std::vector<std::string> lines = Lines(text);
  // Points 400 div 16 = 25 to 400.
  ASSERT_EQ(lines.size(), 376u + 3u);
  const std::string& l2 = lines[1];
  // Temperature + 273.15 in six columns with two decimals, the volume with four decimals.
  EXPECT_NE(l2.find(" 293.15 0.7360 5 3 1"), std::string::npos) << l2;
  EXPECT_EQ(l2.substr(l2.size() - 6), " 5 3 1");
  const std::vector<std::string> f = Fields(l2);
  EXPECT_EQ(f[2], "376");
  // The radii of scan (2 x 5 + 3 + 1) div 2 = 7.
  EXPECT_CLOSE(std::stod(f[0]), 1000 * run.Scan(7).Radius[25], 1e-14);
  EXPECT_CLOSE(std::stod(f[1]), 1000 * run.Scan(7).Radius[400], 1e-14);
  EXPECT_NE(run.Scan(6).Radius[25], run.Scan(7).Radius[25]);
  EXPECT_CLOSE(std::stod(lines[2]), prof.Ordinate[25], 1e-14);
  // Last line: the mean of the times of scans 5 and 8, the meniscus and omega^2.
  const std::vector<std::string> last = Fields(lines.back());
  ASSERT_EQ(last.size(), 3u);
  EXPECT_CLOSE(std::stod(last[0]), (run.Scan(5).ScanTime + run.Scan(8).ScanTime) / 2, 1e-14);
  EXPECT_DOUBLE_EQ(std::stod(last[0]), 1000 + 300 * 6.5);
  EXPECT_CLOSE(std::stod(last[1]), 5.95, 1e-14);
  EXPECT_CLOSE(std::stod(last[2]), Omega2FromRpm(kRpm), 1e-14);
  // Three 23-character numbers separated by one blank, positive ones with a blank for a sign.
  EXPECT_EQ(lines.back().size(), 3 * 23u + 2u);
  EXPECT_EQ(lines.back().substr(0, 24), " 2.95000000000000E+0003 ");
}

TEST(DistributionFile, TimeMethodLoweredByTheFittedPlateauTerm) {
  RunData run = TenScans();
  run.HighCut = 7.0;
  const DistributionProfile prof =
      ComputeDistribution(run, DistributionMethod::Time, {5, 3, 1}, 400);
  ModelInputs in;
  in.ReferenceOmega2 = run.ReferenceOmega2;
  for (int s = 1; s <= run.ScanCount; ++s) {
    in.Scans.push_back({1.0, run.Scan(s).ScanTime, run.Scan(s).Radius[1]});
  }
  ParameterVector n = MakeParameterVector(ModelKind::N, 2);
  n[1] = 2.0, n[2] = ScaledSFromSvedberg(5.0, in.ReferenceOmega2), n[4] = 5.95, n[5] = 7.0;
  n[7] = 6e-7, n[8] = 1.0, n[9] = ScaledSFromSvedberg(8.0, in.ReferenceOmega2), n[10] = 4e-7;
  const DistributionModel model{&in, &n};
  const std::vector<std::string> plain = Lines(FormatDistributionFile(run, prof, 0.7));
  const std::vector<std::string> fitted = Lines(FormatDistributionFile(run, prof, 0.7, &model));
  ASSERT_EQ(plain.size(), fitted.size());
  EXPECT_EQ(plain[1], fitted[1]);
  // Point 200 of scan 7: K = 2e-13 omega^2 (P2 c1 + P9 c2), c from model N at that radius.
  const int p = 200;
  const double r = run.Scan(7).Radius[p];
  ScanState st;
  ComputeBottomCoefficients(in, n, 7, st);
  st.BeginScan(false);
  ModelOutput out;
  ConcentrationFunction(in, n, {7, r, NoPreviousRadius}, st, out);
  ASSERT_GT(out.Contribution[1], 0.1);
  const double K =
      2e-13 * in.ReferenceOmega2 * (n[2] * out.Contribution[1] + n[9] * out.Contribution[2]);
  const double t = 1000 + 300 * 6.5;
  const double expected = prof.Ordinate[p] - K * std::pow(t * r / 5.95, 2) / std::log(r / 5.95);
  EXPECT_CLOSE(std::stod(fitted[p - 25 + 2]), expected, 1e-13);
  EXPECT_GT(std::fabs(std::stod(fitted[p - 25 + 2]) - std::stod(plain[p - 25 + 2])), 1e-6);

  // Model C: its components evaluated as model N with the bottom at HighCut give the same.
  ParameterVector c = MakeParameterVector(ModelKind::C, 2);
  c[1] = n[1], c[2] = n[2], c[4] = n[4], c[5] = n[7], c[6] = n[8], c[7] = n[9], c[8] = n[10];
  const DistributionModel cm{&in, &c};
  EXPECT_EQ(FormatDistributionFile(run, prof, 0.7, &cm),
            FormatDistributionFile(run, prof, 0.7, &model));
}

TEST(DistributionFile, NameFromTheScanFileName) {
  struct Case {
    const char* Scan;
    char Source;
    const char* Name;
  };
  const Case cases[] = {
      {"/data/bsa-run/00001.IP4", 'I', "bsa-run.FHT"},
      {"/data/run/cellA00012.RA1", 'N', "cellA.FHT"},
      {"C:\\XLA\\RUN5\\B00001.IP1", 'I', "B.FHT"},
      {"C:\\XLA\\RUN5\\00001.IP1", 'I', "RUN5.FHT"},
      {"/x/y/SAMPLE.R01", 'O', "SAMPLE.FHT"},
      {"00003.IP1", 'I', "distribution.FHT"},
      {"./00003.IP1", 'I', "distribution.FHT"},
      {"run2_00012.IP1", 'I', "run2_.FHT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistributionFileName(c.Scan, c.Source), c.Name) << c.Scan;
  }
}

TEST(DistributionFile, WrittenWholeOrNotAtAll) {
  const RunData run = TenScans();
  const DistributionProfile prof =
      ComputeDistribution(run, DistributionMethod::Radial, {1, 0, 0}, 300);
  test::TempDir dir;
  const std::string folder = dir.Path().string();
  // An old file of the same name is replaced.
  test::WriteFileBytes(dir.Path() / "run.FHT", "old");
  EXPECT_FALSE(WriteDistributionFile(folder, "/d/run/00001.IP1", run, prof, 0.736));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "run.FHT"), FormatDistributionFile(run, prof, 0.736));
  // A folder that does not exist: a message, no file.
  const auto err = WriteDistributionFile(folder + "/missing", "/d/run/00001.IP1", run, prof, 0.736);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("run.FHT"), std::string::npos) << *err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
  // Nothing but the file is left behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(e.path().filename(), "run.FHT");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(DistributionFile, CurveAsShownOverTheExportedPoints) {
  const RunData run = TenScans();
  for (auto method : {DistributionMethod::Radial, DistributionMethod::Time}) {
    const DistributionGroup g{3, 2, method == DistributionMethod::Time ? 1 : 0};
    const DistributionProfile prof = ComputeDistribution(run, method, g, 320);
    const DistributionCurve c = CurveOf(prof, 4.0);
    const int from = method == DistributionMethod::Radial ? 30 : 20;
    ASSERT_EQ(static_cast<int>(c.S.size()), 320 - from + 1);
    ASSERT_EQ(c.G.size(), c.S.size());
    // s at the mean of the times of the first scan and the scan a count later (3 and 5).
    const int mid = 4;  // (2 x 3 + 2 + spacing) div 2 for both spacings
    const double t = (run.Scan(3).ScanTime + run.Scan(5).ScanTime) / 2;
    const double r = run.Scan(mid).Radius[from];
    EXPECT_CLOSE(c.S[0], std::log(r / 5.95) / (run.ReferenceOmega2 * t) * 1e13, 1e-12);
    EXPECT_DOUBLE_EQ(c.FirstRadius, r);
    EXPECT_DOUBLE_EQ(c.LastRadius, run.Scan(mid).Radius[320]);
    for (std::size_t i = 1; i < c.S.size(); ++i) ASSERT_GT(c.S[i], c.S[i - 1]);
    const int p = 100;
    const double lowered =
        method == DistributionMethod::Time ? TimeDerivativeCorrection(prof, p, 4.0) : 0.0;
    EXPECT_DOUBLE_EQ(c.G[p - from], prof.Ordinate[p] - lowered);
    if (method == DistributionMethod::Time) {
      EXPECT_NE(lowered, 0.0);
    }
  }
}

TEST(DistributionFile, AgainAfterAFitOfModelNOrCFromThePeaks) {
  RunData run = TenScans();
  run.HighCut = 7.0;
  ModelInputs in;
  in.ReferenceOmega2 = run.ReferenceOmega2;
  for (int s = 1; s <= run.ScanCount; ++s) {
    in.Scans.push_back({1.0, run.Scan(s).ScanTime, run.Scan(s).Radius[1]});
  }
  struct Case {
    ModelKind Kind;
    bool Flag;
    bool Written;
  };
  const Case cases[] = {{ModelKind::N, true, true},
                        {ModelKind::C, true, true},
                        {ModelKind::N, false, false},
                        {ModelKind::O, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ModelLetter(c.Kind));
    test::TempDir dir;
    DistributionState st;
    st.MultiComponent = c.Flag;
    st.Profile = ComputeDistribution(run, DistributionMethod::Time, {5, 3, 1}, 400);
    ParameterVector p = MakeParameterVector(c.Kind, 1);
    p[1] = 2.0, p[2] = ScaledSFromSvedberg(5.0, in.ReferenceOmega2), p[4] = 5.95;
    p[SlotsOf(c.Kind, 1).D] = 6e-7;
    if (c.Kind == ModelKind::N) p[5] = 7.0;
    const DistributionModel model{&in, &p};
    EXPECT_FALSE(WriteDistributionFileAfterFit(dir.Path().string(), "/d/run/00001.IP1", run, st,
                                               model, 0.75 * 1.002));
    const auto path = dir.Path() / "run.FHT";
    ASSERT_EQ(std::filesystem::exists(path), c.Written);
    if (!c.Written) continue;
    const std::string text = test::ReadFileBytes(path);
    EXPECT_EQ(text, FormatDistributionFile(run, *st.Profile, 0.7515, &model));
    EXPECT_NE(Lines(text)[1].find(" 293.15 0.7515 5 3 1"), std::string::npos);
    // The fitted model lowers the ordinates of the time derivative.
    EXPECT_NE(text, FormatDistributionFile(run, *st.Profile, 0.7515));
  }
}

TEST(DistributionFile, OrdinateRangeOverTheExportedPoints) {
  const RunData run = TenScans();
  DistributionProfile prof = ComputeDistribution(run, DistributionMethod::Radial, {1, 0, 0}, 300);
  prof.Corrected[29] = 1e6;  // before point 30: not exported, not counted
  prof.Corrected[31] = 5e5;
  prof.Corrected[300] = -4e5;
  const DistributionRange r = ExportedOrdinateRange(prof);
  EXPECT_EQ(r.VMax, 5e5);
  EXPECT_EQ(r.VMin, -4e5);
}

}  // namespace
}  // namespace kevo
