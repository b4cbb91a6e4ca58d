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
#include "frontends/TerminalPictures.h"

namespace kevo {

// One key decoded from terminal input.
struct TerminalKey {
  // kPasteBegin and kPasteEnd bound text the terminal pastes (bracketed paste).
  enum class Kind { kChar, kKey, kMouse, kPasteBegin, kPasteEnd } Type = Kind::kChar;
  std::uint8_t Code = 0;
  unsigned Shift = 0;  // shift bits; for kMouse also the buttons held (PointerBits)
  int Column = 0;      // kMouse: the console cell, 1-based
  int Row = 0;
  bool operator==(const TerminalKey&) const = default;
};

// Decodes the bytes a terminal sends (UTF-8 text, escape sequences of the cursor, editing
// and function keys, SGR mouse reports, the bounds of bracketed paste) into keys. `pending` keeps
// an unfinished sequence; with `flush` a lone Esc (or an unfinished sequence) is given out as the
// keys it consists of.
std::vector<TerminalKey> DecodeTerminalInput(std::string& pending, bool flush);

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
  // While a picture is up it is drawn over the whole terminal but its last row, which holds
  // the status line (the cross hairs' readout): as a sixel image where the terminal shows
  // sixel graphics and tells its size in pixels, else in coloured half blocks.
  bool ShowPicture(const PictureView* picture) override;
  void StartTone(int hertz) override;
  bool Interactive() const override { return true; }

  // Gives the terminal back (also done by the destructor); idempotent.
  void Restore();
  // Whether pictures are drawn as sixel images (the terminal's answer to the device-attributes
  // query listed sixel graphics).
  bool ShowsSixel() const { return sixel_; }
  // Pictures (without sixel) in Braille dots, one colour a cell, instead of half blocks.
  void SetBrailleCells(bool braille) { braille_ = braille; }

 private:
  void Draw(const Screen& screen, bool all);
  void DrawPicture(bool all);
  void DrawSixelPicture(bool all, int cols, int rows, int pixel_width, int pixel_height);
  // Asks the terminal for its device attributes and waits a moment for the answer.
  void AskDeviceAttributes();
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
  std::vector<std::uint8_t> sixel_shown_;
  bool sixel_ = false;
  bool braille_ = false;
  std::vector<BrailleCell> braille_shown_;
  bool attributes_pending_ = false;  // the answer to the query has not come yet
  int picture_columns_ = 0;
  int picture_rows_ = 0;
  bool hung_up_ = false;
  bool in_paste_ = false;
  std::string pasted_;  // the text of a paste not yet ended
};

}  // namespace kevo
