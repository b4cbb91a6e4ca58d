// Numbers of the 16-colour drawing interface and what they stand for: colours, fill
// styles, line styles, copy and write modes, result codes; and the drawing layer's error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "Graph/Surface.h"

namespace kevo {

// Raised for an invalid argument of a drawing operation or a drawing operation without a
// graphics window. The program does not catch it: the run ends with its message.
class EGraphError : public std::runtime_error {
 public:
  explicit EGraphError(const std::string& message) : std::runtime_error(message) {}
};

// Result codes of GraphResult.
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grInvalidMode = -10;
inline constexpr int grError = -11;

// The message of a result code ("Unknown error code" for any code without one).
std::string GraphErrorMsg(int code);

// RGB of colour numbers 0-15 (the console's colour table).
Rgb GraphPaletteColour(int number);

// Colour number -> RGB: 0-15, 20 (as 6) and 56-63 (as 8-15); anything else raises
// EGraphError "<operation>: Undefined color".
Rgb MapGraphColor(std::string_view operation, int colour);
// RGB -> colour number; an RGB value that is not one of the 16 gives 0.
int GraphColorNumber(Rgb rgb);

// What a fill style paints with.
enum class BrushKind {
  kSolid,
  kHorizontal,  // horizontal hatch
  kRising,      // rising diagonal hatch (/)
  kFalling,     // falling diagonal hatch (\)
  kCross,       // cross hatch (+)
  kDiagCross,   // diagonal cross hatch (x)
  kVertical,    // vertical hatch
  kPattern,     // the 8 x 8 user pattern bitmap
};
// Fill styles 0-12; anything else raises EGraphError "<operation>: Invalid pattern".
// Style 0 (empty) is solid, painted in the background colour by the caller.
BrushKind MapGraphFillStyle(std::string_view operation, int style);
// Whether pixel x, y (client coordinates; hatches are aligned to the window's corner) is
// on a line of the hatch. Solid and pattern brushes are not hatches.
bool HatchCovers(BrushKind kind, int x, int y);

enum class PenStyle { kSolid, kDot, kDashDot, kDash };
// Line styles 0-4 (4, the user pattern, is solid); else "<operation>: Invalid pattern".
PenStyle MapGraphLineStyle(std::string_view operation, int style);
// Whether the n-th pixel (from 0) of a line drawn in the style is set.
bool PenStyleCovers(PenStyle style, int n);

// PutImage modes 0-4: copy, xor, or, and, inverted copy; else
// "<operation>: Undefined bit-block copy mode".
RasterOp MapGraphCopyMode(std::string_view operation, int mode);
// SetWriteMode modes 0-4: copy, xor, or, and, not(pen or picture); else the same message.
RasterOp MapGraphWriteMode(std::string_view operation, int mode);

}  // namespace kevo
