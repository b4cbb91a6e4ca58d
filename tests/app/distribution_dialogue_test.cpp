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
  std::string Keys;  // the key script
  DistributionState State;
  test::TempDir Dir;
  DistributionContext Ctx;
  int Marked = 0;
  std::vector<PeakMarks> Seen;                        // the marks shown when the cross hairs open
  std::vector<std::vector<DistributionPeak>> Before;  // the peaks of the pass before
  std::size_t Peaks = 2;

  DialogueRun() {
    Ctx.OutputFolder = Dir.Path().string();
    Ctx.ScanFileName = test::FixturePath("distribution/two-component/00008.IP1").string();
  }
  DistributionExit Run(const RunData& run) {
    Console = std::make_unique<test::ScriptedConsole>(Keys);
    return RunDistributionDialogue(Console->TextConsole, run, State, Ctx,
                                   [this](const RunData&, const DistributionState& st) {
                                     ++Marked;
                                     Seen.push_back(st.Marks);
                                     Before.push_back(st.Peaks);
                                     return test::MarkTallest(*st.Profile, Peaks);
                                   });
  }
  std::filesystem::path FilePath() const { return Dir.Path() / "two-component.FHT"; }
  // The console's rows as they stand, trailing blanks and empty rows at the end removed.
  std::vector<std::string> Rows() const {
    const Screen& screen = Console->TextConsole.GetScreen();
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(screen.RowTrimmed(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  std::unique_ptr<test::ScriptedConsole> Console;
};

TEST(DistributionDialogue, OfferedOnlyForEquallySpacedPoints) {
  struct Case {
    char Kind;
    bool Interpolate;
    int Cell;
    bool Offered;
  };
  const Case cases[] = {
      {'P', false, 1, true}, {'R', true, 2, true}, {'R', false, 9, true}, {'R', false, 2, false}};
  for (const Case& c : cases) {
    RunData run;
    run.DataKind = c.Kind;
    run.Options.InterpolateMissing = c.Interpolate;
    run.Cell = c.Cell;
    EXPECT_EQ(DistributionOffered(run), c.Offered) << c.Kind << c.Interpolate << c.Cell;
  }
}

TEST(DistributionDialogue, OfferAcceptsYJAndNOnly) {
  DialogueRun s;
  s.State.MultiComponent = true;
  s.Keys = "x{Enter}n";
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::NotRequested);
  EXPECT_FALSE(s.State.MultiComponent);
  EXPECT_EQ(s.Marked, 0);
  // The refused keys removed their line: one question with its answer is left.
  const std::vector<std::string> rows = s.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "Calculate Sedimentation Coefficient distribution (Y/N) :  N");
}

TEST(DistributionDialogue, AveragingAnswers) {
  struct Case {
    const char* Answer;
    int Count;
  };
  // 0 averages one file, 15 ten files; an empty answer keeps the count.
  const Case cases[] = {{"0", 0}, {"15", 9}, {"3", 2}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    DialogueRun s;
    s.State.AveragingCount(DistributionMethod::Radial, 'P') = 4;
    s.Keys = std::string("Jr") + c.Answer + "{Enter}{Enter}n";
    EXPECT_EQ(s.Run(SimRun()), DistributionExit::FitSetup);
    EXPECT_EQ(s.State.AveragingCount(DistributionMethod::Radial, 'P'), c.Count);
    EXPECT_EQ(s.State.AveragingCount(DistributionMethod::Time, 'P'), 0);
    EXPECT_EQ(s.State.AveragingCount(DistributionMethod::Radial, 'R'), 0);
    const std::vector<std::string> rows = s.Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], "Calculate (R)adial or (T)ime derivativ           (R/T) :  R");
    std::string asked =
        std::string("Designate new number of files for averaging     4-10 :  ") + c.Answer;
    while (asked.back() == ' ') asked.pop_back();
    EXPECT_EQ(rows[2], asked);
    EXPECT_EQ(rows[3], "Designate new last file for distribution plot  " +
                           std::to_string(1 + c.Count) + "-8 :");
    EXPECT_EQ(rows[4], "Go directly for producing the distribution plot  (Y/N) :  N");
    // The group of the pass: five files ending at the last scan with a plateau (8).
    EXPECT_EQ(s.State.Profile->Group.First, 4);
    EXPECT_EQ(s.State.Profile->Group.Last(), 8);
    EXPECT_TRUE(s.State.MultiComponent);
    EXPECT_EQ(s.State.Peaks.size(), 2u);
    // The radial derivative writes its file with the volume value 0.736.
    ASSERT_TRUE(std::filesystem::exists(s.FilePath()));
    EXPECT_EQ(test::ReadFileBytes(s.FilePath()),
              FormatDistributionFile(SimRun(), *s.State.Profile, 0.736));
  }
}

