/*
 * Checks the graphics unit by drawing into an offscreen picture and reading its pixels back. The
 * fixture opens a fresh unit of 200 by 150 pixels for each of its tests, which then set pen, fill
 * and write mode, draw, and look at single pixels, colour counts or the box around what is not
 * black. Errors arrive in two ways, and the tests keep them apart: some calls throw EGraphError
 * with a text, others only leave a code for GraphResult. The refresh flag is tested from both
 * sides, once set by hand and once by a running ticker.
 */
#include "Graph/GraphUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "Graph/RefreshTicker.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

// Expected pixel values as 0xRRGGBB. Those after black belong to the colour numbers 1, 14, 15, 12,
// 2 and 7.
constexpr Rgb kBlack = 0x000000, kBlue = 0x000080, kYellow = 0xFFFF00, kWhite = 0xFFFFFF,
              kLightRed = 0xFF0000, kGreen = 0x008000, kLightGrey = 0xC0C0C0;

// Holds an opened unit and its front end, with helpers that read the unit's backing image rather
// than a window, so no repaint is needed before a check.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // InitGraph writes the chosen driver and mode back into its arguments, so it needs variables
    // here, not constants.
    int driver = 0, mode = 1;
    g.InitGraph(driver, mode, "");
  }
  Rgb At(int x, int y) const { return g.BackingImage().Pixel(x, y); }
  // Bounding box of the pixels that are not black.
  PixelRect InkBox() const {
    // Right and bottom edges are exclusive: a single pixel at 5,5 gives {5, 5, 6, 6}. An all-black
    // picture leaves the box as PixelRect{}, which the tests use to mean that nothing is drawn.
    PixelRect box;
    const Surface& s = g.BackingImage();
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x)
        if (s.Pixel(x, y) != kBlack) box = UniteRects(box, {x, y, x + 1, y + 1});
    return box;
  }
  int CountColour(Rgb c) const {
    int n = 0;
    for (Rgb p : g.BackingImage().Pixels()) n += p == c;
    return n;
  }

  // Must stand before g, which is built from it; members are destroyed in reverse order, so g also
  // goes first.
  OffscreenFrontEnd front{200, 150};
  GraphUnit g{front};
};

TEST(GraphWithoutWindow, DrawingRaisesButCloseGraphOnlyReports) {
  OffscreenFrontEnd front;
  GraphUnit g(front);
  EXPECT_EQ(g.InstallUserDriver("vesa16", nullptr), 255);
  // Closing without a window must not throw; it leaves -1, the code whose text the calls below
  // throw.
  g.CloseGraph();
  EXPECT_EQ(g.GraphResult(), -1);
  // Wrapping each call in a function lets one loop give it a try block of its own, so a call that
  // does not throw does not hide the ones after it.
  const std::function<void()> ops[] = {[&] { g.GetMaxX(); },
                                       [&] { g.LineTo(1, 1); },
                                       [&] { g.SetColor(1); },
                                       [&] { g.OutText("x"); },
                                       [&] { g.SetFontStyleAngle(0, 90); },
                                       [&] { g.SetGraphMode(2); }};
  for (const auto& op : ops) {
    try {
      op();
      ADD_FAILURE() << "no error raised";
    } catch (const EGraphError& e) {
      EXPECT_STREQ(e.what(), "BGI graphics not installed");
    }
  }
}

