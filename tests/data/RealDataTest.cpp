// The real scan series of the shared data folder, read in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "data/Preparation.h"
#include "data/ScanReader.h"
#include "tests/app/finish_loading.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

class Host : public ScanLoadHost {
 public:
  SeriesNaming Naming;
  int FurtherAsked = 0;  // how often the series ended at a missing file
  std::optional<SeriesNaming> ChooseFirstFile(bool) override { return Naming; }
  bool FurtherFiles() override {
    ++FurtherAsked;
    return false;
  }
};

struct Loaded {
  RunData Run;
  LoadResult Result;
  int FurtherAsked = 0;
};

Loaded LoadNumbered(const std::string& folder, char source, const std::string& ext) {
  Loaded l;
  ResetRun(l.Run);
  l.Run.DataSource = source;
  l.Run.DataKind = source == 'I' ? 'P' : 'R';
  l.Run.ValueUpperLimit = source == 'I' ? 15.0 : 3.0;
  Host host;
  host.Naming.Prefix = (test::SharedDataDir() / folder).string() + "/";
  host.Naming.NumberDigits = 5;
  host.Naming.Extension = ext;
  host.Naming.FirstFileName = host.Naming.Prefix + "00001" + ext;
  l.Result = LoadSeries(l.Run, DiskFileAccess(), host);
  l.FurtherAsked = host.FurtherAsked;
  return l;
}

struct Series {
  const char* Folder;
  char Source;
  const char* Ext;
  int Scans;
  int Cell;
  double Rpm;
  double FirstW2t;  // omega^2 t of the first header
  double LastTime;  // elapsed time of the last header, s
  double Step;      // interference spacing of line 1, 0 for absorbance
};

TEST(RealData, SeriesLoadWithTheirHeaders) {
  const Series series[] = {
      {"real/bsa-interference", 'I', ".IP4", 129, 4, 50000, 1.9906e9, 7844, 0.00071350165},
      {"real/igg-interference", 'I', ".IP1", 226, 1, 40000, 7.7182e9, 14089, 0.00069667737},
      {"real/equilibrium-ra2", 'N', ".RA2", 44, 2, 10000, 0, 0, 0},
      {"real/equilibrium-6channel", 'N', ".RA1", 19, 1, 9000, 0, 0, 0},
  };
  for (const auto& s : series) {
    SCOPED_TRACE(s.Folder);
    if (test::SharedDataDir().empty() || !fs::exists(test::SharedDataDir() / s.Folder)) {
      GTEST_SKIP() << "shared test data not found: " << s.Folder;
    }
    const Loaded l = LoadNumbered(s.Folder, s.Source, s.Ext);
    EXPECT_EQ(l.Result.End, LoadEnd::Finished);
    EXPECT_EQ(l.FurtherAsked, 1);  // the series ended at its first missing file
    ASSERT_EQ(l.Run.ScanCount, s.Scans);
    EXPECT_EQ(l.Run.Cell, s.Cell);
    EXPECT_DOUBLE_EQ(l.Run.FirstRpm, s.Rpm);
    const double omega = 3.14159265358979323846 * s.Rpm / 30;
    EXPECT_DOUBLE_EQ(l.Run.ReferenceOmega2, omega * omega);
    if (s.Step > 0) {
      EXPECT_DOUBLE_EQ(l.Run.InterferenceStep, s.Step);
      EXPECT_CLOSE(l.Run.Scan(1).ScanTime, s.FirstW2t / (omega * omega), 1e-12);
      // The time lost while the rotor accelerated: elapsed time - omega^2 t / omega^2.
      EXPECT_CLOSE(l.Run.TimeDifference, s.LastTime - l.Run.Scan(s.Scans).ScanTime, 1e-12);
      EXPECT_GT(l.Run.TimeDifference, 60.0);
      // Radii on the regular grid of that spacing.
      const DataSet& d = l.Run.Scan(s.Scans / 2);
      for (int p = 2; p <= d.LastPoint; ++p)
        ASSERT_NEAR(d.Radius[p] - d.Radius[p - 1], s.Step, 1e-9) << p;
    }
    for (int k = 1; k <= l.Run.ScanCount; ++k) {
      const DataSet& d = l.Run.Scan(k);
      ASSERT_GE(d.LastPoint, 20);
      ASSERT_LE(d.LastPoint, MaxPoints);
      for (int p = 2; p <= d.LastPoint; ++p) ASSERT_GT(d.Radius[p], d.Radius[p - 1]);
    }
  }
}

TEST(RealData, InterferenceFileKeepsEveryLineUpToTheStopRules) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  // Count the data lines of the first file that pass the rules: radius within the limit
  // found by the reader, and no stop line.
  std::ifstream in(test::SharedDataDir() / "real/bsa-interference/00001.IP4", std::ios::binary);
  RunData run;
  run.DataKind = 'P';
  run.ValueUpperLimit = 15.0;
  double lower = 0;
  ASSERT_EQ(ReadScanFile(run, in, lower, 0), FileOutcome::Stored);
  std::ifstream again(test::SharedDataDir() / "real/bsa-interference/00001.IP4", std::ios::binary);
  const ScanFileText f = SplitScanFile(again, 'P');
  ASSERT_EQ(f.Radius.size(), 1852u);
  int expected = 0;
  for (std::size_t i = 0; i < f.Radius.size(); ++i) {
    if (f.Radius[i] < lower) continue;
    if (f.Radius[i] > 7.25 && (f.Value[i] < -0.6 || f.Value[i] > 15.0)) break;
    ++expected;
  }
  EXPECT_EQ(run.Scan(1).LastPoint, expected);
  EXPECT_EQ(run.TitleLines[1], "cm/pixel:  0.00071350165, Sample");
  EXPECT_EQ(run.Scan(1).HeaderLine, "P 4 19.9 50000 0000190 1.9906E09 675 50");
  EXPECT_DOUBLE_EQ(run.Temperature, 19.9);
  EXPECT_DOUBLE_EQ(run.Wavelength, 675);
  EXPECT_EQ(run.ReadingsCount, 50);
}

