// TCrtWin: the console as a window of its own on the desktop (SDL2), beside the graphics
// window TGrImage. It draws the console's 80 x 25 grid in a fixed-pitch face sized from the
// desktop's usable area, turns the window's keys into the console's key codes, reports the
// pointer in console pixels, sounds the tone, and runs the one event loop of both windows:
// every event is offered to the graphics window first and handled here when it is ours, and
// events the graphics layer pumps while it draws come back here the same way.
//
// Everything runs on the program's thread, except the refresh ticker (a flag once a second)
// and the audio thread of the tone.
#pragma once

#include <SDL_rect.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Crt/Frontend.h"
#include "Crt/Screen.h"
#include "frontends/Tone.h"
#include "frontends/WindowEvents.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace kevo {

class FixedPitchFont;
class RefreshTicker;
class TGrImage;
struct TextMask;

// Cell size of the console window for a usable desktop area of the given size.
struct CrtCellSize {
  int Width = 0;   // requested character width in pixels (CharExtra not included)
  int Height = 0;  // requested cell height in pixels
};
CrtCellSize CrtCellForArea(int area_width, int area_height, int char_extra = 1);

// Where the two windows go on a desktop work area (x, y, width, height in pixels): on a
// desktop of 1280 pixels or wider the console takes the upper left corner with cells for half
// the width, and the graphics window the larger 4:3 rectangle that fits right of it or below
// it; where that would be smaller than 640 x 480 (or the desktop is narrower), the console
// takes the whole width as before and the graphics window the whole work area, over it.
struct WindowRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const WindowRect&) const = default;
};
// The area the console's cells are chosen for.
WindowRect ConsoleAreaFor(const WindowRect& work);
// The graphics window beside a console of the given size placed at the work area's corner.
WindowRect GraphicsBeside(const WindowRect& work, int console_width, int console_height);

// One run of cells of equal attribute in a row of the grid: [first, first + count).
struct CellRun {
  int First = 0;
  int Count = 0;
  std::uint8_t Attr = 0;
  bool operator==(const CellRun&) const = default;
};
// Cuts the columns [left, right) of a screen row into runs of equal attribute.
std::vector<CellRun> RowRuns(const Screen& screen, int row, int left = 0,
                             int right = Screen::kCols);

class TCrtWin : public Frontend, private WindowEventHandlers {
 public:
  static constexpr int kCharExtra = 1;
  // Longest time a burst of scrolled lines waits to be shown.
  static constexpr int kScrollShowMs = 40;

  // Opens the desktop's video, creates and shows the console window, paints it, starts the
  // refresh ticker and prepares the graphics window's event routing. `caption` is the
  // executable's file name. Throws std::runtime_error when no display can be opened or no
  // fixed-pitch face can be found.
  explicit TCrtWin(std::string caption, std::string face = "DejaVu Sans Mono");
  ~TCrtWin() override;
  TCrtWin(const TCrtWin&) = delete;
  TCrtWin& operator=(const TCrtWin&) = delete;

  // The graphics window of the desktop (its window appears when the program opens it) and
  // the flag the refresh ticker sets once a second, for the graphics layer to clear.
  TGrImage& GraphWindow() { return *graph_; }
  std::atomic<bool>& RefreshDue() { return refresh_due_; }

  // Where keys and pointer events go. HandleEvents attaches the console it serves; a
  // console may also be attached before the first look.
  void Attach(Console& console) { console_ = &console; }

  // ---- Frontend
  void HandleEvents(Console& console, InputLook look) override;
  void Present(Screen& screen) override;
  void PresentAll(Screen& screen) override;
  void SetCaption(const std::string& caption) override;
  // The console window has no row outside its grid: the status follows the caption.
  void ShowStatus(const std::string& text) override;
  void StartTone(int hertz) override {
    ++tones_started_;
    tone_.Start(hertz);
  }
  void StopTone() override { tone_.Stop(); }
  void BusyCursor(bool on) override;
  void MovePointer(int x, int y) override;
  CellSize CellPixels() const override { return {CharWidth, CharHeight}; }
  bool Interactive() const override { return true; }

  // Handles one event of this window (true) or leaves it (false).
  bool HandleEvent(const SDL_Event& event);
  // Offers an event to the graphics window, then to this one.
  void Dispatch(const SDL_Event& event);

  std::uint32_t WindowId() const;
  SDL_Window* Window() const { return window_; }
  std::string Caption() const;
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  // Tones asked for since the window opened (every error beep is one).
  int TonesStarted() const { return tones_started_; }

  // ---- Event handlers
  void FormCreate();
  void FormShow();
  void FormPaint() override;
  void FormKeyPress(std::uint8_t ch);
  void FormKeyDown(std::int32_t sym, unsigned modifiers) override;
  // Text of one text-input event (Windows-1252).
  void FormText(const std::string& text) override;
  void FormActivate() override;
  void FormDeactivate() override;
  void FormMouseMove(int x, int y, unsigned state) override;
  void FormMouseEvent(int x, int y, unsigned state) override;
  void FormClose() override;
  void FormDestroy();
  // The background counts as erased without drawing: painting covers every cell.
  bool WMEraseBkgnd() const { return true; }
  // True when the key is a dialog-navigation key, which the console does not take: Tab
  // only with Alt or Ctrl held, so a plain Tab arrives as the character 9.
  bool CMDialogKey(std::int32_t sym, unsigned modifiers) const;

  int CharHeight = 16;
  int CharWidth = 9;
  int CharExtra = kCharExtra;

 private:
  void PaintCells(const Screen& screen, const CellRect& cells);
  void PaintRun(int row, const CellRun& run, const Screen& screen);
  const TextMask& Glyph(std::uint8_t ch);
  void PlaceCaret(const Screen& screen);
  SDL_Rect CaretRect() const;
  // Copies a rectangle of the client area (caret included) to the window's surface; Flush
  // sends what was copied to the screen.
  void Blit(const SDL_Rect& area);
  void Flush();
  // Paints the cells that changed, places the caret and sends it all to the screen.
  void Show();
  bool ShowDue() const;

  std::string caption_;
  std::string shown_caption_;  // the caption last set, without the status
  std::string status_;
  std::string face_;
  Console* console_ = nullptr;
  GraphInput input_;  // where the keys of both windows go: the console attached
  std::atomic<bool> refresh_due_{false};
  std::unique_ptr<RefreshTicker> ticker_;
  std::unique_ptr<TGrImage> graph_;
  std::unique_ptr<FixedPitchFont> font_;
  std::vector<std::optional<TextMask>> glyphs_;
  SDL_Window* window_ = nullptr;
  SDL_Cursor* busy_ = nullptr;
  SDL_Cursor* arrow_ = nullptr;
  std::vector<std::uint32_t> pixels_;  // the client area, 0x00RRGGBB
  Screen* screen_ = nullptr;           // the grid last presented
  CellRect dirty_cells_{};             // changed cells not yet painted
  SDL_Rect pending_{};                 // copied to the window, not yet shown
  std::chrono::steady_clock::time_point last_flush_{};
  int client_width_ = 0;
  int client_height_ = 0;
  bool active_ = false;  // has the focus: the caret is shown
  int caret_x_ = 0;      // caret position in pixels
  int caret_y_ = 0;
  Tone tone_;
  int tones_started_ = 0;
};

}  // namespace kevo
