// Whole plots through the dialogue on a scripted console, on the simulated sample run (two
// components, 25 scans) with the simulator's true parameters as the fit. The golden files
// were rendered with hp2xx and looked at: frame, ticks, numbers, legends, the curves through
// the points, residuals under the data, residual traces and the noise lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlotDialogue.h"
#include "tests/output/OutputTestRun.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// The sample run with the truth of its two components as the fitted parameters.
class PlotRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = test::LoadFixtureRun("sample", ".RA1", 'R', 25);
    run.Meniscus = 5.9;
    run.HighCut = 7.2;
    // The fit range as the data preparation leaves it: from the meniscus region to below
    // the pile-up at the bottom.
    for (int k = 1; k <= run.ScanCount; ++k) {
      DataSet& d = run.Scan(k);
      while (d.Radius[static_cast<std::size_t>(d.FirstPoint)] < 5.93) ++d.FirstPoint;
      while (d.Radius[static_cast<std::size_t>(d.LastPoint)] > 7.1) --d.LastPoint;
    }
    RecountWindow(run);
    WindowStatistics(run);
    inputs = test::InputsOf(run);
    p = test::ModelN(run, {{0.7, 4.3, 5.9e-7}, {0.1, 6.7, 4.65e-7}}, 5.9, 7.2);
    fitted = test::FittedValues(run, inputs, p);
    src.Run = &run;
    src.Params = &p;
    src.Model = &inputs;
    src.FittedValue = &fitted;
    src.MaxIterations = 200;
    src.DataDirectory = "tests/fixtures/sample/";
    view.AbscissaStart = run.WindowMinRadius;
    view.AbscissaSpan = run.WindowMaxRadius - run.WindowMinRadius;
  }

  // Runs one plot with the keys; the script must be used up exactly.
  std::string Plot(const std::string& keys) {
    test::ScriptedConsole con(keys);
    try {
      EXPECT_TRUE(writeHpglPlot(con.TextConsole, settings, src, view));
    } catch (const ProgramExit& e) {
      ADD_FAILURE() << "the dialogue asked for more keys; transcript:\n" << con.Transcript;
    }
    return con.Transcript;
  }

  std::string Dir() const { return tmp.Path().string() + "/"; }
  std::string FileText(const std::string& name) const {
    return test::ReadFileBytes(tmp.Path() / name);
  }

  // The answers after the plot-file questions: frame, abscissa ticks, numbers, legend,
  // ordinate ticks, numbers, legend (the legends kept with Enter), name label.
  static constexpr const char* kAxesKeys = "YYYY{Enter}YYY{Enter}Y";

  RunData run;
  ModelInputs inputs;
  ParameterVector p;
  std::vector<std::vector<double>> fitted;
  PlotSource src;
  PlotView view;
  PlotSettings settings;
  test::TempDir tmp;
};

TEST_F(PlotRunTest, FitOfModelNWithResidualsBelow) {
  view.HorizontalLabels = {{"_c", 400, 500}, {"4.3 S", 200, 300}};
  view.VerticalLabels = {{"peak", 100, 200}};
  const std::string t = Plot("NYCYCD{Enter}{Enter}3{Enter}NL{Enter}{Enter}" + Dir() +
                             "{Enter}nfit{Enter}{Enter}{Enter}N{Enter}NY" + "Y" + kAxesKeys);
  const std::string hgl = FileText("nfit.HGL");
  EXPECT_TRUE(test::MatchesGolden(hgl, "output/golden/nfit.hgl"));
  // 9 scans (1, 4, ..., 25), each drawn with its points, its curve and its residuals.
  EXPECT_EQ(settings.Step, 3);
  EXPECT_EQ(test::CountOf(hgl, ";PD;\r\n"), 9);  // one curve per scan
  EXPECT_EQ(hgl.rfind("SP;DF;\r\n"), hgl.size() - 8);
  EXPECT_EQ(hgl.find("IN;DT\x03;DF;VS1;\r\n"), 0u);
  EXPECT_NE(t.find("Extension of the residuals ref.to data :"), std::string::npos);
  // The first plot of a file never asks about appending.
  EXPECT_EQ(t.find("appended"), std::string::npos);
}

