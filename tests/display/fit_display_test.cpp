// The fit display drawn from simulated scan files and the sector-cell model with the
// simulation's own s and D: curves through the data, residual zoom, one-by-one mode,
// the load-time pictures and reference images.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Graph/GraphMaps.h"
#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"
#include "fit/Evaluation.h"
#include "tests/display/display_test_util.h"

namespace kevo {
namespace {

using test::CountColour;
using test::CountNonBlack;
using test::DisplayRig;

// The "exact" series (Lamm solution, 4.3 S, D 6.1e-7, meniscus 5.9, bottom 7.2) with the
// sector-cell model N at the simulation's values. The fit range is 5.95..7.1 cm, short of
// the steep rise at the bottom, as an operator would mark it.
struct ExactFit {
  ExactFit() : Run(test::LoadSimulatedRun("exact", 10)), P(MakeParameterVector(ModelKind::N, 1)) {
    for (int s = 1; s <= Run.ScanCount; ++s) {
      Run.Scan(s).FirstPoint = 11;
      Run.Scan(s).LastPoint = 241;
    }
    RecountWindow(Run);
    P[1] = 0.8;
    P[2] = 8.3181025892e-6;  // s x omega^2 of 4.3 S at 42000 rpm
    P[3] = 0.0;
    P[4] = 5.9;
    P[5] = 7.2;
    P[6] = 0.0;
    P[7] = 6.1e-7;
    FillScanInputs(Run, Inputs);
    Pic.Run = &Run;
    Pic.Params = &P;
    Pic.Model = &Inputs;
    Choices.FitMade = true;
  }
  RunData Run;
  ParameterVector P;
  ModelInputs Inputs;
  FitPicture Pic;
  DisplayChoices Choices;
};

Rgb Colour(int n) { return GraphPaletteColour(n); }

// Whether the column holds a pixel of the colour within `tolerance` rows of `row`.
bool ColumnHasColour(const Surface& s, int x, int row, int tolerance, Rgb colour) {
  for (int y = row - tolerance; y <= row + tolerance; ++y)
    if (s.Pixel(x, y) == colour) return true;
  return false;
}

TEST(ShowFitTest, CurveRunsThroughTheLammSolution) {
  DisplayRig rig("");
  ExactFit f;
  f.Choices.ShowData = false;
  f.Choices.ShowResiduals = false;
  ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Concentration, TraceVariant::First,
          f.Choices);
  // The last scan is drawn last, so nothing covers its curve; the simulated values are the
  // Lamm solution, which the model approximates to a few thousandths of the plateau.
  const DataSet& last = f.Run.Scan(10);
  const Rgb colour = Colour(ScanColour(10));
  for (int i : {20, 70, 90, 110, 150, 200}) {
    const double r = last.Radius[static_cast<std::size_t>(i)];
    const int x = ScaleX(rig.State, r);
    const int row = ScaleY(rig.State, last.Value[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(ColumnHasColour(rig.Picture(), x, row, 3, colour))
        << "point " << i << " at " << x << "," << row;
  }
  // The picture's scale: the lowest value sits 66 pixels above the bottom.
  EXPECT_EQ(ScaleY(rig.State, rig.State.Scaling.VMin), 767 - 66);
  EXPECT_NEAR(rig.State.Scaling.XOrigin, 5.95, 1e-9);  // the fit range
  EXPECT_NEAR(rig.State.Scaling.XRange, 1.15, 1e-9);
}

TEST(ShowFitTest, GradientPeakReachesTheTopOfTheScale) {
  DisplayRig rig("");
  ExactFit f;
  ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Gradient, TraceVariant::First,
          f.Choices);
  // vstep = largest gradient / (MaxY - 110): the peak lies on row 767 - 66 - 657 = 44.
  const PixelRect plot{55, 0, 1024, 768};
  int top = 768;
  for (int y = 0; y < 768 && top == 768; ++y)
    if (CountNonBlack(rig.Picture(), {plot.Left, y, plot.Right, y + 1}) > 0) top = y;
  EXPECT_GE(top, 43);
  EXPECT_LE(top, 45);
  EXPECT_TRUE(rig.State.Scaling.Gradient);
}

// The curve values kept between pictures are used only while the parameters, the view and
// the scaling are those they were computed for: a picture after a change is the one a fresh
// display draws, with the session's workers or with the display's own.
TEST(ShowFitTest, KeptCurvesFollowTheParameters) {
  WorkerPool pool(3);
  for (const FitView view : {FitView::Concentration, FitView::Gradient}) {
    for (WorkerPool* workers : {static_cast<WorkerPool*>(nullptr), &pool}) {
      ExactFit f;
      f.Pic.Pool = workers;
      DisplayRig kept("");
      ShowFit(kept.Graph, kept.TextConsole, kept.State, f.Pic, view, TraceVariant::First,
              f.Choices);
      const Surface first = kept.Picture();
      kept.Graph.ClearDevice();
      ShowFit(kept.Graph, kept.TextConsole, kept.State, f.Pic, view, TraceVariant::First,
              f.Choices);
      EXPECT_TRUE(kept.Picture() == first) << "the same parameters draw the same picture";
      f.P[2] *= 1.1;  // a faster boundary
      f.P[7] *= 0.8;
      kept.Graph.ClearDevice();
      ShowFit(kept.Graph, kept.TextConsole, kept.State, f.Pic, view, TraceVariant::First,
              f.Choices);
      DisplayRig fresh("");
      ShowFit(fresh.Graph, fresh.TextConsole, fresh.State, f.Pic, view, TraceVariant::First,
              f.Choices);
      EXPECT_TRUE(kept.Picture() == fresh.Picture()) << "view " << static_cast<int>(view);
      EXPECT_FALSE(kept.Picture() == first) << "view " << static_cast<int>(view);
    }
  }
}

// The scans are formed on the workers a chunk after the other while the first are drawn:
// every worker count (and the display's own workers) draws the same picture, in either view,
// with the data, the curves and the residuals.
TEST(ShowFitTest, EveryWorkerCountDrawsTheSamePicture) {
  WorkerPool one(1), two(2), five(5);
  for (const FitView view : {FitView::Concentration, FitView::Gradient}) {
    std::optional<Surface> first;
    for (WorkerPool* workers : {&one, static_cast<WorkerPool*>(nullptr), &two, &five}) {
      ExactFit f;
      ASSERT_GT(f.Run.ScanCount, 8);  // more than one chunk
      f.Pic.Pool = workers;
      DisplayRig rig("");
      ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, view, TraceVariant::First, f.Choices);
      if (!first) {
        first = rig.Picture();
        EXPECT_GT(CountNonBlack(*first, first->Bounds()), 5000);
      } else {
        EXPECT_TRUE(rig.Picture() == *first)
            << "view " << static_cast<int>(view) << ", " << (workers ? workers->ThreadCount() : 0)
            << " workers";
      }
    }
  }
}

// Where the system starts no further thread (here: a child process whose address space
// cannot hold another thread stack), the display's workers and its thread for the chunks
// are none: the picture is formed on the calling thread and is the same.
TEST(ShowFitTest, WithoutFurtherThreadsThePictureIsTheSame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit of this test cannot coexist with AddressSanitizer";
#else
  ExactFit f;
  DisplayRig rig("");
  ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Concentration, TraceVariant::First,
          f.Choices);
  const Surface expected = rig.Picture();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a hang ends the child
    ExactFit g;
    DisplayRig alone("");
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 4 * 1024 * 1024;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      ShowFit(alone.Graph, alone.TextConsole, alone.State, g.Pic, FitView::Concentration,
              TraceVariant::First, g.Choices);
      _exit(alone.Picture() == expected ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the picture without threads ended the process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another picture, 2: an exception, 3: no limit";
#endif
}

TEST(ResidualZoomTest, MagnificationFollowsTheLargestResidual) {
  struct Case {
    const char* Name;
    double Outlier;  // added to one point of the last scan; 0: data equal to the fit
    bool Small;
  };
  for (const Case c : {Case{"perfect fit", 0.0, true}, Case{"outlier 0.5", 0.5, false}}) {
    SCOPED_TRACE(c.Name);
    DisplayRig rig("");
    ExactFit f;
    // Data made equal to the fitted values up to 1e-9 where asked.
    if (c.Small)
      for (int s = 1; s <= 10; ++s) {
        const std::vector<double> fitted = ScanFittedValues(f.Pic, s);
        DataSet& ds = f.Run.Scan(s);
        for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i)
          ds.Value[static_cast<std::size_t>(i)] =
              fitted[static_cast<std::size_t>(i - ds.FirstPoint)] + (i % 2 ? 1e-9 : -1e-9);
      }
    const int outlier_point = 130;
    f.Run.Scan(10).Value[outlier_point] += c.Outlier;
    ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Concentration,
            TraceVariant::First, f.Choices);
    const DisplayScaling& s = rig.State.Scaling;
    if (c.Small) {
      EXPECT_DOUBLE_EQ(s.Zoom, s.VStep / 128);  // the largest magnification
    } else {
      // More than half the data scale: the zoom is the residual itself (60 band pixels).
      EXPECT_NEAR(s.Zoom, 0.5 / 60, 0.01 * 0.5 / 60);
      EXPECT_LT(s.VStep / s.Zoom, 2.0);
      // The outlier lies 60 pixels below the upper baseline (measured above fitted).
      const int x = ScaleX(rig.State, f.Run.Scan(10).Radius[outlier_point]);
      EXPECT_EQ(rig.Picture().Pixel(x, 60 + 60), Colour(ScanColour(10)));
    }
  }
}

