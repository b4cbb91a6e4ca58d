// The distribution dialogue on the simulated two-component interference run: the offer, the
// averaging answers, a new last file, the way on, and the distribution file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DistributionDialogue.h"
#include "data/DistributionFile.h"
#include "tests/Crt/crt_test_util.h"
#include "tests/distribution/distribution_run.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

const RunData& SimRun() {
  static const RunData run = test::LoadInterferenceSeries(
      test::FixturePath("distribution/two-component").string(), ".IP1", {6.0, 6.02, 7.15, 7.17});
  return run;
}

// One run of the dialogue on the program's console, its keys from a key script.
struct DialogueRun {
  std::string keys;  // the key script
  DistributionState state;
  test::TempDir dir;
  DistributionContext ctx;
  int marked = 0;
  std::vector<PeakMarks> seen;                        // the marks shown when the cross hairs open
  std::vector<std::vector<DistributionPeak>> before;  // the peaks of the pass before
  std::size_t peaks = 2;

  DialogueRun() {
    ctx.OutputFolder = dir.path().string();
    ctx.ScanFileName = test::FixturePath("distribution/two-component/00008.IP1").string();
  }
  DistributionExit Run(const RunData& run) {
    console = std::make_unique<test::ScriptedConsole>(keys);
    return RunDistributionDialogue(console->console, run, state, ctx,
                                   [this](const RunData&, const DistributionState& st) {
                                     ++marked;
                                     seen.push_back(st.Marks);
                                     before.push_back(st.Peaks);
                                     return test::MarkTallest(*st.Profile, peaks);
                                   });
  }
  std::filesystem::path FilePath() const { return dir.path() / "two-component.FHT"; }
  // The console's rows as they stand, trailing blanks and empty rows at the end removed.
  std::vector<std::string> Rows() const {
    const Screen& screen = console->console.GetScreen();
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(screen.RowTrimmed(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  std::unique_ptr<test::ScriptedConsole> console;
};

TEST(DistributionDialogue, OfferedOnlyForEquallySpacedPoints) {
  struct Case {
    char kind;
    bool interpolate;
    int cell;
    bool offered;
  };
  const Case cases[] = {
      {'P', false, 1, true}, {'R', true, 2, true}, {'R', false, 9, true}, {'R', false, 2, false}};
  for (const Case& c : cases) {
    RunData run;
    run.DataKind = c.kind;
    run.Options.InterpolateMissing = c.interpolate;
    run.Cell = c.cell;
    EXPECT_EQ(DistributionOffered(run), c.offered) << c.kind << c.interpolate << c.cell;
  }
}

TEST(DistributionDialogue, OfferAcceptsYJAndNOnly) {
  DialogueRun s;
  s.state.MultiComponent = true;
  s.keys = "x{Enter}n";
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::NotRequested);
  EXPECT_FALSE(s.state.MultiComponent);
  EXPECT_EQ(s.marked, 0);
  // The refused keys removed their line: one question with its answer is left.
  const std::vector<std::string> rows = s.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "Calculate Sedimentation Coefficient distribution (Y/N) :  N");
}

TEST(DistributionDialogue, AveragingAnswers) {
  struct Case {
    const char* answer;
    int count;
  };
  // 0 averages one file, 15 ten files; an empty answer keeps the count.
  const Case cases[] = {{"0", 0}, {"15", 9}, {"3", 2}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    DialogueRun s;
    s.state.AveragingCount(DistributionMethod::Radial, 'P') = 4;
    s.keys = std::string("Jr") + c.answer + "{Enter}{Enter}n";
    EXPECT_EQ(s.Run(SimRun()), DistributionExit::FitSetup);
    EXPECT_EQ(s.state.AveragingCount(DistributionMethod::Radial, 'P'), c.count);
    EXPECT_EQ(s.state.AveragingCount(DistributionMethod::Time, 'P'), 0);
    EXPECT_EQ(s.state.AveragingCount(DistributionMethod::Radial, 'R'), 0);
    const std::vector<std::string> rows = s.Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], "Calculate (R)adial or (T)ime derivativ           (R/T) :  R");
    std::string asked =
        std::string("Designate new number of files for averaging     4-10 :  ") + c.answer;
    while (asked.back() == ' ') asked.pop_back();
    EXPECT_EQ(rows[2], asked);
    EXPECT_EQ(rows[3], "Designate new last file for distribution plot  " +
                           std::to_string(1 + c.count) + "-8 :");
    EXPECT_EQ(rows[4], "Go directly for producing the distribution plot  (Y/N) :  N");
    // The group of the pass: five files ending at the last scan with a plateau (8).
    EXPECT_EQ(s.state.Profile->Group.First, 4);
    EXPECT_EQ(s.state.Profile->Group.Last(), 8);
    EXPECT_TRUE(s.state.MultiComponent);
    EXPECT_EQ(s.state.Peaks.size(), 2u);
    // The radial derivative writes its file with the volume value 0.736.
    ASSERT_TRUE(std::filesystem::exists(s.FilePath()));
    EXPECT_EQ(test::ReadFileBytes(s.FilePath()),
              FormatDistributionFile(SimRun(), *s.state.Profile, 0.736));
  }
}