TEST(RealData, SimulatedAbsorbanceWithLowerCaseExponents) {
  KEVO_REQUIRE_SHARED_DATA("real/xf-absorbance-sim");
  std::ifstream in(test::SharedDataDir() / "real/xf-absorbance-sim/xf0006.r00", std::ios::binary);
  RunData run;
  double lower = 0;
  ASSERT_EQ(ReadScanFile(run, in, lower, 0), FileOutcome::Stored);
  EXPECT_EQ(run.TitleLines[1], "");  // line 1 is empty
  // omega^2 t = 4.935e+10 at 50000 rpm is 1800 s, the elapsed time of the header.
  EXPECT_NEAR(run.Scan(1).ScanTime, 1800.0, 0.1);
  EXPECT_LT(run.TimeDifference, 0.1);
  EXPECT_EQ(run.Scan(1).LastPoint, 875);
  EXPECT_DOUBLE_EQ(run.Scan(1).Radius[1], 6.2210);
  EXPECT_DOUBLE_EQ(run.Scan(1).Value[1], -0.358312);

  // The equilibrium headers with leading zeros and double blanks.
  KEVO_REQUIRE_SHARED_DATA("real/equilibrium-6channel");
  std::ifstream eq(test::SharedDataDir() / "real/equilibrium-6channel/00001.RA1", std::ios::binary);
  RunData e;
  ASSERT_EQ(ReadScanFile(e, eq, lower, 0), FileOutcome::Stored);
  EXPECT_DOUBLE_EQ(e.Temperature, 3.9);
  EXPECT_DOUBLE_EQ(e.FirstRpm, 9000);
  EXPECT_DOUBLE_EQ(e.Wavelength, 281);
  EXPECT_EQ(e.TitleLines[1], "1DIM");
}

TEST(RealData, EndOfLoadingOnTheBsaSeries) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  Loaded l = LoadNumbered("real/bsa-interference", 'I', ".IP4");
  RunData& run = l.Run;
  ASSERT_EQ(run.ScanCount, 129);
  SetRelativeOmegaAndOrder(run);
  // The operator's marks on the picture of all scans: the end radius given first.
  run.FirstRadius = 7.15;
  run.LastRadius = 6.25;
  run.Meniscus = 6.23;
  run.HighCut = 7.18;
  ApplyRadialLimitsToAll(run);
  EXPECT_DOUBLE_EQ(run.FirstRadius, 6.25);
  EXPECT_DOUBLE_EQ(run.LowCut, 6.23);  // the meniscus lies within 2 % of the start
  double smallest = 1e33;
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    ASSERT_GE(d.Radius[1], 6.23);
    ASSERT_LE(d.Radius[d.LastPoint], 7.18);
    for (int p = 1; p <= d.LastPoint; ++p) smallest = std::min(smallest, d.Value[p]);
  }
  ASSERT_LT(smallest, 0.0);

  // Enter at the maximal value, the last and the first scan of the window.
  const LoadingSummary sum = test::FinishLoadingWithKeys(run, 1);
  EXPECT_DOUBLE_EQ(run.ValueOffset, smallest / 2);
  EXPECT_EQ(run.WindowStart, 1);
  EXPECT_EQ(run.WindowEnd, 129);
  EXPECT_DOUBLE_EQ(run.MaxValueNearBottom, sum.LargestValue);
  double after_min = 1e33, after_max = -1e33, min_r = 1e33, max_r = -1e33;
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    EXPECT_EQ(d.LoadedPoints, d.LastPoint);
    min_r = std::min(min_r, d.Radius[1]);
    max_r = std::max(max_r, d.Radius[d.LastPoint]);
    for (int p = 1; p <= d.LastPoint; ++p) {
      after_min = std::min(after_min, d.Value[p]);
      after_max = std::max(after_max, d.Value[p]);
    }
  }
  // The smallest value became half as large; the largest is the common maximal value.
  EXPECT_DOUBLE_EQ(after_min, smallest / 2);
  EXPECT_DOUBLE_EQ(after_max, run.MaxValueNearBottom);
  EXPECT_DOUBLE_EQ(run.InitialFirstRadius, min_r);
  EXPECT_DOUBLE_EQ(run.BottomRadius, max_r);
  EXPECT_EQ(sum.MaxValue.NPoints, [&] {
    long n = 0;
    for (int s = 1; s <= run.ScanCount; ++s) n += run.Scan(s).LastPoint;
    return n;
  }());
  EXPECT_EQ(run.UsedScanCount[1], 129);
}

}  // namespace
}  // namespace kevo