TEST_F(PlotRunTest, ResidualTracesOfTwelveScansUseEveryOtherScan) {
  const std::string t = Plot("YMS{Enter}12{Enter}{Enter}NL{Enter}{Enter}" + Dir() +
                             "{Enter}res{Enter}{Enter}{Enter}N" + kAxesKeys);
  EXPECT_EQ(settings.Step, 2);  // 12 scans with step 1 would be 12 traces
  const std::string hgl = FileText("res.HGL");
  EXPECT_TRUE(test::MatchesGolden(hgl, "output/golden/residuals.hgl"));
  // Six traces, each with its zero line across the frame.
  EXPECT_EQ(test::CountOf(hgl, "SP1;PA1500,"), 6);
  // The first file drawn stands in the name label (width 5: "1.00" and a blank).
  EXPECT_NE(hgl.find(" res  1.00 x\x03;"), std::string::npos);
}

TEST_F(PlotRunTest, TiNoisePlotDefaultsToNineCentimetres) {
  src.EliminateTI = true;
  double sum = 0;
  const DataSet& d = run.Scan(run.LargestLastScan);
  for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
    run.TINoise[static_cast<std::size_t>(i)] = 0.003 * std::sin(i / 25.0) + 0.001;
    sum += run.TINoise[static_cast<std::size_t>(i)];
  }
  src.MeanTINoise = sum / (d.LastPoint - d.FirstPoint + 1);
  const std::string t =
      Plot("NYNL{Enter}{Enter}" + Dir() + "{Enter}ti{Enter}{Enter}{Enter}N" + kAxesKeys);
  const std::string hgl = FileText("ti.HGL");
  EXPECT_TRUE(test::MatchesGolden(hgl, "output/golden/ti-noise.hgl"));
  EXPECT_EQ(settings.Height, 9.0);
  EXPECT_NE(t.find(" 9.00"), std::string::npos);
  EXPECT_NE(hgl.find("PR 0,2100;"), std::string::npos);  // 9 cm: Y1 = 3600
}

TEST_F(PlotRunTest, RiNoisePlotAndAnAppendedTiNoisePlot) {
  src.EliminateRI = true;
  src.EliminateTI = true;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k)
    run.ScanAt(k).RINoise = 0.002 * std::cos(k);
  const DataSet& d = run.Scan(run.LargestLastScan);
  for (int i = d.FirstPoint; i <= d.LastPoint; ++i)
    run.TINoise[static_cast<std::size_t>(i)] = 0.002 * std::cos(i / 40.0);
  Plot("NNYNL{Enter}{Enter}" + Dir() + "{Enter}noise{Enter}{Enter}{Enter}N" + kAxesKeys);
  const std::string first = FileText("noise.HGL");
  EXPECT_TRUE(test::MatchesGolden(first, "output/golden/ri-noise.hgl"));
  // The RI values stand at the window positions: scan k of 25 at 1500 + 7800 k / 26.
  EXPECT_NE(first.find("PD1800,"), std::string::npos);
  EXPECT_EQ(settings.YOffset, 3600 - 1500);

  const std::string t = Plot("NYNLY" + std::string(kAxesKeys));
  EXPECT_NE(t.find("Shall the new plot file appended to the first plot file  (Y/N)  : Y"),
            std::string::npos);
  const std::string both = FileText("noise.HGL");
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_TRUE(test::MatchesGolden(both, "output/golden/appended.hgl"));
  EXPECT_EQ(test::CountOf(both, "IN;"), 1);
  EXPECT_EQ(test::CountOf(both, "VS1;\r\n"), 2);
  // The second frame stands on the first: from 3600 up to 2100 + 3600.
  EXPECT_NE(both.find("PA1500,3600;PR PD7800,0;\r\nPR 0,2100;"), std::string::npos);

  ASSERT_EQ(FinishPlotFile(settings), "");
  const std::string finished = FileText("noise.HGL");
  EXPECT_EQ(finished, both +
                          "\x1b%0A\x1b"
                          "E\r\n");
}

TEST_F(PlotRunTest, DecliningToAppendClosesTheOldFileAndStartsANewOne) {
  src.EliminateRI = true;
  Plot("NYNL{Enter}{Enter}" + Dir() + "{Enter}one{Enter}{Enter}{Enter}N" + kAxesKeys);
  const std::string t =
      Plot("NYNLN{Enter}{Enter}" + Dir() + "{Enter}two{Enter}{Enter}{Enter}N" + kAxesKeys);
  const std::string one = FileText("one.HGL");
  EXPECT_EQ(one.substr(one.size() - 13), "SP;DF;\r\nDF;\r\n");
  EXPECT_NE(t.find("Y-Offset     (3500)      0  : "), std::string::npos);
  EXPECT_EQ(FileText("two.HGL").find("IN;"), 0u);
  EXPECT_EQ(settings.Counter, 1);
}

