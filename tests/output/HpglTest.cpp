// The plot geometry, the text and number forms and the axis routines, checked against
// values worked out by hand from the plotter-unit rules (400 units per cm).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "output/Hpgl.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "text does not end with a line end";
  return test::CrLfLines(text);
}

std::string Char(long long x, long long y, char c) {
  return "PA" + std::to_string(x) + "," + std::to_string(y) + ";LB" + std::string(1, c) + "\x03";
}

TEST(PlotNumbers, CoordinatesOfValuesWithoutAValueStayDefined) {
  // A curve point where a model has no value (NaN, infinity) or lies absurdly far away must
  // still give a whole number: the conversion to an integer is never left undefined.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(TruncInt(nan), 0);
  EXPECT_EQ(NearestInt(nan), 0);
  EXPECT_EQ(TruncInt(inf), 0);
  EXPECT_EQ(TruncInt(1e300), 1000000000000000LL);
  EXPECT_EQ(TruncInt(-1e300), -1000000000000000LL);
  EXPECT_EQ(TruncInt(-2.7), -2);
  EXPECT_EQ(NearestInt(2.5), 2);  // ties go to the even neighbour
  EXPECT_EQ(NearestInt(-3.6), -4);
}

TEST(PlotGeometry, TwentyByFifteenCentimetres) {
  const PlotGeometry g = ComputePlotGeometry({});
  EXPECT_EQ(g.X0, 1500);
  EXPECT_EQ(g.X1, 9300);
  EXPECT_EQ(g.Y0, 1500);
  EXPECT_EQ(g.Y1, 6000);
  EXPECT_EQ(g.PW, 7800);
  EXPECT_DOUBLE_EQ(g.TextScale, 1.25);
  EXPECT_EQ(g.L, 60);
  EXPECT_EQ(g.A, 210);
  EXPECT_EQ(g.A2, 130);
  EXPECT_EQ(g.Ynum, 1500 - 277);  // 15 x 14 x 1.25 + 15 = 277.5
  EXPECT_EQ(g.Hdata, 4500 - 300);
  EXPECT_EQ(g.Ydata, 1620);
  EXPECT_EQ(g.Htext, 109);  // 108.75 rounded
}

