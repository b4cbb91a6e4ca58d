// The input of the program's two windows (the console window and the graphics window): the
// one switch over SDL's events that picks a window's own events and hands them to its
// handlers, and the one translation of keys into the console's key codes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

union SDL_Event;

namespace kevo {

// Where a window's keys and pointer go.
struct GraphInput {
  std::function<void(std::uint8_t)> Character;        // a typed character (Windows-1252)
  std::function<void(const std::string&)> Text;       // text that came at once (pasted)
  std::function<void(std::uint8_t, unsigned)> Key;    // an extended key code, shift bits
  std::function<void()> BreakKey;                     // Ctrl-Break
  std::function<void(int, int, unsigned)> Pointer;    // position, shift and button bits
  std::function<void()> Quit;                         // the application was asked to end
  std::function<void(const SDL_Event&)> OtherEvents;  // events of other windows
};

// What a key-down event means for the console.
struct KeyAction {
  enum Kind { kNone, kCharacter, kExtended, kBreak } Type = kNone;
  std::uint8_t Code = 0;
};
// SDL key symbol and modifier bits -> the console's key: extended keys, Enter, Esc,
// Backspace, Tab, Ctrl with a letter and Ctrl-Break; everything else comes as text input.
KeyAction TranslateKeyDown(std::int32_t sym, unsigned modifiers);
// SDL modifier bits -> the pointer state's bits 0 Shift, 1 Alt, 2 Ctrl.
unsigned ShiftBits(unsigned modifiers);
// The pointer-state bits of a mouse event: shift bits of the modifiers, buttons held (SDL
// button mask) and the double-click bit.
unsigned MousePointerBits(unsigned modifiers, std::uint32_t buttons, bool double_click);

// A key pressed in either window: Shift-Insert pastes the clipboard's text, the console's
// keys go to `to`'s Character, Key and BreakKey; character keys come as text input instead.
void DeliverKeyDown(std::int32_t sym, unsigned modifiers, const GraphInput& to);

// The handlers of one window's events; a window handles only those it overrides.
class WindowEventHandlers {
 public:
  virtual void FormPaint() = 0;
  virtual void FormActivate() {}
  virtual void FormDeactivate() {}
  virtual void FormClose() {}
  virtual void FormKeyDown(std::int32_t sym, unsigned modifiers) = 0;
  // Text of one text-input event (Windows-1252).
  virtual void FormText(const std::string& text) = 0;
  virtual void FormMouseMove(int x, int y, unsigned state) = 0;
  virtual void FormMouseEvent(int x, int y, unsigned state) = 0;

 protected:
  ~WindowEventHandlers() = default;
};

// Hands an event of the window `window_id` to its handlers (true); an event of another
// window, or of none, is left (false). Key releases of the window are taken and dropped.
bool RouteWindowEvent(const SDL_Event& event, std::uint32_t window_id,
                      WindowEventHandlers& handlers);

}  // namespace kevo