TEST_F(PlotRunTest, AFileThatCannotBeCreatedAsksTheOffsetsAgain) {
  src.EliminateRI = true;
  const std::string bad = Dir() + "missing/";
  const std::string t = Plot("NYNL{Enter}{Enter}" + bad + "{Enter}x{Enter}{Enter}{Enter}" + Dir() +
                             "{Enter}x{Enter}{Enter}{Enter}N" + kAxesKeys);
  EXPECT_EQ(test::CountOf(t, "X-Offset     (5200)"), 2);
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_TRUE(fs::exists(tmp.Path() / "x.HGL"));
}

TEST_F(PlotRunTest, RotatedPlotsOnPlotterAndLaserPrinter) {
  src.EliminateRI = true;
  // 21 cm high: the pen plotter's frame is lowered to end at 7720.
  Plot("NYNP{Enter}{Enter}" + Dir() + "{Enter}pen{Enter}{Enter}21{Enter}Y" + kAxesKeys);
  const std::string pen = FileText("pen.HGL");
  EXPECT_EQ(pen.find("IN;RO90;DT\x03;DF;VS1;"), 0u);
  EXPECT_NE(pen.find("PA1500,820;PR PD7800,0;\r\nPR 0,6900;"), std::string::npos);
  settings = {};
  Plot("NYNL{Enter}{Enter}" + Dir() + "{Enter}laser{Enter}{Enter}21{Enter}Y" + kAxesKeys);
  const std::string laser = FileText("laser.HGL");
  EXPECT_EQ(laser.find("IN;RO90;DT\x03;DF;VS1;"), 0u);
  EXPECT_NE(laser.find("PA1500,1500;PR PD7800,0;\r\nPR 0,6900;"), std::string::npos);
}

TEST_F(PlotRunTest, DirectoryAnswers) {
  struct Case {
    std::string Typed;
    std::string Directory;
  };
  const Case cases[] = {{"/tmp", "/tmp/"}, {"out/", "out/"}, {".", "./"}, {"a", "a/"}};
  for (const Case& c : cases) {
    // An answer starting with a digit or an empty one is asked again in place.
    test::ScriptedConsole con("{Enter}9x{Enter}" + c.Typed + "{Enter}");
    std::string dir;
    askPlotDirectory(con.TextConsole, dir);
    EXPECT_EQ(dir, c.Directory);
    EXPECT_EQ(test::CountOf(con.Transcript, "device with path way"), 3);
  }
}

TEST_F(PlotRunTest, DataRangeStartsAtZeroUnlessSpread) {
  DrawSelection sel;
  sel.First = 1;
  sel.Last = 25;
  double lo = 0, hi = 0;
  sel.Spread = true;
  plotValueRange(src, sel, lo, hi);
  EXPECT_LT(lo, 0.0);  // noise around the depleted meniscus region
  // Only late scans: all values of the fit range are well above 0.
  sel.First = 20;
  for (int s = 20; s <= 25; ++s) run.Scan(s).FirstPoint = 350;
  plotValueRange(src, sel, lo, hi);
  EXPECT_GT(lo, 0.1);
  sel.Spread = false;
  plotValueRange(src, sel, lo, hi);
  EXPECT_EQ(lo, 0.0);
}