TEST(NoisePlotTest, RadiallyAndTimeIndependentNoise) {
  DisplayRig rig("");
  ExactFit f;
  // RI offsets 0.001 k of the k-th scan, TI offsets alternating +-0.002 from point to point.
  for (int s = 1; s <= 10; ++s) f.Run.Scan(s).RINoise = 0.001 * s;
  for (int i = 1; i <= MaxPoints; ++i)
    f.Run.TINoise[static_cast<std::size_t>(i)] = i % 2 ? 0.002 : -0.002;
  f.Pic.RINoiseFitted = true;
  f.Pic.TINoiseFitted = true;
  f.Choices.ShowResiduals = false;
  ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Concentration, TraceVariant::First,
          f.Choices);
  const double vstep = rig.State.Scaling.VStep;
  // With TI noise fitted as well the RI polyline is drawn about 0: the k-th of 10 scans at
  // x = 55 + T(968 k / 11), y = R(180 + 5 x 0.001 k / vstep), in light cyan.
  const Rgb cyan = Colour(11);
  for (int k : {1, 5, 10}) {
    const int x = 55 + 968 * k / 11;
    const int y = static_cast<int>(std::nearbyint(180 + 5 * 0.001 * k / vstep));
    EXPECT_EQ(rig.Picture().Pixel(x, y), cyan) << "scan " << k;
  }
  // TI noise of the scan with the largest last point, about its mean (0 over 241 points,
  // +0.002 more often): yellow pixels above and below the baseline at each point.
  const DataSet& ds = f.Run.Scan(f.Run.LargestLastScan);
  double mean = 0.0;
  for (int i = 1; i <= f.Run.LargestLastPoint; ++i)
    mean += f.Run.TINoise[static_cast<std::size_t>(i)];
  mean /= f.Run.LargestLastPoint;
  const Rgb yellow = Colour(14);
  for (int i : {100, 101}) {
    const int x = ScaleX(rig.State, ds.Radius[static_cast<std::size_t>(i)]);
    const double ti = f.Run.TINoise[static_cast<std::size_t>(i)];
    const int y = static_cast<int>(std::nearbyint(180 - (ti - mean) / vstep));
    EXPECT_EQ(rig.Picture().Pixel(x, y), yellow) << "point " << i;
  }
  // The dotted light magenta baseline: every fourth pixel from the plot's left edge (seen
  // where the RI line runs well below it).
  EXPECT_EQ(rig.Picture().Pixel(55 + 444, 180), Colour(13));
  EXPECT_EQ(rig.Picture().Pixel(55 + 445, 180), 0u);
}

