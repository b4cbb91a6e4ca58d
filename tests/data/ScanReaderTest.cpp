#include "data/ScanReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataText.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

struct Point {
  double R, V;
};

// A scan file: title lines, header, data lines "radius value 0".
std::string ScanText(const std::vector<std::string>& titles, const std::string& header,
                     const std::vector<Point>& points) {
  std::string s;
  for (const auto& t : titles) s += t + "\r\n";
  s += header + "\r\n";
  char buf[96];
  for (const auto& p : points) {
    std::snprintf(buf, sizeof buf, "%9.4f %13.5E %13.5E\r\n", p.R, p.V, 0.0);
    s += buf;
  }
  return s;
}

// n points from r0 in steps of dr with value v (plus slope x point index).
std::vector<Point> Ramp(int n, double r0 = 6.0, double dr = 0.01, double v = 0.5,
                        double slope = 0.0) {
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i) pts.push_back({r0 + dr * i, v + slope * i});
  return pts;
}

const std::string kHeader = "R 1 20.0 40000 0000605 1.0528E+10 280 3";

struct Read {
  FileOutcome Outcome;
  RunData Run;
};

Read ReadText(const std::string& text, char kind = 'R', RunData run = RunData()) {
  run.DataKind = kind;
  if (kind == 'P') run.ValueUpperLimit = 15.0;
  std::istringstream in(text);
  double lower = 0.0;
  const FileOutcome o = ReadScanFile(run, in, lower, 0);
  return {o, std::move(run)};
}

// The numbers of data lines convert exactly as the C library reads them, including the forms
// at the edges of the syntax and values beyond the range of doubles; malformed tokens and
// values that would be infinite are refused.
TEST(ScanReader, DataNumbersConvertLikeTheCLibrary) {
  const char* const accepted[] = {"6.0125",
                                  "+6.0125",
                                  "-0.0031",
                                  "5.",
                                  ".5",
                                  "-.5",
                                  "1e3",
                                  "1E-3",
                                  "2.5e+02",
                                  "0.1",
                                  "7.123456789012345678",
                                  "1e-310",
                                  "1e-400",
                                  "-0",
                                  "00012.50",
                                  "4.9406564584124654e-324"};
  for (const char* text : accepted) {
    const auto v = datatext::ToNumber(text);
    ASSERT_TRUE(v.has_value()) << text;
    const double expected = std::strtod(text, nullptr);
    EXPECT_EQ(std::memcmp(&*v, &expected, sizeof(double)), 0) << text;
  }
  for (const char* text : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "0x1p3", "inf",
                           "nan", "1e400", "-1e999", "5 ", " 5", "1d3"})
    EXPECT_FALSE(datatext::ToNumber(text).has_value()) << "'" << text << "'";
}

// Tokens drawn from the characters of numbers and of near misses: accepted exactly when they
// are of the grammar sign, digits with an optional point and fraction (one digit at least),
// optional exponent with digits, and then read as strtod reads them.
TEST(ScanReader, DataNumbersFollowTheirGrammarOnRandomTokens) {
  const std::regex grammar(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  const std::string alphabet = "0123456789+-.eE9iInNx ";
  std::mt19937 gen(20261225);
  int accepted = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string token(1 + gen() % 8, ' ');
    for (char& c : token) c = alphabet[gen() % alphabet.size()];
    const auto v = datatext::ToNumber(token);
    const double expected = std::strtod(token.c_str(), nullptr);
    const bool number = std::regex_match(token, grammar) && std::isfinite(expected);
    ASSERT_EQ(v.has_value(), number) << "'" << token << "'";
    if (!v) continue;
    ++accepted;
    ASSERT_EQ(std::memcmp(&*v, &expected, sizeof(double)), 0) << token;
  }
  EXPECT_GT(accepted, 5000);
}

