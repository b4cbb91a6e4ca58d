// Glue between the graphics layer and the console: the graphics window's keys and mouse go
// to the console's key queue and pointer state, and each time the program waits for a key
// the picture is presented (and, with --snapshots, written as a PNG). The graphics library
// itself does not depend on the console: the two meet only here, among the front-ends.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "Crt/Console.h"
#include "Crt/Frontend.h"
#include "Graph/GraphUnit.h"
#include "Graph/Snapshots.h"
#include "frontends/GrImage.h"

namespace kevo {

// Callbacks that deliver the graphics window's input to the console.
inline GraphInput ConsoleGraphInput(Console& console) {
  GraphInput input;
  input.Character = [&console](std::uint8_t c) { console.EnqueueChar(c); };
  input.Text = [&console](const std::string& text) { console.EnqueuePasted(text); };
  input.Key = [&console](std::uint8_t code, unsigned shift) { console.EnqueueKey(code, shift); };
  input.BreakKey = [&console] { console.BreakKey(); };
  input.Pointer = [&console](int x, int y, unsigned state) {
    console.SetPointerState(x, y, state);
  };
  input.Quit = [&console] { console.CloseRequested(); };
  return input;
}

// Each time the program is about to wait for a key: the picture is brought up to date on
// the window and, when `snapshots` is given and the picture is shown, written as the next PNG.
// A snapshot that cannot be written is reported once on standard error by the caller's
// choice of `on_error` (nullptr: silently skipped).
inline void AttachGraphToConsole(Console& console, GraphUnit& graph,
                                 SnapshotWriter* snapshots = nullptr,
                                 std::function<void(const std::string&)> on_error = nullptr) {
  console.AddWaitHook([&graph, snapshots, on_error, reported = false]() mutable {
    graph.PresentNow();
    if (snapshots != nullptr && !snapshots->Capture(graph) && !snapshots->Error().empty() &&
        on_error && !reported) {
      on_error(snapshots->Error());
      reported = true;
    }
  });
}

// The graphics window (where a display exists) or the off-screen stand-in of the given size.
// `want_window` asks for the window; when it cannot be opened, `error` says why and the
// stand-in is returned, unless `window_required` (then nullptr).
inline std::unique_ptr<GraphFrontEnd> MakeGraphFrontEnd(bool want_window, bool window_required,
                                                        int width, int height, GraphInput input,
                                                        const std::string& title,
                                                        std::string& error) {
  if (want_window) {
    try {
      return std::make_unique<TGrImage>(std::move(input), title);
    } catch (const std::exception& e) {
      error = e.what();
      if (window_required) return nullptr;
    }
  }
  return std::make_unique<OffscreenFrontEnd>(width, height);
}

// A console front-end that also serves the graphics window: it handles the window's events
// on every look of the console, and while the console waits for a key it watches both the
// window and the front-end it wraps (the user's terminal, say).
class GraphWindowFrontend : public Frontend {
 public:
  GraphWindowFrontend(Frontend& inner, TGrImage& window) : inner_(inner), window_(window) {}
  ~GraphWindowFrontend() override {
    if (busy_ != nullptr) SDL_FreeCursor(busy_);
    if (arrow_ != nullptr) SDL_FreeCursor(arrow_);
  }
  GraphWindowFrontend(const GraphWindowFrontend&) = delete;
  GraphWindowFrontend& operator=(const GraphWindowFrontend&) = delete;

  void HandleEvents(Console& console, InputLook look) override {
    window_.HandlePendingEvents();
    if (look != InputLook::kWait) {
      inner_.HandleEvents(console, look);
      return;
    }
    if (console.KeyCount() > 0) return;
    inner_.HandleEvents(console, InputLook::kLook);
    if (console.KeyCount() > 0) return;
    SDL_WaitEventTimeout(nullptr, 25);  // wakes early when the window has an event
  }
  void Present(Screen& screen) override { inner_.Present(screen); }
  void PresentAll(Screen& screen) override { inner_.PresentAll(screen); }
  void SetCaption(const std::string& caption) override { inner_.SetCaption(caption); }
  void ShowStatus(const std::string& text) override { inner_.ShowStatus(text); }
  // The window shows the picture itself: the wrapped front-end keeps its grid.
  void StartTone(int hertz) override { inner_.StartTone(hertz); }
  void StopTone() override { inner_.StopTone(); }
  void Sleep(int milliseconds) override { inner_.Sleep(milliseconds); }
  void BusyCursor(bool on) override {
    SDL_Cursor*& cursor = on ? busy_ : arrow_;
    if (cursor == nullptr)
      cursor = SDL_CreateSystemCursor(on ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor != nullptr) SDL_SetCursor(cursor);
    inner_.BusyCursor(on);
  }
  void MovePointer(int x, int y) override {
    if (window_.WindowShown())
      SDL_WarpMouseInWindow(window_.Window(), x, y);
    else
      inner_.MovePointer(x, y);
  }
  CellSize CellPixels() const override { return inner_.CellPixels(); }
  bool Interactive() const override { return inner_.Interactive(); }

 private:
  Frontend& inner_;
  TGrImage& window_;
  SDL_Cursor* busy_ = nullptr;
  SDL_Cursor* arrow_ = nullptr;
};

}  // namespace kevo