// The codes 0 to -14 have texts of their own; -15 and 1, just beyond both ends, must fall back to
// the common text.
TEST(GraphMessages, EveryCodeHasItsText) {
  const std::pair<int, const char*> cases[] = {
      {0, "No error"},
      {-1, "BGI graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found"},
      {-4, "Invalid device driver file"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-8, "Font file not found"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error  (generic error)"},
      {-12, "Graphics I/O error"},
      {-13, "Invalid font file"},
      {-14, "Invalid font number"},
      {-15, "Unknown error code"},
      {1, "Unknown error code"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(GraphErrorMsg(code), text) << code;
}

TEST(GraphMaps, ColourNumbersAndTheirAliases) {
  // 56 and 20 are other numbers for the colours 8 and 6, and 63 is white like 15.
  EXPECT_EQ(MapGraphColor("X", 56), MapGraphColor("X", 8));
  EXPECT_EQ(MapGraphColor("X", 63), kWhite);
  EXPECT_EQ(MapGraphColor("X", 20), MapGraphColor("X", 6));
  EXPECT_EQ(MapGraphColor("X", 6), 0x808000u);
  EXPECT_EQ(MapGraphColor("X", 7), kLightGrey);
  // Going to the pixel value and back must return the same number for 0 to 15, which only works if
  // the sixteen colours all differ.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(GraphColorNumber(MapGraphColor("X", c)), c);
  // A colour outside the table gives number 0.
  EXPECT_EQ(GraphColorNumber(0x123456), 0);
}

TEST_F(GraphTest, InvalidNumbersRaiseWithTheOperationsName) {
  // The colour cases lie just outside the accepted numbers: -1 and 16 beside the range 0 to 15, 19
  // and 21 beside 20, 55 below 56 and 64 above 63. The text must start with the name of the
  // operation that was called.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { g.SetColor(16); }, "SetColor: Undefined color"},
      {[&] { g.SetColor(-1); }, "SetColor: Undefined color"},
      {[&] { g.SetColor(55); }, "SetColor: Undefined color"},
      {[&] { g.SetColor(64); }, "SetColor: Undefined color"},
      {[&] { g.PutPixel(1, 1, 21); }, "PutPixel: Undefined color"},
      {[&] { g.SetBkColor(19); }, "SetBkColor: Undefined color"},
      {[&] { g.SetFillStyle(13, 1); }, "SetFillStyle: Invalid pattern"},
      {[&] { g.SetFillStyle(1, 16); }, "SetFillStyle: Undefined color"},
      {[&] { g.SetLineStyle(5, 0, 1); }, "SetLineStyle: Invalid pattern"},
      {[&] { g.SetWriteMode(5); }, "SetWriteMode: Undefined bit-block copy mode"},
      {[&] { g.SetWriteMode(-1); }, "SetWriteMode: Undefined bit-block copy mode"},
      {[&] { g.PutImage(0, 0, {}, 5); }, "PutImage: Undefined bit-block copy mode"},
      {[&] { g.SetTextJustify(3, 0); }, "SetTextJustify: Invalid horizontal justify value!"},
      {[&] { g.SetTextJustify(0, 3); }, "SetTextJustify: Invalid vertical justify value!"},
  };
  for (const auto& [op, text] : cases) {
    try {
      op();
      ADD_FAILURE() << "no error for " << text;
    } catch (const EGraphError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST_F(GraphTest, InitGraphOpensTheWorkAreaAndResets) {
  EXPECT_TRUE(front.WindowShown());
  EXPECT_EQ(front.Caption(), "kevo Graphics");
  // The largest coordinate is one less than the width, so 200 pixels give 199.
  EXPECT_EQ(g.GetMaxX(), 199);
  EXPECT_EQ(g.GetMaxY(), 149);
  EXPECT_EQ(g.GraphResult(), 0);
  // The unit is already open from SetUp. A second InitGraph with other arguments must work too and
  // report driver 9 and mode 2.
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "ignored");
  EXPECT_EQ(driver, 9);
  EXPECT_EQ(mode, 2);
  const ViewPortType v = g.GetViewSettings();
  EXPECT_EQ(v.X1, 0);
  EXPECT_EQ(v.Y1, 0);
  EXPECT_EQ(v.X2, 199);
  EXPECT_EQ(v.Y2, 149);
  EXPECT_TRUE(v.Clip);
  g.CloseGraph();
  // With a window open, closing reports 0, unlike the -1 of a unit that was never opened.
  EXPECT_EQ(g.GraphResult(), 0);
  EXPECT_FALSE(front.WindowExists());
  EXPECT_FALSE(g.HasWindow());
}

TEST_F(GraphTest, ModeAboveTwoChangesNothing) {
  g.SetColor(4);
  g.PutPixel(3, 3, 14);
  // A refused mode reports -10 without throwing, and neither clears the picture nor resets the
  // pen.
  g.SetGraphMode(3);
  EXPECT_EQ(g.GraphResult(), -10);
  EXPECT_EQ(At(3, 3), kYellow);
  EXPECT_EQ(g.GetColor(), 4);
}

TEST_F(GraphTest, RestoreCrtModeKeepsThePictureAndSetGraphModeResets) {
  // Each setting is moved away from its default first, so that the reset by SetGraphMode further
  // down can be seen.
  g.SetColor(12);
  g.SetBkColor(1);
  g.SetTextJustify(2, 0);
  g.SetTextStyle(2, 0, 6);
  g.SetWriteMode(1);
  g.SetFillStyle(5, 3);
  g.Line(0, 0, 50, 50);
  g.RestoreCrtMode();
  EXPECT_FALSE(front.WindowShown());
  // Exclusive-or onto black gives the pen colour itself. That the pixel is pure light red also
  // shows that SetBkColor did not repaint the picture in blue.
  EXPECT_EQ(At(10, 10), kLightRed);
  g.SetGraphMode(2);
  EXPECT_TRUE(front.WindowShown());
  EXPECT_EQ(InkBox(), PixelRect{});
  EXPECT_EQ(g.GetColor(), 15);
  const GrImageState& s = *g.State();
  EXPECT_EQ(s.TextAlignFlags, kTextUpdateCp | kTextLeft | kTextTop);
  EXPECT_EQ(s.CurFont, 0);
  EXPECT_EQ(s.CharSize, 1);
  EXPECT_EQ(s.FillStyleNo, 1);
  EXPECT_EQ(s.BackgroundColour, kBlack);
  // Write mode copy again: a line over white stays white.
  g.Line(0, 5, 10, 5);
  // The line is drawn twice on purpose: if exclusive-or were still in force, the second drawing
  // would turn it black.
  g.Line(0, 5, 10, 5);
  EXPECT_EQ(At(4, 5), kWhite);
}

TEST_F(GraphTest, LinesLeaveOutTheirEndPixel) {
  g.SetColor(14);
  g.MoveTo(10, 5);
  // Covers the columns 10 to 19. The end pixel 20 is left to a following line, yet the current
  // position moves onto it.
  g.LineTo(20, 5);
  for (int x = 10; x < 20; ++x) EXPECT_EQ(At(x, 5), kYellow) << x;
  EXPECT_EQ(At(20, 5), kBlack);
  EXPECT_EQ(At(9, 5), kBlack);
  EXPECT_EQ(g.GetX(), 20);
  EXPECT_EQ(g.GetY(), 5);
  g.Line(30, 40, 30, 30);  // upwards
  for (int y = 31; y <= 40; ++y) EXPECT_EQ(At(30, y), kYellow) << y;
  EXPECT_EQ(At(30, 30), kBlack);
  EXPECT_EQ(g.GetX(), 20);  // Line keeps the current position
  g.Line(50, 50, 55, 55);   // diagonal: one pixel per step
  for (int k = 0; k < 5; ++k) EXPECT_EQ(At(50 + k, 50 + k), kYellow);
  EXPECT_EQ(At(55, 55), kBlack);
  // The three lines share no pixel, so the sum also shows that nothing was painted elsewhere.
  EXPECT_EQ(CountColour(kYellow), 10 + 10 + 5);
  g.Line(60, 60, 60, 60);  // no length: nothing
  EXPECT_EQ(At(60, 60), kBlack);
  // A line reaching past the picture is cut at its edge, nothing else happens.
  g.Line(190, 100, 260, 100);
  // The line ends at 260, so column 199 is not its end pixel and must be painted.
  EXPECT_EQ(At(199, 100), kYellow);
}

TEST_F(GraphTest, LinesFarOutsideThePictureCostOnlyTheirVisiblePart) {
  // The length of 4,000,000,000 does not fit a signed 32-bit integer, and stepping through it
  // pixel by pixel would take far too long, so the cut has to come before the stepping and be
  // computed in a wider type.
  g.Line(-2000000000, 5, 2000000000, 5);
  for (int x = 0; x < 200; ++x) EXPECT_EQ(At(x, 5), kWhite) << x;
  g.Line(7, 2000000000, 7, -2000000000);
  for (int y = 0; y < 150; ++y) EXPECT_EQ(At(7, y), kWhite) << y;
  g.Line(-2000000000, -2000000000, -2000000000, 2000000000);  // nowhere near
  // The row of 200 and the column of 150 cross at 7,5, which is counted once. The third line lies
  // wholly outside and adds nothing.
  EXPECT_EQ(CountColour(kWhite), 200 + 150 - 1);
}

TEST_F(GraphTest, GentleSlopeStepsEvenly) {
  g.Line(0, 0, 10, 2);
  // Bresenham: every column gets exactly one pixel and y never jumps by more than one.
  int last_y = 0;
  for (int x = 0; x < 10; ++x) {
    int hits = 0, y_hit = -1;
    for (int y = 0; y < 5; ++y)
      if (At(x, y) == kWhite) ++hits, y_hit = y;
    // For a line flatter than 45 degrees each column must have exactly one pixel: none would be a
    // gap, two a thickening.
    EXPECT_EQ(hits, 1) << x;
    EXPECT_LE(y_hit - last_y, 1);
    last_y = y_hit;
  }
  EXPECT_EQ(At(0, 0), kWhite);
  // At column 9 the exact height is 9 * 2 / 10 = 1.8, which rounds to 2, so the line reaches its
  // last row before the end pixel that is left out.
  EXPECT_EQ(At(9, 2), kWhite);
}

TEST_F(GraphTest, WriteModesCombinePenAndPicture) {
  // Pen is a colour number, while Expected is the pixel value after the pen was combined with
  // green.
  struct Case {
    int Mode;
    int Pen;
    Rgb Expected;  // over a green picture (0,128,0)
  };
  const Case cases[] = {
      {0, 14, kYellow},  {1, 14, 0xFF7F00},  // FFFF00 ^ 008000
      {2, 9, 0x0080FF},                      // 0000FF | 008000
      {3, 14, 0x008000},                     // FFFF00 & 008000
      {4, 9, 0xFF7F00},                      // ~(0000FF | 008000)
  };
  for (const auto& c : cases) {
    // Back to copy mode before the green line is drawn again, or the previous case's mode would
    // mix it with what is already there.
    g.SetWriteMode(0);
    g.SetColor(2);
    g.Line(0, 10, 100, 10);
    g.SetColor(c.Pen);
    g.SetWriteMode(c.Mode);
    g.Line(20, 10, 40, 10);
    EXPECT_EQ(At(30, 10), c.Expected) << "mode " << c.Mode;
    // Column 50 lies on the green line but beyond the pen's line, which ends at 40, so it must
    // keep its colour.
    EXPECT_EQ(At(50, 10), kGreen) << "mode " << c.Mode;
  }
  // Exclusive-or twice gives the picture back, also where a wide pen overlaps itself.
  g.SetWriteMode(0);
  g.SetColor(2);
  g.Line(0, 20, 100, 20);
  g.SetWriteMode(1);
  g.SetColor(14);
  g.SetLineStyle(0, 0, 3);
  // A sloping line with a wide pen covers some pixels from several of its steps. Both drawings
  // must toggle the same pixels for the second to restore the green row and the black around it.
  g.Line(10, 20, 60, 25);
  EXPECT_NE(At(35, 22), kGreen);
  g.Line(10, 20, 60, 25);
  for (int y = 17; y < 29; ++y)
    for (int x = 0; x < 100; ++x) EXPECT_EQ(At(x, y), y == 20 ? kGreen : kBlack) << x << "," << y;
}

TEST_F(GraphTest, LineStylesAndWidths) {
  g.SetLineStyle(1, 0, 3);  // dotted: one pixel wide whatever is asked
  g.Line(0, 10, 60, 10);
  int on = 0;
  for (int x = 0; x < 60; ++x) on += At(x, 10) == kWhite;
  EXPECT_GT(on, 0);
  EXPECT_LT(on, 60);
  // The neighbouring rows are sampled at two columns. Joined by or, the four values are black only
  // if each of them is.
  EXPECT_EQ(At(3, 9) | At(3, 11) | At(10, 9) | At(10, 11), kBlack);
  // The whole picture holds no more white pixels than the row itself, so the dotted line is one
  // pixel wide throughout.
  EXPECT_EQ(CountColour(kWhite), on);
  // The gaps repeat: the pattern is the same one period later.
  for (int x = 0; x < 54; ++x) EXPECT_EQ(At(x, 10), At(x + 6, 10)) << x;

  g.ClearDevice();
  g.SetLineStyle(3, 0, 1);  // dashed: long runs and short gaps
  g.Line(0, 10, 96, 10);
  int dash_on = 0;
  for (int x = 0; x < 96; ++x) dash_on += At(x, 10) == kWhite;
  EXPECT_GT(dash_on, 96 / 2);
  EXPECT_LT(dash_on, 96);

  g.ClearDevice();
  g.SetLineStyle(0, 0, 3);  // solid and three pixels wide
  g.Line(20, 50, 80, 50);
  // The pen is centred on row 50: rows 49 to 51 are painted, and 48 and 52 are checked to catch a
  // wider one.
  for (int y = 48; y <= 52; ++y) {
    const bool inside = y >= 49 && y <= 51;
    EXPECT_EQ(At(50, y), inside ? kWhite : kBlack) << y;
  }
  EXPECT_EQ(g.State()->PenWidth, 3);
  g.SetLineStyle(4, 0xF0F0, 3);  // user pattern: solid, width 1
  EXPECT_EQ(g.State()->PenWidth, 1);
  EXPECT_EQ(g.State()->LinePattern, 0xF0F0);
  g.ClearDevice();
  g.Line(0, 5, 40, 5);
  // Columns 0 to 39 are all white: the pattern 0xF0F0 is kept in the state but leaves no gaps in
  // the line.
  EXPECT_EQ(CountColour(kWhite), 40);
}

TEST_F(GraphTest, FilledEllipseFitsItsBoxAndIsOutlinedWithThePen) {
  g.SetColor(14);
  g.SetFillStyle(1, 1);
  g.FillEllipse(100, 70, 20, 10);
  // The box reaches one radius to each side of the centre, which is 2 * 20 + 1 = 41 columns and 21
  // rows; 121 and 81 are the exclusive edges.
  EXPECT_EQ(InkBox(), (PixelRect{80, 60, 121, 81}));
  // Extreme points are the outline, the centre is the brush, the corners stay black.
  for (auto [x, y] : {std::pair{80, 70}, {120, 70}, {100, 60}, {100, 80}})
    EXPECT_EQ(At(x, y), kYellow) << x << "," << y;
  EXPECT_EQ(At(100, 70), kBlue);
  // One pixel inside the left end is already brush, so the outline is a single pixel thick there.
  EXPECT_EQ(At(81, 70), kBlue);
  EXPECT_EQ(At(80, 60), kBlack);
  EXPECT_EQ(At(120, 80), kBlack);
  // Symmetric about both axes.
  for (int dy = 0; dy <= 10; ++dy)
    for (int dx = 0; dx <= 20; ++dx) {
      // Each pixel of one quarter is compared with its mirror images to the left and above.
      const Rgb c = At(100 + dx, 70 + dy);
      EXPECT_EQ(At(100 - dx, 70 + dy), c);
      EXPECT_EQ(At(100 + dx, 70 - dy), c);
    }
  // Radius 0 is one pixel of the pen colour.
  g.ClearDevice();
  g.FillEllipse(5, 5, 0, 0);
  EXPECT_EQ(InkBox(), (PixelRect{5, 5, 6, 6}));
  EXPECT_EQ(At(5, 5), kYellow);
}

// The pixels of filled ellipses of several shapes, drawn one after another in the middle
// and across every edge: each is the set of pixel centres strictly inside the ellipse with
// the half axes rx + 1/2 and ry + 1/2, cut at the picture's edge; exclusive-or mode draws the
// same set and a second drawing takes it away.
TEST_F(GraphTest, FilledEllipsesOfAnyShapeCoverTheirPixelsWhereverTheyAreDrawn) {
  struct Shape {
    int Rx, Ry, Width;
  };
  // The shape 2 by 2 with width 1 comes again at the end, after others were drawn, so anything
  // wrongly kept from an earlier shape would show. With width 3 the same radii must still cover
  // the same pixels.
  const Shape shapes[] = {{2, 2, 1}, {1, 1, 1}, {2, 2, 3}, {5, 3, 1}, {0, 0, 1}, {2, 2, 1}};
  // One centre lies well inside, others in corners or near an edge, and three outside the picture,
  // where only part of the ellipse remains visible.
  const std::pair<int, int> centres[] = {{100, 75}, {0, 0},    {199, 149}, {-1, 70},
                                         {100, -2}, {201, 10}, {3, 148}};
  g.SetColor(14);
  // Pen and brush have the same colour, so the test looks only at which pixels are covered, not at
  // where the outline ends.
  g.SetFillStyle(1, 14);
  for (const int mode : {0, 1}) {
    g.SetWriteMode(mode);
    for (const Shape& shape : shapes) {
      g.SetLineStyle(0, 0, shape.Width);
      for (const auto& [cx, cy] : centres) {
        g.ClearDevice();
        g.FillEllipse(cx, cy, shape.Rx, shape.Ry);
        const double a = shape.Rx + 0.5, b = shape.Ry + 0.5;
        // Eight pixels each way is more than the largest radius of 5, so paint outside the ellipse
        // is found too.
        for (int y = cy - 8; y <= cy + 8; ++y)
          for (int x = cx - 8; x <= cx + 8; ++x) {
            if (x < 0 || y < 0 || x >= 200 || y >= 150) continue;
            // For radius 2 the half axes are 2.5. The offset 2,1 gives 0.64 + 0.16 = 0.8 and is
            // inside; 2,2 gives 1.28 and is outside. That leaves 25 - 4 = 21 pixels.
            const double u = (x - cx) / a, v = (y - cy) / b;
            ASSERT_EQ(At(x, y), u * u + v * v < 1.0 ? kYellow : kBlack)
                << shape.Rx << "x" << shape.Ry << " at " << cx << "," << cy << ": " << x << "," << y
                << " mode " << mode;
          }
        if (mode == 1) {
          g.FillEllipse(cx, cy, shape.Rx, shape.Ry);
          ASSERT_EQ(InkBox(), PixelRect{}) << shape.Rx << "x" << shape.Ry;
        }
      }
    }
  }
}

// A path draws what its LineTo and MoveTo calls draw, with the same end position, for lines
// inside the picture, across its edges and far beyond, in every pen and write mode; and lines
// wholly inside set the same pixels as lines drawn pixel by pixel (or-mode onto black).
TEST_F(GraphTest, APathDrawsWhatItsLineToAndMoveToCallsDraw) {
  // A fixed seed makes the steps the same on every run; the generator's sequence is set by the C++
  // standard, and the plain remainders below keep it independent of the library.
  std::mt19937 gen(7);
  std::vector<GraphUnit::PathStep> steps;
  for (int k = 0; k < 400; ++k) {
    const bool far = gen() % 20 == 0;
    // Usually x lies between -15 and 214, a little beyond both edges; about one step in twenty
    // goes as far as 5000 to either side. The cast comes before the subtraction because the
    // generator's numbers are unsigned and would wrap below zero.
    const int x = far ? static_cast<int>(gen() % 10001) - 5000 : static_cast<int>(gen() % 230) - 15;
    const int y = static_cast<int>(gen() % 180) - 15;
    // About one step in five moves without drawing, which breaks the path into separate runs.
    steps.push_back({x, y, gen() % 5 != 0});
  }
  steps[200] = {300000, 40, true};  // beyond the margin the lines are cut to
  // A second unit with a picture of the same size draws the same steps by single calls, for
  // comparison.
  OffscreenFrontEnd other_front{200, 150};
  GraphUnit other{other_front};
  int driver = 0, mode = 1;
  other.InitGraph(driver, mode, "");
  struct Pen {
    int Style, Width, WriteMode;
  };
  for (const Pen pen : {Pen{0, 1, 0}, Pen{1, 1, 0}, Pen{0, 3, 0}, Pen{0, 1, 1}, Pen{2, 1, 2}}) {
    // Both units need the same picture, pen, mode and starting point before each run. The starting
    // point matters because the first step is drawn from the current position.
    for (GraphUnit* unit : {&g, &other}) {
      unit->ClearDevice();
      unit->SetColor(11);
      unit->SetLineStyle(pen.Style, 0, pen.Width);
      unit->SetWriteMode(pen.WriteMode);
      unit->MoveTo(50, 50);
    }
    g.Path(steps);
    for (const auto& step : steps) {
      if (step.Draw)
        other.LineTo(step.X, step.Y);
      else
        other.MoveTo(step.X, step.Y);
    }
    EXPECT_EQ(g.BackingImage(), other.BackingImage()) << "style " << pen.Style;
    EXPECT_EQ(g.GetX(), other.GetX());
    EXPECT_EQ(g.GetY(), other.GetY());
  }
  // Inside the picture: copied straight against set pixel by pixel.
  std::vector<GraphUnit::PathStep> inside;
  for (int k = 0; k < 400; ++k)
    inside.push_back({static_cast<int>(gen() % 200), static_cast<int>(gen() % 150), true});
  for (GraphUnit* unit : {&g, &other}) {
    unit->ClearDevice();
    unit->SetLineStyle(0, 0, 1);
    unit->SetColor(11);
    // Starting on the first point makes the first step a line without length, which paints
    // nothing.
    unit->MoveTo(inside.front().X, inside.front().Y);
  }
  g.SetWriteMode(0);
  // Or-mode onto black gives the pen colour, and so does a second pass over the same pixel. The
  // two pictures must therefore be equal although the units combine pixels differently.
  other.SetWriteMode(2);
  g.Path(inside);
  other.Path(inside);
  EXPECT_EQ(g.BackingImage(), other.BackingImage());
}

TEST_F(GraphTest, FillStylesPaintHatchesOverTheBackgroundColour) {
  // Interior pixels of a big ellipse show the brush; check them against each style's lines.
  struct Case {
    int Style;
    std::function<bool(int, int)> On;  // whether a hatch line covers x, y
  };
  // The hatches repeat every eight pixels and are tied to the picture's coordinates, not to the
  // ellipse. The rising lines, for example, pass through 0,7 and 1,6 and 2,5.
  auto h = [](int, int y) { return (y & 7) == 3; };
  auto v = [](int x, int) { return (x & 7) == 3; };
  auto rising = [](int x, int y) { return ((x + y) & 7) == 7; };
  auto falling = [](int x, int y) { return (x & 7) == (y & 7); };
  // Styles 3 and 4 share their lines, as do 5 and 6, 7 and 8, and 9 and 10.
  const Case cases[] = {
      {2, h},
      {3, rising},
      {4, rising},
      {5, falling},
      {6, falling},
      {7, [&](int x, int y) { return h(x, y) || v(x, y); }},
      {8, [&](int x, int y) { return h(x, y) || v(x, y); }},
      {9, [&](int x, int y) { return rising(x, y) || falling(x, y); }},
      {10, [&](int x, int y) { return rising(x, y) || falling(x, y); }},
      {11, v},
  };
  // Set before the fill style, because the brush takes its ground colour at the moment of
  // SetFillStyle.
  g.SetBkColor(1);
  g.SetColor(15);
  for (const auto& c : cases) {
    g.SetFillStyle(c.Style, 14);
    g.FillEllipse(100, 75, 40, 40);
    // A window of 10 by 10 pixels holds a full 8 by 8 tile and lies far from the outline of the
    // ellipse.
    for (int y = 70; y < 80; ++y)
      for (int x = 95; x < 105; ++x)
        ASSERT_EQ(At(x, y), c.On(x, y) ? kYellow : kBlue)
            << "style " << c.Style << " at " << x << "," << y;
  }
  // Style 0: the background colour of the moment of SetFillStyle.
  g.SetFillStyle(0, 14);
  g.SetBkColor(4);
  g.FillEllipse(100, 75, 40, 40);
  // The brush was made while the background was blue, so the later change to colour 4 does not
  // reach it.
  EXPECT_EQ(At(100, 75), kBlue);
  EXPECT_EQ(At(60, 75), kWhite);  // outline in the pen colour
}

TEST_F(GraphTest, UserPatternFillsWithItsBitsInItsColour) {
  // Bit j of byte i sets column j of row i; cleared bits are black.
  g.SetFillPattern({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x81}, 12);
  // Style 12 selects the pattern set above. The 3 given here has no effect on its colour: set bits
  // appear in light red, the 12 passed to SetFillPattern.
  g.SetFillStyle(12, 3);
  // A green background makes sure the black of the cleared bits does not come from the background
  // colour.
  g.SetBkColor(2);
  g.FillEllipse(100, 75, 30, 30);
  for (int y = 72; y < 88; ++y)
    for (int x = 96; x < 104; ++x) {
      const int i = y & 7, j = x & 7;
      // Row i has only column i set, except that 0x81 in row 7 sets columns 0 and 7. The extra bit
      // would show a pattern whose columns are mirrored or whose rows are reversed.
      const bool set = j == i || (i == 7 && j == 0);
      ASSERT_EQ(At(x, y), set ? kLightRed : kBlack) << x << "," << y;
    }
}

TEST_F(GraphTest, ImagesComeBackWithEveryCopyMode) {
  g.SetColor(14);
  g.Line(10, 10, 40, 30);
  g.PutPixel(12, 25, 9);
  const Surface before = g.BackingImage();
  std::vector<std::uint8_t> image;
  // Both corners belong to the image, so 5 to 44 is 40 columns and 5 to 34 is 30 rows.
  const int size = g.ImageSize(5, 5, 44, 34);
  g.GetImage(5, 5, 44, 34, image);
  EXPECT_EQ(g.GraphResult(), 0);
  EXPECT_EQ(static_cast<int>(image.size()), size);
  // 40 x 30 pixels of three bytes, rows padded to four bytes: 120 bytes a row.
  EXPECT_EQ(size, 120 * 30 + 40 + 14 + 4);

  // Each of these calls relies on the picture the one before it left: exclusive-or empties the
  // area, or fills it again from black, and the and-copy then meets an identical image.
  g.PutImage(5, 5, image, 0);
  EXPECT_EQ(g.BackingImage(), before);
  g.PutImage(5, 5, image, 1);  // exclusive-or with itself: black
  EXPECT_EQ(InkBox(), PixelRect{});
  g.PutImage(5, 5, image, 2);  // or onto black: the image
  EXPECT_EQ(g.BackingImage(), before);
  g.PutImage(5, 5, image, 3);  // and with itself: the same
  EXPECT_EQ(g.BackingImage(), before);
  g.PutImage(5, 5, image, 4);  // inverted: black turns white, yellow blue
  EXPECT_EQ(At(5, 5), kWhite);
  EXPECT_EQ(At(10, 10), 0x0000FFu);
  EXPECT_EQ(At(12, 25), 0xFFFF00u);  // light blue inverted
  EXPECT_EQ(At(45, 5), kBlack);      // outside the image
  // Elsewhere, cut at the picture's edge.
  g.ClearDevice();
  g.PutImage(180, 140, image, 0);
  // The pixel lies 5,5 inside the image in both places: 10,10 when taken from 5,5 and 185,145 when
  // put at 180,140.
  EXPECT_EQ(At(185, 145), before.Pixel(10, 10));
}

TEST_F(GraphTest, BadImagesAreRefusedWithCodeMinusEleven) {
  g.PutPixel(1, 1, 15);
  std::vector<std::uint8_t> image;
  g.GetImage(0, 0, 9, 9, image);
  const Surface before = g.BackingImage();
  std::vector<std::uint8_t> bad = image;
  bad[4] = 'X';  // not a bitmap file
  std::vector<std::uint8_t> truncated(image.begin(), image.end() - 1);
  // The bitmap starts at byte 4, behind a leading count; raising its first byte makes it disagree
  // with the data that follows.
  std::vector<std::uint8_t> wrong_count = image;
  wrong_count[0] += 1;
  std::vector<std::uint8_t> empty;
  for (std::vector<std::uint8_t>* b : {&bad, &truncated, &wrong_count, &empty}) {
    g.SetColor(3);
    g.PutImage(50, 50, *b, 0);
    EXPECT_EQ(g.GraphResult(), -11);
    // A refused image must not be painted in part, so the whole picture is compared.
    EXPECT_EQ(g.BackingImage(), before);
  }
  std::vector<std::uint8_t> kept = {1, 2, 3};
  // The right edge 9 lies left of the left edge 10. The call reports -11 and must leave the
  // caller's buffer as it was.
  g.GetImage(10, 10, 9, 20, kept);  // no pixels
  EXPECT_EQ(g.GraphResult(), -11);
  EXPECT_EQ(kept, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(g.ImageSize(10, 10, 9, 20), 0);
  // A single pixel takes three bytes, padded to a row of four, besides the 58 bytes in front of
  // the pixels.
  EXPECT_EQ(g.ImageSize(0, 0, 0, 0), 4 + 14 + 40 + 4);
}

TEST(GraphImages, ImageSizeNamesAnUnsupportedColourDepth) {
  // A front end whose reported colour depth the test can change while the unit is open.
  struct Depth : OffscreenFrontEnd {
    int Depth = 24;
    int ColourDepth() override { return Depth; }
  } front;
  GraphUnit g(front);
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "");
  for (int ok : {1, 4, 8, 15, 16, 24, 32}) {
    front.Depth = ok;
    // The size does not follow the screen's depth: two pixels take six bytes, padded to eight, for
    // each of two rows, 74 bytes in all.
    EXPECT_EQ(g.ImageSize(0, 0, 1, 1), 4 + 14 + 40 + 2 * 8) << ok;
  }
  front.Depth = 12;
  try {
    g.ImageSize(0, 0, 1, 1);
    ADD_FAILURE() << "no error raised";
  } catch (const EGraphError& e) {
    EXPECT_STREQ(e.what(),
                 "The screen uses 12 bits per pixel. This is not supported by the GRAPH unit. "
                 "Supported color dephts are 1, 4, 8, 15, 16, 24 or 32 bits per pixel.");
  }
  int xasp = 0, yasp = 0;
  g.GetAspectRatio(xasp, yasp);
  // Equal values for both directions mean square pixels.
  EXPECT_EQ(xasp, 9600);
  EXPECT_EQ(yasp, 9600);
}

TEST_F(GraphTest, ViewportNeitherShiftsNorClips) {
  g.SetViewPort(10, 10, 20, 20, true);
  const ViewPortType v = g.GetViewSettings();
  EXPECT_EQ(v.X1, 10);
  EXPECT_EQ(v.X2, 20);
  EXPECT_EQ(g.GetX(), 0);
  // The line runs along row 0, outside the viewport of 10 to 20. It must appear in full at its own
  // coordinates, although clipping was asked for.
  g.Line(0, 0, 50, 0);
  EXPECT_EQ(At(0, 0), kWhite);
  EXPECT_EQ(At(40, 0), kWhite);
}

TEST_F(GraphTest, ClearDeviceUsesTheBackgroundColourAndHomesThePosition) {
  // 20 is accepted as another number for colour 6, whose pixel value is 0x808000.
  g.SetBkColor(20);  // brown
  g.MoveTo(5, 5);
  g.ClearDevice();
  EXPECT_EQ(CountColour(0x808000), 200 * 150);
  EXPECT_EQ(g.GetX(), 0);
  EXPECT_EQ(g.GetY(), 0);
}

TEST_F(GraphTest, RefreshTickRepaintsAndIsCleared) {
  std::atomic<bool> due{false};
  g.SetRefreshFlag(&due);
  const int before = front.Repaints();
  g.Line(0, 0, 10, 0);
  // While the flag is clear, drawing changes only the backing image; the front end is not asked to
  // repaint.
  EXPECT_EQ(front.Repaints(), before);
  // Set by hand in place of a ticker. The next drawing call must see it, repaint once and clear
  // it, so that one tick causes one repaint.
  due = true;
  g.Line(0, 1, 10, 1);
  EXPECT_FALSE(due.load());
  EXPECT_EQ(front.Repaints(), before + 1);
}

TEST(RefreshTicker, SetsTheFlagUntilItIsStopped) {
  std::atomic<bool> due{false};
  const auto start = std::chrono::steady_clock::now();
  {
    RefreshTicker ticker(due, std::chrono::milliseconds(10));
    // Polls with a limit of five seconds, so a ticker that never sets the flag fails the test
    // instead of hanging it.
    while (!due.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(due.load());
  }
  // A ticker of a long period stops at once.
  const auto before = std::chrono::steady_clock::now();
  { RefreshTicker slow(due, std::chrono::seconds(60)); }
  // Destroying the ticker must interrupt its wait; sitting out the 60 seconds would go far beyond
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kevo