// Blanks and tabs of any run separate the numbers of a data line; a third number is ignored.
TEST(ScanReader, DataLinesSplitAtBlanksAndTabs) {
  std::istringstream in(
      "title\nR 1 20.0 50000 1000 5.0E+09 280 3\n"
      "6.01 0.5\n\t6.02\t\t0.6  \n   6.03   0.7   0.01\n\n6.04 \t0.8\n");
  const ScanFileText f = SplitScanFile(in, 'R');
  EXPECT_FALSE(f.BadDataLine);
  EXPECT_EQ(f.Radius, (std::vector<double>{6.01, 6.02, 6.03, 6.04}));
  EXPECT_EQ(f.Value, (std::vector<double>{0.5, 0.6, 0.7, 0.8}));
  std::istringstream bad("title\nR 1 20.0 50000 1000 5.0E+09 280 3\n6.01 0.5\n6.02\n6.03 0.7\n");
  const ScanFileText g = SplitScanFile(bad, 'R');
  EXPECT_TRUE(g.BadDataLine);
  EXPECT_EQ(g.Radius, (std::vector<double>{6.01}));
}

TEST(ScanReader, HeaderTestAndHeaderNumbers) {
  struct Case {
    const char* Line;
    char Kind;
    bool Header;
  } cases[] = {
      {"R 1 20.0 40000", 'R', true},  {"R 1 03.9  9000", 'R', true},  {"P 4 19.9 50000", 'P', true},
      {"P 4 19.9 50000", 'R', false}, {"R 0 20.0 40000", 'R', false}, {"R  1 20.0", 'R', false},
      {"R 1 x0.0", 'R', false},       {"R 1 ", 'R', false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHeaderLine(c.Line, c.Kind), c.Header) << c.Line;

  const auto h = ParseHeaderNumbers("R 2 20.4 40000 0000536 7.7182e+09 675 40.6");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Cell, 2);
  EXPECT_DOUBLE_EQ(h->Temperature, 20.4);
  EXPECT_DOUBLE_EQ(h->Rpm, 40000);
  EXPECT_DOUBLE_EQ(h->ElapsedTime, 536);
  EXPECT_DOUBLE_EQ(h->Omega2t, 7.7182e9);  // the lower-case e reads as E
  EXPECT_DOUBLE_EQ(h->Wavelength, 675);
  EXPECT_EQ(h->ReadingsCount, 41);
  for (const char* bad : {"R 1 20.0 40000 0000600 1,0528E10 280 3",  // comma
                          "R 1 20.0 40000 0000600 1.0528E10 280/3",  // slash
                          "R 1 20.0 40000 0000600 1.0528E10 280 3x",
                          "R 1 20.0 40000 0000600 1.0528E10 280",    // six numbers
                          "R 1 20.0 40000 0000600 1.0.5E10 280 3"})  // no number
    EXPECT_FALSE(ParseHeaderNumbers(bad)) << bad;
}

TEST(ScanReader, InterferenceStepFromLineOne) {
  EXPECT_DOUBLE_EQ(*InterferenceStepFromTitle("cm/pixel:  0.00071350165, Sample"), 0.00071350165);
  EXPECT_DOUBLE_EQ(*InterferenceStepFromTitle("step 0.0007, x"), 0.0007);
  EXPECT_FALSE(InterferenceStepFromTitle("no number here"));
}

TEST(ScanReader, TitleLinesBeforeTheHeader) {
  struct Case {
    std::vector<std::string> Titles;
    std::vector<std::string> Expected;
  } cases[] = {
      {{"one"}, {"one", "", ""}},
      {{"one", "two"}, {"one", "two", ""}},
      {{"one", "two", "three"}, {"one", "two", "three"}},
      {{"one", "two", "three", "four"}, {"one", "two", "three"}},  // line 4 is only tested
      {{std::string(80, 'x')}, {std::string(72, 'x'), "", ""}},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(ScanText(c.Titles, kHeader, Ramp(25)));
    ASSERT_EQ(r.Outcome, FileOutcome::Stored);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.Run.TitleLines[k], c.Expected[k - 1]);
    EXPECT_EQ(r.Run.Scan(1).HeaderLine, kHeader);
  }
}

