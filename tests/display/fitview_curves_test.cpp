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
      : rig(""), run(test::LoadSimulatedRun("exact", 4)), p(MakeParameterVector(ModelKind::N, 1)) {
    for (int s = 1; s <= run.ScanCount; ++s) {
      run.Scan(s).FirstPoint = 11;
      run.Scan(s).LastPoint = 241;
    }
    RecountWindow(run);
    p[1] = 0.8;
    p[2] = 8.3181025892e-6;
    p[4] = 5.9;
    p[5] = 7.2;
    p[7] = 6.1e-7;
    p.SetFree({1, 2, 7});
    FillScanInputs(run, inputs);
    inputs.ReferenceOmega2 = run.ReferenceOmega2;
    inputs.ReferenceRadius = 5.9;
    fit.Evaluate(run, inputs, p, FitSettings{}, nullptr);
  }
  test::DisplayRig rig;
  RunData run;
  ParameterVector p;
  ModelInputs inputs;
  SedimentationFit fit{2};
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
    const char* name;
    DisplayScaling scaling;
    bool clipped_left_and_right;  // radii on both sides of the scaled range
  } cases[] = {
      {"whole range", Scaling(5.95, 1.2, 0.0, 0.9 / 647), false},
      {"narrow radii", Scaling(6.3, 0.3, 0.0, 0.9 / 647), true},
      {"values far off the scale", Scaling(5.95, 1.2, 0.4, 0.02 / 647), false},
  };
  for (const auto& c : cases) {
    PassRig f;
    f.rig.state.Scaling = c.scaling;
    PassCurves shown;
    DrawPassCurves(f.rig.graph, f.rig.state, f.run, f.fit.Tables(), shown, false);
    const Surface& s = f.rig.Picture();
    // Nothing in the strip left of the plot, where the y labels go.
    EXPECT_EQ(test::CountNonBlack(s, {0, 0, 55, 768}), 0) << c.name;
    for (int scan : f.fit.Tables().FitList())
      EXPECT_GT(test::CountColour(s, GraphPaletteColour(ScanColour(scan)), {55, 0, 1024, 768}), 0)
          << c.name << " scan " << scan;
    if (c.clipped_left_and_right) {
      EXPECT_GT(test::CountNonBlack(s, {55, 0, 56, 768}), 0) << c.name;
      EXPECT_GT(test::CountNonBlack(s, {1022, 0, 1024, 768}), 0) << c.name;
    }
  }
}

TEST(FitviewCurves, TheEraseRemovesTheCurveDrawnBefore) {
  PassRig f;
  f.run.WindowStart = f.run.WindowEnd = 2;
  RecountWindow(f.run);
  f.fit.Evaluate(f.run, f.inputs, f.p, FitSettings{}, nullptr);
  ASSERT_EQ(f.fit.Tables().FitList().size(), 1u);
  const DisplayScaling before = Scaling(5.95, 1.2, 0.0, 0.9 / 647);
  const DisplayScaling after = Scaling(5.95, 1.2, -0.2, 1.2 / 647);  // the curve moves down
  PassCurves shown;
  f.rig.state.Scaling = before;
  DrawPassCurves(f.rig.graph, f.rig.state, f.run, f.fit.Tables(), shown, false);
  f.rig.state.Scaling = after;
  DrawPassCurves(f.rig.graph, f.rig.state, f.run, f.fit.Tables(), shown, true);
  test::DisplayRig fresh("");
  fresh.state.Scaling = after;
  PassCurves none;
  DrawPassCurves(fresh.graph, fresh.state, f.run, f.fit.Tables(), none, false);
  int differing = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      differing += f.rig.Picture().Pixel(x, y) != fresh.Picture().Pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(test::CountNonBlack(fresh.Picture(), {55, 0, 1024, 768}), 100);
}

}  // namespace
}  // namespace kevo
