// The interactive display driven by key scripts: marks set with the mouse and keys at load
// time, hair steps and limits, typed labels, the menu line, the hardcopy key, the
// distribution's start values, and the swap file on every way out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "Graph/GraphMaps.h"
#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"
#include "tests/display/display_test_util.h"

namespace kevo {
namespace {

using test::CountColour;
using test::DisplayRig;

// The radius at hair pixel x of the load-time picture: the inverse of
// x = 55 + trunc((r - r0) / (r1 - r0) x 968).
double RadiusAt(int x, double r0, double r1) { return r0 + (x - 55) * (r1 - r0) / 968.0; }

bool SwapFileIn(const std::filesystem::path& dir) {
  return std::filesystem::exists(dir / "swapdata.$$$");
}

TEST(LoadTimeCrossHairsTest, MarksFromTheMouseEndTheDisplay) {
  // Meniscus, bottom, start and end given with the mouse; the display ends by itself after
  // the fourth mark (the script has no further key: another read would end the run).
  DisplayRig rig("{Mouse 100 300}M{Mouse 1000 300}B{Mouse 130 420}A{Mouse 990 200}E");
  test::TempDir dir;
  RunData run = test::LoadSimulatedRun("exact", 10);
  run.Meniscus = 0.0;
  run.HighCut = 0.0;
  PlotAllScans(rig.Graph, rig.State, run, rig.State.Layout.PlotLeft, rig.State.Layout.PlotWidth);
  const Surface before = rig.Picture();
  InteractiveRequest request = LoadDisplayRequest(rig.State);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);

  EXPECT_EQ(rig.Script.Remaining(), 0u);
  EXPECT_NEAR(run.Meniscus, RadiusAt(100, 5.9, 7.2), 1e-12);
  EXPECT_NEAR(run.HighCut, RadiusAt(1000, 5.9, 7.2), 1e-12);
  EXPECT_NEAR(run.FirstRadius, RadiusAt(130, 5.9, 7.2), 1e-12);
  EXPECT_NEAR(run.LastRadius, RadiusAt(990, 5.9, 7.2), 1e-12);
  EXPECT_FALSE(SwapFileIn(dir.Path()));
  // Hairs and values are gone again: the plot area is as it was (the scan count stays).
  const int bottom = rig.State.Layout.MaxY - 30;
  for (int y = 30; y < bottom; ++y)
    for (int x = 55; x < 1024; ++x)
      ASSERT_EQ(rig.Picture().Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
}

TEST(LoadTimeCrossHairsTest, EveryWaitForAKeyReachesTheWaitHooks) {
  // The cross hairs wait by polling keys and pointer; snapshots (a wait hook) must still see
  // each of those waits, with the hairs drawn in the picture.
  DisplayRig rig("{Mouse 100 300}M{Mouse 1000 300}B{Mouse 130 420}A{Mouse 990 200}E");
  test::TempDir dir;
  RunData run = test::LoadSimulatedRun("exact", 10);
  run.Meniscus = 0.0;
  run.HighCut = 0.0;
  PlotAllScans(rig.Graph, rig.State, run, rig.State.Layout.PlotLeft, rig.State.Layout.PlotWidth);
  const Surface before = rig.Picture();
  std::vector<Surface> seen;
  rig.TextConsole.AddWaitHook([&] { seen.push_back(rig.Picture()); });
  InteractiveRequest request = LoadDisplayRequest(rig.State);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);

