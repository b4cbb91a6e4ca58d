// The off-screen picture of the graphics window (the backing image): an RGB image of the
// window's client size on which every drawing operation works. The window only presents it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kevo {

// A colour as 0x00RRGGBB.
using Rgb = std::uint32_t;

constexpr Rgb MakeRgb(int r, int g, int b) {
  return (static_cast<Rgb>(r & 255) << 16) | (static_cast<Rgb>(g & 255) << 8) |
         static_cast<Rgb>(b & 255);
}
constexpr int RedOf(Rgb c) { return static_cast<int>((c >> 16) & 255); }
constexpr int GreenOf(Rgb c) { return static_cast<int>((c >> 8) & 255); }
constexpr int BlueOf(Rgb c) { return static_cast<int>(c & 255); }

// How a new colour (pen, brush or image pixel) is combined with the picture.
enum class RasterOp {
  kCopy,     // new
  kXor,      // new ^ picture
  kOr,       // new | picture
  kAnd,      // new & picture
  kNotOr,    // ~(new | picture)  (the inverse of pen or picture)
  kNotCopy,  // ~new               (copy of the inverted image)
};

constexpr Rgb ApplyRasterOp(RasterOp op, Rgb src, Rgb dst) {
  switch (op) {
    case RasterOp::kCopy:
      return src;
    case RasterOp::kXor:
      return (src ^ dst) & 0xFFFFFFu;
    case RasterOp::kOr:
      return (src | dst) & 0xFFFFFFu;
    case RasterOp::kAnd:
      return src & dst & 0xFFFFFFu;
    case RasterOp::kNotOr:
      return ~(src | dst) & 0xFFFFFFu;
    case RasterOp::kNotCopy:
      return ~src & 0xFFFFFFu;
  }
  return src;
}

// A rectangle of pixels: left and top included, right and bottom excluded.
struct PixelRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const PixelRect&) const = default;
};

// Smallest rectangle holding both (an empty one adds nothing).
PixelRect UniteRects(const PixelRect& a, const PixelRect& b);
PixelRect IntersectRects(const PixelRect& a, const PixelRect& b);

class Surface {
 public:
  Surface() = default;
  Surface(int width, int height, Rgb fill = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelRect Bounds() const { return {0, 0, width_, height_}; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Colour of a pixel; 0 (black) outside the picture.
  Rgb Pixel(int x, int y) const { return Contains(x, y) ? pixels_[Index(x, y)] : 0; }
  // Combines a colour into a pixel; pixels outside the picture are left alone.
  void SetPixel(int x, int y, Rgb c, RasterOp op = RasterOp::kCopy) {
    if (!Contains(x, y)) return;
    Rgb& p = pixels_[Index(x, y)];
    p = ApplyRasterOp(op, c, p);
  }

  // Row y, Width() pixels; for presenting and printing the picture.
  const Rgb* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  // The same for drawing into (0 <= y < Height()).
  Rgb* MutableRow(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const std::vector<Rgb>& Pixels() const { return pixels_; }

  // Fills a rectangle (clipped to the picture) with one colour.
  void FillRect(const PixelRect& r, Rgb c, RasterOp op = RasterOp::kCopy);
  // A copy of a rectangle; parts outside the picture come out black.
  Surface Copy(const PixelRect& r) const;
  // Combines all of `src` into this picture with its upper left corner at x, y (clipped).
  void Draw(const Surface& src, int x, int y, RasterOp op = RasterOp::kCopy);

  // The picture as a PNG file, written whole or not at all (temporary file, then renamed).
  // Returns false when the file cannot be written; nothing is left behind then.
  bool WritePng(const std::filesystem::path& path) const;
  // Reads a PNG file back (any PNG cairo can read; alpha is dropped). Empty on failure.
  static std::optional<Surface> ReadPng(const std::filesystem::path& path);

  bool operator==(const Surface&) const = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace kevo
