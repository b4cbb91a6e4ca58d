/*
 * Translates the numbers of a BGI-style drawing interface into messages, colours, brushes, pens
 * and raster operations, and decides which pixels hatches and broken lines cover. The functions
 * keep no state. Those given an operation name throw EGraphError, with that name in front, for a
 * number outside their table; the other number look-ups fall back to a default or wrap.
 * HatchCovers and PenStyleCovers work on the kinds that MapGraphFillStyle and MapGraphLineStyle
 * return.
 */
#include "Graph/GraphMaps.h"

#include <array>

namespace kevo {
namespace {

constexpr std::array<Rgb, 16> kPalette = {
    MakeRgb(0, 0, 0),       MakeRgb(0, 0, 128),   MakeRgb(0, 128, 0),   MakeRgb(0, 128, 128),
    MakeRgb(128, 0, 0),     MakeRgb(128, 0, 128), MakeRgb(128, 128, 0), MakeRgb(192, 192, 192),
    MakeRgb(128, 128, 128), MakeRgb(0, 0, 255),   MakeRgb(0, 255, 0),   MakeRgb(0, 255, 255),
    MakeRgb(255, 0, 0),     MakeRgb(255, 0, 255), MakeRgb(255, 255, 0), MakeRgb(255, 255, 255)};

std::string Named(std::string_view operation, std::string_view what) {
  std::string s(operation);
  s += what;
  return s;
}

}  // namespace

std::string GraphErrorMsg(int code) {
  switch (code) {
    case 0:
      return "No error";
    case -1:
      return "BGI graphics not installed";
    case -2:
      return "Graphics hardware not detected";
    case -3:
      return "Device driver file not found";
    case -4:
      return "Invalid device driver file";
    case -5:
      return "Not enough memory to load driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return "Font file not found";
    case -9:
      return "Not enough memory to load font";
    case -10:
      return "Invalid graphics mode for selected driver";
    case -11:
      return "Graphics error  (generic error)";
    case -12:
      return "Graphics I/O error";
    case -13:
      return "Invalid font file";
    case -14:
      return "Invalid font number";
    default:
      return "Unknown error code";
  }
}

// Wraps instead of throwing: 17 gives entry 1 and -1 gives entry 15.
Rgb GraphPaletteColour(int number) { return kPalette[number & 15]; }

Rgb MapGraphColor(std::string_view operation, int colour) {
  if (colour >= 0 && colour <= 15) return kPalette[colour];
  // Besides 0 to 15, two other ranges are accepted: 20 stands for entry 6, and 56 to 63 for
  // entries 8 to 15, so 58 gives 58 - 48 = 10.
  if (colour == 20) return kPalette[6];
  if (colour >= 56 && colour <= 63) return kPalette[colour - 48];
  throw EGraphError(Named(operation, ": Undefined color"));
}

// Reverse look-up that ignores the top byte of rgb. A colour outside the palette gives 0, the same
// as black, so the result cannot show that nothing matched.
int GraphColorNumber(Rgb rgb) {
  for (std::size_t i = 0; i < kPalette.size(); ++i)
    if (kPalette[i] == (rgb & 0xFFFFFFu)) return static_cast<int>(i);
  return 0;
}

BrushKind MapGraphFillStyle(std::string_view operation, int style) {
  switch (style) {
    // Styles 0 and 1 give the same brush; a caller that must tell them apart needs the style
    // number itself.
    case 0:
    case 1:
      return BrushKind::kSolid;
    case 2:
      return BrushKind::kHorizontal;
    case 3:
    case 4:
      return BrushKind::kRising;
    case 5:
    case 6:
      return BrushKind::kFalling;
    case 7:
    case 8:
      return BrushKind::kCross;
    case 9:
    case 10:
      return BrushKind::kDiagCross;
    case 11:
      return BrushKind::kVertical;
    case 12:
      return BrushKind::kPattern;
    default:
      throw EGraphError(Named(operation, ": Invalid pattern"));
  }
}

// The hatch repeats every 8 pixels in both directions, and the mask keeps it continuous for
// negative coordinates, as -1 & 7 is 7. Pixel (9, 14) becomes px = 1, py = 6, whose sum of 7 puts
// it on a rising line.
bool HatchCovers(BrushKind kind, int x, int y) {
  const int px = x & 7;
  const int py = y & 7;
  const bool horizontal = py == 3;
  const bool vertical = px == 3;
  const bool rising = ((px + py) & 7) == 7;  // from lower left to upper right
  const bool falling = px == py;             // from upper left to lower right
  switch (kind) {
    case BrushKind::kHorizontal:
      return horizontal;
    case BrushKind::kVertical:
      return vertical;
    case BrushKind::kRising:
      return rising;
    case BrushKind::kFalling:
      return falling;
    case BrushKind::kCross:
      return horizontal || vertical;
    case BrushKind::kDiagCross:
      return rising || falling;
    // These two have no hatch lines, so false here does not mean an unpainted area; callers must
    // handle both kinds themselves.
    case BrushKind::kSolid:
    case BrushKind::kPattern:
      return false;
  }
  return false;
}

PenStyle MapGraphLineStyle(std::string_view operation, int style) {
  switch (style) {
    case 0:
    case 4:
      return PenStyle::kSolid;
    case 1:
      return PenStyle::kDot;
    case 2:
      return PenStyle::kDashDot;
    case 3:
      return PenStyle::kDash;
    default:
      throw EGraphError(Named(operation, ": Invalid pattern"));
  }
}

// n is the pixel's position along the line and should count up from 0, since % keeps the sign of a
// negative n. For kDashDot, n = 40 gives k = 16, inside the short dash from 15 to 17.
bool PenStyleCovers(PenStyle style, int n) {
  switch (style) {
    case PenStyle::kSolid:
      return true;
    case PenStyle::kDot:
      return n % 6 < 3;  // 3 on, 3 off
    case PenStyle::kDash:
      return n % 24 < 18;       // 18 on, 6 off
    case PenStyle::kDashDot: {  // 9 on, 6 off, 3 on, 6 off
      const int k = n % 24;
      return k < 9 || (k >= 15 && k < 18);
    }
  }
  return true;
}

namespace {

// Modes 0 to 3 are the same for images and lines; mode 4 is the inverting one of each.
RasterOp MapRasterMode(std::string_view operation, int mode, RasterOp inverting) {
  switch (mode) {
    case 0:
      return RasterOp::kCopy;
    case 1:
      return RasterOp::kXor;
    case 2:
      return RasterOp::kOr;
    case 3:
      return RasterOp::kAnd;
    case 4:
      return inverting;
    default:
      throw EGraphError(Named(operation, ": Undefined bit-block copy mode"));
  }
}

}  // namespace

// Mode 4 copies the inverted source here, while MapGraphWriteMode gives kNotOr for the same
// number, so the two are not interchangeable.
RasterOp MapGraphCopyMode(std::string_view operation, int mode) {
  return MapRasterMode(operation, mode, RasterOp::kNotCopy);
}

RasterOp MapGraphWriteMode(std::string_view operation, int mode) {
  return MapRasterMode(operation, mode, RasterOp::kNotOr);
}

}  // namespace kevo
