/*
 * Reduces a picture to the 16 console colours and turns the result into half-block cells, Braille
 * cells or sixel text. ColourGrid does the sampling: the two cell renderers call it at the
 * resolution of their half blocks or dots, while SixelImage takes a finished grid with one entry
 * per image pixel. FitPicture and TakeDeviceAttributes stand beside that path, one computing a
 * size that keeps the aspect ratio, the other pulling the terminal's reply out of raw input. No
 * state is kept between calls.
 */
#include "frontends/TerminalPictures.h"

#include <sixel.h>

#include <algorithm>
#include <array>

#include "Crt/Screen.h"

namespace kevo {
namespace {

// Compares squared RGB distances; on a tie the lower index wins, since only a strictly smaller
// distance replaces the best.
int NearestColour(std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 255), g = static_cast<int>((rgb >> 8) & 255),
            b = static_cast<int>(rgb & 255);
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    const ColorRgb& c = ConsoleColor[i];
    const long d = (r - c.R) * (r - c.R) + (g - c.G) * (g - c.G) + (b - c.B) * (b - c.B);
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The colour of most of the pixels of a rectangle other than black (black when all are).
std::uint8_t BlockColour(const PictureView& p, int x0, int x1, int y0, int y1) {
  std::array<int, 16> count{};
  // Remembers the last colour looked up, so runs of equal pixels search the palette once. Starting
  // at 0 is sound because black pixels are skipped before the comparison.
  std::uint32_t last_rgb = 0;
  int last = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint32_t* row = p.Pixels + static_cast<std::size_t>(y) * p.Width;
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t rgb = row[x] & 0xFFFFFFu;
      if (rgb == 0) continue;
      if (rgb != last_rgb) {
        last_rgb = rgb;
        last = NearestColour(rgb);
      }
      ++count[last];
    }
  }
  int best = 0, most = 0;
  // Index 0 has no vote, so one lit pixel among 99 black ones still colours the block and thin
  // lines survive shrinking.
  for (int i = 1; i < 16; ++i) {
    if (count[i] > most) {
      best = i;
      most = count[i];
    }
  }
  return static_cast<std::uint8_t>(best);
}

// Write callback for libsixel: `text` is the string SixelImage passed in, and each chunk is
// appended to it.
int AppendSixel(char* data, int size, void* text) {
  static_cast<std::string*>(text)->append(data, static_cast<std::size_t>(size));
  return size;
}

}  // namespace

std::vector<std::uint8_t> ColourGrid(const PictureView& picture, int columns, int rows) {
  std::vector<std::uint8_t> grid;
  if (picture.Pixels == nullptr || picture.Width <= 0 || picture.Height <= 0 || columns <= 0 ||
      rows <= 0)
    return grid;
  grid.resize(static_cast<std::size_t>(columns) * rows);
  const long w = picture.Width, h = picture.Height;
  std::vector<int> x0(static_cast<std::size_t>(columns)), x1(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    x0[c] = static_cast<int>(c * w / columns);
    // At least one pixel per column, even when the picture is narrower than the grid: width 2 over
    // 4 columns gives the ranges 0-1, 0-1, 1-2, 1-2. The start is always below the width, so the
    // forced end stays inside the picture.
    x1[c] = std::max(x0[c] + 1, static_cast<int>((c + 1) * w / columns));
  }
  for (int r = 0; r < rows; ++r) {
    const int y0 = static_cast<int>(r * h / rows);
    const int y1 = std::max(y0 + 1, static_cast<int>((r + 1) * h / rows));
    for (int c = 0; c < columns; ++c)
      grid[static_cast<std::size_t>(r) * columns + c] = BlockColour(picture, x0[c], x1[c], y0, y1);
  }
  return grid;
}

std::vector<HalfBlockCell> HalfBlockCells(const PictureView& picture, int columns, int rows) {
  std::vector<HalfBlockCell> cells;
  const std::vector<std::uint8_t> halves = ColourGrid(picture, columns, 2 * rows);
  if (halves.empty()) return cells;
  cells.resize(static_cast<std::size_t>(columns) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      HalfBlockCell& cell = cells[static_cast<std::size_t>(r) * columns + c];
      // Cell row 3 takes grid rows 6 and 7.
      cell.Top = halves[static_cast<std::size_t>(2 * r) * columns + c];
      cell.Bottom = halves[static_cast<std::size_t>(2 * r + 1) * columns + c];
    }
  return cells;
}

