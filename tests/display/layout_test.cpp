// Layout arithmetic, scan colours and the axis tick rule.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "display/DisplayState.h"
#include "display/InteractiveDisplay.h"

namespace kevo {
namespace {

TEST(DesignRounding, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(DesignRound(2.5), 2);
  EXPECT_EQ(DesignRound(3.5), 4);
  EXPECT_EQ(DesignRound(25.52), 26);
  EXPECT_EQ(DesignTrunc(42.99), 42);
  EXPECT_EQ(DesignTrunc(-0.7), 0);
}

TEST(DisplayLayoutTest, FullSizeAndScaledWindow) {
  // 1024 x 768: the design grid itself (the load-time mapping x = 55 + trunc(f x 968)).
  const DisplayLayout a = ComputeDisplayLayout(1023, 767);
  EXPECT_EQ(a.PlotLeft, 55);
  EXPECT_EQ(a.PlotWidth, 968);
  EXPECT_EQ(a.BottomMargin, 34);
  EXPECT_EQ(a.DataPlotHeight, 767 - 120);
  EXPECT_EQ(a.LowerBaseline, 767 - 90);
  EXPECT_EQ(a.HairBottom, 767 - 26);
  EXPECT_EQ(a.XLabelY, 767 - 26);
  EXPECT_EQ(a.ScanNumberX, 341);
  EXPECT_EQ(a.MenuYOther, 2 * 20);

  // 800 x 600: xs = 799/1023, ys = 599/767, worked out by hand.
  const DisplayLayout b = ComputeDisplayLayout(799, 599, 10);
  EXPECT_EQ(b.PlotLeft, 42);  // T(42.957)
  EXPECT_EQ(b.PlotWidth, 757);
  EXPECT_EQ(b.BottomMargin, 26);               // T(26.553)
  EXPECT_EQ(b.LowestAbove, 52);                // R(51.544)
  EXPECT_EQ(b.DataPlotHeight, 599 - 94 - 10);  // R(93.72), extra offset 10
  EXPECT_EQ(b.UpperBaseline, 47);              // R(46.86)
  EXPECT_EQ(b.LowerBaseline, 599 - 70);        // R(70.29)
  EXPECT_EQ(b.LeftStrip, 29);                  // T(29.68)
  EXPECT_EQ(b.MenuX, 144);                     // T(144.49)
  EXPECT_EQ(b.MenuYOther, 2 * 16);             // T(16.31)
  EXPECT_EQ(b.HairBottom, 599 - 20);           // R(19.93)
  EXPECT_EQ(b.CharAdvance, 9);                 // R(9.37)
}

TEST(ScanColourTest, SixteenScansSkipTheGreys) {
  const int expected[16] = {15, 14, 13, 12, 11, 10, 9, 6, 5, 4, 3, 2, 1, 15, 1, 15};
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(ScanColour(n), expected[n - 1]) << "scan " << n;
}

TEST(ScanColourTest, LoadTimeColourByScanNumber) {
  const int expected[16] = {15, 14, 13, 12, 11, 10, 9, 6, 5, 4, 3, 2, 1, 15, 1, 15};
  for (int u = 1; u <= 16; ++u) EXPECT_EQ(LoadScanColour(u), expected[u - 1]) << "scan " << u;
  EXPECT_EQ(LoadScanColour(17), 14);
}

TEST(AxisStepTest, StepsTicksAndDecimals) {
  struct Case {
    double Origin, Range;
    bool Y;
    double Step;
    int Every, Decimals;
    double First, Last;
  };
  const Case cases[] = {
      // 5.93..7.23 cm: unit 0.1, 13 units -> a tick every 0.2 from 6.0.
      {5.93, 1.3, false, 0.1, 2, 1, 6.0, 7.2},
      // 6.0..6.35 cm: unit 0.01, 35 units -> every 0.04.
      {6.0, 0.35, false, 0.01, 4, 2, 6.0, 6.32},
      // OD 0..1.2: every 0.2, one decimal.
      {0.0, 1.2, true, 0.1, 2, 1, 0.0, 1.2},
      // 0..250 fringes: unit 10, 25 units -> every 30, no decimals.
      {0.0, 250.0, true, 10.0, 3, 0, 0.0, 240.0},
      // 0..0.05: every 0.01, two decimals.
      {0.0, 0.05, true, 0.01, 1, 2, 0.0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Origin << " + " << c.Range << (c.Y ? " y" : " x"));
    const AxisTicks t = AxisStep(c.Origin, c.Range, c.Y);
    EXPECT_NEAR(t.Step, c.Step, c.Step * 1e-9);
    EXPECT_EQ(t.Every, c.Every);
    EXPECT_EQ(t.Decimals, c.Decimals);
    ASSERT_FALSE(t.Values.empty());
    EXPECT_NEAR(t.Values.front(), c.First, 1e-9);
    EXPECT_NEAR(t.Values.back(), c.Last, 1e-9);
  }
}

TEST(AxisStepTest, NegativeValuesGetTicksBelowZero) {
  const AxisTicks t = AxisStep(-0.25, 1.25, true);  // -0.25 .. 1.0
  EXPECT_NEAR(t.Values.front(), 0.0, 1e-12);
  EXPECT_NEAR(t.Values.back(), -0.2, 1e-9);
}

TEST(AxisStepTest, EmptyRangeGivesNoTicks) {
  EXPECT_TRUE(AxisStep(6.0, 0.0, false).Values.empty());
  EXPECT_TRUE(AxisStep(0.0, 0.0, true).Values.empty());
}

// Any finite range, however large or small, gets a finite step and a bounded list of ticks in
// bounded time (the axis of a picture with one value near the largest double once never ended).
TEST(AxisStepTest, ExtremeRangesEndWithFiniteSteps) {
  struct Case {
    double Origin, Range;
  } cases[] = {{0.0, 1e308},  {-1e308, 1.7e308}, {1e308, 7e307}, {0.0, 1.7976e308},
               {6.0, 1e-300}, {-5.0, 3e-299},    {0.0, 1e200},   {-1e300, 1e300}};
  for (const Case& c : cases) {
    for (bool y : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Origin << " + " << c.Range << (y ? " y" : " x"));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        alarm(10);  // a hang ends the child
        const AxisTicks t = AxisStep(c.Origin, c.Range, y);
        bool finite = std::isfinite(t.Step) && t.Step > 0.0 && t.Values.size() <= 20000;
        for (double v : t.Values) finite = finite && std::isfinite(v);
        _exit(finite ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "AxisStep did not end";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "a step or tick that is not finite";
    }
  }
}

TEST(AxisLabelTest, DigitsWithPoint) {
  struct Case {
    double V;
    int Decimals;
    const char* Text;
  };
  const Case cases[] = {{6.2, 1, "6.2"},   {0.4, 1, "0.4"}, {-0.5, 1, "-0.5"}, {30, 0, "30"},
                        {0.05, 2, "0.05"}, {7.0, 1, "7.0"}, {0.0, 1, "0.0"},   {6.32, 2, "6.32"}};
  for (const Case& c : cases) EXPECT_EQ(AxisLabel(c.V, c.Decimals), c.Text) << c.V;
}

}  // namespace
}  // namespace kevo
