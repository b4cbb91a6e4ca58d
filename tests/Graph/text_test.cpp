#include <gtest/gtest.h>

#include <cstdlib>

#include "Graph/GraphUnit.h"

namespace kevo {
namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int driver = 0, mode = 0;
    g.InitGraph(driver, mode, "");
  }
  // Bounding box of the pixels that differ from `background`.
  PixelRect InkBox(Rgb background = 0) const {
    PixelRect box;
    const Surface& s = g.BackingImage();
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x)
        if (s.Pixel(x, y) != background) box = UniteRects(box, {x, y, x + 1, y + 1});
    return box;
  }
  bool Within(const PixelRect& inner, const PixelRect& outer) const {
    return !inner.Empty() && inner.Left >= outer.Left && inner.Top >= outer.Top &&
           inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
  }
  OffscreenFrontEnd front{640, 480};
  GraphUnit g{front};
};

TEST_F(TextTest, EightWsMeasureWhatTheStyleAsks) {
  // Eight characters of font 0 are 64 x size pixels wide; fonts 1-4 have 110, 28, 129 and
  // 120 at size 1 scaled by 100 / (100, 90, 80, 60, 45, 36, 30, 24, 20, 15) for sizes 1-10.
  struct Case {
    int Font, Size, W8;
  };
  const Case cases[] = {{0, 1, 64},  {0, 2, 128}, {0, 4, 256},  {2, 10, 187}, {2, 4, 47},
                        {1, 1, 110}, {3, 5, 287}, {4, 10, 800}, {2, 12, 187}, {7, 2, 128}};
  for (const auto& c : cases) {
    g.SetTextStyle(c.Font, 0, c.Size);
    const int m = g.TextWidth("WWWWWWWW");
    EXPECT_LE(std::abs(m - c.W8), std::max(3, c.W8 * 3 / 100))
        << "font " << c.Font << " size " << c.Size << ": " << m;
    // Fixed pitch: every character has the same advance.
    EXPECT_LE(std::abs(g.TextWidth("iiii.,:;") - m), 1);
    EXPECT_LE(std::abs(2 * g.TextWidth("WWWW") - m), 1);
    EXPECT_EQ(g.TextWidth(""), 0);
    EXPECT_EQ(g.State()->FontAngle, 0);
  }
}

TEST_F(TextTest, UserCharSizeScalesTheStylesSize) {
  g.SetTextStyle(2, 0, 4);
  const int w8 = g.TextWidth("WWWWWWWW");
  const int h = g.TextHeight("gO");
  g.SetUserCharSize(3, 1, 3, 1);
  EXPECT_LE(std::abs(g.TextHeight("gO") - 3 * h), 3);
  EXPECT_LE(std::abs(g.TextWidth("WWWWWWWW") - 3 * w8), 6);
  // It starts again from the style each time, so a second call changes nothing.
  const int w8_big = g.TextWidth("WWWWWWWW");
  g.SetUserCharSize(3, 1, 3, 1);
  EXPECT_EQ(g.TextWidth("WWWWWWWW"), w8_big);
  g.SetUserCharSize(1, 1, 1, 1);
  EXPECT_EQ(g.TextWidth("WWWWWWWW"), w8);
  g.SetUserCharSize(3, 0, 3, 0);  // no divisor: the style's own size
  EXPECT_EQ(g.TextWidth("WWWWWWWW"), w8);
}