TEST(ScanReader, StopAndRejectRules) {
  auto with = [](std::vector<Point> pts, std::vector<Point> tail) {
    pts.insert(pts.end(), tail.begin(), tail.end());
    return pts;
  };
  struct Case {
    const char* What;
    std::string Text;
    FileOutcome Outcome;
    int Points;                               // kept points when stored
    ScanProblem Problem = ScanProblem::None;  // why the check takes no scan
  } cases[] = {
      {"value 3.2 beyond 7.25 cm ends the scan",
       ScanText({"t"}, kHeader, with(Ramp(25, 7.0, 0.01), {{7.30, 3.2}, {7.31, 0.5}})),
       FileOutcome::Stored, 25},
      {"value 3.2 at 7.10 cm is stored",
       ScanText({"t"}, kHeader, with(Ramp(25, 6.8, 0.01), {{7.10, 3.2}, {7.11, 0.5}})),
       FileOutcome::Stored, 27},
      {"value below -0.6 beyond 7.25 cm ends the scan",
       ScanText({"t"}, kHeader, with(Ramp(25, 7.0, 0.01), {{7.26, -0.7}, {7.27, 0.5}})),
       FileOutcome::Stored, 25},
      {"radius and value 0 end the scan",
       ScanText({"t"}, kHeader, with(Ramp(25), {{0, 0}, {6.5, 0.5}})), FileOutcome::Stored, 25},
      {"trailing decreasing radii are dropped",
       ScanText({"t"}, kHeader, with(Ramp(25), {{6.2, 0.5}, {6.1, 0.5}})), FileOutcome::Stored, 25},
      {"radii closer than 0.000001 cm", ScanText({"t"}, kHeader, with(Ramp(25), {{6.24, 0.5}})),
       FileOutcome::Rejected, 0, ScanProblem::SameRadius},
      {"19 points", ScanText({"t"}, kHeader, Ramp(19)), FileOutcome::Skipped, 0,
       ScanProblem::TooFewPoints},
      {"absorbance summing below 1e-8", ScanText({"t"}, kHeader, Ramp(25, 6.0, 0.01, 0.0)),
       FileOutcome::Skipped, 0, ScanProblem::NoAbsorbance},
      {"comma in the header", ScanText({"t"}, "R 1 20.0 40000 0000605 1,0E10 280 3", Ramp(25)),
       FileOutcome::Rejected, 0, ScanProblem::BadHeader},
      {"a rotor speed of 0", ScanText({"t"}, "R 1 20.0 0 0000605 1.0528E+10 280 3", Ramp(25)),
       FileOutcome::Rejected, 0, ScanProblem::NoScanTime},
      {"no header line", ScanText({"t", "u"}, "Q 1 20.0", Ramp(25)), FileOutcome::Rejected, 0,
       ScanProblem::NoHeader},
      {"a data line that is not numbers", ScanText({"t"}, kHeader, Ramp(25)) + "6.5 abc\r\n",
       FileOutcome::Rejected, 0, ScanProblem::BadDataLine},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(c.Text);
    EXPECT_EQ(r.Outcome, c.Outcome) << c.What;
    std::istringstream in(c.Text);
    RunData fresh;
    fresh.DataKind = 'R';
    const CheckedScan checked = CheckScanFile(fresh, SplitScanFile(in, 'R'), 0.0);
    EXPECT_EQ(checked.Problem, c.Problem) << c.What;
    EXPECT_EQ(OutcomeOf(checked.Problem), c.Outcome) << c.What;
    if (c.Outcome == FileOutcome::Stored) {
      ASSERT_EQ(r.Run.ScanCount, 1) << c.What;
      EXPECT_EQ(r.Run.Scan(1).LastPoint, c.Points) << c.What;
    } else {
      EXPECT_EQ(r.Run.ScanCount, 0) << c.What;
      EXPECT_EQ(r.Run.Cell, 0) << c.What;  // the run is left as it was
    }
  }
  // A run that holds MaxScans scans takes no further one, however good.
  RunData full;
  full.DataKind = 'R';
  full.ScanCount = MaxScans;
  std::istringstream good(ScanText({"t"}, kHeader, Ramp(25)));
  EXPECT_EQ(CheckScanFile(full, SplitScanFile(good, 'R'), 5.9).Problem, ScanProblem::TooManyScans);
}

