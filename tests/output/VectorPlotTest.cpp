// The plot file read as the plotter draws it, and its SVG and PDF pictures drawn by cairo.
#include "output/VectorPlot.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

// Each case counts the marks by kind for one short plot text. In the wedge case two CI commands
// give 2 circles and WG gives 1 disc, while the PA moves between them add no line because the pen
// is up. In the last case DT# makes # end the label, so xy counts as 2 characters and PA0,0 after
// it is read as a command again.
TEST(VectorPlot, CommandsBecomeTheMarksThePlotterDraws) {
  struct Case {
    const char* Name;
    std::string Hpgl;
    int Polylines, Circles, Discs, Characters;
  } cases[] = {
      {"no pen selected draws nothing", "IN;PA0,0;PD100,100;CI30;LBab\x03;", 0, 0, 0, 0},
      {"pen up moves draw nothing", "IN;SP1;PU;PA0,0;PA100,100;PA200,0;", 0, 0, 0, 0},
      {"one run of pen-down moves is one line", "IN;SP1;PA0,0;PD10,0;PD10,10;PD0,10;PU;", 1, 0, 0,
       0},
      {"a pen change ends the line", "IN;SP1;PA0,0;PD10,0;SP2;PD20,0;PU;", 2, 0, 0, 0},
      {"PA with the pen down draws", "IN;SP1;PD;PA0,0,50,0,50,50;PU;", 1, 0, 0, 0},
      {"relative moves", "IN;SP1;PA100,100;PD;PR 0,50;PR50,0;PR 0,-50;PU;", 1, 0, 0, 0},
      {"circles and wedges", "IN;SP2;PA10,10;CI30;PA20,20;CI30;PA5,5;WG9,0,360;", 0, 2, 1, 0},
      {"label characters without the blanks", "IN;DT\x03;SP1;PA0,0;LB a b\x03;SP0;PA0,0;LBc\x03;",
       0, 0, 0, 2},
      {"printer escapes are skipped",
       "IN;SP1;PA0,0;PD9,9;PU;\x1b%0A\x1b"
       "E\r\n",
       1, 0, 0, 0},
      {"a changed terminator", "IN;DT#;SP1;LBxy#PA0,0;PD5,5;", 1, 0, 0, 2},
  };
  for (const auto& c : cases) {
    const PlotMarkCounts n = CountMarks(ReadHpglMarks(c.Hpgl));
    EXPECT_EQ(n.Polylines, c.Polylines) << c.Name;
    EXPECT_EQ(n.Circles, c.Circles) << c.Name;
    EXPECT_EQ(n.Discs, c.Discs) << c.Name;
    EXPECT_EQ(n.Characters, c.Characters) << c.Name;
  }
}

TEST(VectorPlot, PositionsPensAndTextDirection) {
  const auto marks = ReadHpglMarks(
      "IN;SP3;PW0.5;PA100,200;PD;PR 0,50;PR50,0;PU;SI0.2,0.3;DI0,1;PA10,20;LBk\x03;"
      "SP4;PA400,400;CI25;");
  // The line, the label and the circle, in the order of the text. The count is asserted because
  // the marks are indexed below.
  ASSERT_EQ(marks.size(), 3u);
  ASSERT_EQ(marks[0].Points.size(), 3u);
  // PR adds to the current position: 100,200 plus 0,50 gives 100,250, and 50,0 more gives 150,250.
  EXPECT_EQ(marks[0].Points[1], (std::pair<double, double>{100, 250}));
  EXPECT_EQ(marks[0].Points[2], (std::pair<double, double>{150, 250}));
  EXPECT_EQ(marks[0].Pen, 3);
  EXPECT_DOUBLE_EQ(marks[0].Width, 0.5);
  EXPECT_EQ(marks[1].Text, "k");
  // SI gives the character height in centimetres, and a centimetre is 400 plotter units, so 0.3
  // becomes 120.
  EXPECT_DOUBLE_EQ(marks[1].Height, 0.3 * 400);
  // DI takes run and rise; 0,1 points straight up, a quarter turn or pi/2.
  EXPECT_NEAR(marks[1].Angle, 1.5707963, 1e-6);
  EXPECT_EQ(marks[2].Points[0], (std::pair<double, double>{400, 400}));
  EXPECT_DOUBLE_EQ(marks[2].Radius, 25);
  // A rotated plot turns the page a quarter turn: x becomes -y.
  const auto rotated = ReadHpglMarks("IN;RO90;SP1;PA0,0;PD100,0;PU;");
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(rotated[0].Points[1], (std::pair<double, double>{0, 100}));
}

TEST(VectorPlot, BothPicturesHoldThePage) {
  const auto marks = ReadHpglMarks("IN;SP1;PA0,0;PD8000,0;PD8000,6000;PU;SP2;PA400,400;CI30;");
  const auto svg = DrawPlotPicture(marks, PictureFormat::Svg);
  const auto pdf = DrawPlotPicture(marks, PictureFormat::Pdf);
  ASSERT_TRUE(svg && pdf);
  // 20 cm by 15 cm of plotter units and a margin of 2 mm each side, in points.
  EXPECT_NE(svg->find("width=\"578.26"), std::string::npos) << svg->substr(0, 300);
  // 6000 units are 15 cm; with both margins 15.4 cm, and 15.4 / 2.54 * 72 = 436.53 points.
  EXPECT_NE(svg->find("height=\"436.53"), std::string::npos) << svg->substr(0, 300);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf->find("%%EOF"), std::string::npos);
}

}  // namespace
}  // namespace kevo