TEST_F(TextTest, JustificationPlacesTheTextAroundThePosition) {
  g.SetTextStyle(0, 0, 2);
  const std::string text = "Kevo 42";
  const int w = g.TextWidth(text);
  const int h = g.TextHeight(text);
  struct Case {
    int Horiz, Vert;
    PixelRect Box;  // where the ink must lie for position 300, 200
    int Moved;      // how far the position moves right
  };
  const Case cases[] = {
      {0, 2, {300, 200, 300 + w, 200 + h}, w},
      {2, 0, {300 - w, 200 - h, 300, 200}, -w},
      {1, 2, {300 - w / 2 - 1, 200, 300 + w / 2 + 1, 200 + h}, 0},
      {0, 1, {300, 200 - h, 300 + w, 200 + h / 2}, w},  // baseline: ink mostly above
  };
  for (const auto& c : cases) {
    g.ClearDevice();
    g.SetTextJustify(c.Horiz, c.Vert);
    g.SetColor(14);
    g.OutTextXY(300, 200, text);
    const PixelRect ink = InkBox();
    EXPECT_TRUE(Within(ink, c.Box)) << c.Horiz << "," << c.Vert << ": ink " << ink.Left << ","
                                    << ink.Top << "-" << ink.Right << "," << ink.Bottom;
    EXPECT_EQ(g.GetX(), 300 + c.Moved);
    EXPECT_EQ(g.GetY(), 200);
    // Wide text: ink spreads over most of the advance.
    EXPECT_GT(ink.Width(), w * 3 / 4);
  }
  // Centred text is balanced around the position.
  g.ClearDevice();
  g.SetTextJustify(1, 1);
  g.OutTextXY(300, 200, "HH");
  const PixelRect ink = InkBox();
  EXPECT_LE(std::abs((300 - ink.Left) - (ink.Right - 300)), 2);
  EXPECT_LT(ink.Top, 200);  // baseline alignment: capitals stand above the baseline
  EXPECT_LE(ink.Bottom, 201);
}

TEST_F(TextTest, TextIsDrawnInThePenColourOnATransparentBackground) {
  g.SetFillStyle(1, 1);
  g.SetColor(1);
  g.FillEllipse(320, 240, 200, 100);
  g.SetColor(14);
  g.SetTextStyle(0, 0, 3);
  g.OutTextXY(200, 230, "Transparent");
  int yellow = 0, blue = 0, other = 0;
  const Surface& s = g.BackingImage();
  for (int y = 230; y < 230 + g.TextHeight("T"); ++y)
    for (int x = 200; x < 200 + g.TextWidth("Transparent"); ++x) {
      const Rgb p = s.Pixel(x, y);
      if (p == 0xFFFF00)
        ++yellow;
      else if (p == 0x000080)
        ++blue;
      else
        ++other;
    }
  EXPECT_GT(yellow, 50);
  EXPECT_GT(blue, yellow);  // the gaps between strokes keep the picture
  EXPECT_EQ(other, 0);      // no blended colours: the picture stays in its 16 colours
}

TEST_F(TextTest, AngleNinetyTurnsTheTextCounterClockwise) {
  g.SetTextStyle(0, 0, 2);
  const std::string text = "Vertical";
  const int w = g.TextWidth(text);
  const int h = g.TextHeight(text);
  g.OutTextXY(0, 0, text);
  const Surface flat = g.BackingImage();
  g.ClearDevice();
  g.SetFontStyleAngle(0, 90);
  EXPECT_EQ(g.State()->CurDirection, 1);
  EXPECT_EQ(g.State()->FontAngle, 90);
  g.OutTextXY(100, 400, text);
  // Pixel u, v of the flat text lands at 100 + v, 400 - u: it reads from bottom to top.
  int ink = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      ASSERT_EQ(g.BackingImage().Pixel(100 + v, 400 - u), flat.Pixel(u, v)) << u << "," << v;
      ink += flat.Pixel(u, v) != 0;
    }
  EXPECT_GT(ink, 0);
  EXPECT_TRUE(Within(InkBox(), {100, 400 - w + 1, 100 + h, 401}));
  EXPECT_EQ(g.GetX(), 100);
  EXPECT_EQ(g.GetY(), 400 - w);  // the position moves up past the text
  // A new style turns it back.
  g.SetTextStyle(0, 0, 2);
  EXPECT_EQ(g.State()->CurDirection, 0);
  EXPECT_EQ(g.State()->FontAngle, 0);
}

}  // namespace
}  // namespace kevo