  ASSERT_GE(seen.size(), 4u);
  int changed = 0;
  for (int y = 30; y < rig.State.Layout.MaxY - 30; ++y)
    for (int x = 55; x < 1024; ++x)
      if (seen.front().Pixel(x, y) != before.Pixel(x, y)) ++changed;
  EXPECT_GT(changed, 500) << "the hairs are not in the picture of the first wait";
}

TEST(LoadTimeCrossHairsTest, OneScanAtATimeUsesItsOwnRadii) {
  // Loading one by one: scan 4 of the TI/RI series (6.0..7.2 cm) alone, marks by keys.
  DisplayRig rig("{Mouse 70 300}M{Shift-Right}A{Mouse 1010 300}E{Left}B");
  test::TempDir dir;
  RunData run = test::LoadSimulatedRun("ti-ri", 4);
  run.Meniscus = run.HighCut = 0.0;
  PlotScanAtLoad(rig.Graph, rig.State, run, 4, 55, 968);
  InteractiveRequest request = LoadDisplayRequest(rig.State);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_NEAR(run.Meniscus, RadiusAt(70, 6.0, 7.2), 1e-12);
  EXPECT_NEAR(run.FirstRadius, RadiusAt(85, 6.0, 7.2), 1e-12);
  EXPECT_NEAR(run.LastRadius, RadiusAt(1010, 6.0, 7.2), 1e-12);
  EXPECT_NEAR(run.HighCut, RadiusAt(1009, 6.0, 7.2), 1e-12);
  EXPECT_EQ(rig.Script.Remaining(), 0u);
}

TEST(LoadTimeCrossHairsTest, ExitKeyLeavesBeforeAllMarks) {
  DisplayRig rig("{Mouse 100 300}M{Ctrl-N}");
  test::TempDir dir;
  RunData run = test::LoadSimulatedRun("exact", 2);
  run.Meniscus = 0.0;
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  InteractiveRequest request = LoadDisplayRequest(rig.State);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_NEAR(run.Meniscus, RadiusAt(100, 5.9, 7.2), 1e-12);
  EXPECT_EQ(rig.Script.Remaining(), 0u);
}

TEST(CrossHairsTest, StepsLimitsAndTheBottomCap) {
  // Scans over 6.0..7.5 cm: x value = 6 + (x - 55) x 1.5 / 968.
  struct Case {
    const char* Keys;
    double FirstRadius;
    double LastRadius;
  };
  const Case cases[] = {
      // Shift-Left moves 15 pixels but stops at the plot's left edge (55), then 2 x Right.
      {"{Mouse 60 300}{Shift-Left}{Right}{Right}A", RadiusAt(57, 6.0, 7.5), 0.0},
      // Shift-Right stops at MaxX (1023), then one Left.
      {"{Mouse 1015 300}{Shift-Right}{Left}A", RadiusAt(1022, 6.0, 7.5), 0.0},
      // Plain arrows move one pixel.
      {"{Mouse 500 300}{Left}{Left}{Left}A{Up}{Down}{Right}E", RadiusAt(497, 6.0, 7.5),
       RadiusAt(498, 6.0, 7.5)},
      // E at 7.4 cm stores 7.3; lower-case keys count as well.
      {"{Mouse 959 300}e", 0.0, 7.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    DisplayRig rig(std::string("{Enter}") + c.Keys + "{Enter}{Esc}");
    test::TempDir dir;
    RunData run = test::LinearRun(3, 200, 6.0, 7.5);
    run.FirstRadius = run.LastRadius = 0.0;
    PlotAllScans(rig.Graph, rig.State, run, 55, 968);
    InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
    request.WorkingFolder = dir.Path();
    InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
    EXPECT_NEAR(run.FirstRadius, c.FirstRadius, 1e-12);
    EXPECT_NEAR(run.LastRadius, c.LastRadius, 1e-12);
    EXPECT_EQ(rig.Script.Remaining(), 0u);
  }
}

TEST(CrossHairsTest, MeniscusAndBottomOnlyAtLoadTime) {
  DisplayRig rig("{Enter}{Mouse 300 300}MB{Enter}{Esc}");
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  run.Meniscus = 5.95;
  run.HighCut = 7.25;
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_EQ(run.Meniscus, 5.95);
  EXPECT_EQ(run.HighCut, 7.25);
}

TEST(TypedLabelTest, HorizontalAndVerticalLabels) {
  // At (300, 400): "AB", Backspace, "C" -> "AC"; a vertical label of two blanks is kept;
  // a label left empty is not.
  DisplayRig rig(
      "{Enter}{Mouse 300 400}{Backspace}AB{Backspace}C{Enter}{Ctrl-V}  {Enter}"
      "{Backspace}{Enter}{Enter}{Esc}");
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  // Offsets from the plot's left edge and above the frame's lower edge (767 - 34).
  const std::vector<DisplayLabel> horizontal{{"AC", 300 - 55, 767 - 400 - 34}};
  const std::vector<DisplayLabel> vertical{{"  ", 300 - 55, 767 - 400 - 34}};
  EXPECT_EQ(rig.State.HorizontalLabels, horizontal);
  EXPECT_EQ(rig.State.VerticalLabels, vertical);
  // The erased "B" leaves only the white of "AC" right of the start: some white pixels
  // near the hair position, none where a third character would stand.
  const Rgb white = GraphPaletteColour(15);
  EXPECT_GT(CountColour(rig.Picture(), white, {301, 360, 400, 400}), 0);
  EXPECT_EQ(rig.Script.Remaining(), 0u);
}

TEST(TypedLabelTest, ListsKeepEightyLabels) {
  std::string keys = "{Enter}{Mouse 300 400}";
  for (int i = 0; i < 81; ++i) keys += "{Backspace}x{Enter}";
  keys += "{Enter}{Esc}";
  DisplayRig rig(keys);
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_EQ(rig.State.HorizontalLabels.size(), MaxDisplayLabels);
}

// The menu line is yellow text at (185, menu y); a wait hook looks at it before every key.
TEST(KeyLoopTest, SpaceTogglesTheMenuLineAndTheSwapFileLivesWithTheDisplay) {
  DisplayRig rig("  x{Esc}");
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  std::vector<bool> menu_shown;
  std::vector<bool> swap_exists;
  const Rgb yellow = GraphPaletteColour(14);
  rig.TextConsole.AddWaitHook([&] {
    menu_shown.push_back(CountColour(rig.Picture(), yellow, {185, 101, 600, 150}) > 0);
    swap_exists.push_back(SwapFileIn(dir.Path()));
  });
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_EQ(menu_shown, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(swap_exists, (std::vector<bool>(4, true)));
  EXPECT_FALSE(SwapFileIn(dir.Path()));
  // The menu is taken away when the display ends.
  EXPECT_EQ(CountColour(rig.Picture(), yellow, {185, 101, 600, 150}), 0);
}

TEST(KeyLoopTest, SwapFileHoldsBothStrips) {
  DisplayRig rig("{Esc}");
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  std::uintmax_t size = 0;
  rig.TextConsole.AddWaitHook(
      [&] { size = std::filesystem::file_size(dir.Path() / "swapdata.$$$"); });
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::A);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  // The strips as GetImage gives them: the status strip (full width, the bottom rows) and
  // the left strip (columns 0..38, full height).
  LabelSize(rig.Graph, rig.State.Layout, 1);
  const int status_top = 767 - MenuLineHeight(rig.Graph);
  const int expected =
      rig.Graph.ImageSize(0, status_top, 1023, 767) + rig.Graph.ImageSize(0, 0, 38, 767);
  EXPECT_EQ(size, static_cast<std::uintmax_t>(expected));
}

TEST(KeyLoopTest, SwapFileIsRemovedWhenTheRunEndsInTheDisplay) {
  // The script ends inside the cross hairs: the console ends the run (exit code 3).
  for (const char* keys : {"{Enter}{Mouse 200 200}", "x"}) {
    SCOPED_TRACE(keys);
    DisplayRig rig(keys);
    test::TempDir dir;
    RunData run = test::LinearRun(2, 100, 6.0, 7.5);
    PlotAllScans(rig.Graph, rig.State, run, 55, 968);
    InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
    request.WorkingFolder = dir.Path();
    bool ended = false;
    try {
      InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
    } catch (const ProgramExit& e) {
      ended = e.Code == 3;
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(SwapFileIn(dir.Path()));
  }
}

TEST(KeyLoopTest, HardcopyKey) {
  struct Case {
    DisplayMode Mode;
    const char* Keys;
    int Prints;
  };
  // Mode J prints and goes on (Esc ends); mode A leaves on Ctrl-L without printing.
  for (const Case c :
       {Case{DisplayMode::J, "{Ctrl-L}{Esc}", 1}, Case{DisplayMode::A, "{Ctrl-L}", 0}}) {
    DisplayRig rig(c.Keys);
    test::TempDir dir;
    RunData run = test::LinearRun(2, 100, 6.0, 7.5);
    PlotAllScans(rig.Graph, rig.State, run, 55, 968);
    InteractiveRequest request = FitDisplayRequest(rig.State, c.Mode);
    request.WorkingFolder = dir.Path();
    int prints = 0;
    request.Hardcopy = [&] { ++prints; };
    InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
    EXPECT_EQ(prints, c.Prints);
    EXPECT_EQ(rig.State.HardcopyMade, c.Prints > 0);
    EXPECT_EQ(rig.Script.Remaining(), 0u);
  }
}

TEST(KeyLoopTest, HardcopyGoesToThePrinterJob) {
  DisplayRig rig("{Ctrl-L}{Esc}");
  test::TempDir dir;
  RunData run = test::LinearRun(2, 100, 6.0, 7.5);
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  PrinterJob job;
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  request.Hardcopy = HardcopyOnPrinter(rig.Graph, job, nullptr);
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  // The picture, 968/216 inch high, lies above the pen now.
  EXPECT_TRUE(job.Printing());
  EXPECT_GE(job.PenY(), PrinterUnitsToPixels(968, job.PixelsPerInchY()));
}

TEST(DistributionCrossHairsTest, KeysOneToFourPickStartValues) {
  // s from 2 to 12 Svedberg over the whole width (x value = 2 + x x 10 / 1023).
  DisplayRig rig("{Mouse 512 300}2{Mouse 100 300}2{Mouse 800 300}4A{Enter}");
  test::TempDir dir;
  DistributionPicture dist;
  for (int i = 0; i <= 100; ++i) {
    const double s = 2.0 + 0.1 * i;
    dist.S.push_back(s);
    dist.G.push_back(std::exp(-(s - 5) * (s - 5)));
  }
  PlotDistribution(rig.Graph, rig.State, dist);
  RunData run = test::LinearRun(1, 10, 6.0, 7.0);
  run.FirstRadius = 6.5;
  DistributionMarks marks;
  marks.RadiusAtOrigin = 6.0;
  marks.RadiusAtEnd = 7.0;
  InteractiveRequest request = DistributionDisplayRequest(rig.State, marks);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, run, request);
  EXPECT_NEAR(marks.S[2], 2.0 + 100 * 10.0 / 1023, 1e-9);
  EXPECT_NEAR(marks.S[4], 2.0 + 800 * 10.0 / 1023, 1e-9);
  EXPECT_TRUE(marks.Chosen[2]);
  EXPECT_TRUE(marks.Chosen[4]);
  EXPECT_FALSE(marks.Chosen[1]);
  EXPECT_EQ(marks.ChosenCount, 2);  // key 2 twice counts once
  EXPECT_EQ(run.FirstRadius, 6.5);  // A does nothing on the distribution
  EXPECT_FALSE(SwapFileIn(dir.Path()));
}

// The radius of the status line: linear across the apparent distribution; on c(s) where a
// boundary of the hair's s stands at the last scan, at most the bottom (20 S at 42000 rpm
// after 3.3 h would stand at 9.4 cm).
TEST(DistributionCrossHairsTest, HairRadiusStaysInTheCell) {
  DistributionMarks linear;
  linear.RadiusAtOrigin = 6.0;
  linear.RadiusAtEnd = 7.0;
  EXPECT_DOUBLE_EQ(HairRadius(linear, 0.25, 3.0), 6.25);
  DistributionMarks cs;
  cs.BoundaryMeniscus = 5.9;
  cs.BoundaryGrowth = 1e-13 * 12000.0 * std::pow(42000.0 * M_PI / 30.0, 2);
  cs.RadiusLimit = 7.2;
  const struct {
    double S, Radius;
  } cases[] = {{0.1, 5.9 * std::exp(0.1 * cs.BoundaryGrowth)},
               {4.3, 5.9 * std::exp(4.3 * cs.BoundaryGrowth)},
               {10.0, 7.2},
               {20.0, 7.2}};
  ASSERT_LT(5.9 * std::exp(4.3 * cs.BoundaryGrowth), 7.2);
  ASSERT_GT(5.9 * std::exp(20.0 * cs.BoundaryGrowth), 9.0);
  for (const auto& c : cases) EXPECT_NEAR(HairRadius(cs, 0.5, c.S), c.Radius, 1e-12) << c.S;
}

}  // namespace
}  // namespace kevo
