#include "frontends/CrtWin.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Crt/Console.h"
#include "Graph/GraphFont.h"
#include "Graph/RefreshTicker.h"
#include "frontends/GrImage.h"

namespace kevo {
namespace {

std::uint32_t Pixel(int colour) {
  const ColorRgb& c = ConsoleColor[colour & 15];
  return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | std::uint32_t{c.B};
}

}  // namespace

CrtCellSize CrtCellForArea(int area_width, int area_height, int char_extra) {
  CrtCellSize cell;
  cell.Width = std::max(1, (area_width - char_extra) / Screen::kCols - char_extra);
  cell.Height = std::max(1, std::min(2 * cell.Width, area_height / Screen::kRows));
  return cell;
}

WindowRect ConsoleAreaFor(const WindowRect& work) {
  if (work.Width < 1280) return work;
  return {work.X, work.Y, work.Width / 2, work.Height};
}

WindowRect GraphicsBeside(const WindowRect& work, int console_width, int console_height) {
  auto fit = [](WindowRect r) {
    const int w = std::min(r.Width, r.Height * 4 / 3);
    return WindowRect{r.X, r.Y, w, w * 3 / 4};
  };
  // Room for the frame a window manager draws around the console, and for the title bar and
  // border of the graphics window itself where the manager decorates it too (twm does, though
  // the window asks for none): without it the window's foot would leave the desktop.
  constexpr int kFrame = 64;
  constexpr int kOwnFrame = kFrame / 2;
  const WindowRect right =
      fit({work.X + console_width + kFrame / 4, work.Y,
           work.Width - console_width - kFrame / 4 - kOwnFrame / 2, work.Height - kOwnFrame});
  const WindowRect below = fit({work.X, work.Y + console_height + kFrame, work.Width,
                                work.Height - console_height - kFrame - kOwnFrame});
  const WindowRect best = right.Width * right.Height >= below.Width * below.Height ? right : below;
  if (work.Width < 1280 || best.Width < 640 || best.Height < 480) return work;
  return best;
}

std::vector<CellRun> RowRuns(const Screen& screen, int row, int left, int right) {
  std::vector<CellRun> runs;
  left = std::max(0, left);
  right = std::min(Screen::kCols, right);
  for (int col = left; col < right; ++col) {
    const std::uint8_t attr = screen.At(col, row).Attr;
    if (!runs.empty() && runs.back().Attr == attr)
      ++runs.back().Count;
    else
      runs.push_back({col, 1, attr});
  }
  return runs;
}

TCrtWin::TCrtWin(std::string caption, std::string face)
    : caption_(std::move(caption)), face_(std::move(face)), glyphs_(256) {
  input_.Character = [this](std::uint8_t c) { FormKeyPress(c); };
  input_.Text = [this](const std::string& text) {
    if (console_ != nullptr) console_->EnqueuePasted(text);
  };
  input_.Key = [this](std::uint8_t code, unsigned shift) {
    if (console_ != nullptr) console_->EnqueueKey(code, shift);
  };
  input_.BreakKey = [this] {
    if (console_ != nullptr) console_->BreakKey();
  };
  input_.Pointer = [this](int x, int y, unsigned state) {
    if (console_ != nullptr) console_->SetPointerState(x, y, state);
  };
  input_.Quit = [this] { FormClose(); };
  // The graphics window comes first: it opens the desktop's video and sets its hints.
  GraphInput graph_input = input_;
  graph_input.OtherEvents = [this](const SDL_Event& e) { HandleEvent(e); };
  graph_ = std::make_unique<TGrImage>(std::move(graph_input), caption_);
  // Without a display SDL falls back to drivers that show nothing; the operator would face
  // a run nobody can see or answer.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string video = driver != nullptr ? driver : "";
  if (video.empty() || video == "offscreen" || video == "dummy")
    throw std::runtime_error("no display can be opened for the windows (no X or Wayland display)");
  font_ = std::make_unique<FixedPitchFont>(face_);
  ticker_ = std::make_unique<RefreshTicker>(refresh_due_);
  try {
    FormCreate();
    FormShow();
  } catch (...) {
    FormDestroy();
    throw;
  }
  FormPaint();
  SDL_DisableScreenSaver();
  SDL_Event e;
  while (SDL_PollEvent(&e)) Dispatch(e);
}

TCrtWin::~TCrtWin() {
  ticker_.reset();
  tone_.Stop();
  FormDestroy();
  SDL_EnableScreenSaver();
  font_.reset();
  graph_.reset();
}

void TCrtWin::FormCreate() {
  window_ = SDL_CreateWindow(caption_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                             400, SDL_WINDOW_HIDDEN);
  if (window_ == nullptr)
    throw std::runtime_error(std::string("cannot open the console window: ") + SDL_GetError());
}

void TCrtWin::FormShow() {
  CharExtra = kCharExtra;
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) {
    area = SDL_Rect{0, 0, 1024, 768};
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0) area = screen;
  }
  const WindowRect work{area.x, area.y, area.w, area.h};
  const WindowRect console_area = ConsoleAreaFor(work);
  const CrtCellSize cell = CrtCellForArea(console_area.Width, console_area.Height, CharExtra);
  font_->Select(cell.Width, cell.Height);
  glyphs_.assign(256, std::nullopt);
  CharWidth = font_->TextWidth("W") + CharExtra;
  CharHeight = std::max(1, font_->TextHeight());  // the height of "\xDCy"
  client_width_ = CharWidth * Screen::kCols - CharExtra;
  client_height_ = CharHeight * Screen::kRows;
  SDL_SetWindowSize(window_, client_width_, client_height_);
  const WindowRect graphics = GraphicsBeside(work, client_width_, client_height_);
  if (graphics == work) {
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  } else {
    // The console in the corner, the graphics window beside it: both stay in sight.
    SDL_SetWindowPosition(window_, work.X, work.Y);
  }
  if (graph_)
    graph_->SetPlacement(PixelRect{graphics.X, graphics.Y, graphics.X + graphics.Width,
                                   graphics.Y + graphics.Height});
  SDL_SetWindowTitle(window_, caption_.c_str());
  // A blank grid: light grey on black shows as black.
  pixels_.assign(static_cast<std::size_t>(client_width_) * client_height_, Pixel(0));
  if (SDL_GetWindowSurface(window_) == nullptr)
    throw std::runtime_error(std::string("cannot open the console window: ") + SDL_GetError());
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  SDL_StartTextInput();
}

