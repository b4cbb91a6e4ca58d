// What the operator sees while a fit runs: a real fit of the simulated "exact" series with
// the real off-screen graphics window. After every pass the fitted curves of the window's
// scans are drawn again from the fitted-value table over the data picture, the iteration
// number stands above the plot, the status texts are written, and the I key typed while the
// fit computes ends it after the current iteration.
#include <gtest/gtest.h>

#include <string>

#include "Graph/GraphMaps.h"
#include "Graph/Snapshots.h"
#include "app/AnalysisStatus.h"
#include "display/FitDisplay.h"
#include "fit/RunFit.h"
#include "frontends/GraphConsole.h"
#include "tests/display/display_test_util.h"

namespace kevo {
namespace {

// Remembers the curves drawn by the first pass.
class RecordingObserver : public GraphicsFitObserver {
 public:
  using GraphicsFitObserver::GraphicsFitObserver;
  void PassFinished(const FitResult& result) override {
    GraphicsFitObserver::PassFinished(result);
    if (Passes++ == 0) First = Curves();
  }
  PassCurves First;
  int Passes = 0;
};

// The "exact" series (4.3 S, D 6.1e-7, meniscus 5.9, bottom 7.2) fitted with model N from
// start values well off the truth (amplitude, s and D free), on the data picture that the
// sequence draws before the fit.
struct FitRun {
  explicit FitRun(const std::string& keys, int first_position = 0, int last_position = 0)
      : Rig(keys),
        Run(test::LoadSimulatedRun("exact", 10)),
        P(MakeParameterVector(ModelKind::N, 1)) {
    for (int s = 1; s <= Run.ScanCount; ++s) {
      Run.Scan(s).FirstPoint = 11;
      Run.Scan(s).LastPoint = 241;
    }
    if (first_position > 0) {
      Run.WindowStart = first_position;
      Run.WindowEnd = last_position;
    }
    RecountWindow(Run);
    P[1] = 0.7;
    P[2] = 8.3181025892e-6 * 1.15;
    P[3] = 0.0;
    P[4] = 5.9;
    P[5] = 7.2;
    P[6] = 0.0;
    P[7] = 6.1e-7 * 1.4;
    P.SetFree({1, 2, 7});
    FillScanInputs(Run, Inputs);
    Inputs.ReferenceOmega2 = Run.ReferenceOmega2;
    Inputs.ReferenceRadius = 5.9;
    Pic.Run = &Run;
    Pic.Params = &P;
    Pic.Model = &Inputs;
    Choices.ShowData = false;
    Choices.FitMade = false;
    ShowFit(Rig.Graph, Rig.TextConsole, Rig.State, Pic, FitView::Concentration, TraceVariant::First,
            Choices);
    const FitPointTotals totals = CountFitPoints(Run);
    Result.NPoints = totals.Points;
    Result.DataSumSquares = totals.SumSquares;
  }

  void Fit() {
    RecordingObserver observer(Rig.TextConsole, Rig.Graph, ModelKind::N, P.Npar,
                               Run.ReferenceOmega2);
    observer.AttachCurves(Run, Fitter.Tables(), Pic, Choices);
    Fitter.RunFit(Run, Inputs, P, 1.025, FitSettings{}, Result, &observer);
    First = observer.First;
    Passes = observer.Passes;
  }

  // The row and column of a fitted point in the data picture's own scaling.
  std::pair<int, int> Pixel(int scan, int i) const {
    return {ScaleX(Rig.State, Run.Scan(scan).Radius[static_cast<std::size_t>(i)]),
            ScaleY(Rig.State, Fitter.Tables().FittedValue(scan, i))};
  }

