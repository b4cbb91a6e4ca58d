/*
 * Shows a picture kept in memory in an SDL window and turns that window's events into callbacks.
 * CreateWindow keeps a pointer to the caller's backing surface and builds window, renderer and
 * texture. Repaint then copies changed pixels from the surface into the texture, and FormPaint
 * presents it. HandlePendingEvents empties SDL's queue: events of this window reach the Form
 * handlers, which call the functions in input_, and the rest are passed on.
 */
#include "frontends/GrImage.h"

#include <SDL.h>

#include <stdexcept>

#include "frontends/XErrors.h"

namespace kevo {

TGrImage::TGrImage(GraphInput input, std::string title)
    : input_(std::move(input)), title_(std::move(title)) {
  // The window surface is a plain bitmap in memory, not an OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Ctrl-C and the other signals stay with the console.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The handler SDL puts back when its video ends, before it closes the display.
  KeepXErrorsFromEndingTheProgram();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("cannot open the graphics window: ") + SDL_GetError());
  // Set again because SDL's X11 start-up installs an error handler of its own over the first one.
  KeepXErrorsFromEndingTheProgram();
}

TGrImage::~TGrImage() {
  // The window has to go while SDL's video is still running; SDL counts its starts, so the next
  // call gives back only this object's one.
  DestroyWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::optional<PixelRect> TGrImage::WorkArea() {
  // A fixed size wins over the placement's: a corner at (640, 0) with 800 x 600 gives the edges
  // 640, 0, 1440, 600.
  if (client_width_ > 0 && client_height_ > 0) {
    const int left = placement_ ? placement_->Left : 0, top = placement_ ? placement_->Top : 0;
    return PixelRect{left, top, left + client_width_, top + client_height_};
  }
  if (placement_ && !placement_->Empty()) return placement_;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return std::nullopt;
  return PixelRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

PixelRect TGrImage::ScreenArea() {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return {0, 0, 1024, 768};
  return {0, 0, r.w, r.h};
}

void TGrImage::CreateWindow(const std::string& caption, const Surface* backing) {
  // This must come before backing_ is set, because it clears that pointer. The surface is not
  // copied, so it must outlive the window.
  DestroyWindow();
  backing_ = backing;
  window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             backing->Width(), backing->Height(),
                             SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr)
    throw std::runtime_error(std::string("cannot open the graphics window: ") + SDL_GetError());
  // Presenting is one copy of a bitmap: the software renderer does it without GPU drivers.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ != nullptr)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 backing->Width(), backing->Height());
  // This one test covers a failed renderer too, since texture_ then stays null. The message is
  // copied before the cleanup, whose SDL calls could replace it.
  if (texture_ == nullptr) {
    const std::string why = SDL_GetError();
    DestroyWindow();
    throw std::runtime_error("cannot open the graphics window: " + why);
  }
  FormCreate();
}

void TGrImage::FormCreate() {
  // A new window shows its (black) backing image.
  if (backing_ != nullptr) Repaint(backing_->Bounds());
}

void TGrImage::DestroyWindow() {
  if (window_ != nullptr) FormDestroy();
  // The texture goes before its renderer, which would otherwise free it first and leave a dangling
  // pointer here.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  backing_ = nullptr;
  shown_ = false;
}

void TGrImage::FormDestroy() {}

void TGrImage::ShowWindow() {
  if (window_ == nullptr) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  shown_ = true;
  FormShow();
}

void TGrImage::HideWindow() {
  if (window_ == nullptr) return;
  SDL_HideWindow(window_);
  shown_ = false;
  FormHide();
}

// Screen-saver handling is left to the desktop: SDL keeps it off while its windows exist.
void TGrImage::FormShow() { FormPaint(); }
void TGrImage::FormHide() {}

void TGrImage::MoveWindow(int left, int top) {
  if (window_ != nullptr) SDL_SetWindowPosition(window_, left, top);
}

void TGrImage::Repaint(const PixelRect& area) {
  if (texture_ == nullptr || backing_ == nullptr) return;
  // Clipping keeps the source pointer and the copied rows inside the backing surface.
  const PixelRect r = IntersectRects(area, backing_->Bounds());
  if (!r.Empty()) {
    const SDL_Rect rect{r.Left, r.Top, r.Width(), r.Height()};
    // The row step is that of the whole surface: an area 10 pixels wide in a surface of 640 still
    // advances 640 pixels per row.
    SDL_UpdateTexture(texture_, &rect, backing_->Row(r.Top) + r.Left,
                      backing_->Width() * static_cast<int>(sizeof(Rgb)));
  }
  FormPaint();
}

void TGrImage::FormPaint() {
  if (renderer_ == nullptr) return;
  // The whole texture is drawn even for a small change, as SDL does not keep the back buffer's
  // contents after presenting.
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void TGrImage::HandlePendingEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // SDL has one queue for all windows, so events of others turn up here too. A quit request
    // without a Quit callback goes to OtherEvents.
    if (HandleEvent(event)) continue;
    if (event.type == SDL_QUIT && input_.Quit)
      input_.Quit();
    else if (input_.OtherEvents)
      input_.OtherEvents(event);
  }
}

std::uint32_t TGrImage::WindowId() const {
  return window_ != nullptr ? SDL_GetWindowID(window_) : 0;
}

bool TGrImage::HandleEvent(const SDL_Event& e) {
  // Without a window WindowId() is 0, which SDL also puts in events that belong to no window.
  if (window_ == nullptr) return false;
  return RouteWindowEvent(e, WindowId(), *this);
}

void TGrImage::FormKeyDown(std::int32_t sym, unsigned modifiers) {
  DeliverKeyDown(sym, modifiers, input_);
}

void TGrImage::FormKeyPress(std::uint8_t ch) {
  if (input_.Character) input_.Character(ch);
}

void TGrImage::FormText(const std::string& text) {
  if (text.size() == 1)
    FormKeyPress(static_cast<std::uint8_t>(text[0]));
  else if (!text.empty() && input_.Text)
    input_.Text(text);
}

void TGrImage::FormMouseMove(int x, int y, unsigned state) {
  if (input_.Pointer) input_.Pointer(x, y, state);
}

void TGrImage::FormMouseEvent(int x, int y, unsigned state) {
  if (input_.Pointer) input_.Pointer(x, y, state);
}

int TGrImage::PixelsPerInchX() {
  float h = 0, v = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0 || h <= 0) return 96;
  return static_cast<int>(h + 0.5f);
}

int TGrImage::PixelsPerInchY() {
  float h = 0, v = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0 || v <= 0) return 96;
  return static_cast<int>(v + 0.5f);
}

int TGrImage::ColourDepth() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 24;
  // SDL counts colour bits, not storage: RGB888 gives 24 although a pixel takes 32.
  const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
  return bits > 0 ? bits : 24;
}

}  // namespace kevo
