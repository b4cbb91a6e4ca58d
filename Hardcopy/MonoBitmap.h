// A one-bit-per-pixel picture: what the printer receives of the graphics window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kevo {

class MonoBitmap {
 public:
  MonoBitmap() = default;
  // All pixels paper (0). Throws std::invalid_argument for a negative size.
  MonoBitmap(int width, int height) : width_(width), height_(height) {
    if (width < 0 || height < 0) throw std::invalid_argument("MonoBitmap: negative size");
    bits_.assign(static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height), 0);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes per row; the leftmost pixel of a byte is its most significant bit.
  int Stride() const { return (width_ + 7) / 8; }
  const std::vector<std::uint8_t>& Bits() const { return bits_; }

  // Whether a pixel carries ink; false outside the picture.
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (bits_[Offset(x, y)] & Mask(x)) != 0;
  }
  void SetInk(int x, int y, bool ink) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (ink) {
      bits_[Offset(x, y)] |= Mask(x);
    } else {
      bits_[Offset(x, y)] &= static_cast<std::uint8_t>(~Mask(x));
    }
  }

  bool operator==(const MonoBitmap&) const = default;

 private:
  std::size_t Offset(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(Stride()) +
           static_cast<std::size_t>(x / 8);
  }
  static std::uint8_t Mask(int x) { return static_cast<std::uint8_t>(0x80u >> (x % 8)); }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bits_;
};

}  // namespace kevo
