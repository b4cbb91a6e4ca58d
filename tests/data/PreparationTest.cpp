#include "data/Preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "app/PreparationQuestions.h"
#include "data/ScanReader.h"
#include "tests/Crt/crt_test_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

DataSet Scan(const std::vector<double>& radii, const std::vector<double>& values) {
  DataSet d;
  d.Radius.Items() = radii;
  d.Value.Items() = values;
  d.PointUsed.assign(radii.size(), 1);
  d.LastPoint = d.LoadedPoints = static_cast<int>(radii.size());
  return d;
}

// n points from r0 by dr with values f(r).
template <class F>
DataSet Profile(int n, double r0, double dr, F f) {
  std::vector<double> r, v;
  for (int i = 0; i < n; ++i) {
    r.push_back(r0 + dr * i);
    v.push_back(f(r.back()));
  }
  return Scan(r, v);
}

// The program's console with its keys from a key script, its rows read back (trailing
// blanks and empty rows at the end removed).
struct Con {
  explicit Con(const std::string& keys = "") : S(keys) {}
  Console& TextConsole() { return S.TextConsole; }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(S.TextConsole.GetScreen().RowTrimmed(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  test::ScriptedConsole S;
};

RunData RunOf(std::vector<DataSet> scans) {
  RunData run;
  for (auto& s : scans) run.Scans.push_back(std::move(s));
  run.ScanCount = static_cast<int>(run.Scans.size());
  SetRelativeOmegaAndOrder(run);
  return run;
}

TEST(Interpolation, GapsAreBridgedRisingLinearlyAndFallingFlat) {
  struct Case {
    const char* What;
    std::vector<double> Radii, Values, WantRadii, WantValues;
  } cases[] = {
      {"rising",
       {6.000, 6.001, 6.002, 6.004, 6.005},
       {0.4, 0.45, 0.50, 0.60, 0.62},
       {6.000, 6.001, 6.002, 6.003, 6.004, 6.005},
       {0.4, 0.45, 0.50, 0.55, 0.60, 0.62}},
      {"falling",
       {6.000, 6.001, 6.002, 6.004, 6.005},
       {0.4, 0.45, 0.60, 0.50, 0.62},
       {6.000, 6.001, 6.002, 6.003, 6.004, 6.005},
       {0.4, 0.45, 0.60, 0.60, 0.50, 0.62}},
      {"three missing",
       {6.000, 6.001, 6.005, 6.006},
       {0.2, 0.2, 0.6, 0.6},
       {6.000, 6.001, 6.002, 6.003, 6.004, 6.005, 6.006},
       {0.2, 0.2, 0.3, 0.4, 0.5, 0.6, 0.6}},
      {"two grid steps in all: nothing", {6.000, 6.002}, {0.2, 0.4}, {6.000, 6.002}, {0.2, 0.4}},
  };
  for (const auto& c : cases) {
    DataSet d = Scan(c.Radii, c.Values);
    InterpolateMissingPoints(d, 10);
    ASSERT_EQ(d.LastPoint, static_cast<int>(c.WantRadii.size())) << c.What;
    EXPECT_EQ(d.LoadedPoints, d.LastPoint);
    EXPECT_EQ(d.PointCount(), d.LastPoint);
    for (int p = 1; p <= d.LastPoint; ++p) {
      EXPECT_NEAR(d.Radius[p], c.WantRadii[p - 1], 1e-12) << c.What << " point " << p;
      EXPECT_NEAR(d.Value[p], c.WantValues[p - 1], 1e-12) << c.What << " point " << p;
    }
  }
  // A gap that would pass MaxPoints stops at MaxPoints.
  DataSet wide = Scan({6.0, 6.0 + 0.0001 * 4000, 6.5}, {0.1, 0.2, 0.3});
  InterpolateMissingPoints(wide, 1);
  EXPECT_EQ(wide.LastPoint, MaxPoints);
}

TEST(LastBottomPoint, TheScanEndsTwoPointsBeforeTheFallNearTheBottom) {
  // 40 points; the last eighth is points 35..40.
  std::vector<double> r, v;
  for (int p = 1; p <= 40; ++p) r.push_back(6.0 + 0.01 * p);
  for (int p = 1; p <= 34; ++p) v.push_back(0.5 + 0.01 * p);
  for (double x : {1.0, 1.1, 1.15, 1.2, 0.9, 0.85}) v.push_back(x);
  EXPECT_EQ(LastBottomPoint(Scan(r, v)), 37);
  // A fall to less than half of the bottom maximum is not an artefact.
  v[38] = 0.5;
  v[39] = 0.5;
  EXPECT_EQ(LastBottomPoint(Scan(r, v)), 40);
  // Values that keep rising: nothing is cut.
  for (int p = 35; p <= 40; ++p) v[p - 1] = 1.0 + 0.01 * p;
  EXPECT_EQ(LastBottomPoint(Scan(r, v)), 40);
}

TEST(LastBottomPoint, RunsWhenAskedForAndAlwaysBeforeTheOutlierCorrection) {
  std::vector<double> r, v;
  for (int p = 1; p <= 40; ++p) r.push_back(6.0 + 0.01 * p);
  for (int p = 1; p <= 34; ++p) v.push_back(0.5 + 0.01 * p);
  for (double x : {1.0, 1.1, 1.15, 1.2, 0.9, 0.85}) v.push_back(x);
  struct Case {
    bool Bottom, Outliers;
    int LastPoint;
  } cases[] = {{false, false, 40}, {true, false, 37}, {false, true, 37}, {true, true, 37}};
  for (const auto& c : cases) {
    RunData run = RunOf({Scan(r, v)});
    run.Options.CalculateLastBottomPoint = c.Bottom;
    run.Options.CorrectOutliers = c.Outliers;
    PrepareLoadedScans(run);
    EXPECT_EQ(run.Scan(1).LastPoint, c.LastPoint) << c.Bottom << c.Outliers;
  }
}

TEST(Outliers, CubicSlopeOfAnExactCubicNearTheBottom) {
  // value = 0.2 + 3 (r - 6.8)^3: slope 9 (r - 6.8)^2, 3.24 at r = 7.4.
  const DataSet d =
      Profile(40, 6.81, 0.015, [](double r) { return 0.2 + 3 * std::pow(r - 6.8, 3); });
  EXPECT_NEAR(CubicSlopeAtEnd(d, 1, 40), 9 * std::pow(d.Radius[40] - 6.8, 2), 1e-6);
}

double Smooth(double r) { return 0.1 + 0.9 / (1 + std::exp(-(r - 6.4) / 0.05)); }

TEST(Outliers, ASpikeAndANegativeDropAreReplacedBySmoothDataIsNot) {
  RunData smooth = RunOf({Profile(200, 6.0, 0.005, Smooth)});
  const OutlierCorrections none = CorrectOutliers(smooth, 6.0);
  EXPECT_TRUE(none.Points.empty());
  Con quiet;
  WriteOutlierCorrections(quiet.TextConsole(), none, 1);
  EXPECT_EQ(quiet.S.Transcript.find("corrected"), std::string::npos);

  // Scan 1: a value of -0.3 among values near 1; scan 2: a spike of +0.15.
  DataSet drop = Profile(200, 6.0, 0.005, Smooth);
  const double drop_neighbours = (drop.Value[119] + drop.Value[121]) / 2;
  const double drop_old = drop.Value[120] = -0.3;
  DataSet d = Profile(200, 6.0, 0.005, Smooth);
  const double spike_neighbours = (d.Value[59] + d.Value[61]) / 2;
  d.Value[60] += 0.15;
  const double spike_old = d.Value[60];
  RunData run = RunOf({drop, d});
  const OutlierCorrections corrected = CorrectOutliers(run, 6.0);
  EXPECT_EQ(corrected.Points.size(), 2u);
  Con con;
  WriteOutlierCorrections(con.TextConsole(), corrected, 2);
  EXPECT_NEAR(run.Scan(1).Value[120], drop_neighbours, 1e-12);
  EXPECT_NEAR(run.Scan(2).Value[60], spike_neighbours, 1e-12);
  const auto rows = con.Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "Data points corrected");
  EXPECT_EQ(rows[1], "File       radius      absorbtion   data point   corrected");
  // File number (scan - 1) x step 2 + 1, radius, old value, point number, new value.
  char line[128];
  std::snprintf(line, sizeof line, "%3d      %8.5f      %8.5f       %4d       %8.5f", 1,
                drop.Radius[120], drop_old, 120, drop_neighbours);
  EXPECT_EQ(rows[2], line);
  std::snprintf(line, sizeof line, "%3d      %8.5f      %8.5f       %4d       %8.5f", 3,
                d.Radius[60], spike_old, 60, spike_neighbours);
  EXPECT_EQ(rows[3], line);
  EXPECT_EQ(rows.back(), " 2  data point(s) corrected");
}

TEST(Outliers, ADoubletOnARisingSlopeIsTakenInTheSecondPass) {
  // Points 60 and 61 raised by s = 0.3 where the profile rises by k < s / 12 per point.
  // Pass 1 (reference: the mean of three) takes only point 62, whose next point lies within
  // s / 3 of the mean; pass 2 (reference weighted on the middle point) then takes 60 and 61.
  DataSet d = Profile(200, 6.0, 0.005, Smooth);
  d.Value[60] += 0.3;
  d.Value[61] += 0.3;
  const double v59 = d.Value[59], v61 = d.Value[61], v63 = d.Value[63];
  RunData run = RunOf({d});
  const OutlierCorrections corrected = CorrectOutliers(run, 6.0);
  EXPECT_EQ(corrected.Points.size(), 3u);
  Con con;
  WriteOutlierCorrections(con.TextConsole(), corrected, 1);
  const double v62 = (v61 + v63) / 2;
  const double new60 = (v59 + v61) / 2;
  EXPECT_NEAR(run.Scan(1).Value[62], v62, 1e-12);
  EXPECT_NEAR(run.Scan(1).Value[60], new60, 1e-12);
  EXPECT_NEAR(run.Scan(1).Value[61], (new60 + v62) / 2, 1e-12);
  const auto rows = con.Rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[2].find("  62  "), std::string::npos);
  EXPECT_NE(rows[3].find("  60  "), std::string::npos);
  EXPECT_NE(rows[4].find("  61  "), std::string::npos);
}