// Records the picture each time the display waits (Delay).
class SleepRecorder : public Frontend {
 public:
  void HandleEvents(Console&, InputLook) override {}
  void Sleep(int milliseconds) override {
    if (Graph != nullptr) Pictures.push_back(Graph->BackingImage());
    Delays.push_back(milliseconds);
  }
  GraphUnit* Graph = nullptr;
  std::vector<Surface> Pictures;
  std::vector<int> Delays;
};

TEST(ShowFitTest, OneByOneShowsEachScansResidualsForASecond) {
  for (bool residuals : {false, true}) {
    SCOPED_TRACE(residuals ? "residuals shown" : "residuals off");
    SleepRecorder recorder;
    Console console(recorder);
    OffscreenFrontEnd front;
    GraphUnit graph(front);
    DisplayState state;
    SetupDisplay(graph, console, state);
    recorder.Graph = &graph;
    ExactFit f;
    f.Choices.OneByOne = true;
    f.Choices.ShowData = false;
    f.Choices.ShowResiduals = residuals;
    ShowFit(graph, console, state, f.Pic, FitView::Concentration, TraceVariant::First, f.Choices);
    ASSERT_EQ(recorder.Delays, std::vector<int>(10, 1000));
    // The upper band between its marks, away from the baselines and the legend.
    const PixelRect band{55 + 14, 64, 1023 - 11, 98};
    const PixelRect number{341, 130, 341 + 60, 150};
    for (std::size_t k = 0; k < recorder.Pictures.size(); ++k) {
      EXPECT_GT(CountNonBlack(recorder.Pictures[k], band), 0) << "scan " << k + 1;
      EXPECT_GT(CountColour(recorder.Pictures[k], Colour(15), number), 0) << "scan " << k + 1;
    }
    EXPECT_EQ(CountNonBlack(graph.BackingImage(), number), 0);
    if (residuals)
      EXPECT_GT(CountNonBlack(graph.BackingImage(), band), 0);
    else
      EXPECT_EQ(CountNonBlack(graph.BackingImage(), band), 0);
  }
}