std::vector<BrailleCell> BrailleCells(const PictureView& picture, int columns, int rows) {
  std::vector<BrailleCell> cells;
  const std::vector<std::uint8_t> dots = ColourGrid(picture, 2 * columns, 4 * rows);
  if (dots.empty()) return cells;
  // The bit of each dot: the left column holds dots 1, 2, 3 and 7, the right 4, 5, 6 and 8.
  constexpr std::uint8_t kBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  cells.resize(static_cast<std::size_t>(columns) * rows);
  const std::size_t width = static_cast<std::size_t>(2 * columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      std::array<int, 16> count{};
      BrailleCell& cell = cells[static_cast<std::size_t>(r) * columns + c];
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) {
          const std::uint8_t colour = dots[static_cast<std::size_t>(4 * r + y) * width +
                                           static_cast<std::size_t>(2 * c + x)];
          if (colour == 0) continue;
          cell.Dots |= kBit[y][x];
          ++count[colour];
        }
      // A cell has one colour for all its dots: with five dots of colour 12 and three of colour
      // 10, all eight show in 12. The lower index wins a tie.
      int most = 0;
      for (int i = 1; i < 16; ++i)
        if (count[i] > most) {
          most = count[i];
          cell.Colour = static_cast<std::uint8_t>(i);
        }
    }
  return cells;
}

std::string BrailleGlyph(std::uint8_t dots) {
  // The code points run from 0x2800 to 0x28FF, so the UTF-8 form is always three bytes; dots 0xFF
  // gives E2 A3 BF.
  const char32_t cp = 0x2800 + dots;
  std::string text;
  text += static_cast<char>(0xE0 | (cp >> 12));
  text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (cp & 0x3F));
  return text;
}

std::string SixelImage(const std::vector<std::uint8_t>& grid, int width, int height) {
  std::string text;
  // The encoder gets only a pointer and the dimensions, so a grid of another size must be refused
  // here.
  if (width <= 0 || height <= 0 || grid.size() != static_cast<std::size_t>(width) * height)
    return text;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_dither_new(&dither, 16, nullptr))) return text;
  // Same order as ConsoleColor, which lets the grid's bytes serve directly as palette indexes.
  std::array<unsigned char, 3 * 16> palette{};
  for (std::size_t i = 0; i < 16; ++i) {
    palette[3 * i] = ConsoleColor[i].R;
    palette[3 * i + 1] = ConsoleColor[i].G;
    palette[3 * i + 2] = ConsoleColor[i].B;
  }
  sixel_dither_set_palette(dither, palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  sixel_output_t* output = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, AppendSixel, &text, nullptr))) {
    sixel_dither_unref(dither);
    return text;
  }
  std::vector<unsigned char> pixels(grid.begin(), grid.end());
  const bool failed = SIXEL_FAILED(sixel_encode(pixels.data(), width, height, 8, dither, output));
  sixel_output_unref(output);
  sixel_dither_unref(dither);
  // Output may already have been appended before the failure; callers get a whole image or an
  // empty string.
  if (failed) text.clear();
  return text;
}

// Tries the full width first, then falls back to the full height. 640 x 480 into 800 x 500 would
// need height 600, so it becomes 666 x 500, then 666 x 498.
PixelSize FitPicture(int picture_width, int picture_height, int width, int height) {
  if (picture_width <= 0 || picture_height <= 0 || width <= 0 || height <= 0) return {1, 1};
  PixelSize size{width,
                 static_cast<int>(static_cast<long>(width) * picture_height / picture_width)};
  if (size.Height > height) {
    size.Height = height;
    size.Width = static_cast<int>(static_cast<long>(height) * picture_width / picture_height);
  }
  // Sixel data is drawn in bands six pixels high, so the height is cut to whole bands unless it is
  // below one band.
  if (size.Height >= 6) size.Height -= size.Height % 6;
  size.Width = std::max(size.Width, 1);
  size.Height = std::max(size.Height, 1);
  return size;
}

std::optional<bool> TakeDeviceAttributes(std::string& input) {
  for (std::size_t at = input.find("\x1b[?"); at != std::string::npos;
       at = input.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < input.size() && ((input[end] >= '0' && input[end] <= '9') || input[end] == ';'))
      ++end;
    // Input stays untouched, so the caller can append more bytes and try again.
    if (end >= input.size()) return std::nullopt;  // not complete yet
    if (input[end] != 'c') continue;
    bool sixel = false;
    std::size_t p = at + 3;
    while (p < end) {
      std::size_t q = input.find(';', p);
      if (q == std::string::npos || q > end) q = end;
      // Compares the whole parameter: 62;4;6 reports sixel, 64 alone does not.
      if (input.compare(p, q - p, "4") == 0) sixel = true;
      p = q + 1;
    }
    // Removes only the reply; keys typed before or after it remain for decoding.
    input.erase(at, end + 1 - at);
    return sixel;
  }
  return std::nullopt;
}

}  // namespace kevo