// A line with radius and value 0 ends the data of every file, also of a later file of the
// run whose lower radius limit (from the first file) lies above 0.
TEST(ScanReader, ZeroLineEndsTheDataOfALaterFile) {
  RunData run;
  run.DataKind = 'R';
  double lower = 0.0;
  std::istringstream first(ScanText({"t"}, kHeader, Ramp(25)));
  ASSERT_EQ(ReadScanFile(run, first, lower, 0), FileOutcome::Stored);
  ASSERT_GT(lower, 5.9);
  std::vector<Point> pts = Ramp(25);
  pts.push_back({0.0, 0.0});
  const std::vector<Point> after = Ramp(25, 6.5);
  pts.insert(pts.end(), after.begin(), after.end());
  std::istringstream second(ScanText({"t"}, kHeader, pts));
  ASSERT_EQ(ReadScanFile(run, second, lower, 0), FileOutcome::Stored);
  EXPECT_EQ(run.Scan(2).LastPoint, 25);
  EXPECT_DOUBLE_EQ(run.Scan(2).Radius[25], 6.24);
}

TEST(ScanReader, MoreThanMaxPointsEndsTheLoading) {
  // The message and its wait for Enter belong to the dialogue (tests/robustness).
  RunData run;
  std::istringstream in(ScanText({"t"}, kHeader, Ramp(MaxPoints + 1, 5.9, 0.0004)));
  const ScanFileText too_many = SplitScanFile(in, run.DataKind);
  const CheckedScan checked = CheckScanFile(run, too_many, 0.0);
  EXPECT_EQ(checked.Problem, ScanProblem::TooManyPoints);
  EXPECT_EQ(OutcomeOf(checked.Problem), FileOutcome::TooManyPoints);
  EXPECT_TRUE(checked.Radius.empty());
  std::istringstream again(ScanText({"t"}, kHeader, Ramp(MaxPoints + 1, 5.9, 0.0004)));
  double lower = 0;
  EXPECT_EQ(ReadScanFile(run, again, lower, 0), FileOutcome::TooManyPoints);
  EXPECT_EQ(run.ScanCount, 0);

  std::istringstream ok(ScanText({"t"}, kHeader, Ramp(MaxPoints, 5.9, 0.0004)));
  EXPECT_EQ(ReadScanFile(run, ok, lower, 0), FileOutcome::Stored);
  EXPECT_EQ(run.Scan(1).PointCount(), MaxPoints);
}

TEST(ScanReader, FirstFileGivesLowerRadiusLimitAndInterferenceGrid) {
  // A drop of the value by more than 0.15 to less than half: the limit is 0.1 cm before it.
  std::vector<Point> pts = Ramp(15, 5.755, 0.01, 1.0);
  auto rest = Ramp(40, 5.905, 0.01, 0.2, 0.001);
  pts.insert(pts.end(), rest.begin(), rest.end());
  const Read r = ReadText(ScanText({"t"}, kHeader, pts));
  ASSERT_EQ(r.Outcome, FileOutcome::Stored);
  EXPECT_EQ(r.Run.Scan(1).LastPoint, 9 + 40);  // 5.815 .. 5.895 and the 40 after the drop
  EXPECT_NEAR(r.Run.Scan(1).Radius[1], 5.815, 1e-12);
  EXPECT_DOUBLE_EQ(r.Run.ReferenceFirstRadius, 5.755);

  // Cell 9 does not search: the limit is the first radius - 0.01, every point is kept.
  std::istringstream in9(ScanText({"t"}, "R 9 20.0 40000 0000605 1.0528E+10 280 3", pts));
  RunData run9;
  double lower = 0;
  ASSERT_EQ(ReadScanFile(run9, in9, lower, 0), FileOutcome::Stored);
  EXPECT_DOUBLE_EQ(lower, 5.755 - 0.01);
  EXPECT_EQ(run9.Scan(1).LastPoint, 55);

  // The search ends at 7.0 cm: a drop beyond it does not move the limit.
  std::vector<Point> outer = Ramp(30, 6.805, 0.01, 1.0);
  auto outer_tail = Ramp(30, 7.105, 0.005, 0.2);
  outer.insert(outer.end(), outer_tail.begin(), outer_tail.end());
  const Read ro = ReadText(ScanText({"t"}, kHeader, outer));
  ASSERT_EQ(ro.Outcome, FileOutcome::Stored);
  EXPECT_EQ(ro.Run.Scan(1).LastPoint, 60);

  // Interference, cell 4: irregular radii are replaced by the grid of line 1's step whose
  // mean radius is the mean of the file's radii.
  std::vector<Point> ip;
  double sum = 0;
  for (int i = 0; i < 30; ++i) {
    const double r = 6.0 + 0.0007 * i + (i % 3 == 0 ? 0.0002 : -0.0001);
    ip.push_back({r, 0.1 * i});
    sum += r;
  }
  const Read ri = ReadText(
      ScanText({"cm/pixel:  0.00070000000, Sample"}, "P 4 19.9 50000 0000190 1.9906E09 675 50", ip),
      'P');
  ASSERT_EQ(ri.Outcome, FileOutcome::Stored);
  const DataSet& d = ri.Run.Scan(1);
  EXPECT_DOUBLE_EQ(ri.Run.InterferenceStep, 0.0007);
  double mean = 0;
  for (int p = 1; p <= d.LastPoint; ++p) {
    mean += d.Radius[p] / d.LastPoint;
    if (p > 1) {
      EXPECT_NEAR(d.Radius[p] - d.Radius[p - 1], 0.0007, 1e-12);
    }
  }
  EXPECT_NEAR(mean, sum / 30, 1e-12);
  EXPECT_NEAR(ri.Run.InterferenceOrigin, d.Radius[1], 1e-15);

  // Lines below the lower radius limit still count on the grid: a regular file keeps its
  // radii when the first lines are cut.
  std::vector<Point> cut;
  for (int i = 0; i < 300; ++i) cut.push_back({5.9 + 0.0007 * i, i < 200 ? 1.0 : 0.2});
  const Read rc = ReadText(ScanText({"cm/pixel:  0.00070000000, Sample"},
                                    "P 4 19.9 50000 0000190 1.9906E09 675 50", cut),
                           'P');
  ASSERT_EQ(rc.Outcome, FileOutcome::Stored);
  const DataSet& c = rc.Run.Scan(1);
  const int skipped = 300 - c.LastPoint;
  ASSERT_GT(skipped, 0);  // the drop at line 201 put the limit 0.1 cm before it
  for (int p = 1; p <= c.LastPoint; ++p)
    ASSERT_NEAR(c.Radius[p], cut[static_cast<std::size_t>(skipped + p - 1)].R, 1e-9) << p;
}

