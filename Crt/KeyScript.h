// Key scripts: a text file in which each character is one key press (its Windows-1252
// code), line ends are ignored, and braces name everything else ({Enter}, {F1},
// {Shift-Up}, {Ctrl-A}, {Break}, {Mouse X Y}, {Click X Y}, {Busy K}, {# comment}, "{{").
// The script front-end feeds the events to the console when the program waits or looks
// for input with an empty queue.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Crt/Frontend.h"

namespace kevo {

struct ScriptEvent {
  enum class Kind {
    kChar,   // a character key: code
    kKey,    // a key without a character: code (ExtendedKey), shift bits
    kBreak,  // the Break key
    kMouse,  // pointer to graphics pixel x, y with the left button held
    kClick,  // left click at console column x, row y (1-based)
  };
  Kind Type = Kind::kChar;
  std::uint8_t Code = 0;
  unsigned Shift = 0;
  int X = 0;
  int Y = 0;
  bool Busy = false;  // {Busy K}: taken by a computation's poll, or as plain K by a read
  bool operator==(const ScriptEvent&) const = default;
};

// A script that cannot be read: names the line and column (1-based) of the bad token.
class KeyScriptError : public std::runtime_error {
 public:
  KeyScriptError(int line, int column, const std::string& what);
  int Line() const { return line_; }
  int Column() const { return column_; }

 private:
  int line_;
  int column_;
};

// Parses a whole script; throws KeyScriptError on an unknown or malformed token.
std::vector<ScriptEvent> ParseKeyScript(std::string_view text);

// Feeds a parsed script to the console. While the script lasts, `presenter` (the
// terminal, a window, or a NullFrontend) only shows the screen; Delay returns at once and
// tones are silent. When the script is used up while the program waits or looks for
// input, the run ends with exit code 3, or with `then_interactive` the presenter takes
// over the keys as well.
class ScriptFrontend : public Frontend {
 public:
  ScriptFrontend(std::vector<ScriptEvent> events, Frontend& presenter, bool then_interactive);

  void HandleEvents(Console& console, InputLook look) override;
  void Present(Screen& screen) override;
  void PresentAll(Screen& screen) override;
  void SetCaption(const std::string& caption) override;
  void ShowStatus(const std::string& text) override;
  bool ShowPicture(const PictureView* picture) override;
  void StartTone(int hertz) override;
  void StopTone() override;
  void Sleep(int milliseconds) override;
  void BusyCursor(bool on) override;
  void MovePointer(int x, int y) override;
  CellSize CellPixels() const override;
  bool Interactive() const override;

  // Events not yet taken.
  std::size_t Remaining() const { return events_.size() - next_; }
  // True once the script has handed over to the presenter.
  bool Handed() const { return handed_; }

 private:
  void Deliver(Console& console, const ScriptEvent& event);

  std::vector<ScriptEvent> events_;
  std::size_t next_ = 0;
  Frontend& presenter_;
  bool then_interactive_;
  bool handed_ = false;
  bool button_held_ = false;
};

}  // namespace kevo
