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
    if (passes++ == 0) first = Curves();
  }
  PassCurves first;
  int passes = 0;
};

// The "exact" series (4.3 S, D 6.1e-7, meniscus 5.9, bottom 7.2) fitted with model N from
// start values well off the truth (amplitude, s and D free), on the data picture that the
// sequence draws before the fit.
struct FitRun {
  explicit FitRun(const std::string& keys, int first_position = 0, int last_position = 0)
      : rig(keys),
        run(test::LoadSimulatedRun("exact", 10)),
        p(MakeParameterVector(ModelKind::N, 1)) {
    for (int s = 1; s <= run.ScanCount; ++s) {
      run.Scan(s).FirstPoint = 11;
      run.Scan(s).LastPoint = 241;
    }
    if (first_position > 0) {
      run.WindowStart = first_position;
      run.WindowEnd = last_position;
    }
    RecountWindow(run);
    p[1] = 0.7;
    p[2] = 8.3181025892e-6 * 1.15;
    p[3] = 0.0;
    p[4] = 5.9;
    p[5] = 7.2;
    p[6] = 0.0;
    p[7] = 6.1e-7 * 1.4;
    p.SetFree({1, 2, 7});
    FillScanInputs(run, inputs);
    inputs.ReferenceOmega2 = run.ReferenceOmega2;
    inputs.ReferenceRadius = 5.9;
    pic.Run = &run;
    pic.Params = &p;
    pic.Model = &inputs;
    choices.ShowData = false;
    choices.FitMade = false;
    ShowFit(rig.graph, rig.console, rig.state, pic, FitView::Concentration, TraceVariant::First,
            choices);
    const FitPointTotals totals = CountFitPoints(run);
    result.NPoints = totals.Points;
    result.DataSumSquares = totals.SumSquares;
  }

  void Fit() {
    RecordingObserver observer(rig.console, rig.graph, ModelKind::N, p.Npar, run.ReferenceOmega2);
    observer.AttachCurves(run, fit.Tables(), pic, choices);
    fit.RunFit(run, inputs, p, 1.025, FitSettings{}, result, &observer);
    first = observer.first;
    passes = observer.passes;
  }

  // The row and column of a fitted point in the data picture's own scaling.
  std::pair<int, int> Pixel(int scan, int i) const {
    return {ScaleX(rig.state, run.Scan(scan).Radius[static_cast<std::size_t>(i)]),
            ScaleY(rig.state, fit.Tables().FittedValue(scan, i))};
  }

  test::DisplayRig rig;
  RunData run;
  ParameterVector p;
  ModelInputs inputs;
  FitPicture pic;
  DisplayChoices choices;
  SedimentationFit fit{2};
  FitResult result;
  PassCurves first;
  int passes = 0;
};

// The plot area below the iteration number and above the status line.
const PixelRect kPlot{55, 64, 1024, 740};

TEST(FitStatusPicture, CurvesOfTheLastPassInTheColourOfTheirScan) {
  FitRun f("");
  f.Fit();
  ASSERT_GT(f.passes, 2);
  const Surface& s = f.rig.Picture();
  const std::vector<int>& list = f.fit.Tables().FitList();
  ASSERT_EQ(list.size(), 10u);
  for (int scan : list) {
    const DataSet& ds = f.run.Scan(scan);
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
  ASSERT_TRUE(Converged(f.result.Termination));
  EXPECT_GT(test::CountColour(s, GraphPaletteColour(11), {700, 745, 1024, 768}), 20);
  EXPECT_EQ(test::CountColour(s, GraphPaletteColour(12), {165, 745, 1024, 768}), 0);
}

TEST(FitStatusPicture, NothingOfEarlierPassesIsLeftAndTheLastIterationIsNumbered) {
  // One scan: its curves never overlap one another, so each erase is exact.
  FitRun f("", 5, 5);
  f.Fit();
  ASSERT_GT(f.passes, 2);
  ASSERT_EQ(f.fit.Tables().FitList().size(), 1u);
  // The same picture made of the final tables alone.
  test::DisplayRig reference("");
  PassCurves none;
  DrawPassCurves(reference.graph, f.rig.state, f.run, f.fit.Tables(), none, false);
  int differing = 0, first_pass_gone = 0;
  const Surface& got = f.rig.Picture();
  const Surface& want = reference.Picture();
  for (int y = kPlot.Top; y < kPlot.Bottom; ++y)
    for (int x = kPlot.Left; x < kPlot.Right; ++x) differing += got.Pixel(x, y) != want.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The first pass drew elsewhere (start values far from the truth): what it drew is gone.
  for (const auto& [x, y] : f.first.Points.at(0)) first_pass_gone += want.Pixel(x, y) == 0;
  EXPECT_GT(first_pass_gone, 50);
  // The iteration number: the last pass computed iteration `Iterations`, written in yellow at
  // (10, 40) over the numbers before it, which are rubbed out.
  reference.graph.SetColor(14);
  reference.graph.OutTextXY(10, 40, std::to_string(f.result.Iterations));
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
    const char* keys;
    int iterations;  // 0: the fit runs to convergence (more than two iterations)
  } cases[] = {
      {"", 0},         {"x", 0},  // a plain key is not a key typed while the fit computes
      {"{Busy I}", 1}, {"{Busy i}", 1}, {"{Busy x}{Busy I}", 2},
  };
  for (const auto& c : cases) {
    FitRun f(c.keys);
    f.Fit();
    if (c.iterations == 0) {
      EXPECT_GT(f.result.Iterations, 2) << c.keys;
      EXPECT_TRUE(Converged(f.result.Termination)) << c.keys;
    } else {
      EXPECT_EQ(f.result.Iterations, c.iterations) << c.keys;
      EXPECT_EQ(f.result.Termination, FitTermination::StoppedByKey) << c.keys;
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
  SnapshotWriter snapshots(dir.path());
  AttachGraphToConsole(f.rig.console, f.rig.graph, &snapshots);
  f.Fit();
  EXPECT_EQ(snapshots.Count(), 0);  // the fit itself never waits
  EXPECT_EQ(f.rig.console.ReadKey(), 'x');
  ASSERT_EQ(snapshots.Count(), 1);
  const std::optional<Surface> png = Surface::ReadPng(dir.path() / "0001.png");
  ASSERT_TRUE(png.has_value());
  const Surface& shown = f.rig.Picture();
  ASSERT_EQ(png->Width(), shown.Width());
  int differing = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) differing += png->Pixel(x, y) != shown.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The last scan's curve is in it.
  const int last = f.fit.Tables().FitList().back();
  const auto [x, y] = f.Pixel(last, 120);
  EXPECT_EQ(png->Pixel(x, y), GraphPaletteColour(ScanColour(last)));
}

}  // namespace
}  // namespace kevo