TEST_F(PlotRunTest, DifferentSymbolsCycleThroughSixShapes) {
  DrawSelection sel;
  sel.First = 1;
  sel.Last = 7;
  sel.DifferentSymbols = true;
  const PlotGeometry g = ComputePlotGeometry({});
  StringSink out;
  DataPointStyle style;
  style.Curves = false;
  drawDataAndFit(out, g, src, view, sel, 1, style);
  // The first instruction after each scan's pen line names its symbol.
  std::vector<std::string> first_symbol;
  const std::string& s = out.str();
  for (std::size_t at = s.find("\r\nSP"); at != std::string::npos; at = s.find("\r\nSP", at + 2)) {
    const std::size_t line = s.find("\r\n", at + 2) + 2;
    const std::string next = s.substr(line, s.find("\r\n", line) - line);
    if (next.find(";CI60;") != std::string::npos)
      first_symbol.push_back("circle");
    else if (next.find(";ER120,120;") != std::string::npos)
      first_symbol.push_back("square");
    else if (next.find(";WG30,0,360;") != std::string::npos)
      first_symbol.push_back("filled");
    else if (test::CountOf(next, "PD") == 1)
      first_symbol.push_back("cross");
    else if (test::CountOf(next, "PD") == 6)
      first_symbol.push_back("star");
    else if (test::CountOf(next, "PD") == 3)
      first_symbol.push_back("triangle");
    else
      first_symbol.push_back(next);
  }
  EXPECT_EQ(first_symbol, (std::vector<std::string>{"circle", "square", "cross", "star", "triangle",
                                                    "filled", "circle"}));
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// The x and y of every "PD" instruction of a text.
std::vector<std::pair<long long, long long>> PenDownPoints(const std::string& text) {
  std::vector<std::pair<long long, long long>> points;
  for (std::size_t at = text.find("PD"); at != std::string::npos; at = text.find("PD", at + 2)) {
    long long x = 0, y = 0;
    if (std::sscanf(text.c_str() + at, "PD%lld,%lld", &x, &y) == 2) points.push_back({x, y});
  }
  return points;
}

TEST_F(PlotRunTest, CurveEndsAtTheLastDataRadiusOnceAboveItsLastPoint) {
  // Scan 10 cut in the middle of its boundary: the model goes on rising past the cut.
  DataSet& d = run.Scan(10);
  d.LastPoint = 200;
  d.FirstPoint = 20;
  DrawSelection sel;
  sel.First = sel.Last = 10;
  const PlotGeometry g = ComputePlotGeometry({});
  StringSink out;
  DataPointStyle style;
  style.Radius = 5;  // points as a polyline
  drawDataAndFit(out, g, src, view, sel, 1, style);
  const std::string& s = out.str();
  // The polyline starts with a move to the first point of the fit range.
  const std::size_t points = s.find("SP");
  const std::size_t curve = s.find("SP", points + 2);
  ASSERT_NE(curve, std::string::npos);
  const std::string poly = s.substr(points, curve - points);
  const long long x_first =
      g.X0 + TruncInt((d.Radius[20] - view.AbscissaStart) / view.AbscissaSpan * g.PW);
  EXPECT_EQ(poly.find("\r\nPA" + std::to_string(x_first) + ","), 4u) << poly.substr(0, 40);
  EXPECT_EQ(test::CountOf(poly, "PA"), 1);
  // The curve stops within one step of the last point's x.
  const long long x_last =
      g.X0 + TruncInt((d.Radius[200] - view.AbscissaStart) / view.AbscissaSpan * g.PW);
  const auto curve_points = PenDownPoints(s.substr(curve));
  ASSERT_GT(curve_points.size(), 10u);
  EXPECT_LE(curve_points.back().first, x_last + 27);
  EXPECT_GE(curve_points.back().first, x_last);
}

TEST(DistributionPlot, AbscissaInSvedbergAndPeakAtTheTop) {
  const PlotGeometry g = ComputePlotGeometry({});
  PlotSource src;
  for (int i = 0; i <= 80; ++i) {
    const double s = (1.0 + 0.1 * i) * 1e-13;
    src.DistributionS.push_back(s);
    src.DistributionG.push_back(std::exp(-std::pow((s - 5e-13) / 1e-13, 2)));
  }
  StringSink out;
  double start = 0, span = 0;
  const OrdinateScale scale = drawDistributionPlot(out, g, src, start, span);
  EXPECT_NEAR(start, 1.0, 1e-12);
  EXPECT_NEAR(span, 8.0, 1e-12);
  EXPECT_EQ(scale.Ymin, 0.0);
  const auto points = PenDownPoints(out.str());
  ASSERT_EQ(points.size(), 81u);
  EXPECT_EQ(points.front().first, g.X0);
  EXPECT_EQ(points.back().first, g.X0 + g.PW);
  // The largest ordinate reaches the top of the data area, Y0 + Hdata.
  EXPECT_NEAR(points[40].second, g.Y0 + g.Hdata, 1);
  EXPECT_NEAR(points.front().second, g.Y0, 1);
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

TEST_F(PlotRunTest, GradientCurveReachesTheTopOfTheDataArea) {
  DrawSelection sel;
  sel.First = sel.Last = 5;
  const PlotGeometry g = ComputePlotGeometry({});
  StringSink out;
  const OrdinateScale s = drawDataAndFit(out, g, src, view, sel, 0, {});
  EXPECT_EQ(out.str().find(";CI"), std::string::npos);  // no data points in this pass
  const auto points = PenDownPoints(out.str());
  ASSERT_GT(points.size(), 20u);
  long long top = 0;
  for (const auto& p : points) top = std::max(top, p.second);
  // The steepest point of the boundary sits Hdata above the zero line of the gradient.
  EXPECT_NEAR(static_cast<double>(top), s.Yzero + g.Hdata, 0.02 * g.Hdata);
  // Away from the boundary the steps are the long ones (27 units).
  int long_steps = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    if (points[i].first - points[i - 1].first == 27) ++long_steps;
  EXPECT_GT(long_steps, 10);
}

}  // namespace
}  // namespace kevo
