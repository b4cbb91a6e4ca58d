/*
 * Keeps the text grid as a ring of rows, so a scroll moves first_row_ and blanks one row instead
 * of copying the grid. Writing and clearing reach the cells through CellAt, which turns screen
 * rows into buffer rows. Changes gather in dirty_ and scrolls_ until TakeDirty and TakeScrolls
 * hand them out and reset them.
 */
#include "Crt/Screen.h"

#include <algorithm>

namespace kevo {

// Empty rectangles are skipped because their zero corners would otherwise pull the result to the
// top left.
void CellRect::Unite(const CellRect& other) {
  if (other.Empty()) return;
  if (Empty()) {
    *this = other;
    return;
  }
  Left = std::min(Left, other.Left);
  Top = std::min(Top, other.Top);
  Right = std::max(Right, other.Right);
  Bottom = std::max(Bottom, other.Bottom);
}

Screen::Screen() { ClrScr(); }

// With first_row_ = 3, screen row 24 is buffer row 27 % 25 = 2.
Cell& Screen::CellAt(int col0, int row0) {
  int buffer_row = (row0 + first_row_) % kRows;
  return cells_[buffer_row * kCols + col0];
}

const Cell& Screen::At(int col0, int row0) const {
  int buffer_row = (row0 + first_row_) % kRows;
  return cells_[buffer_row * kCols + col0];
}

void Screen::Touch(int col0, int row0) { dirty_.Unite({col0, row0, col0 + 1, row0 + 1}); }

void Screen::BlankRow(int row0) {
  for (int c = 0; c < kCols; ++c) CellAt(c, row0) = Cell{' ', attr_};
}

void Screen::WriteByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      return;
    case 8:
      if (cursor_x_ > 0) {
        --cursor_x_;
        CellAt(cursor_x_, cursor_y_).Ch = ' ';
        Touch(cursor_x_, cursor_y_);
      }
      return;
    case 10:
      NewLine();
      return;
    case 13:
      cursor_x_ = 0;
      return;
    default:
      CellAt(cursor_x_, cursor_y_) = Cell{byte, attr_};
      Touch(cursor_x_, cursor_y_);
      if (++cursor_x_ >= kCols) {
        cursor_x_ = 0;
        NewLine();
      }
  }
}

void Screen::Write(std::string_view bytes) {
  for (char c : bytes) WriteByte(static_cast<std::uint8_t>(c));
}

void Screen::NewLine() {
  if (++cursor_y_ >= kRows) {
    cursor_y_ = kRows - 1;
    // The ring must advance before the blanking: only then does the last screen row stand for the
    // old top row, whose cells are reused.
    first_row_ = (first_row_ + 1) % kRows;
    BlankRow(kRows - 1);
    dirty_ = {0, 0, kCols, kRows};
    ++scrolls_;
  }
}

void Screen::ClearRowFrom(int column0, int row0) {
  if (row0 < 0 || row0 >= kRows) return;
  column0 = std::clamp(column0, 0, kCols);
  for (int c = column0; c < kCols; ++c) CellAt(c, row0) = Cell{' ', attr_};
  dirty_.Unite({column0, row0, kCols, row0 + 1});
}

void Screen::ClrScr() {
  for (int r = 0; r < kRows; ++r) BlankRow(r);
  cursor_x_ = 0;
  cursor_y_ = 0;
  dirty_ = {0, 0, kCols, kRows};
}

void Screen::DelLine() {
  // Copies from the top down, so each row is read before it is overwritten. Rows above the cursor
  // stay, which rules out moving the ring.
  for (int r = cursor_y_; r < kRows - 1; ++r)
    for (int c = 0; c < kCols; ++c) CellAt(c, r) = CellAt(c, r + 1);
  BlankRow(kRows - 1);
  dirty_.Unite({0, cursor_y_, kCols, kRows});
}

void Screen::GotoXY(int x, int y) {
  cursor_x_ = std::max(0, std::min(x, kCols) - 1);
  cursor_y_ = std::max(0, std::min(y, kRows) - 1);
}

void Screen::TextColor(int colour) {
  // Colour 20 keeps 4 as its low nibble and gains bit 7, giving 0x84; the background bits stay.
  int c = colour & 0x8F;
  if (colour > 15) c |= 0x80;
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | c);
}

void Screen::TextBackground(int colour) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 7) << 4));
}

std::string Screen::RowText(int row0) const {
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) s[c] = static_cast<char>(At(c, row0).Ch);
  return s;
}

std::string Screen::RowTrimmed(int row0) const {
  std::string s = RowText(row0);
  // For a blank row the search returns npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Screen::ToText() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    out += RowTrimmed(r);
    out += "\r\n";
  }
  return out;
}

CellRect Screen::TakeDirty() {
  CellRect d = dirty_;
  dirty_ = {};
  return d;
}

int Screen::TakeScrolls() {
  int s = scrolls_;
  scrolls_ = 0;
  return s;
}

}  // namespace kevo