TEST(ScanReader, RadialLimitsAfterSimultaneousLoading) {
  RunData run;
  run.Options.InterpolateMissing = true;
  std::vector<double> r, v, r2, v2;
  for (int i = 0; i <= 60; ++i) {
    r.push_back(std::round((5.90 + 0.01 * i) * 1e4) / 1e4);
    v.push_back(0.1 + 0.01 * i);
    if (i != 30) r2.push_back(r.back()), v2.push_back(v.back());  // 6.20 is missing
  }
  ScanHeader h;
  h.Rpm = 40000;
  ASSERT_TRUE(StoreScan(run, 1, r, v, h, ""));
  ASSERT_TRUE(StoreScan(run, 2, r2, v2, h, ""));
  // The operator marked the end first; the meniscus lies more than 2 % beyond the start.
  run.FirstRadius = 6.40;
  run.LastRadius = 6.00;
  run.Meniscus = 6.20;
  run.HighCut = 6.45;
  ApplyRadialLimitsToAll(run);
  EXPECT_DOUBLE_EQ(run.LowCut, 6.00);
  EXPECT_DOUBLE_EQ(run.FitStartRadius, 6.00);
  EXPECT_DOUBLE_EQ(run.FirstRadius, 6.20);  // the start radius takes the meniscus value
  EXPECT_DOUBLE_EQ(run.FitEndRadius, 6.40);
  EXPECT_EQ(run.RadialStepUnits, 100);
  for (int s = 1; s <= 2; ++s) {
    const DataSet& d = run.Scan(s);
    ASSERT_EQ(d.LastPoint, 41) << s;  // 6.00 .. 6.40 with 6.20 filled in
    EXPECT_EQ(d.LoadedPoints, 41);
    EXPECT_NEAR(d.Radius[1], 6.00, 1e-9);
    EXPECT_NEAR(d.Radius[21], 6.20, 1e-9);
    EXPECT_NEAR(d.Value[21], 0.1 + 0.01 * 30, 1e-9);
  }
}

