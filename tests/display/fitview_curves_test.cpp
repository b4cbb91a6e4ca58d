// The fitted curves drawn after an evaluation pass, from the tables of a real pass over the
// simulated "exact" series: points outside the picture's scaling stay inside the plot area,
// and drawing the same curves again with the erase removes them without a trace.
#include <gtest/gtest.h>

#include "Graph/GraphMaps.h"
#include "display/FitDisplay.h"
#include "fit/RunFit.h"
#include "tests/display/display_test_util.h"

namespace kevo {
namespace {

struct PassRig {
  PassRig()
      : Rig(""), Run(test::LoadSimulatedRun("exact", 4)), P(MakeParameterVector(ModelKind::N, 1)) {
    for (int s = 1; s <= Run.ScanCount; ++s) {
      Run.Scan(s).FirstPoint = 11;
      Run.Scan(s).LastPoint = 241;
    }
    RecountWindow(Run);
    P[1] = 0.8;
    P[2] = 8.3181025892e-6;
    P[4] = 5.9;
    P[5] = 7.2;
    P[7] = 6.1e-7;
    P.SetFree({1, 2, 7});
    FillScanInputs(Run, Inputs);
    Inputs.ReferenceOmega2 = Run.ReferenceOmega2;
    Inputs.ReferenceRadius = 5.9;
    Fit.Evaluate(Run, Inputs, P, FitSettings{}, nullptr);
  }
  test::DisplayRig Rig;
  RunData Run;
  ParameterVector P;
  ModelInputs Inputs;
  SedimentationFit Fit{2};
};

// A scaling of the last picture: radii from r0 over `range`, values from vmin at `vstep`
// per row, vmin R(66 ys) above the bottom.
DisplayScaling Scaling(double r0, double range, double vmin, double vstep) {
  DisplayScaling s;
  s.XOrigin = r0;
  s.XRange = range;
  s.VMin = vmin;
  s.VStep = vstep;
  s.Offset = 66 - vmin / vstep;
  return s;
}

TEST(FitviewCurves, PointsOutsideTheScalingStayInThePlotArea) {
  struct Case {
    const char* Name;
    DisplayScaling Scaling;
    bool ClippedLeftAndRight;  // radii on both sides of the scaled range
  } cases[] = {
      {"whole range", Scaling(5.95, 1.2, 0.0, 0.9 / 647), false},
      {"narrow radii", Scaling(6.3, 0.3, 0.0, 0.9 / 647), true},
      {"values far off the scale", Scaling(5.95, 1.2, 0.4, 0.02 / 647), false},
  };
  for (const auto& c : cases) {
    PassRig f;
    f.Rig.State.Scaling = c.Scaling;
    PassCurves shown;
    DrawPassCurves(f.Rig.Graph, f.Rig.State, f.Run, f.Fit.Tables(), shown, false);
    const Surface& s = f.Rig.Picture();
    // Nothing in the strip left of the plot, where the y labels go.
    EXPECT_EQ(test::CountNonBlack(s, {0, 0, 55, 768}), 0) << c.Name;
    for (int scan : f.Fit.Tables().FitList())
      EXPECT_GT(test::CountColour(s, GraphPaletteColour(ScanColour(scan)), {55, 0, 1024, 768}), 0)
          << c.Name << " scan " << scan;
    if (c.ClippedLeftAndRight) {
      EXPECT_GT(test::CountNonBlack(s, {55, 0, 56, 768}), 0) << c.Name;
      EXPECT_GT(test::CountNonBlack(s, {1022, 0, 1024, 768}), 0) << c.Name;
    }
  }
}

TEST(FitviewCurves, TheEraseRemovesTheCurveDrawnBefore) {
  PassRig f;
  f.Run.WindowStart = f.Run.WindowEnd = 2;
  RecountWindow(f.Run);
  f.Fit.Evaluate(f.Run, f.Inputs, f.P, FitSettings{}, nullptr);
  ASSERT_EQ(f.Fit.Tables().FitList().size(), 1u);
  const DisplayScaling before = Scaling(5.95, 1.2, 0.0, 0.9 / 647);
  const DisplayScaling after = Scaling(5.95, 1.2, -0.2, 1.2 / 647);  // the curve moves down
  PassCurves shown;
  f.Rig.State.Scaling = before;
  DrawPassCurves(f.Rig.Graph, f.Rig.State, f.Run, f.Fit.Tables(), shown, false);
  f.Rig.State.Scaling = after;
  DrawPassCurves(f.Rig.Graph, f.Rig.State, f.Run, f.Fit.Tables(), shown, true);
  test::DisplayRig fresh("");
  fresh.State.Scaling = after;
  PassCurves none;
  DrawPassCurves(fresh.Graph, fresh.State, f.Run, f.Fit.Tables(), none, false);
  int differing = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      differing += f.Rig.Picture().Pixel(x, y) != fresh.Picture().Pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(test::CountNonBlack(fresh.Picture(), {55, 0, 1024, 768}), 100);
}

}  // namespace
}  // namespace kevo