void TCrtWin::FormDestroy() {
  if (busy_ != nullptr) SDL_FreeCursor(busy_);
  if (arrow_ != nullptr) SDL_FreeCursor(arrow_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  busy_ = arrow_ = nullptr;
  window_ = nullptr;
  pixels_.clear();
}

std::uint32_t TCrtWin::WindowId() const {
  return window_ != nullptr ? SDL_GetWindowID(window_) : 0;
}

std::string TCrtWin::Caption() const {
  return window_ != nullptr ? SDL_GetWindowTitle(window_) : caption_;
}

void TCrtWin::SetCaption(const std::string& caption) {
  shown_caption_ = caption;
  const std::string title = status_.empty() ? caption : caption + "  -  " + status_;
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title.c_str());
}

void TCrtWin::ShowStatus(const std::string& text) {
  status_ = text;
  SetCaption(shown_caption_.empty() ? caption_ : shown_caption_);
}

// ---- Painting

const TextMask& TCrtWin::Glyph(std::uint8_t ch) {
  std::optional<TextMask>& slot = glyphs_[ch];
  if (!slot) {
    // Control bytes are kept in the grid but drawn as blanks.
    const char c = static_cast<char>(ch < 32 || ch == 127 ? ' ' : ch);
    slot = font_->Render(std::string_view(&c, 1));
  }
  return *slot;
}

