// The interface between the console and whatever shows it and supplies its keys: the user's
// terminal, a key script (headless or presented), or the program's own windows.
#pragma once

#include <cstdint>
#include <string>

namespace kevo {

class Console;
class Screen;

// Why the console asks the front-end to handle its events.
enum class InputLook {
  kPump,     // after a write: handle pending window events without waiting (no script events)
  kLook,     // KeyPressed or a waiting loop: handle pending events without waiting
  kWait,     // ReadKey with an empty queue: wait for the next event and handle it
  kBusy,     // the once-per-step poll of a computation (KeyPressedWhileBusy)
  kPointer,  // a loop that waits for the pointer (its buttons released): handle pending
             // events; a key script releases a held button but takes no new event
};

// A picture of the graphics layer: width x height pixels 0x00RRGGBB, row after row. The
// pixels stay valid until the picture is taken down.
struct PictureView {
  int Width = 0;
  int Height = 0;
  const std::uint32_t* Pixels = nullptr;
};

// Pixel size of one console cell, used to turn pointer positions into text rows.
struct CellSize {
  int Width = 8;
  int Height = 16;
};

// A front-end delivers keys and pointer events to the console through its public calls
// (Console::EnqueueChar, EnqueueKey, BreakKey, SetPointerState, CloseRequested) from
// inside HandleEvents, and draws the console's Screen in Present. Everything runs on the
// program's thread; a front-end may throw ProgramExit out of HandleEvents (through the
// console calls it makes), so it keeps its own state exception-safe.
class Frontend {
 public:
  virtual ~Frontend() = default;

  // Handles events for a look of the given kind. For kWait it may block until the next
  // event arrives; it may return without having delivered a key (the console asks again).
  virtual void HandleEvents(Console& console, InputLook look) = 0;

  // Draws what changed on the screen (Screen::TakeDirty tells which cells) and places the
  // caret under the cursor cell.
  virtual void Present(Screen& screen) { (void)screen; }
  // Draws the whole grid at once (the console asks for it at every sixth scrolled line).
  virtual void PresentAll(Screen& screen) { Present(screen); }

  virtual void SetCaption(const std::string& caption) { (void)caption; }
  // A picture is up (the displays with and without cross hairs), or gone (nullptr). A
  // front-end without a graphics window of its own may show it in place of the grid while it
  // is up, and the grid again when it goes; with a window nothing is to be done. True when
  // the front-end shows the picture in place of the grid.
  virtual bool ShowPicture(const PictureView* picture) {
    (void)picture;
    return false;
  }
  // A line of progress outside the 80 x 25 grid (a running fit, loading); empty removes it.
  // Where the front-end has no room for it, it may show nothing.
  virtual void ShowStatus(const std::string& text) { (void)text; }
  // Starts a tone of the frequency until StopTone; where no frequency can be sounded, the
  // front-end may sound its plain beep once, or nothing.
  virtual void StartTone(int hertz) { (void)hertz; }
  virtual void StopTone() {}
  // Sleeps for the console's Delay. Key-script runs return at once.
  virtual void Sleep(int milliseconds);
  // Switches the pointer between the busy shape and the default one.
  virtual void BusyCursor(bool on) { (void)on; }
  // Moves the screen pointer (a pixel of the active window), where the front-end can.
  virtual void MovePointer(int x, int y) {
    (void)x;
    (void)y;
  }

  virtual CellSize CellPixels() const { return {}; }
  // Whether an operator watches: then the end of the run waits until the operator closes
  // the console (Esc or closing the window). False for key-script runs.
  virtual bool Interactive() const { return false; }
};

// Shows nothing and has no keys of its own: the presentation of a headless key-script run.
class NullFrontend : public Frontend {
 public:
  void HandleEvents(Console& console, InputLook look) override {
    (void)console;
    (void)look;
  }
  void Sleep(int milliseconds) override { (void)milliseconds; }
};

}  // namespace kevo