TEST(DistributionDialogue, NewLastFileRestartsWithTheFractionsOfThePassBefore) {
  DialogueRun s;
  s.keys = "YT2{Enter}6{Enter}T{Enter}{Enter}Y";
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::OptionMenu);
  ASSERT_EQ(s.marked, 2);
  // The second pass: two files (count 1) and spacing 1 ending at scan 6.
  const DistributionProfile& prof = *s.state.Profile;
  EXPECT_EQ(prof.Method, DistributionMethod::Time);
  EXPECT_EQ(prof.Group.AveragingCount, 1);
  EXPECT_EQ(prof.Group.Spacing, 1);
  EXPECT_EQ(prof.Group.Last(), 6);
  EXPECT_EQ(s.state.AveragingCount(DistributionMethod::Time, 'P'), 1);
  // The cross hairs of the second pass show the values chosen in the first.
  EXPECT_FALSE(s.seen[0].Chosen[1]);
  EXPECT_TRUE(s.seen[1].Chosen[1]);
  EXPECT_TRUE(s.seen[1].Chosen[2]);
  // The heights of the second pass were lowered with the s values of this pass weighted by
  // the fractions of the first; the profile correction of the end uses the same factor.
  ASSERT_EQ(s.state.Peaks.size(), 2u);
  ASSERT_EQ(s.before[1].size(), 2u);
  EXPECT_TRUE(s.before[0].empty());
  const double f1 = s.before[1][0].Fraction, f2 = s.before[1][1].Fraction;
  EXPECT_NEAR(f1 + f2, 1.0, 1e-12);
  EXPECT_GT(f1, 0.05);
  EXPECT_GT(f2, 0.05);
  EXPECT_CLOSE(s.state.CorrectionS, s.state.Peaks[0].S * f1 + s.state.Peaks[1].S * f2, 1e-12);
  // The new fractions are those of this pass's heights.
  EXPECT_CLOSE(s.state.Peaks[0].Fraction,
               s.state.Peaks[0].Height / (s.state.Peaks[0].Height + s.state.Peaks[1].Height),
               1e-12);
  const int p = (prof.PlateauPoint / 16 + prof.PlateauPoint) / 2;
  EXPECT_CLOSE(prof.Corrected[p],
               prof.Ordinate[p] - TimeDerivativeCorrection(prof, p, s.state.CorrectionS), 1e-12);
  EXPECT_NE(prof.Corrected[p], prof.Ordinate[p]);
  // The time derivative writes no file here (the fit writes it).
  EXPECT_FALSE(std::filesystem::exists(s.FilePath()));
}

TEST(DistributionDialogue, NoMarkedPeaksGoesOnWithTheFitSetUp) {
  DialogueRun s;
  s.peaks = 0;
  s.state.MultiComponent = true;
  s.keys = "YR";  // nothing more may be asked
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::FitSetup);
  EXPECT_FALSE(s.state.MultiComponent);
  EXPECT_TRUE(s.state.Peaks.empty());
  EXPECT_FALSE(std::filesystem::exists(s.FilePath()));
}

TEST(DistributionDialogue, CountsReducedToFitTheWindow) {
  // Window 3..5: room for a group of three scans.
  struct Case {
    char method;
    int radial, time;  // stored averaging counts
    int count, spacing;
  };
  const Case cases[] = {
      {'R', 4, 1, 1, 0},  // the time derivative's count fits
      {'R', 4, 5, 0, 0},  // neither fits: one scan
      {'T', 1, 3, 1, 1},  // the radial count with spacing 1 fits
      {'T', 2, 3, 0, 1},  // one pair
      {'T', 0, 1, 1, 1},  // fits as it is
  };
  RunData run = SimRun();
  run.WindowStart = 3;
  run.WindowEnd = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.method) + std::to_string(c.radial) + std::to_string(c.time));
    DialogueRun s;
    s.state.AveragingCount(DistributionMethod::Radial, 'P') = c.radial;
    s.state.AveragingCount(DistributionMethod::Time, 'P') = c.time;
    s.keys = std::string("Y") + c.method + "{Enter}{Enter}N";
    EXPECT_EQ(s.Run(run), DistributionExit::FitSetup);
    EXPECT_EQ(s.state.Profile->Group.AveragingCount, c.count);
    EXPECT_EQ(s.state.Profile->Group.Spacing, c.spacing);
    EXPECT_GE(s.state.Profile->Group.First, 3);
    EXPECT_LE(s.state.Profile->Group.Last(), 5);
    // The stored counts stay as they were.
    EXPECT_EQ(s.state.AveragingCount(DistributionMethod::Radial, 'P'), c.radial);
  }
}

TEST(DistributionDialogue, TooFewScansInTheWindowSkipSilently) {
  RunData run = SimRun();
  run.WindowStart = run.WindowEnd = 5;
  DialogueRun s;
  s.keys = "YT";
  EXPECT_EQ(s.Run(run), DistributionExit::Skipped);
  EXPECT_EQ(s.marked, 0);
  EXPECT_EQ(s.Rows().size(), 2u);
  // The radial derivative of one scan fits.
  DialogueRun r;
  r.keys = "YR{Enter}{Enter}N";
  EXPECT_EQ(r.Run(run), DistributionExit::FitSetup);
  EXPECT_EQ(r.state.Profile->Group.First, 5);
  EXPECT_EQ(r.state.Profile->Group.Last(), 5);
}

}  // namespace
}  // namespace kevo
