/*
 * Exercises Surface as a pixel store: PNG files written and read back, raster operations that
 * combine a new pixel with the old one, and rectangle copies that overlap an edge. File failures
 * come back as false or an empty optional.
 */
#include "Graph/Surface.h"

#include <gtest/gtest.h>

#include "Graph/GraphMaps.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

TEST(Surface, PngRoundTripKeepsEveryPixel) {
  test::TempDir dir;
  Surface s(37, 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x)
      s.SetPixel(x, y, GraphPaletteColour((x * 7 + y * 3) % 16) ^ (x == y ? 0x010203u : 0u));
  const auto path = dir.Path() / "pic.png";
  ASSERT_TRUE(s.WritePng(path));
  const auto back = Surface::ReadPng(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "pic.png.part"));
}

TEST(Surface, PngIntoMissingFolderFailsAndLeavesNothing) {
  test::TempDir dir;
  Surface s(4, 4, 0xFFFFFF);
  EXPECT_FALSE(s.WritePng(dir.Path() / "missing" / "pic.png"));
  EXPECT_FALSE(Surface::ReadPng(dir.Path() / "missing" / "pic.png").has_value());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(Surface, RasterOpsCombineLikeTheirNames) {
  struct Case {
    RasterOp Op;
    Rgb Expected;
  };
  const Rgb src = 0x00F0F00F, dst = 0x00FF0F0F & 0xFFFFFF;
  const Case cases[] = {
      {RasterOp::kCopy, 0xF0F00F}, {RasterOp::kXor, 0x0FFF00},   {RasterOp::kOr, 0xFFFF0F},
      {RasterOp::kAnd, 0xF0000F},  {RasterOp::kNotOr, 0x0000F0}, {RasterOp::kNotCopy, 0x0F0FF0},
  };
  for (const auto& c : cases) {
    Surface s(1, 1, dst);
    // For kNotOr, F0F00F | FF0F0F = FFFF0F, whose 24-bit complement is 0000F0.
    s.SetPixel(0, 0, src, c.Op);
    EXPECT_EQ(s.Pixel(0, 0), c.Expected) << static_cast<int>(c.Op);
  }
}

TEST(Surface, CopyAndDrawClipAtTheEdges) {
  Surface s(4, 3, 0x111111);
  s.SetPixel(3, 2, 0xABCDEF);
  const Surface part = s.Copy({2, 1, 6, 4});  // reaches past the right and bottom edges
  ASSERT_EQ(part.Width(), 4);
  ASSERT_EQ(part.Height(), 3);
  EXPECT_EQ(part.Pixel(1, 1), 0xABCDEFu);
  EXPECT_EQ(part.Pixel(0, 0), 0x111111u);
  EXPECT_EQ(part.Pixel(2, 0), 0u);  // outside the source: black
  Surface t(3, 3, 0);
  t.Draw(part, -1, -1);
  // Source pixel (3, 2) became (1, 1) in the copy, and drawing at -1, -1 moves it to (0, 0).
  EXPECT_EQ(t.Pixel(0, 0), 0xABCDEFu);
  EXPECT_EQ(t.Pixel(2, 2), 0u);
}

}  // namespace
}  // namespace kevo
