// The graphics picture drawn in the user's terminal: as a sixel image where the terminal
// shows sixel graphics (it says so in its answer to the device-attributes query), else as
// coloured character cells (half blocks). Both are made from the same grid of colour numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Crt/Frontend.h"

namespace kevo {

// The picture reduced (or enlarged) to `columns` x `rows` blocks, row after row: each block
// has the console colour number (0..15) that covers most of its pixels other than black, so
// thin lines and points stay visible at any reduction.
std::vector<std::uint8_t> ColourGrid(const PictureView& picture, int columns, int rows);

// The picture as terminal cells of half blocks: per cell the colour numbers (0..15) of its
// upper and lower half, `columns` x `rows` cells row after row.
struct HalfBlockCell {
  std::uint8_t Top = 0;
  std::uint8_t Bottom = 0;
  bool operator==(const HalfBlockCell&) const = default;
};
std::vector<HalfBlockCell> HalfBlockCells(const PictureView& picture, int columns, int rows);

// The picture as terminal cells of Braille patterns (2 x 4 dots a cell): per cell the dots
// that are not black (bit k for dot k + 1 of U+2800 + bits) and the colour most of them have.
struct BrailleCell {
  std::uint8_t Dots = 0;
  std::uint8_t Colour = 0;
  bool operator==(const BrailleCell&) const = default;
};
std::vector<BrailleCell> BrailleCells(const PictureView& picture, int columns, int rows);
// The UTF-8 text of a Braille pattern.
std::string BrailleGlyph(std::uint8_t dots);

// The sixel image (DCS ... ST, libsixel) of a colour grid of `width` x `height` pixels in the
// 16 console colours; empty when libsixel fails.
std::string SixelImage(const std::vector<std::uint8_t>& grid, int width, int height);

// The largest size of the picture's shape that fits `width` x `height` pixels (at least 1 x 1);
// sixel rows are whole bands of six pixels, so the height is a multiple of six where it can be.
struct PixelSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize FitPicture(int picture_width, int picture_height, int width, int height);

// Takes the terminal's answer to the primary device-attributes query (ESC [ c), ESC [ ? n ; ...
// c, out of `input`, leaving the bytes around it; none while no complete answer is there.
// The value says whether the answer lists 4 (sixel graphics).
std::optional<bool> TakeDeviceAttributes(std::string& input);

}  // namespace kevo
