// The console's text grid: 80 x 25 cells of (byte, attribute) kept in a ring of rows, the
// cursor and the current text attribute, with the exact write, scroll, clear, delete-line
// and cursor rules. Pure logic: front-ends only draw what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// The 16 colour numbers shared by the console and the graphics window, in a namespace of
// their own (other layers have colour constants of the same names): color::kYellow.
namespace color {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGray = 7;
inline constexpr int kDarkGray = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace color

struct ColorRgb {
  std::uint8_t R, G, B;
  bool operator==(const ColorRgb&) const = default;
};

// RGB values used to draw the colour numbers 0..15.
inline constexpr std::array<ColorRgb, 16> ConsoleColor = {{
    {0, 0, 0},
    {0, 0, 128},
    {0, 128, 0},
    {0, 128, 128},
    {128, 0, 0},
    {128, 0, 128},
    {128, 128, 0},
    {192, 192, 192},
    {128, 128, 128},
    {0, 0, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 0, 0},
    {255, 0, 255},
    {255, 255, 0},
    {255, 255, 255},
}};

// A text attribute: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
constexpr int AttrForeground(std::uint8_t attr) { return attr & 0x0F; }
constexpr int AttrBackground(std::uint8_t attr) { return (attr >> 4) & 0x07; }
constexpr bool AttrBlink(std::uint8_t attr) { return (attr & 0x80) != 0; }

struct Cell {
  std::uint8_t Ch = ' ';
  std::uint8_t Attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A rectangle of cells, 0-based, left/top included, right/bottom excluded.
struct CellRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  void Unite(const CellRect& other);
  bool operator==(const CellRect&) const = default;
};

class Screen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  // A blank grid in light grey on black, cursor at 1,1.
  Screen();

  // Writes one byte at the cursor. Bell (7) is not stored (the console sounds it);
  // backspace (8) moves left and blanks that cell's character (not in column 1); line
  // feed (10) goes to the next row keeping the column; carriage return (13) goes to
  // column 1; every other byte is stored with TextAttr and the cursor advances, wrapping
  // to column 1 of the next row after column 80. Below row 25 the grid scrolls.
  void WriteByte(std::uint8_t byte);
  void Write(std::string_view bytes);

  // Cursor to the next row, column unchanged; on the last row the grid scrolls up one
  // row (the ring advances, the new last row is blank in TextAttr).
  void NewLine();
  // Blanks the cursor's row from a 0-based column to its end in TextAttr.
  void ClearRowFrom(int column0, int row0);

  // All cells blank in TextAttr, cursor at 1,1.
  void ClrScr();
  // Removes the cursor's row; the rows below move up; the last row becomes blank in
  // TextAttr. The cursor does not move.
  void DelLine();
  // 1-based; values are clamped to 1..80 and 1..25 (0 acts as 1).
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_x_ + 1; }
  int WhereY() const { return cursor_y_ + 1; }
  int CursorX() const { return cursor_x_; }  // 0-based
  int CursorY() const { return cursor_y_; }  // 0-based

  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }
  // Low nibble and bit 7 from the colour; a colour above 15 also sets bit 7.
  void TextColor(int colour);
  // Bits 4-6 from the colour's bits 0-2.
  void TextBackground(int colour);
  void HighVideo() { TextColor(attr_ | 8); }
  void NormVideo() {
    TextColor(7);
    TextBackground(0);
  }

  // Cell at 0-based screen column and row.
  const Cell& At(int col0, int row0) const;
  // Index of the buffer row shown as screen row 0.
  int FirstRow() const { return first_row_; }
  // The row's characters (80 bytes) and the row with trailing blanks cut.
  std::string RowText(int row0) const;
  std::string RowTrimmed(int row0) const;
  // The whole grid as text: one line per row, trailing blanks cut, each ended by CR LF.
  std::string ToText() const;

  // Cells changed since the last TakeDirty (the whole grid after a scroll or clear).
  CellRect TakeDirty();
  // Scrolls since the last TakeScrolls.
  int TakeScrolls();

 private:
  Cell& CellAt(int col0, int row0);
  void BlankRow(int row0);
  void Touch(int col0, int row0);

  std::array<Cell, kCols * kRows> cells_{};
  int first_row_ = 0;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  std::uint8_t attr_ = 0x07;
  CellRect dirty_{};
  int scrolls_ = 0;
};

}  // namespace kevo