  test::DisplayRig Rig;
  RunData Run;
  ParameterVector P;
  ModelInputs Inputs;
  FitPicture Pic;
  DisplayChoices Choices;
  SedimentationFit Fitter{2};
  FitResult Result;
  PassCurves First;
  int Passes = 0;
};

// The plot area below the iteration number and above the status line.
const PixelRect kPlot{55, 64, 1024, 740};

TEST(FitStatusPicture, CurvesOfTheLastPassInTheColourOfTheirScan) {
  FitRun f("");
  f.Fit();
  ASSERT_GT(f.Passes, 2);
  const Surface& s = f.Rig.Picture();
  const std::vector<int>& list = f.Fitter.Tables().FitList();
  ASSERT_EQ(list.size(), 10u);
  for (int scan : list) {
    const DataSet& ds = f.Run.Scan(scan);
    const Rgb colour = GraphPaletteColour(ScanColour(scan));
    int hits = 0, points = 0;
    // Each point starts the segment to the next one (a line leaves out its end pixel).
    for (int i = ds.FirstPoint; i < ds.LastPoint; ++i, ++points) {
      const auto [x, y] = f.Pixel(scan, i);
      hits += s.Pixel(x, y) == colour ? 1 : 0;
    }
    // The last scan is drawn last and covers all of its points; the others lose some of
    // theirs where later curves cross them (all curves meet near the meniscus).
    if (scan == list.back())
      EXPECT_EQ(hits, points) << "scan " << scan;
    else
      EXPECT_GT(hits, points * 3 / 10) << "scan " << scan;
  }
  // Status texts: the parameters at the top left (white amplitude, light magenta s, light
  // green D) and the status line (yellow sums, light magenta step measure).
  for (int c : {15, 13, 10})
    EXPECT_GT(test::CountColour(s, GraphPaletteColour(c), {0, 0, 600, 20}), 0) << c;
  for (int c : {14, 13})
    EXPECT_GT(test::CountColour(s, GraphPaletteColour(c), {165, 745, 1024, 768}), 0) << c;
  // Why the fit ended, after the numbers of the status line: light cyan for a converged fit,
  // none of the light red of a failed one.
  ASSERT_TRUE(Converged(f.Result.Termination));
  EXPECT_GT(test::CountColour(s, GraphPaletteColour(11), {700, 745, 1024, 768}), 20);
  EXPECT_EQ(test::CountColour(s, GraphPaletteColour(12), {165, 745, 1024, 768}), 0);
}

TEST(FitStatusPicture, NothingOfEarlierPassesIsLeftAndTheLastIterationIsNumbered) {
  // One scan: its curves never overlap one another, so each erase is exact.
  FitRun f("", 5, 5);
  f.Fit();
  ASSERT_GT(f.Passes, 2);
  ASSERT_EQ(f.Fitter.Tables().FitList().size(), 1u);
  // The same picture made of the final tables alone.
  test::DisplayRig reference("");
  PassCurves none;
  DrawPassCurves(reference.Graph, f.Rig.State, f.Run, f.Fitter.Tables(), none, false);
  int differing = 0, first_pass_gone = 0;
  const Surface& got = f.Rig.Picture();
  const Surface& want = reference.Picture();
  for (int y = kPlot.Top; y < kPlot.Bottom; ++y)
    for (int x = kPlot.Left; x < kPlot.Right; ++x) differing += got.Pixel(x, y) != want.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The first pass drew elsewhere (start values far from the truth): what it drew is gone.
  for (const auto& [x, y] : f.First.Points.at(0)) first_pass_gone += want.Pixel(x, y) == 0;
  EXPECT_GT(first_pass_gone, 50);
  // The iteration number: the last pass computed iteration `Iterations`, written in yellow at
  // (10, 40) over the numbers before it, which are rubbed out.
  reference.Graph.SetColor(14);
  reference.Graph.OutTextXY(10, 40, std::to_string(f.Result.Iterations));
  const PixelRect number{0, 36, 54, 64};
  const Rgb yellow = GraphPaletteColour(14);
  int mismatched = 0;
  for (int y = number.Top; y < number.Bottom; ++y)
    for (int x = number.Left; x < number.Right; ++x)
      mismatched += (got.Pixel(x, y) == yellow) != (reference.Picture().Pixel(x, y) == yellow);
  EXPECT_GT(test::CountColour(got, yellow, number), 0);
  EXPECT_EQ(mismatched, 0);
}

TEST(FitStatusKeys, TheIKeyEndsTheFitAfterTheCurrentIteration) {
  struct Case {
    const char* Keys;
    int Iterations;  // 0: the fit runs to convergence (more than two iterations)
  } cases[] = {
      {"", 0},         {"x", 0},  // a plain key is not a key typed while the fit computes
      {"{Busy I}", 1}, {"{Busy i}", 1}, {"{Busy x}{Busy I}", 2},
  };
  for (const auto& c : cases) {
    FitRun f(c.Keys);
    f.Fit();
    if (c.Iterations == 0) {
      EXPECT_GT(f.Result.Iterations, 2) << c.Keys;
      EXPECT_TRUE(Converged(f.Result.Termination)) << c.Keys;
    } else {
      EXPECT_EQ(f.Result.Iterations, c.Iterations) << c.Keys;
      EXPECT_EQ(f.Result.Termination, FitTermination::StoppedByKey) << c.Keys;
    }
  }
}

// The window closed while a pass computes: the look at the pointer throws the program's exit,
// which must not leave the idle call of the pass (the workers still use its data); it comes
// out of the observer once the pass is over.
class ClosingFrontend : public NullFrontend {
 public:
  void HandleEvents(Console& console, InputLook look) override {
    if (look == InputLook::kPointer) console.CloseRequested();
  }
};

TEST(FitStatusKeys, ACancelDuringAPassEndsTheProgramAfterThePass) {
  ClosingFrontend front;
  Console console(front);
  OffscreenFrontEnd graph_front(1024, 768);
  GraphUnit graph(graph_front);
  DisplayState state;
  SetupDisplay(graph, console, state);
  GraphicsFitObserver observer(console, graph, ModelKind::N, 7, 2.7e7);
  EXPECT_NO_THROW(observer.KeepResponsive());
  EXPECT_NO_THROW(observer.KeepResponsive());
  FitResult result;
  EXPECT_THROW(observer.PassFinished(result), ProgramExit);
}

TEST(FitStatusPicture, SnapshotAtTheFirstWaitAfterTheFitShowsTheCurves) {
  FitRun f("x");
  test::TempDir dir;
  SnapshotWriter snapshots(dir.Path());
  AttachGraphToConsole(f.Rig.TextConsole, f.Rig.Graph, &snapshots);
  f.Fit();
  EXPECT_EQ(snapshots.Count(), 0);  // the fit itself never waits
  EXPECT_EQ(f.Rig.TextConsole.ReadKey(), 'x');
  ASSERT_EQ(snapshots.Count(), 1);
  const std::optional<Surface> png = Surface::ReadPng(dir.Path() / "0001.png");
  ASSERT_TRUE(png.has_value());
  const Surface& shown = f.Rig.Picture();
  ASSERT_EQ(png->Width(), shown.Width());
  int differing = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) differing += png->Pixel(x, y) != shown.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The last scan's curve is in it.
  const int last = f.Fitter.Tables().FitList().back();
  const auto [x, y] = f.Pixel(last, 120);
  EXPECT_EQ(png->Pixel(x, y), GraphPaletteColour(ScanColour(last)));
}

}  // namespace
}  // namespace kevo
