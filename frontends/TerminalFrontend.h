// The console drawn on the user's terminal: the 80 x 25 grid with ANSI colours (bytes shown
// as their Unicode characters), raw key input decoded to the console's key codes. The
// terminal is restored on every way out: destruction, exit, fatal signals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Crt/Frontend.h"
#include "Crt/Screen.h"

namespace kevo {

// One key decoded from terminal input.
struct TerminalKey {
  // kPasteBegin and kPasteEnd bound text the terminal pastes (bracketed paste).
  enum class Kind { kChar, kKey, kMouse, kPasteBegin, kPasteEnd } kind = Kind::kChar;
  std::uint8_t code = 0;
  unsigned shift = 0;  // shift bits; for kMouse also the buttons held (PointerBits)
  int column = 0;      // kMouse: the console cell, 1-based
  int row = 0;
  bool operator==(const TerminalKey&) const = default;
};

// Decodes the bytes a terminal sends (UTF-8 text, escape sequences of the cursor, editing
// and function keys, SGR mouse reports, the bounds of bracketed paste) into keys. `pending` keeps
// an unfinished sequence; with `flush` a lone Esc (or an unfinished sequence) is given out as the
// keys it consists of.
std::vector<TerminalKey> DecodeTerminalInput(std::string& pending, bool flush);

// The picture as terminal cells of half blocks: per cell the colour numbers (0..15) of its
// upper and lower half, `columns` x `rows` cells row after row. A half takes the colour that
// covers most of its pixels other than black, so thin lines and points stay visible.
struct HalfBlockCell {
  std::uint8_t top = 0;
  std::uint8_t bottom = 0;
  bool operator==(const HalfBlockCell&) const = default;
};
std::vector<HalfBlockCell> HalfBlockCells(const PictureView& picture, int columns, int rows);

// UTF-8 text of one Windows-1252 byte as a terminal shows it in a cell (control bytes as
// a blank).
std::string_view CellGlyph(std::uint8_t byte);

// The SGR sequence for a cell attribute (16-colour foreground and background codes).
std::string AttrToSgr(std::uint8_t attr);

class TerminalFrontend : public Frontend {
 public:
  // Takes over the terminal on `in_fd`/`out_fd`: raw mode, alternate screen. Throws
  // std::runtime_error when in_fd is not a terminal, or when the terminal is smaller than
  // 80 x 25 and the operator ends the wait for it to grow.
  TerminalFrontend(int in_fd, int out_fd);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void HandleEvents(Console& console, InputLook look) override;
  void Present(Screen& screen) override;
  void PresentAll(Screen& screen) override;
  void SetCaption(const std::string& caption) override;
  // On the row below the grid where the terminal has one, else after the title.
  void ShowStatus(const std::string& text) override;
  // While a picture is up it is drawn in coloured half blocks over the whole terminal but
  // its last row, which holds the status line (the cross hairs' readout).
  bool ShowPicture(const PictureView* picture) override;
  void StartTone(int hertz) override;
  bool Interactive() const override { return true; }

  // Gives the terminal back (also done by the destructor); idempotent.
  void Restore();

 private:
  void Draw(const Screen& screen, bool all);
  void DrawPicture(bool all);
  // Until the terminal holds the 80 x 25 grid: says so and waits for it to grow; Esc or
  // Ctrl-C there gives the terminal back and throws std::runtime_error.
  void WaitForRoom();
  void Deliver(Console& console, const std::vector<TerminalKey>& keys);
  bool ReadAvailable(int timeout_ms);
  void Out(std::string_view bytes);

  int in_fd_;
  int out_fd_;
  bool active_ = false;
  std::string pending_;
  std::array<Cell, Screen::kCols * Screen::kRows> shown_{};
  bool shown_valid_ = false;
  std::string caption_;
  std::string status_;
  PictureView picture_{};
  bool picture_up_ = false;
  std::vector<HalfBlockCell> picture_shown_;
  int picture_columns_ = 0;
  int picture_rows_ = 0;
  bool hung_up_ = false;
  bool in_paste_ = false;
  std::string pasted_;  // the text of a paste not yet ended
};

}  // namespace kevo