void TCrtWin::PaintRun(int row, const CellRun& run, const Screen& screen) {
  const std::uint32_t fg = Pixel(AttrForeground(run.Attr));  // the blink bit is not drawn
  const std::uint32_t bg = Pixel(AttrBackground(run.Attr));
  const int top = row * CharHeight;
  const int left = run.First * CharWidth;
  const int right = std::min(client_width_, (run.First + run.Count) * CharWidth);
  for (int y = top; y < top + CharHeight && y < client_height_; ++y)
    std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * client_width_ + left,
              pixels_.begin() + static_cast<std::ptrdiff_t>(y) * client_width_ + right, bg);
  // Each character at its cell, CharExtra pixels of spacing after it.
  for (int k = 0; k < run.Count; ++k) {
    const TextMask& mask = Glyph(screen.At(run.First + k, row).Ch);
    const int x0 = (run.First + k) * CharWidth;
    const int w = std::min({mask.Width, CharWidth, client_width_ - x0});
    const int h = std::min({mask.Height, CharHeight, client_height_ - top});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (mask.At(x, y)) pixels_[static_cast<std::size_t>(top + y) * client_width_ + x0 + x] = fg;
  }
}

void TCrtWin::PaintCells(const Screen& screen, const CellRect& cells) {
  for (int row = std::max(0, cells.Top); row < std::min(Screen::kRows, cells.Bottom); ++row)
    for (const CellRun& run : RowRuns(screen, row, cells.Left, cells.Right))
      PaintRun(row, run, screen);
}

SDL_Rect TCrtWin::CaretRect() const {
  return SDL_Rect{caret_x_, caret_y_, std::max(1, CharWidth - CharExtra), 2};
}