TEST(PlotGeometry, OffsetsRotationAndResidualModes) {
  struct Case {
    const char* Name;
    GeometryRequest Request;
    int X0, X1, Y0, Y1, Yoffset, Hdata;
  };
  const Case cases[] = {
      // 21 cm high is 8400 units: a rotated pen plot is lowered by the 680 above 7720.
      {"rotated pen plotter", {20, 21, 0, 0, true}, 1500, 9300, 820, 7720, -680, 7720 - 820 - 420},
      {"rotated laser printer",
       {20, 21, 0, 0, false},
       1500,
       9300,
       1500,
       8400,
       0,
       8400 - 1500 - 420},
      {"offsets", {10, 9, 5200, 3500}, 6700, 10500, 5000, 7100, 3500, 2100 - 180},
      // Residuals below the data of a model other than N and R take a quarter.
      {"residuals below, model C",
       {20, 15, 0, 0, false, true, false},
       1500,
       9300,
       1500,
       6000,
       0,
       4500 - 1125},
      {"residuals below, model N",
       {20, 15, 0, 0, false, true, true},
       1500,
       9300,
       1500,
       6000,
       0,
       4200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PlotGeometry g = ComputePlotGeometry(c.Request);
    EXPECT_EQ(g.X0, c.X0);
    EXPECT_EQ(g.X1, c.X1);
    EXPECT_EQ(g.Y0, c.Y0);
    EXPECT_EQ(g.Y1, c.Y1);
    EXPECT_EQ(g.YOffset, c.Yoffset);
    EXPECT_EQ(g.Hdata, c.Hdata);
  }
}

TEST(PlotGeometry, ResidualTracesShrinkTheFrameAndTheirText) {
  GeometryRequest r;
  r.ResidualOnly = true;
  r.Traces = 6;
  const PlotGeometry g = ComputePlotGeometry(r);
  EXPECT_EQ(g.Y1First, 6000);
  EXPECT_EQ(g.Y1, 1500 + 6 * 250 * 2);  // (6000 - 1500) div 18 = 250 per half band
  EXPECT_DOUBLE_EQ(g.TextScale, 1.125);
  EXPECT_EQ(g.Htext, 109);  // computed with the 1.25 form
  r.Traces = 9;
  EXPECT_EQ(ComputePlotGeometry(r).Y1, 6000);
}

TEST(PlotText, FrameLines) {
  StringSink out;
  WriteFrame(out, ComputePlotGeometry({}));
  EXPECT_EQ(Lines(out.str()),
            (std::vector<std::string>{"VS4;PW0.5;SP1;", "PA1500,1500;PR PD7800,0;", "PR 0,4500;",
                                      "PR-7800,0;", "PR 0,-4500;PU;PW0.3;"}));
}

TEST(PlotText, BoldLegendIsWrittenFourTimesWithShifts) {
  const PlotGeometry g = ComputePlotGeometry({});
  // Centre 1500 + 3900 less one character of 260; 15 x 40 x 1.25 = 750 below Y0.
  StringSink normal;
  WriteAbscissaLegend(normal, g, "ab", false);
  EXPECT_EQ(Lines(normal.str()),
            (std::vector<std::string>{Char(5140, 750, 'a'), Char(5400, 750, 'b'), "PU;"}));
  StringSink bold;
  WriteAbscissaLegend(bold, g, "ab", true);
  EXPECT_EQ(Lines(bold.str()), (std::vector<std::string>{
                                   Char(5140, 750, 'a'), Char(5400, 750, 'b'), Char(5140, 744, 'a'),
                                   Char(5400, 744, 'b'), Char(5146, 750, 'a'), Char(5406, 750, 'b'),
                                   Char(5146, 744, 'a'), Char(5406, 744, 'b'), "PU;"}));
}

TEST(AbscissaTicks, StepIntervalAndOffset) {
  struct Case {
    double Span, Start;
    double Step;
    int N, K;
    double Spacing, Offset;
    long long I0;
  };
  const Case cases[] = {
      {0.6, 5.9, 0.1, 6, 1, 1300, 0, 59},      // every tick labelled
      {1.3, 5.85, 0.1, 13, 2, 600, 300, 59},   // first label 5.9, half a step in
      {25, 0, 1, 25, 4, 312, 0, 0},            // scan counts
      {-0.6, 6.55, 0.1, 6, 1, 1300, 650, 65},  // falling axis: 6.5 comes 0.05 after 6.55
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Span);
    const AbscissaTicks t = ComputeAbscissaTicks(c.Span, c.Start, 7800);
    EXPECT_DOUBLE_EQ(t.Step, c.Step);
    EXPECT_EQ(t.N, c.N);
    EXPECT_EQ(t.K, c.K);
    EXPECT_NEAR(t.Spacing, c.Spacing, 1e-6);
    EXPECT_NEAR(t.Offset, c.Offset, 1e-6);
    EXPECT_EQ(t.I0, c.I0);
  }
}

TEST(AbscissaTicks, TicksAndCentredNumbers) {
  const PlotGeometry g = ComputePlotGeometry({});
  const AbscissaTicks t = ComputeAbscissaTicks(0.6, 5.9, g.PW);
  StringSink ticks;
  WriteAbscissaTicks(ticks, g, t);
  const auto lines = Lines(ticks.str());
  ASSERT_EQ(lines.size(), 14u);  // 7 below and 7 at the top, 1300 units apart
  EXPECT_EQ(lines[0], "PA1500,1500;PA PD1500,1440;PU;");
  EXPECT_EQ(lines[6], "PA9300,1500;PA PD9300,1440;PU;");
  EXPECT_EQ(lines[7], "PA1500,6000;PA PD1500,5940;PU;");

  StringSink numbers;
  WriteAbscissaNumbers(numbers, g, t, false, false);
  const auto n = Lines(numbers.str());
  ASSERT_EQ(n.size(), 21u);  // 5.9 ... 6.5, three characters each
  // "5.9" centred on 1550: 1550 - (3 x 210 - 130) / 2 = 1300; base line 1223 - 210 div 4.
  EXPECT_EQ(n[0], Char(1300, 1171, '5'));
  EXPECT_EQ(n[1], Char(1430, 1171, '.'));
  EXPECT_EQ(n[2], Char(1560, 1171, '9'));
  EXPECT_EQ(n[18], Char(9100, 1171, '6'));
  EXPECT_EQ(n[20], Char(9360, 1171, '5'));
}