TEST(DistributionDialogue, NewLastFileRestartsWithTheFractionsOfThePassBefore) {
  DialogueRun s;
  s.Keys = "YT2{Enter}6{Enter}T{Enter}{Enter}Y";
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::OptionMenu);
  ASSERT_EQ(s.Marked, 2);
  // The second pass: two files (count 1) and spacing 1 ending at scan 6.
  const DistributionProfile& prof = *s.State.Profile;
  EXPECT_EQ(prof.Method, DistributionMethod::Time);
  EXPECT_EQ(prof.Group.AveragingCount, 1);
  EXPECT_EQ(prof.Group.Spacing, 1);
  EXPECT_EQ(prof.Group.Last(), 6);
  EXPECT_EQ(s.State.AveragingCount(DistributionMethod::Time, 'P'), 1);
  // The cross hairs of the second pass show the values chosen in the first.
  EXPECT_FALSE(s.Seen[0].Chosen[1]);
  EXPECT_TRUE(s.Seen[1].Chosen[1]);
  EXPECT_TRUE(s.Seen[1].Chosen[2]);
  // The heights of the second pass were lowered with the s values of this pass weighted by
  // the fractions of the first; the profile correction of the end uses the same factor.
  ASSERT_EQ(s.State.Peaks.size(), 2u);
  ASSERT_EQ(s.Before[1].size(), 2u);
  EXPECT_TRUE(s.Before[0].empty());
  const double f1 = s.Before[1][0].Fraction, f2 = s.Before[1][1].Fraction;
  EXPECT_NEAR(f1 + f2, 1.0, 1e-12);
  EXPECT_GT(f1, 0.05);
  EXPECT_GT(f2, 0.05);
  EXPECT_CLOSE(s.State.CorrectionS, s.State.Peaks[0].S * f1 + s.State.Peaks[1].S * f2, 1e-12);
  // The new fractions are those of this pass's heights.
  EXPECT_CLOSE(s.State.Peaks[0].Fraction,
               s.State.Peaks[0].Height / (s.State.Peaks[0].Height + s.State.Peaks[1].Height),
               1e-12);
  const int p = (prof.PlateauPoint / 16 + prof.PlateauPoint) / 2;
  EXPECT_CLOSE(prof.Corrected[p],
               prof.Ordinate[p] - TimeDerivativeCorrection(prof, p, s.State.CorrectionS), 1e-12);
  EXPECT_NE(prof.Corrected[p], prof.Ordinate[p]);
  // The time derivative writes no file here (the fit writes it).
  EXPECT_FALSE(std::filesystem::exists(s.FilePath()));
}

TEST(DistributionDialogue, NoMarkedPeaksGoesOnWithTheFitSetUp) {
  DialogueRun s;
  s.Peaks = 0;
  s.State.MultiComponent = true;
  s.Keys = "YR";  // nothing more may be asked
  EXPECT_EQ(s.Run(SimRun()), DistributionExit::FitSetup);
  EXPECT_FALSE(s.State.MultiComponent);
  EXPECT_TRUE(s.State.Peaks.empty());
  EXPECT_FALSE(std::filesystem::exists(s.FilePath()));
}

TEST(DistributionDialogue, CountsReducedToFitTheWindow) {
  // Window 3..5: room for a group of three scans.
  struct Case {
    char Method;
    int Radial, Time;  // stored averaging counts
    int Count, Spacing;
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
    SCOPED_TRACE(std::string(1, c.Method) + std::to_string(c.Radial) + std::to_string(c.Time));
    DialogueRun s;
    s.State.AveragingCount(DistributionMethod::Radial, 'P') = c.Radial;
    s.State.AveragingCount(DistributionMethod::Time, 'P') = c.Time;
    s.Keys = std::string("Y") + c.Method + "{Enter}{Enter}N";
    EXPECT_EQ(s.Run(run), DistributionExit::FitSetup);
    EXPECT_EQ(s.State.Profile->Group.AveragingCount, c.Count);
    EXPECT_EQ(s.State.Profile->Group.Spacing, c.Spacing);
    EXPECT_GE(s.State.Profile->Group.First, 3);
    EXPECT_LE(s.State.Profile->Group.Last(), 5);
    // The stored counts stay as they were.
    EXPECT_EQ(s.State.AveragingCount(DistributionMethod::Radial, 'P'), c.Radial);
  }
}

TEST(DistributionDialogue, TooFewScansInTheWindowSkipSilently) {
  RunData run = SimRun();
  run.WindowStart = run.WindowEnd = 5;
  DialogueRun s;
  s.Keys = "YT";
  EXPECT_EQ(s.Run(run), DistributionExit::Skipped);
  EXPECT_EQ(s.Marked, 0);
  EXPECT_EQ(s.Rows().size(), 2u);
  // The radial derivative of one scan fits.
  DialogueRun r;
  r.Keys = "YR{Enter}{Enter}N";
  EXPECT_EQ(r.Run(run), DistributionExit::FitSetup);
  EXPECT_EQ(r.State.Profile->Group.First, 5);
  EXPECT_EQ(r.State.Profile->Group.Last(), 5);
}

}  // namespace
}  // namespace kevo