void TCrtWin::Blit(const SDL_Rect& area) {
  if (window_ == nullptr) return;
  SDL_Rect r;
  const SDL_Rect client{0, 0, client_width_, client_height_};
  if (!SDL_IntersectRect(&area, &client, &r)) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto copy = [&](const SDL_Rect& part, const std::uint32_t* from, int from_pitch) {
    auto* to = static_cast<std::uint8_t*>(surface->pixels) + part.y * surface->pitch +
               part.x * surface->format->BytesPerPixel;
    SDL_ConvertPixels(part.w, part.h, SDL_PIXELFORMAT_RGB888, from, from_pitch,
                      surface->format->format, to, surface->pitch);
  };
  copy(r, pixels_.data() + static_cast<std::size_t>(r.y) * client_width_ + r.x, client_width_ * 4);
  // The caret inverts the pixels under it while the window has the focus.
  const SDL_Rect caret = CaretRect();
  SDL_Rect under;
  if (active_ && SDL_IntersectRect(&r, &caret, &under)) {
    std::vector<std::uint32_t> inverted;
    for (int y = under.y; y < under.y + under.h; ++y)
      for (int x = under.x; x < under.x + under.w; ++x)
        inverted.push_back(~pixels_[static_cast<std::size_t>(y) * client_width_ + x] & 0xFFFFFFu);
    copy(under, inverted.data(), under.w * 4);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (SDL_RectEmpty(&pending_))
    pending_ = r;
  else
    SDL_UnionRect(&pending_, &r, &pending_);
}

void TCrtWin::Flush() {
  if (window_ == nullptr || SDL_RectEmpty(&pending_)) return;
  SDL_UpdateWindowSurfaceRects(window_, &pending_, 1);
  pending_ = SDL_Rect{};
  last_flush_ = std::chrono::steady_clock::now();
}

void TCrtWin::PlaceCaret(const Screen& screen) {
  const SDL_Rect old = CaretRect();
  caret_x_ = screen.CursorX() * CharWidth;
  caret_y_ = (screen.CursorY() + 1) * CharHeight - 2;
  Blit(old);
  Blit(CaretRect());
}

bool TCrtWin::ShowDue() const {
  return std::chrono::steady_clock::now() - last_flush_ >= std::chrono::milliseconds(kScrollShowMs);
}

void TCrtWin::Present(Screen& screen) {
  screen_ = &screen;
  dirty_cells_.Unite(screen.TakeDirty());
  // Writes show at once. A scroll redraws every row, so a burst of scrolled lines is shown
  // at most every kScrollShowMs, and in any case before the program looks for input.
  const bool whole = dirty_cells_.Top == 0 && dirty_cells_.Bottom == Screen::kRows;
  if (!whole || ShowDue()) Show();
}

void TCrtWin::PresentAll(Screen& screen) {
  screen_ = &screen;
  screen.TakeDirty();
  dirty_cells_ = CellRect{0, 0, Screen::kCols, Screen::kRows};
  Show();
}

void TCrtWin::Show() {
  if (window_ == nullptr || screen_ == nullptr) return;
  if (!dirty_cells_.Empty()) {
    PaintCells(*screen_, dirty_cells_);
    const int top = dirty_cells_.Top * CharHeight;
    const int left = dirty_cells_.Left * CharWidth;
    Blit(SDL_Rect{left, top, dirty_cells_.Right * CharWidth - left,
                  dirty_cells_.Bottom * CharHeight - top});
    dirty_cells_ = CellRect{};
  }
  PlaceCaret(*screen_);
  Flush();
}

void TCrtWin::FormPaint() {
  if (!WMEraseBkgnd()) std::fill(pixels_.begin(), pixels_.end(), Pixel(0));
  Blit(SDL_Rect{0, 0, client_width_, client_height_});
  Flush();
}

// ---- Events

void TCrtWin::HandleEvents(Console& console, InputLook look) {
  console_ = &console;
  // Whatever waits to be shown is shown before the program looks for input; after a
  // write, once its time has come.
  if (look != InputLook::kPump || ShowDue()) Show();
  SDL_Event e;
  if (look == InputLook::kWait && console.KeyCount() == 0) {
    // Wakes at the next event of either window; the time-out lets the console look again.
    if (SDL_WaitEventTimeout(&e, 250)) Dispatch(e);
  }
  while (SDL_PollEvent(&e)) Dispatch(e);
}

void TCrtWin::Dispatch(const SDL_Event& event) {
  if (graph_ && graph_->HandleEvent(event)) return;
  if (HandleEvent(event)) return;
  if (event.type == SDL_QUIT) FormClose();
}

bool TCrtWin::HandleEvent(const SDL_Event& e) {
  if (window_ == nullptr) return false;
  return RouteWindowEvent(e, WindowId(), *this);
}

bool TCrtWin::CMDialogKey(std::int32_t sym, unsigned modifiers) const {
  return sym == SDLK_TAB && (modifiers & (KMOD_ALT | KMOD_CTRL)) != 0;
}

void TCrtWin::FormKeyDown(std::int32_t sym, unsigned modifiers) {
  if (console_ == nullptr) return;
  const PointerState& p = console_->Pointer();
  console_->SetPointerState(p.X, p.Y, (p.State & ~7u) | ShiftBits(modifiers));
  if (CMDialogKey(sym, modifiers)) return;
  DeliverKeyDown(sym, modifiers, input_);
}

void TCrtWin::FormText(const std::string& text) {
  if (console_ != nullptr) console_->EnqueueText(text);
}

void TCrtWin::FormKeyPress(std::uint8_t ch) {
  if (console_ != nullptr) console_->EnqueueChar(ch);
}

void TCrtWin::FormActivate() {
  active_ = true;
  Blit(CaretRect());
  Flush();
}

void TCrtWin::FormDeactivate() {
  active_ = false;
  Blit(CaretRect());
  Flush();
}

void TCrtWin::FormMouseMove(int x, int y, unsigned state) {
  if (console_ != nullptr) console_->SetPointerState(x, y, state);
}

void TCrtWin::FormMouseEvent(int x, int y, unsigned state) {
  if (console_ != nullptr) console_->SetPointerState(x, y, state);
}

void TCrtWin::FormClose() {
  if (console_ == nullptr) return;
  // Closing the window also brings SDL's quit event: the run ends once, and an event that
  // is handled while the end unwinds must not end it again.
  if (console_->Cancelled() && console_->QuickExit()) return;
  console_->CloseRequested();
}

void TCrtWin::BusyCursor(bool on) {
  SDL_Cursor*& cursor = on ? busy_ : arrow_;
  if (cursor == nullptr)
    cursor = SDL_CreateSystemCursor(on ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
  if (cursor != nullptr) SDL_SetCursor(cursor);
}

void TCrtWin::MovePointer(int x, int y) {
  // The position is a pixel of the active window: the graphics window when it has the
  // focus, else the console.
  SDL_Window* target = window_;
  SDL_Window* focus = SDL_GetKeyboardFocus();
  if (graph_ && graph_->WindowShown() && focus != nullptr && focus == graph_->Window())
    target = focus;
  if (target != nullptr) SDL_WarpMouseInWindow(target, x, y);
}

}  // namespace kevo