TEST(Outliers, TheOuterQuarterOfTheCellHasTheLargerThreshold) {
  // A flat profile of 1.0: the inner threshold is 0.003 x (about 1), the outer 0.005 x
  // (about 1). Spikes of 0.095 give (mean3 - value)^2 = 0.004: taken inside, left near the
  // bottom (beyond 6.0 + 0.75 x (7.3 - 6.0) = 6.975 cm).
  DataSet d = Profile(200, 6.0, 0.005, [](double) { return 1.0; });
  d.Value[60] += 0.095;
  d.Value[198] += 0.095;  // 6.985 cm
  RunData run = RunOf({d});
  EXPECT_EQ(CorrectOutliers(run, 6.0).Points.size(), 1u);
  EXPECT_NEAR(run.Scan(1).Value[60], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(run.Scan(1).Value[198], 1.095);
}

TEST(Outliers, ASteepEndNearTheBottomIsLeftOutOfTheTest) {
  // Flat, then a rise of some 270 OD/cm over the last ten points: with a slope above 10 the
  // last max(N / (slope + 10), 5) = 5 points are not tested, so the jump at point 197 stays.
  const double tail[] = {1.2, 1.5, 1.9, 2.4, 3.0, 3.7, 4.5, 6.5, 6.4, 7.5};
  DataSet d = Profile(200, 6.0, 0.005, [](double) { return 1.0; });
  for (int k = 0; k < 10; ++k) d.Value[191 + k] = tail[k];
  EXPECT_GT(CubicSlopeAtEnd(d, 180, 200), 10.0);
  RunData run = RunOf({d});
  EXPECT_TRUE(CorrectOutliers(run, 6.0).Points.empty());
  EXPECT_EQ(run.Scan(1).Value[198], 6.5);
}

TEST(BottomTrim, RadiusThenMaximalValueWithOneDipAllowed) {
  // Values end 0.8, 1.1, 0.9, 1.2 with a limit of 1.0: the range ends at the 0.8.
  DataSet d =
      Scan({6.0, 6.1, 6.2, 6.3, 6.4, 6.5, 6.6, 6.7}, {0.5, 0.6, 0.7, 0.8, 1.1, 0.9, 1.2, 0.5});
  d.LastPoint = 3;  // LoadedPoints is 8: the trim starts from there
  RunData run = RunOf({d});
  run.BottomRadius = 6.65;
  run.MaxValueNearBottom = 1.0;
  BottomRadiusTrim(run);
  EXPECT_EQ(run.Scan(1).LastPoint, 4);
  EXPECT_EQ(run.LargestLastPoint, 4);
  // No value limit (1e-10 or less): only the radius counts.
  run.MaxValueNearBottom = 0.0;
  BottomRadiusTrim(run);
  EXPECT_EQ(run.Scan(1).LastPoint, 7);
  // The noise is removed before the values are compared.
  run.MaxValueNearBottom = 1.0;
  run.Scan(1).RINoise = 0.3;
  BottomRadiusTrim(run);
  EXPECT_EQ(run.Scan(1).LastPoint, 7);
}

TEST(BottomTrim, ValueTrimOfTheDialogueGoesFiveRoundsTheBottomTrimOne) {
  const DataSet d =
      Scan({6.0, 6.1, 6.2, 6.3, 6.4, 6.5, 6.6, 6.7}, {0.5, 1.2, 0.9, 1.2, 0.9, 1.2, 0.9, 1.3});
  RunData bottom = RunOf({d});
  bottom.BottomRadius = 7.0;
  bottom.MaxValueNearBottom = 1.0;
  BottomRadiusTrim(bottom);
  EXPECT_EQ(bottom.Scan(1).LastPoint, 5);

  RunData dialogue = RunOf({d});
  dialogue.BottomRadius = 7.0;
  Con con("1.0{Enter}");
  MaxValueDialogue(dialogue, con.TextConsole(), MaxValueContext());
  EXPECT_EQ(dialogue.Scan(1).LastPoint, 1);
}

RunData WindowRun(int scans) {
  std::vector<DataSet> v;
  for (int s = 0; s < scans; ++s) v.push_back(Scan({6.0, 6.1}, {0.1, 0.2 + s}));
  RunData run = RunOf(v);
  InitialiseWindowTables(run);
  return run;
}

TEST(WindowQuestions, EnterTakesAllScansAndBadAnswersAreAskedAgain) {
  RunData run = WindowRun(12);
  run.OmittedCount = 2;
  run.WindowEnd = 5;
  Con con("0{Enter}x3{Enter}11{Enter}7.5{Enter}9{Enter}");
  AskWindowEnd(run, con.TextConsole());
  const std::string q = "The last data file to fit(between  1 and  10),now    5 : ";
  // "0", "x3", "11" and "7.5" were removed; 9 is taken.
  EXPECT_EQ(run.WindowEnd, 9);
  EXPECT_EQ(con.Rows(), std::vector<std::string>{q + "9"});

  // Enter takes every scan left: 12 loaded less the 2 omitted.
  Con left("{Enter}");
  AskWindowEnd(run, left.TextConsole());
  EXPECT_EQ(run.WindowEnd, 10);
  EXPECT_EQ(left.Rows(), std::vector<std::string>{
                             "The last data file to fit(between  1 and  10),now    9 : 10"});

  run.WindowEnd = 9;
  run.OmittedCount = 0;
  Con enter("{Enter}");
  AskWindowEnd(run, enter.TextConsole());
  EXPECT_EQ(run.WindowEnd, 12);
  EXPECT_EQ(enter.Rows(), std::vector<std::string>{
                              "The last data file to fit(between  1 and  12),now    9 : 12"});

  Con start("13{Enter}4{Enter}");
  AskWindowStart(run, start.TextConsole());
  EXPECT_EQ(run.WindowStart, 4);
  EXPECT_EQ(start.Rows(),
            std::vector<std::string>{"number of starting file  (between  1 and  12),Now    1 : 4"});
  EXPECT_EQ(run.LargestLastScan, 4);  // recounted over positions 4..12
}

class LinearModel : public MaxValueModel {
 public:
  // Gradient 100 beyond 6.35 cm, 50 before; value 2 x radius.
  double RadialGradient(int, double r) const override { return r > 6.35 ? 100.0 : 50.0; }
  double Value(int, double r) const override { return 2.0 * r; }
};

TEST(MaxValueDialogue, LoadingFormKeepsOrSetsTheLimitAndTrims) {
  auto make = [] {
    RunData run = RunOf({Scan({6.0, 6.1, 6.2, 6.3, 6.4, 6.5}, {0.2, 0.5, 1.3, 0.9, 1.4, 1.5})});
    InitialiseWindowTables(run);
    run.BottomRadius = 7.0;
    run.MaxValueNearBottom = 1.5;
    return run;
  };
  RunData run = make();
  Con con("{Enter}");
  const MaxValueOutcome kept = MaxValueDialogue(run, con.TextConsole(), MaxValueContext());
  EXPECT_DOUBLE_EQ(run.MaxValueNearBottom, 1.5);
  EXPECT_EQ(run.Scan(1).LastPoint, 6);
  EXPECT_FALSE(kept.Proposal);
  EXPECT_EQ(kept.NPoints, 6);
  EXPECT_NEAR(static_cast<double>(kept.SumOfSquares), 0.04 + 0.25 + 1.69 + 0.81 + 1.96 + 2.25,
              1e-12);
  const std::string q = "Common max. absorbance (max.abs. of the last set = 1.500)   1.500  : ";
  ASSERT_EQ(con.Rows().size(), 1u);
  EXPECT_EQ(con.Rows()[0], q + std::string(69 - q.size(), ' ') + "1.500");

  // 1.0: the values above it are passed even across a single lower point (0.9).
  RunData typed = make();
  Con con2("1.0{Enter}");
  const MaxValueOutcome cut = MaxValueDialogue(typed, con2.TextConsole(), MaxValueContext());
  EXPECT_DOUBLE_EQ(typed.MaxValueNearBottom, 1.0);
  EXPECT_EQ(typed.Scan(1).LastPoint, 2);
  EXPECT_EQ(cut.NPoints, 2);
  // The base-line parameter raises the limit.
  RunData based = make();
  Con con3("1.0{Enter}");
  MaxValueContext ctx;
  ctx.Parameters[BaselinePosition] = 0.55;
  MaxValueDialogue(based, con3.TextConsole(), ctx);
  EXPECT_EQ(based.Scan(1).LastPoint, 6);
}

TEST(MaxValueDialogue, FitFormProposalFromTheModel) {
  RunData run = RunOf({Scan({6.0, 6.1, 6.2, 6.3, 6.4, 6.5}, {0.2, 0.5, 0.7, 0.9, 1.0, 1.1}),
                       Scan({6.0, 6.1, 6.2, 6.3, 6.4, 6.5}, {0.2, 0.5, 0.7, 0.9, 1.0, 1.2})});
  InitialiseWindowTables(run);
  run.BottomRadius = 7.0;
  LinearModel model;
  MaxValueContext ctx;
  ctx.FitForm = true;
  ctx.Model = &model;
  ctx.Parameters = MakeParameterVector(ModelKind::N, 1);
  ctx.RunLargestValue = 1.2;
  // Walk on the last scan: gradients 100 at 6.5 and 6.4, 50 at 6.3: value 2 x 6.3.
  EXPECT_NEAR(*MaxValueProposal(run, ctx), 12.6, 1e-12);
  // The amplitudes P1 + P8, raised by 5 %, when that is larger.
  ctx.Parameters = MakeParameterVector(ModelKind::N, 2);
  ctx.Parameters[1] = 10.0;
  ctx.Parameters[8] = 2.5;
  EXPECT_NEAR(*MaxValueProposal(run, ctx), 1.05 * 12.5, 1e-12);
  ctx.Parameters.Npar = 7;  // one component: P8 does not count
  EXPECT_NEAR(*MaxValueProposal(run, ctx), 12.6, 1e-12);
  ctx.Model = nullptr;
  EXPECT_FALSE(MaxValueProposal(run, ctx));

  ctx.Model = &model;
  Con con("{Enter}");
  MaxValueDialogue(run, con.TextConsole(), ctx);
  EXPECT_EQ(con.Rows()[0],
            "Calculated proposal for maximal absorbance(fringes) orig :  1.200  :12.600");
}

TEST(Contour, TheReferenceContourIsSubtractedOverTheCommonRange) {
  RunData ref = RunOf({Profile(51, 6.0, 0.01, [](double r) { return 1.0 + r; })});
  PreparationState prep;
  Store3000RpmContour(ref, prep);
  EXPECT_NEAR(prep.ContourValue[1], 0.0, 1e-12);
  EXPECT_NEAR(prep.ContourValue[51], 0.5, 1e-12);
  EXPECT_NEAR(prep.ContourFirstLimit, 6.0 - 0.000001, 1e-15);

  // Scan 1 starts before the contour, scan 2 inside it and ends beyond it.
  RunData run = RunOf({Profile(40, 5.9, 0.01, [](double r) { return 3 * r; }),
                       Profile(50, 6.2, 0.01, [](double r) { return 3 * r; })});
  SubtractContour(run, prep);
  const DataSet& a = run.Scan(1);
  ASSERT_EQ(a.LastPoint, 30);  // 6.00 .. 6.29
  EXPECT_NEAR(a.Radius[1], 6.0, 1e-12);
  EXPECT_NEAR(a.Value[1], 3 * 6.0 - 0.0, 1e-12);
  EXPECT_NEAR(a.Value[30], 3 * 6.29 - 0.29, 1e-12);
  const DataSet& b = run.Scan(2);
  ASSERT_EQ(b.LastPoint, 31);  // 6.20 .. 6.50
  EXPECT_NEAR(b.Value[31], 3 * 6.5 - 0.5, 1e-12);
  EXPECT_EQ(prep.ContourStart[1], 0);
  EXPECT_EQ(prep.ContourStart[2], 20);
  EXPECT_EQ(prep.ContourMinStart, 0);
  EXPECT_EQ(prep.ContourMaxEnd, 51);
}

TEST(Reference3000Rpm, ConcentrationInTheTitle) {
  struct Case {
    const char* Title;
    std::optional<double> Found;
  } cases[] = {
      {"BSA ~1.25 mg/ml", 1.25},   {"BSA =0.8 mg", 0.8},
      {"c 12 mg/ml", 12.0},        {"c 1 mg/ml", std::nullopt},  // a single digit
      {"c=0.5", std::nullopt},                                   // no blank before the "="
      {" 12", std::nullopt},                                     // three characters
      {"no number", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindTitleConcentration(c.Title), c.Found) << c.Title;
}

TEST(Reference3000Rpm, AbsorbanceFileGivesPlateauAndDivisor) {
  RunData run;
  ResetRun(run);
  run.Options.Mode3000Rpm = true;
  std::ifstream in(test::FixturePath("data/rules/rpm3000.RA1"), std::ios::binary);
  double lower = 0;
  ASSERT_EQ(ReadScanFile(run, in, lower, 0), FileOutcome::Stored);
  PreparationState prep;
  Con con("{Enter}a{Enter}");  // the concentration kept; only Enter ends the wait
  Process3000RpmAbsorbance(run, prep, con.TextConsole());
  // Line 0.40 + 0.05 (r - 6.5) from 6.0 to 7.0 cm.
  EXPECT_NEAR(prep.PlateauAbsorbance, 0.40, 1e-9);
  EXPECT_NEAR(prep.PlateauSlope, 0.05, 1e-6);
  EXPECT_DOUBLE_EQ(prep.LoadingConcentration, 1.25);
  EXPECT_NEAR(prep.ConcentrationDivisor, 0.32, 1e-9);
  EXPECT_EQ(con.Rows(),
            (std::vector<std::string>{"BSA ~1.25 mg/ml at 3000 rpm",
                                      "Absorbance                               :  0.4000",
                                      "Slop                                     :  0.0500",
                                      "Concentration found in title-row  1.2500 :",
                                      "Divisor for conversion to concentration  :  0.3200"}));
  EXPECT_EQ(con.S.Script.Remaining(), 0u);

  // No concentration in the title: asked until a number that is not 0.
  run.TitleLines[1] = "reference";
  PreparationState asked;
  Con q("y0{Enter}abc{Enter}2{Enter}{Enter}");
  Process3000RpmAbsorbance(run, asked, q.TextConsole());
  EXPECT_DOUBLE_EQ(asked.LoadingConcentration, 2.0);
  EXPECT_NEAR(asked.ConcentrationDivisor, 0.20, 1e-9);
  PreparationState none;
  Con n("n{Enter}");
  Process3000RpmAbsorbance(run, none, n.TextConsole());
  EXPECT_DOUBLE_EQ(none.LoadingConcentration, 1.0);
  EXPECT_DOUBLE_EQ(none.ConcentrationDivisor, 1.0);
}

}  // namespace
}  // namespace kevo