TEST(AbscissaNumbers, Texts) {
  struct Case {
    double V;
    bool Whole;
    const char* Text;
  };
  const Case cases[] = {{1.25, false, "1.25"},    {7, false, "7.0"},     {0.05, false, "0.05"},
                        {0.005, false, "0.005"},  {12, false, "12.0"},   {5.9, false, "5.9"},
                        {0.1 * 59, false, "5.9"}, {-0.5, false, "-0.5"}, {0, false, "0"},
                        {25, true, "25"},         {30, true, "30"}};
  for (const Case& c : cases) EXPECT_EQ(AbscissaNumberText(c.V, c.Whole), c.Text) << c.V;
}

TEST(OrdinateAxis, TicksNumbersAndDecimals) {
  const PlotGeometry g = ComputePlotGeometry({});
  OrdinateScale s;
  s.Ymin = 0.0;
  s.Ymax = 1.0;
  s.Vscale = 1.0 / g.Hdata;
  s.Yzero = g.Height * 8 + g.Ydata;  // 1740: the value 0
  const OrdinateTicks t = ComputeOrdinateTicks(g, s, OrdinateMode::Data, 66);
  EXPECT_DOUBLE_EQ(t.Step, 0.1);
  EXPECT_EQ(t.N, 10);
  EXPECT_EQ(t.K, 2);  // 10 ticks need an interval of 2
  EXPECT_DOUBLE_EQ(t.Spacing, 420.0);
  EXPECT_EQ(t.Decimals, 1);

  StringSink ticks;
  WriteOrdinateTicks(ticks, g, s, t, OrdinateMode::Data, false);
  const auto tl = Lines(ticks.str());
  ASSERT_EQ(tl.size(), 12u);  // 0.0, 0.2, ... 1.0 on both sides
  EXPECT_EQ(tl[0], "PA1500,1740;PA PD1440,1740;PU;");
  EXPECT_EQ(tl[5], "PA1500,5940;PA PD1440,5940;PU;");
  EXPECT_EQ(tl[6], "PA9300,1740;PA PD9240,1740;PU;");

  StringSink numbers;
  const OrdinateNumbersInfo info =
      WriteOrdinateNumbers(numbers, g, s, t, OrdinateMode::Data, false, false);
  const auto nl = Lines(numbers.str());
  // 0.0 .. 0.8; 1.0 would reach into the numbers' room under the top (Htext).
  ASSERT_EQ(nl.size(), 15u);
  // Right-aligned left of the frame: 1500 - 2 x 210 - 130 div 2 - 60 = 955.
  EXPECT_EQ(nl[3], Char(955, 2600, '0'));
  EXPECT_EQ(nl[4], Char(1085, 2600, '.'));
  EXPECT_EQ(nl[5], Char(1215, 2600, '2'));
  EXPECT_EQ(info.Wmax, 3);
  EXPECT_EQ(info.Xlab, 1500);
}

TEST(OrdinateNumbers, Texts) {
  EXPECT_EQ(OrdinateNumberText(2, 1), "0.2");
  EXPECT_EQ(OrdinateNumberText(15, 1), "1.5");
  EXPECT_EQ(OrdinateNumberText(5, 2), "0.05");
  EXPECT_EQ(OrdinateNumberText(3, 0), "3");
  EXPECT_EQ(OrdinateNumberText(0, 1), "0.0");
}

TEST(PlotText, NameLabelIsCutAfterTheDirectory) {
  StringSink out;
  const std::string dir(100, 'd');
  WriteNameLabel(out, dir, "plot", "2.00x");
  EXPECT_EQ(Lines(out.str()),
            (std::vector<std::string>{"SI0.187,0.269;",
                                      "SP1;PA450,150;LB " + dir.substr(0, 72) + " plot  2.00x\x03;",
                                      "PU;PA0,0;SP0;"}));
}

TEST(PlotText, FileHeaderWithAndWithoutRotation) {
  EXPECT_EQ(PlotFileHeader(false), "IN;DT\x03;DF;");
  EXPECT_EQ(PlotFileHeader(true), "IN;RO90;DT\x03;DF;");
}

}  // namespace
}  // namespace kevo