TEST(PlotScanAtLoadTest, NegativeValuesNearTheEndSitOnTheZeroRow) {
  // 100 points 6.0..7.0, value 1.0; a negative value 20 points and 1 point before the end.
  RunData run;
  ResetRun(run);
  std::vector<double> radii, values;
  for (int i = 0; i < 100; ++i) {
    radii.push_back(6.0 + i / 99.0);
    values.push_back(i == 79 || i == 99 ? -0.05 : 1.0);
  }
  ScanHeader h;
  h.Rpm = 3000;
  ASSERT_TRUE(StoreScan(run, 1, radii, values, h, "R"));
  DisplayRig rig("");
  PlotScanAtLoad(rig.Graph, rig.State, run, 1, 55, 968);
  // vmin = -0.1, vstep = 1.1 / 647: 0 sits on row 767 - T(0.1 / vstep + 34) = 675 and
  // -0.05 on 767 - T(0.05 / vstep + 34) = 704.
  const Rgb white = Colour(15);
  const int x_tail = 55 + 968;
  const int x_inner = 55 + static_cast<int>(79 / 99.0 * 968);
  EXPECT_EQ(rig.Picture().Pixel(x_tail, 675), white);
  EXPECT_NE(rig.Picture().Pixel(x_tail, 704), white);
  EXPECT_EQ(rig.Picture().Pixel(x_inner, 704), white);
  EXPECT_NE(rig.Picture().Pixel(x_inner, 675), white);
}

