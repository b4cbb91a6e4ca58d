// TGrImage: the graphics window on the screen, an SDL2 window without border that covers
// the desktop's usable area and presents the backing image of the GraphUnit. Keys typed in
// it go to the console's key queue and mouse events to the pointer state, through the
// callbacks of GraphInput (the console wires them, see frontends/GraphConsole.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Graph/GraphFrontEnd.h"
#include "frontends/WindowEvents.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kevo {

class TGrImage : public GraphFrontEnd, private WindowEventHandlers {
 public:
  // Opens SDL's video; throws std::runtime_error when no display can be opened.
  explicit TGrImage(GraphInput input, std::string title = "kevo");
  ~TGrImage() override;
  TGrImage(const TGrImage&) = delete;
  TGrImage& operator=(const TGrImage&) = delete;

  // A fixed client size instead of the desktop's usable area (the program's --graphics-size),
  // so that pixel positions of a key script mean the same in the window as off screen.
  void SetClientSize(int width, int height) {
    client_width_ = width;
    client_height_ = height;
  }

  // Where the window goes on the desktop (beside the console), instead of the usable area;
  // with a fixed client size only its corner counts.
  void SetPlacement(const PixelRect& area) { placement_ = area; }
  std::optional<PixelRect> WorkArea() override;
  PixelRect ScreenArea() override;
  std::string ApplicationTitle() override { return title_; }
  void CreateWindow(const std::string& caption, const Surface* backing) override;
  void DestroyWindow() override;
  void ShowWindow() override;
  void HideWindow() override;
  bool WindowShown() const override { return shown_; }
  void MoveWindow(int left, int top) override;
  void Repaint(const PixelRect& area) override;
  void HandlePendingEvents() override;
  int PixelsPerInchX() override;
  int PixelsPerInchY() override;
  int ColourDepth() override;

  // Handles one event if it belongs to this window; false otherwise. A front-end that
  // runs the event loop of both windows passes every event here first.
  bool HandleEvent(const SDL_Event& event);
  std::uint32_t WindowId() const;
  SDL_Window* Window() const { return window_; }

  // Event handlers.
  void FormCreate();
  void FormDestroy();
  void FormShow();
  void FormHide();
  void FormPaint() override;
  void FormKeyDown(std::int32_t sym, unsigned modifiers) override;
  void FormKeyPress(std::uint8_t ch);
  // Text of one text-input event (Windows-1252): one character is a key press, more is
  // pasted text.
  void FormText(const std::string& text) override;
  void FormMouseMove(int x, int y, unsigned state) override;
  void FormMouseEvent(int x, int y, unsigned state) override;

 private:
  GraphInput input_;
  int client_width_ = 0;  // 0: the usable area of the desktop
  std::optional<PixelRect> placement_;
  int client_height_ = 0;
  std::string title_;
  const Surface* backing_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool shown_ = false;
};

}  // namespace kevo