TEST(ScanReader, MeniscusWithinTwoPercentOfTheStartKeepsTheDataFromIt) {
  struct Case {
    double Start, Meniscus;
    double LowCut, FitStart, FirstRadius;
  } cases[] = {
      {6.00, 6.10, 6.10, 6.00, 6.00},  // 6.10 <= 1.02 x 6.00
      {6.00, 5.95, 5.95, 6.00, 6.00},
      {6.00, 6.13, 6.00, 6.00, 6.13},  // beyond 2 %: the start radius takes the meniscus
  };
  for (const auto& c : cases) {
    RunData run;
    ScanHeader h;
    h.Rpm = 40000;
    ASSERT_TRUE(StoreScan(run, 1, std::vector<double>{5.9, 6.0, 6.1, 6.2},
                          std::vector<double>{1, 2, 3, 4}, h, ""));
    run.FirstRadius = c.Start;
    run.LastRadius = 6.5;
    run.Meniscus = c.Meniscus;
    run.HighCut = 6.5;
    ApplyRadialLimitsToAll(run);
    EXPECT_DOUBLE_EQ(run.LowCut, c.LowCut) << c.Meniscus;
    EXPECT_DOUBLE_EQ(run.FitStartRadius, c.FitStart) << c.Meniscus;
    EXPECT_DOUBLE_EQ(run.FirstRadius, c.FirstRadius) << c.Meniscus;
  }
}

// Both optics fit from the start mark to the end mark: an interference scan marked with the
// meniscus on the meniscus keeps its optical spike out of the fit, and every scan keeps the
// same radii at the same point numbers (the positions of the time-independent noise).
TEST(ScanReader, FitRangeFromTheStartMarkForBothOptics) {
  for (char kind : {'R', 'P'}) {
    RunData run;
    run.DataKind = kind;
    ScanHeader h;
    h.Rpm = 40000;
    for (int s = 1; s <= 3; ++s) {
      std::vector<double> r, v;
      for (int i = 0; i <= 200; ++i) {
        r.push_back(5.90 + 0.007 * i);
        // A spike of 5 fringes at the meniscus (6.05 cm), a plateau behind it.
        v.push_back(std::fabs(r.back() - 6.05) < 0.004 ? 5.0 : 0.3 * s);
      }
      ASSERT_TRUE(StoreScan(run, s, r, v, h, ""));
    }
    run.Meniscus = 6.05;
    run.FirstRadius = 6.10;  // the start mark just beyond the meniscus
    run.LastRadius = 7.00;
    run.HighCut = 7.20;
    ApplyRadialLimitsToAll(run);
    for (int s = 1; s <= 3; ++s) {
      const DataSet& d = run.Scan(s);
      SCOPED_TRACE(testing::Message() << kind << " scan " << s);
      ASSERT_GT(d.LastPoint, 100);
      EXPECT_GE(d.Radius[1], 6.10);
      EXPECT_LT(d.Radius[1], 6.10 + 0.007);
      EXPECT_LE(d.Radius[static_cast<std::size_t>(d.LastPoint)], 7.00);
      for (int i = d.FirstPoint; i <= d.LastPoint; ++i)
        ASSERT_LT(d.Value[static_cast<std::size_t>(i)], 1.0) << "the spike is in the fit range";
      EXPECT_EQ(d.LastPoint, run.Scan(1).LastPoint);
      for (int i = 1; i <= d.LastPoint; ++i)
        ASSERT_EQ(d.Radius[static_cast<std::size_t>(i)],
                  run.Scan(1).Radius[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(ScanReader, NextFileNames) {
  SeriesNaming n;
  n.Prefix = "/run/";
  n.NumberDigits = 5;
  n.Extension = ".IP4";
  n.Step = 3;
  EXPECT_EQ(NextFileName('N', "/run/00007.IP4", n), "/run/00010.IP4");
  EXPECT_EQ(NextFileName('I', "/run/99999.IP4", n), "/run/100002.IP4");
  EXPECT_EQ(NextFileName('O', "/old/XA0108", n), "/old/XA0109");
  EXPECT_EQ(NextFileName('O', "/old/XA0198", n), "/old/XA0199");
  EXPECT_FALSE(NextFileName('O', "/old/XA0199", n));  // no two-digit number after 99
  EXPECT_FALSE(NextFileName('N', "/run/abcde.IP4", n));
}

}  // namespace
}  // namespace kevo