TEST(PlotAllScansTest, CloselySpacedPointsDrawOneDot) {
  // Scan 1 spans 6.0..7.5; scan 2 has twenty points within 0.004 cm (3 pixels).
  RunData run = test::LinearRun(1, 200, 6.0, 7.5);
  std::vector<double> radii, values;
  for (int i = 0; i < 20; ++i) {
    radii.push_back(6.2 + 0.0002 * i);
    values.push_back(0.3);
  }
  ScanHeader h;
  h.Rpm = 50000;
  ASSERT_TRUE(StoreScan(run, 2, radii, values, h, "R"));
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  DisplayRig rig("");
  PlotAllScans(rig.Graph, rig.State, run, 55, 968);
  // Scan 2 is yellow; the same dot drawn once on an empty picture gives the pixel count.
  DisplayRig one("");
  one.Graph.SetColor(14);
  one.Graph.SetFillStyle(1, 14);
  one.Graph.FillEllipse(100, 100, 2, 2);
  const Rgb yellow = Colour(14);
  EXPECT_EQ(CountColour(rig.Picture(), yellow, {0, 0, 1024, 768}),
            CountColour(one.Picture(), yellow, {0, 0, 1024, 768}));
  EXPECT_GT(CountColour(rig.Picture(), Colour(15), {0, 0, 1024, 768}), 0);
}

// Pixel-tolerant comparison with a reference picture; KEVO_UPDATE_GOLDEN=1 rewrites it.
void ExpectLikeReference(const Surface& picture, const std::string& name) {
  const std::filesystem::path path = test::FixturePath("display/" + name);
  const char* update = std::getenv("KEVO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(picture.WritePng(path));
    return;
  }
  const std::optional<Surface> reference = Surface::ReadPng(path);
  ASSERT_TRUE(reference.has_value()) << path;
  ASSERT_EQ(reference->Width(), picture.Width());
  ASSERT_EQ(reference->Height(), picture.Height());
  long differing = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      differing += picture.Pixel(x, y) != reference->Pixel(x, y);
  // Text may be drawn a little differently by another version of the font.
  EXPECT_LT(differing, picture.Width() * picture.Height() / 200) << name;
}

TEST(ReferencePictureTest, FitDisplayWithFrameAndMenu) {
  DisplayRig rig("{Esc}");
  test::TempDir dir;
  ExactFit f;
  ShowFit(rig.Graph, rig.TextConsole, rig.State, f.Pic, FitView::Concentration, TraceVariant::First,
          f.Choices);
  Surface at_key;
  rig.TextConsole.AddWaitHook([&] { at_key = rig.Graph.BackingImage(); });
  InteractiveRequest request = FitDisplayRequest(rig.State, DisplayMode::J);
  request.WorkingFolder = dir.Path();
  InteractiveDisplay(rig.Graph, rig.TextConsole, rig.State, f.Run, request);
  ExpectLikeReference(at_key, "fit-exact.png");
}

TEST(ReferencePictureTest, AllScansAtLoadTime) {
  DisplayRig rig("");
  RunData run = test::LoadSimulatedRun("exact", 10);
  for (int s = 1; s <= run.ScanCount; ++s) run.Scan(s).LastPoint = 241;  // up to 7.1 cm
  RecountWindow(run);
  WindowStatistics(run);
  PlotAllScans(rig.Graph, rig.State, run, rig.State.Layout.PlotLeft, rig.State.Layout.PlotWidth);
  ExpectLikeReference(rig.Picture(), "load-exact.png");
}

}  // namespace
}  // namespace kevo
