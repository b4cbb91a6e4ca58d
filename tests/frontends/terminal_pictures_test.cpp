// The pictures drawn in a terminal: the colour grid they are made from, the sixel image
// (read back with libsixel's decoder), the size that fits, and the terminal's answer to the
// device-attributes query taken out of its input.
#include "frontends/TerminalPictures.h"

#include <gtest/gtest.h>
#include <sixel.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Crt/Screen.h"

namespace kevo {
namespace {

std::uint32_t Rgb(int colour) {
  const ColorRgb& c = ConsoleColor[static_cast<std::size_t>(colour)];
  return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
}

TEST(TerminalPictures, DeviceAttributesAreTakenOutOfTheInput) {
  struct Case {
    std::string Input;
    std::optional<bool> Sixel;
    std::string Left;
  };
  const Case cases[] = {
      {"\x1b[?63;1;2;3;4;6;8;9;15;16;29c", true, ""},  // xterm -ti vt340
      {"ab\x1b[?1;2cxy", false, "abxy"},               // a VT100 answer among typed keys
      {"\x1b[?64;14c", false, ""},                     // 14 is not 4
      {"\x1b[?4c", true, ""},
      {"\x1b[?63;4", std::nullopt, "\x1b[?63;4"},  // not complete yet: kept
      {"\x1b[A", std::nullopt, "\x1b[A"},          // a cursor key, no answer
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string input = c.Input;
    EXPECT_EQ(TakeDeviceAttributes(input), c.Sixel) << c.Input.substr(1);
    EXPECT_EQ(input, c.Left) << c.Input.substr(1);
  }
}

TEST(TerminalPictures, TheColourGridKeepsThinLinesAndTheSizeKeepsTheShape) {
  // A one-pixel yellow line on black, reduced ten times, is still there; at the same size
  // the grid is the picture itself.
  const int w = 100, h = 60;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) pixels[static_cast<std::size_t>(y) * w + 37] = Rgb(14);
  pixels[5 * w + 80] = Rgb(12);
  const PictureView view{w, h, pixels.data()};
  const std::vector<std::uint8_t> small = ColourGrid(view, 10, 6);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(small[static_cast<std::size_t>(r) * 10 + 3], 14) << r;
    EXPECT_EQ(small[static_cast<std::size_t>(r) * 10 + 2], 0) << r;
  }
  EXPECT_EQ(small[8], 12);
  const std::vector<std::uint8_t> same = ColourGrid(view, w, h);
  for (std::size_t i = 0; i < same.size(); ++i)
    ASSERT_EQ(same[i], pixels[i] == 0 ? 0 : pixels[i] == Rgb(14) ? 14 : 12) << i;

  EXPECT_EQ(FitPicture(1024, 768, 640, 390), (PixelSize{520, 390}));
  EXPECT_EQ(FitPicture(1024, 768, 400, 1000), (PixelSize{400, 300}));
  EXPECT_EQ(FitPicture(1024, 768, 641, 482), (PixelSize{641, 480}));  // whole sixel bands
  EXPECT_EQ(FitPicture(0, 768, 641, 482), (PixelSize{1, 1}));
}

TEST(TerminalPictures, BrailleCellsSetTheDotsOfTheirPixelsInTheirColour) {
  // Two cells of 2 x 4 pixels: the first with its lower right dot (dot 8) red, the second with
  // its left column (dots 1, 2, 3, 7) green and one yellow dot (dot 5): green has most.
  const int w = 4, h = 4;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
  pixels[3 * w + 1] = Rgb(12);
  for (int y = 0; y < 4; ++y) pixels[static_cast<std::size_t>(y) * w + 2] = Rgb(10);
  pixels[1 * w + 3] = Rgb(14);
  const std::vector<BrailleCell> cells = BrailleCells({w, h, pixels.data()}, 2, 1);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], (BrailleCell{0x80, 12}));
  EXPECT_EQ(cells[1], (BrailleCell{0x01 | 0x02 | 0x04 | 0x40 | 0x10, 10}));
  EXPECT_EQ(BrailleGlyph(0), "\xE2\xA0\x80");     // U+2800, blank
  EXPECT_EQ(BrailleGlyph(0xFF), "\xE2\xA3\xBF");  // U+28FF, all eight dots
}

TEST(TerminalPictures, TheSixelImageDecodesToTheGridInTheConsoleColours) {
  const int w = 23, h = 13;  // not a whole number of six-pixel bands
  std::vector<std::uint8_t> grid(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grid[static_cast<std::size_t>(y) * w + x] = (x * 3 + y) % 16;
  std::string image = SixelImage(grid, w, h);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.substr(0, 2), "\x1bP");
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int dw = 0, dh = 0, colours = 0;
  ASSERT_FALSE(SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()),
                                             static_cast<int>(image.size()), &pixels, &dw, &dh,
                                             &palette, &colours, nullptr)));
  ASSERT_EQ(dw, w);
  ASSERT_EQ(dh, h);
  for (int i = 0; i < w * h; ++i) {
    const int index = pixels[i];
    ASSERT_LT(index, colours);
    const ColorRgb& want = ConsoleColor[grid[static_cast<std::size_t>(i)]];
    // Sixel colours are given in per cent: within one step of 2.55.
    for (int k = 0; k < 3; ++k) {
      const int got = palette[3 * index + k];
      const int expected = k == 0 ? want.R : k == 1 ? want.G : want.B;
      ASSERT_NEAR(got, expected, 3) << "pixel " << i << " channel " << k;
    }
  }
  std::free(pixels);
  std::free(palette);
  EXPECT_TRUE(SixelImage(grid, w, h + 1).empty());  // a grid of another size
}

}  // namespace
}  // namespace kevo
