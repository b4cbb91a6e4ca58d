/*
 * Draws lines, ellipses, text and bitmap images into an off-screen picture that the front end
 * shows in a window. InitGraph has to come first: it creates the window state that holds the
 * picture, colours, styles and current position, and CloseGraph drops it. Drawing calls fetch that
 * state through EnsureGraph, change the picture and pass the changed rectangle to Touch. The area
 * pending in dirty_ reaches the screen when EnsureGraph finds the refresh flag set or when
 * PresentNow runs. Invalid arguments throw EGraphError, while softer failures leave a code in
 * result_.
 */
#include "Graph/GraphUnit.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kevo {
namespace {

// Nearest integer, halves to the even neighbour.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Wanted width of eight characters per font and size.
constexpr int kGraphSizeTable[10] = {100, 90, 80, 60, 45, 36, 30, 24, 20, 15};

// Fonts 1 to 4 scale their base width by the size table, so font 1 at size 4 gives 110 * 100 / 60
// = 183 after rounding. Other fonts take 64 per size step, and there the size is not clamped.
int EightCharWidth(int font, int size) {
  int base = 0;
  switch (font) {
    case 1:
      base = 110;
      break;
    case 2:
      base = 28;
      break;
    case 3:
      base = 129;
      break;
    case 4:
      base = 120;
      break;
    default:
      return 64 * size;
  }
  // Sizes outside 1 to 10 use the nearest table entry, which keeps the index in range.
  const int t = kGraphSizeTable[std::clamp(size, 1, 10) - 1];
  return RoundEven(base * 100.0 / t);
}

// Layout of the image form of GetImage: count, bitmap file header, info header, pixels.
constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
// Counted from the start of the file header, so in the whole buffer the pixels begin 4 bytes
// later, at 58.
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;

// Bitmap rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16. The
// 64-bit type keeps width * 3 from overflowing for large widths.
std::int64_t RowBytes(std::int64_t width) { return (width * 3 + 3) / 4 * 4; }

// Low byte first, as the bitmap format wants on any host. The caller must have sized the buffer,
// since the index is not checked.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
// Reads four bytes without a range check; DecodeImage tests the length before its first call.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// Reads an image of GetImage back; empty when the bytes are no such image.
std::optional<Surface> DecodeImage(std::span<const std::uint8_t> buffer) {
  // The count and both headers must be present before any field is read. This also keeps the
  // subtraction in the next check from wrapping below zero.
  if (buffer.size() < kCountBytes + kPixelOffset) return std::nullopt;
  const std::uint64_t count = Get32(buffer, 0);
  if (count < kPixelOffset || count > buffer.size() - kCountBytes) return std::nullopt;
  // From here on offsets are relative to the bitmap file, and bytes after the counted length are
  // ignored.
  const auto file = buffer.subspan(kCountBytes, count);
  if (file[0] != 'B' || file[1] != 'M' || Get32(file, 2) != count) return std::nullopt;
  const std::uint32_t offset = Get32(file, 10);
  if (Get32(file, 14) != kInfoHeaderBytes) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Get32(file, 18));
  const auto height = static_cast<std::int32_t>(Get32(file, 22));
  // One plane, 24 bits per pixel and no compression: the one layout that GetImage writes and the
  // loop below can read.
  if (Get16(file, 26) != 1 || Get16(file, 28) != 24 || Get32(file, 30) != 0) return std::nullopt;
  // INT32_MIN is refused because its absolute value, used as the row count, does not fit an int.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  const std::int64_t rows = std::abs(static_cast<std::int64_t>(height));
  const std::int64_t row_bytes = RowBytes(width);
  if (offset < kPixelOffset || offset > count ||
      static_cast<std::int64_t>(count - offset) < row_bytes * rows)
    return std::nullopt;
  Surface image(width, static_cast<int>(rows));
  for (std::int64_t r = 0; r < rows; ++r) {
    // Bottom-up rows for a positive height.
    const std::int64_t y = height > 0 ? rows - 1 - r : r;
    const std::size_t at = offset + static_cast<std::size_t>(r * row_bytes);
    for (int x = 0; x < width; ++x) {
      const std::size_t p = at + static_cast<std::size_t>(x) * 3;
      // Pixels are stored as blue, green, red, hence the reversed indices.
      image.SetPixel(x, static_cast<int>(y), MakeRgb(file[p + 2], file[p + 1], file[p]));
    }
  }
  return image;
}

// Rows of a filled ellipse as spans [left, right] relative to its centre row.
struct Span {
  // Both ends are inclusive, so {0, -1} is an empty span and {0, 0} holds one pixel.
  int Left;
  int Right;
  bool Empty() const { return Right < Left; }
};

// Bresenham's walk from (x1, y1) towards (x2, y2), the end pixel left out: visit(x, y, n) for
// the n-th pixel of the line.
template <class Visit>
void WalkLine(long x1, long y1, long x2, long y2, Visit visit) {
  const long dx = std::labs(x2 - x1);
  const long dy = -std::labs(y2 - y1);
  const long sx = x1 < x2 ? 1 : -1;
  const long sy = y1 < y2 ? 1 : -1;
  // err weighs the two directions against each other. From (0, 0) to (3, 1) it starts at 3 - 1 =
  // 2, and the walk visits (0, 0), (1, 0) and (2, 1) before it stops at (3, 1). Equal end points
  // visit nothing.
  long err = dx + dy;
  long x = x1;
  long y = y1;
  for (int n = 0; x != x2 || y != y2; ++n) {
    visit(x, y, n);
    // Taken once before both tests, because the first branch changes err and the second must still
    // judge the old value. Both branches may run, which gives a diagonal step.
    const long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

// The front end is held by reference and is used again in the destructor, so it must outlive this
// object.
GraphUnit::GraphUnit(GraphFrontEnd& front_end, std::string face)
    : front_end_(front_end), face_(std::move(face)) {}

GraphUnit::~GraphUnit() {
  if (window_) front_end_.DestroyWindow();
}

// Created on first use and kept when the window closes, so a later InitGraph reuses it.
FixedPitchFont& GraphUnit::Font() {
  if (!font_) font_ = std::make_unique<FixedPitchFont>(face_);
  return *font_;
}

// Gate for calls that need a window. When the refresh flag is set it also handles pending events
// and repaints, so even a plain getter can run event handling. The returned reference is good
// until the window state is dropped.
GrImageState& GraphUnit::EnsureGraph() {
  if (!window_) throw EGraphError(GraphErrorMsg(grNoInitGraph));
  if (refresh_due_ != nullptr && refresh_due_->load(std::memory_order_relaxed)) {
    front_end_.HandlePendingEvents();
    // Event handling may have closed the window, so window_ is tested again here and once more
    // before it is dereferenced for the return.
    if (window_) {
      if (!dirty_.Empty() && front_end_.WindowShown()) front_end_.Repaint(dirty_);
      dirty_ = {};
    }
    // Cleared after the repaint, so a request that arrives during the work above is merged into
    // this round.
    refresh_due_->store(false, std::memory_order_relaxed);
    if (!window_) throw EGraphError(GraphErrorMsg(grNoInitGraph));
  }
  return *window_;
}

// Without a window the caller gets the member none_, so the reference stays valid either way.
const Surface& GraphUnit::BackingImage() const { return window_ ? window_->BackingImage : none_; }

void GraphUnit::PresentNow() {
  if (!window_) return;
  // While the window is hidden the area is dropped without a repaint. The pixels remain in the
  // backing image, and SetGraphMode repaints the whole picture after showing the window.
  if (!dirty_.Empty() && front_end_.WindowShown()) front_end_.Repaint(dirty_);
  dirty_ = {};
}

// ---- Set-up and state ----

int GraphUnit::InstallUserDriver(std::string_view, void*) { return 255; }

// The incoming driver and mode are not read; they come back as 9 and 2. An empty or absent work
// area falls back to the full screen area.
void GraphUnit::InitGraph(int& driver, int& mode, std::string_view) {
  CloseGraph();
  PixelRect area = front_end_.ScreenArea();
  if (auto work = front_end_.WorkArea(); work && !work->Empty()) area = *work;
  window_ = std::make_unique<GrImageState>();
  // The picture must have its final size before CreateWindow, which receives a pointer to it. At
  // least one pixel each way is kept even for an empty area.
  window_->BackingImage = Surface(std::max(area.Width(), 1), std::max(area.Height(), 1));
  driver = 9;
  front_end_.CreateWindow(front_end_.ApplicationTitle() + " Graphics", &window_->BackingImage);
  // Needs window_ to be set already, as it starts with EnsureGraph. It handles events, so if the
  // window is closed meanwhile, GetGraphMode below throws.
  SetGraphMode(2);
  front_end_.MoveWindow(area.Left, area.Top);
  mode = GetGraphMode();
  Ok();
}

void GraphUnit::SetGraphMode(int mode) {
  EnsureGraph();
  // A mode that is too high changes nothing but the result code. Other values take the same path,
  // since the number is not used further down.
  if (mode > GetMaxMode()) {
    result_ = grInvalidMode;
    return;
  }
  front_end_.ShowWindow();
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
  SetFillPattern({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 15);
  SetFillStyle(1, 15);
  SetTextStyle(0, 0, 1);
  SetTextJustify(0, 2);
  SetWriteMode(0);
  SetColor(15);
  SetBkColor(0);
  // Must follow SetBkColor, because it fills the picture with the background colour.
  ClearDevice();
  front_end_.HandlePendingEvents();
  // The event handling just before may have closed the window. If it is still there, the full
  // repaint covers whatever was pending, so dirty_ can be emptied.
  if (window_) {
    front_end_.Repaint(window_->BackingImage.Bounds());
    dirty_ = {};
  }
  Ok();
}

int GraphUnit::GetGraphMode() {
  EnsureGraph();
  Ok();
  return 2;
}

// Hides the window but keeps the picture and settings, so drawing goes on unseen until
// SetGraphMode shows the window again, which also clears the picture.
void GraphUnit::RestoreCrtMode() {
  EnsureGraph();
  front_end_.HideWindow();
  Ok();
}

void GraphUnit::CloseGraph() {
  if (!window_) {
    result_ = grNoInitGraph;
    return;
  }
  // The window goes before the state, because the front end was given a pointer to the backing
  // image inside that state.
  front_end_.DestroyWindow();
  window_.reset();
  dirty_ = {};
  Ok();
}

int GraphUnit::GetMaxX() {
  const int w = EnsureGraph().BackingImage.Width();
  Ok();
  return w - 1;
}

int GraphUnit::GetMaxY() {
  const int h = EnsureGraph().BackingImage.Height();
  Ok();
  return h - 1;
}

void GraphUnit::GetAspectRatio(int& xasp, int& yasp) {
  EnsureGraph();
  // Pixels per inch times 100, so 96 per inch gives 9600.
  xasp = front_end_.PixelsPerInchX() * 100;
  yasp = front_end_.PixelsPerInchY() * 100;
  Ok();
}

void GraphUnit::SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  GrImageState& w = EnsureGraph();
  w.ViewLeft = x1;
  w.ViewTop = y1;
  // Right and bottom are stored one past the last pixel: a right edge of 639 is kept as 640, and
  // GetViewSettings subtracts the one again.
  w.ViewRight = x2 + 1;
  w.ViewBottom = y2 + 1;
  w.ViewClip = clip;
  w.X = 0;
  w.Y = 0;
  Ok();
}

ViewPortType GraphUnit::GetViewSettings() {
  const GrImageState& w = EnsureGraph();
  Ok();
  return {w.ViewLeft, w.ViewTop, w.ViewRight - 1, w.ViewBottom - 1, w.ViewClip};
}

void GraphUnit::ClearDevice() {
  GrImageState& w = EnsureGraph();
  // Fills the whole picture, whatever view port is set.
  w.BackingImage.FillRect(w.BackingImage.Bounds(), w.BackgroundColour);
  Touch(w.BackingImage.Bounds());
  w.X = 0;
  w.Y = 0;
  Ok();
}

// ---- Colours and styles ----

void GraphUnit::SetColor(int colour) {
  GrImageState& w = EnsureGraph();
  const Rgb c = MapGraphColor("SetColor", colour);
  w.PenColour = c;
  w.FontColour = c;
  Ok();
}

int GraphUnit::GetColor() {
  const GrImageState& w = EnsureGraph();
  Ok();
  // Just the RGB value is kept, so a number with an alias reads back as its base number:
  // SetColor(20) gives 6.
  return GraphColorNumber(w.PenColour);
}

void GraphUnit::SetBkColor(int colour) {
  GrImageState& w = EnsureGraph();
  // Pixels already drawn keep their colour; the new value shows with the next clearing, hatch or
  // empty fill style.
  w.BackgroundColour = colour == 0 ? 0 : MapGraphColor("SetBkColor", colour);
  Ok();
}

void GraphUnit::SetFillStyle(int style, int colour) {
  GrImageState& w = EnsureGraph();
  const BrushKind kind = MapGraphFillStyle("SetFillStyle", style);
  // Style 0 ignores the colour number, so an undefined one does not throw there. It copies the
  // background colour of this moment, and a later SetBkColor does not change the brush. Both
  // mappings come before the assignments, so a throw leaves the old style intact.
  const Rgb c = style == 0 ? w.BackgroundColour : MapGraphColor("SetFillStyle", colour);
  w.FillStyleNo = style;
  w.Brush = kind;
  w.BrushColour = c;
  Ok();
}

// Byte i is row i and its lowest bit is the leftmost pixel, so 0x01 sets column 0. Clear bits
// become RGB 0, not the background colour. The brush itself is not switched; that is up to
// SetFillStyle.
void GraphUnit::SetFillPattern(const std::array<std::uint8_t, 8>& pattern, int colour) {
  GrImageState& w = EnsureGraph();
  const Rgb c = MapGraphColor("SetFillPattern", colour);
  w.UserPattern = pattern;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) w.PatternBitmap.SetPixel(j, i, (pattern[i] >> j) & 1 ? c : 0);
  Ok();
}

void GraphUnit::SetLineStyle(int style, unsigned pattern, int thickness) {
  GrImageState& w = EnsureGraph();
  const PenStyle pen = MapGraphLineStyle("SetLineStyle", style);
  w.LineStyleNo = style;
  w.LinePattern = static_cast<std::uint16_t>(pattern);
  w.Pen = pen;
  // Just the solid style can be wide: style 0 with thickness 3 keeps 3, while style 1 with
  // thickness 3 gets 1.
  w.PenWidth = style != 0 && thickness > 1 ? 1 : thickness;
  Ok();
}

void GraphUnit::SetWriteMode(int mode) {
  GrImageState& w = EnsureGraph();
  // The mix is applied by lines and ellipses; PutPixel and OutText do not pass it on.
  w.PenMix = MapGraphWriteMode("SetWriteMode", mode);
  Ok();
}

// ---- Drawing ----

void GraphUnit::MoveTo(int x, int y) {
  GrImageState& w = EnsureGraph();
  w.X = x;
  w.Y = y;
  Ok();
}

int GraphUnit::GetX() {
  const int x = EnsureGraph().X;
  Ok();
  return x;
}

int GraphUnit::GetY() {
  const int y = EnsureGraph().Y;
  Ok();
  return y;
}

void GraphUnit::ApplyPixels(GrImageState& w, std::vector<std::pair<int, int>>& points, Rgb colour) {
  // Each pixel once, so that exclusive-or does not cancel where pen positions overlap.
  std::sort(points.begin(), points.end());
  // unique removes neighbouring duplicates only, which is why the points are sorted first. The
  // caller's vector is changed in the process.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  PixelRect box;
  for (const auto& [x, y] : points) {
    if (!w.BackingImage.Contains(x, y)) continue;
    w.BackingImage.SetPixel(x, y, colour, w.PenMix);
    box = UniteRects(box, {x, y, x + 1, y + 1});
  }
  Touch(box);
}

// Cuts a line far beyond the picture down to a margin around it (parametric clipping), so
// that stepping it costs what the visible part costs. Lines within the margin are kept as
// they are, pixel for pixel. Returns false when nothing of it comes near the picture.
static bool ClipFarLine(long& x1, long& y1, long& x2, long& y2, const PixelRect& bounds) {
  // 65536 pixels on each side: for a picture 800 wide, the right limit is 66336.
  constexpr long kMargin = 1L << 16;
  const long left = bounds.Left - kMargin, right = bounds.Right + kMargin;
  const long top = bounds.Top - kMargin, bottom = bounds.Bottom + kMargin;
  auto inside = [&](long x, long y) { return x >= left && x <= right && y >= top && y <= bottom; };
  if (inside(x1, y1) && inside(x2, y2)) return true;
  double t0 = 0.0, t1 = 1.0;
  const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
  // Each side of the box gives one condition t * p <= q on the line's parameter t, in the order
  // left, right, top, bottom. For 800 x 600 and a line from (0, 10) to (1000000, 10), the right
  // side gives t <= 0.066336, so the end moves to x = 66336.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(x1 - left), static_cast<double>(right - x1),
                       static_cast<double>(y1 - top), static_cast<double>(bottom - y1)};
  for (int i = 0; i < 4; ++i) {
    // The line runs parallel to this side, so it lies either wholly beyond it or wholly within it.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    // A negative p means the line enters across this side and raises the start; a positive p means
    // it leaves and lowers the end. Once the start passes the end, nothing of the line is in the
    // box.
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both ends are worked out from the original start, so x1 and y1 may not be overwritten until
  // all four values exist.
  const long nx1 = x1 + std::lround(t0 * dx), ny1 = y1 + std::lround(t0 * dy);
  const long nx2 = x1 + std::lround(t1 * dx), ny2 = y1 + std::lround(t1 * dy);
  x1 = nx1;
  y1 = ny1;
  x2 = nx2;
  y2 = ny2;
  return true;
}

// Bresenham's line from (x1, y1) towards (x2, y2); the end pixel itself is not set.
void GraphUnit::DrawLine(GrImageState& w, int from_x, int from_y, int to_x, int to_y) {
  long x1 = from_x, y1 = from_y, x2 = to_x, y2 = to_y;
  if (!ClipFarLine(x1, y1, x2, y2, w.BackingImage.Bounds())) return;
  // A pen width of zero or less draws as one pixel.
  const int width = std::max(w.PenWidth, 1);
  Surface& image = w.BackingImage;
  const PixelRect bounds = image.Bounds();
  // The walk never leaves the box spanned by its two ends, so with both ends in the picture the
  // pixels can be written by row without a test for each.
  if (width == 1 && w.Pen == PenStyle::kSolid && w.PenMix == RasterOp::kCopy &&
      image.Contains(static_cast<int>(x1), static_cast<int>(y1)) &&
      image.Contains(static_cast<int>(x2), static_cast<int>(y2))) {
    // The common line, wholly inside the picture: the same steps, written straight.
    WalkLine(x1, y1, x2, y2,
             [&](long x, long y, int) { image.MutableRow(static_cast<int>(y))[x] = w.PenColour; });
    Touch({static_cast<int>(std::min(x1, x2)), static_cast<int>(std::min(y1, y2)),
           static_cast<int>(std::max(x1, x2)) + 1, static_cast<int>(std::max(y1, y2)) + 1});
    return;
  }
  if (width == 1) {
    // A thin line sets each pixel once.
    WalkLine(x1, y1, x2, y2, [&](long x, long y, int n) {
      if (PenStyleCovers(w.Pen, n))
        image.SetPixel(static_cast<int>(x), static_cast<int>(y), w.PenColour, w.PenMix);
    });
    const PixelRect box{static_cast<int>(std::min(x1, x2)), static_cast<int>(std::min(y1, y2)),
                        static_cast<int>(std::max(x1, x2)) + 1,
                        static_cast<int>(std::max(y1, y2)) + 1};
    Touch(IntersectRects(box, bounds));
    return;
  }
  // A wide pen is round; where its positions overlap, each pixel is still set once.
  std::vector<std::pair<int, int>> pen;
  // The pen square is centred as far as whole pixels allow: width 3 runs from -1 to 1, width 4
  // from -1 to 2. The circle test then cuts corners, but not up to width 2, where it would drop
  // pixel (1, 1) of the 2 x 2 pen.
  const int lo = -(width - 1) / 2;
  const int hi = width / 2;
  const double r = width / 2.0;
  for (int oy = lo; oy <= hi; ++oy)
    for (int ox = lo; ox <= hi; ++ox)
      if (width <= 2 || ox * ox + oy * oy <= r * r) pen.emplace_back(ox, oy);
  std::vector<std::pair<int, int>> points;
  WalkLine(x1, y1, x2, y2, [&](long x, long y, int n) {
    if (PenStyleCovers(w.Pen, n))
      for (const auto& [ox, oy] : pen)
        points.emplace_back(static_cast<int>(x) + ox, static_cast<int>(y) + oy);
  });
  ApplyPixels(w, points, w.PenColour);
}

void GraphUnit::LineTo(int x, int y) {
  GrImageState& w = EnsureGraph();
  // The end pixel is left unset, so a following LineTo starts on it and the joint is drawn once,
  // which matters with exclusive-or.
  DrawLine(w, w.X, w.Y, x, y);
  w.X = x;
  w.Y = y;
  Ok();
}

void GraphUnit::Path(std::span<const PathStep> steps) {
  // Checked once for the whole path, so no events are handled between the steps. A step without
  // Draw just moves the current position.
  GrImageState& w = EnsureGraph();
  for (const PathStep& step : steps) {
    if (step.Draw) DrawLine(w, w.X, w.Y, step.X, step.Y);
    w.X = step.X;
    w.Y = step.Y;
  }
  Ok();
}

void GraphUnit::Line(int x1, int y1, int x2, int y2) {
  GrImageState& w = EnsureGraph();
  // Unlike LineTo, this leaves the current position where it was.
  DrawLine(w, x1, y1, x2, y2);
  Ok();
}

void GraphUnit::PutPixel(int x, int y, int colour) {
  GrImageState& w = EnsureGraph();
  const Rgb c = MapGraphColor("PutPixel", colour);
  w.BackingImage.SetPixel(x, y, c);
  if (w.BackingImage.Contains(x, y)) Touch({x, y, x + 1, y + 1});
  Ok();
}

void GraphUnit::FillEllipse(int x, int y, int rx, int ry) {
  GrImageState& w = EnsureGraph();
  rx = std::abs(rx);
  ry = std::abs(ry);
  const int rows = 2 * ry + 1;
  // The row spans depend on the radii and the pen width alone, so they are kept from call to call
  // and rebuilt when one of these changes. Position and colours are applied while drawing.
  const std::array<int, 3> key{rx, ry, std::max(w.PenWidth, 1)};
  if (key != ellipse_key_) {
    // The ellipse through the pixel centres of the box x - rx .. x + rx, y - ry .. y + ry:
    // a pixel belongs to it when its centre lies strictly inside the ellipse with the half
    // axes rx + 1/2 and ry + 1/2.
    std::vector<Span> region(static_cast<std::size_t>(rows));
    const double a = rx + 0.5;
    const double b = ry + 0.5;
    for (int i = 0; i < rows; ++i) {
      const double t = (i - ry) / b;
      const double half = a * std::sqrt(std::max(0.0, 1.0 - t * t));
      // Largest whole offset strictly below half. With rx = ry = 2 the top row has t = -0.8 and
      // half = 1.5, giving -1 to 1; the middle row has half = 2.5, giving -2 to 2.
      const int hw = static_cast<int>(std::ceil(half)) - 1;
      region[i] = {-hw, hw};
    }
    // The outline is as wide as the pen, inside the box: what repeated shrinking by one pixel
    // (a pixel stays when it and its four neighbours belong) takes away.
    std::vector<Span> inner = region;
    std::vector<Span> next(region.size());
    for (int k = 0; k < key[2]; ++k) {
      // After the swap, next holds spans of an earlier round, so it is reset to empty; rows
      // skipped below then stay empty.
      std::fill(next.begin(), next.end(), Span{0, -1});
      for (int i = 0; i < rows; ++i) {
        const Span& s = inner[i];
        // The first and last rows lack a neighbour and therefore drop out. For radii of 2 and pen
        // width 1, five rows of 3, 5, 5, 5, 3 pixels shrink to three rows of 3.
        if (i == 0 || i == rows - 1 || s.Empty()) continue;
        const Span& up = inner[i - 1];
        const Span& down = inner[i + 1];
        if (up.Empty() || down.Empty()) continue;
        next[i] = {std::max({s.Left + 1, up.Left, down.Left}),
                   std::min({s.Right - 1, up.Right, down.Right})};
      }
      std::swap(inner, next);
    }
    ellipse_rows_.resize(region.size());
    for (int i = 0; i < rows; ++i)
      ellipse_rows_[i] = {region[i].Left, region[i].Right, inner[i].Left, inner[i].Right};
    ellipse_key_ = key;
  }
  Surface& image = w.BackingImage;
  const PixelRect box{x - rx, y - ry, x + rx + 1, y + ry + 1};
  // With the box wholly inside the picture, the rows can be written through a raw pointer without
  // testing each pixel.
  if (w.PenMix == RasterOp::kCopy && w.Brush == BrushKind::kSolid &&
      IntersectRects(box, image.Bounds()) == box) {
    // The common dot: wholly inside the picture, solid, copied.
    for (int i = 0; i < rows; ++i) {
      // If the inner span is empty, any dx is either left of its start or right of its end, so the
      // whole row takes the pen colour.
      const EllipseRow& row = ellipse_rows_[i];
      Rgb* const centre = image.MutableRow(y - ry + i) + x;
      for (int dx = row.Left; dx <= row.Right; ++dx)
        centre[dx] = dx < row.InnerLeft || dx > row.InnerRight ? w.PenColour : w.BrushColour;
    }
    Touch(box);
    Ok();
    return;
  }
  for (int i = 0; i < rows; ++i) {
    const int py = y - ry + i;
    const EllipseRow& row = ellipse_rows_[i];
    for (int dx = row.Left; dx <= row.Right; ++dx) {
      const int px = x + dx;
      if (!image.Contains(px, py)) continue;
      Rgb c;
      if (dx < row.InnerLeft || dx > row.InnerRight) {
        c = w.PenColour;
      } else if (w.Brush == BrushKind::kSolid) {
        c = w.BrushColour;
      } else if (w.Brush == BrushKind::kPattern) {
        // The pattern is aligned to the picture, not to the ellipse, so neighbouring shapes match
        // up: px = 10 reads column 2.
        c = w.PatternBitmap.Pixel(px & 7, py & 7);
      } else {
        // Gaps between hatch lines are painted in the background colour, so what lay beneath does
        // not show through in copy mode.
        c = HatchCovers(w.Brush, px, py) ? w.BrushColour : w.BackgroundColour;
      }
      image.SetPixel(px, py, c, w.PenMix);
    }
  }
  Touch(IntersectRects({x - rx, y - ry, x + rx + 1, y + ry + 1}, image.Bounds()));
  Ok();
}

void GraphUnit::OutText(std::string_view text) {
  GrImageState& w = EnsureGraph();
  ApplyFont();
  const TextMask mask = Font().Render(text);
  const int width = mask.Width;
  int u0 = 0;
  // kTextCenter doubles as the mask for the horizontal bits, and kTextBaseline below does the same
  // for the vertical ones. u0 and v0 are the point of the text mask that lands on the current
  // position.
  switch (w.TextAlignFlags & kTextCenter) {
    case kTextCenter:
      u0 = width / 2;
      break;
    case kTextRight:
      u0 = width;
      break;
    default:
      u0 = 0;
  }
  int v0 = 0;
  switch (w.TextAlignFlags & kTextBaseline) {
    case kTextBaseline:
      v0 = mask.Ascent;
      break;
    case kTextBottom:
      v0 = mask.Height;
      break;
    default:
      v0 = 0;
  }
  // Quarter turns counter-clockwise; the baseline runs along (bx, by), "down" along (dx, dy).
  const int quarter = ((RoundEven(w.FontAngle / 90.0) % 4) + 4) % 4;
  // The angle is rounded to a quarter turn first: 100 degrees gives 1 and -90 gives 3. As y grows
  // downwards, quarter 1 has its baseline running up, (0, -1), and its "down" pointing right, (1,
  // 0).
  static constexpr int kBase[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  static constexpr int kDown[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  const int bx = kBase[quarter][0], by = kBase[quarter][1];
  const int ddx = kDown[quarter][0], ddy = kDown[quarter][1];
  PixelRect box;
  for (int v = 0; v < mask.Height && !mask.Ink.empty(); ++v)
    for (int u = 0; u < mask.Width; ++u) {
      if (!mask.At(u, v)) continue;
      // In quarter 1, a mask pixel 5 along and 2 below the anchor lands at X + 2, Y - 5.
      const int px = w.X + (u - u0) * bx + (v - v0) * ddx;
      const int py = w.Y + (u - u0) * by + (v - v0) * ddy;
      if (!w.BackingImage.Contains(px, py)) continue;
      w.BackingImage.SetPixel(px, py, w.FontColour);
      box = UniteRects(box, {px, py, px + 1, py + 1});
    }
  Touch(box);
  if (w.TextAlignFlags & kTextUpdateCp) {
    const int align = w.TextAlignFlags & kTextCenter;
    // Left-aligned text moves the position to its end, right-aligned text moves it back by the
    // width, and centred text leaves it. The move follows the rotated baseline.
    const int step = align == kTextLeft ? width : align == kTextRight ? -width : 0;
    w.X += step * bx;
    w.Y += step * by;
  }
  Ok();
}

void GraphUnit::OutTextXY(int x, int y, std::string_view text) {
  MoveTo(x, y);
  OutText(text);
}

int GraphUnit::ImageSize(int x1, int y1, int x2, int y2) {
  EnsureGraph();
  // The depth is only checked against the supported list; the size below is for 24-bit pixels
  // whatever the screen uses.
  const int depth = front_end_.ColourDepth();
  if (depth != 1 && depth != 4 && depth != 8 && depth != 15 && depth != 16 && depth != 24 &&
      depth != 32)
    throw EGraphError("The screen uses " + std::to_string(depth) +
                      " bits per pixel. This is not supported by the GRAPH unit. Supported "
                      "color dephts are 1, 4, 8, 15, 16, 24 or 32 bits per pixel.");
  Ok();
  // Widened to 64 bits before subtracting, so far-apart corners do not overflow. A 10 x 10 area
  // needs 58 + 32 * 10 = 378 bytes; an empty area, or a size beyond an int, returns 0.
  const std::int64_t width = static_cast<std::int64_t>(x2) - x1 + 1;
  const std::int64_t height = static_cast<std::int64_t>(y2) - y1 + 1;
  if (width <= 0 || height <= 0) return 0;
  const std::int64_t size =
      static_cast<std::int64_t>(kCountBytes + kPixelOffset) + RowBytes(width) * height;
  return size > INT32_MAX ? 0 : static_cast<int>(size);
}

void GraphUnit::GetImage(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer) {
  GrImageState& w = EnsureGraph();
  const int size = ImageSize(x1, y1, x2, y2);
  if (size == 0) {
    result_ = grError;
    return;
  }
  // The nonzero size shows that both extents are positive and small enough for int arithmetic.
  const int width = x2 - x1 + 1;
  const int height = y2 - y1 + 1;
  const Surface part = w.BackingImage.Copy({x1, y1, x2 + 1, y2 + 1});
  const std::size_t row_bytes = static_cast<std::size_t>(RowBytes(width));
  // Zero-filled, so header fields not written below, such as the compression that DecodeImage
  // expects to be 0, and the row padding are already right.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
  const std::uint32_t file_size = static_cast<std::uint32_t>(size - kCountBytes);
  Put32(out, 0, file_size);
  std::size_t f = kCountBytes;
  out[f] = 'B';
  out[f + 1] = 'M';
  Put32(out, f + 2, file_size);
  Put32(out, f + 10, kPixelOffset);
  Put32(out, f + 14, kInfoHeaderBytes);
  Put32(out, f + 18, static_cast<std::uint32_t>(width));
  // A positive height marks the rows as stored bottom-up, which the copy loop below follows.
  Put32(out, f + 22, static_cast<std::uint32_t>(height));
  Put16(out, f + 26, 1);
  Put16(out, f + 28, 24);
  Put32(out, f + 34, static_cast<std::uint32_t>(row_bytes * height));
  // The header wants pixels per metre, and an inch is 0.0254 m: 96 per inch becomes 3780.
  const std::uint32_t ppm_x =
      static_cast<std::uint32_t>(std::lround(front_end_.PixelsPerInchX() / 0.0254));
  const std::uint32_t ppm_y =
      static_cast<std::uint32_t>(std::lround(front_end_.PixelsPerInchY() / 0.0254));
  Put32(out, f + 38, ppm_x);
  Put32(out, f + 42, ppm_y);
  for (int y = 0; y < height; ++y) {
    // Picture row 0 goes to the last stored row.
    std::size_t at = f + kPixelOffset + static_cast<std::size_t>(height - 1 - y) * row_bytes;
    const Rgb* row = part.Row(y);
    for (int x = 0; x < width; ++x, at += 3) {
      out[at] = static_cast<std::uint8_t>(BlueOf(row[x]));
      out[at + 1] = static_cast<std::uint8_t>(GreenOf(row[x]));
      out[at + 2] = static_cast<std::uint8_t>(RedOf(row[x]));
    }
  }
  // The caller's buffer is replaced only once the image is complete; after a failure it still has
  // its old contents.
  buffer = std::move(out);
  Ok();
}

void GraphUnit::PutImage(int x, int y, std::span<const std::uint8_t> buffer, int mode) {
  GrImageState& w = EnsureGraph();
  // Mapped before the buffer is looked at, so a bad mode throws, while bytes that are no image
  // merely set grError.
  const RasterOp op = MapGraphCopyMode("PutImage", mode);
  const std::optional<Surface> image = DecodeImage(buffer);
  if (!image) {
    result_ = grError;
    return;
  }
  w.BackingImage.Draw(*image, x, y, op);
  const PixelRect area =
      IntersectRects({x, y, x + image->Width(), y + image->Height()}, w.BackingImage.Bounds());
  // A visible image is repainted at once instead of waiting for the next refresh; otherwise its
  // area is handed to Touch.
  if (!area.Empty() && front_end_.WindowShown())
    front_end_.Repaint(area);
  else
    Touch(area);
  Ok();
}

// ---- Text ----

void GraphUnit::ApplyFont() {
  // Uses window_ unchecked, so callers must have made sure that the window exists. Text calls come
  // through here before measuring or rendering, because the font object outlives the window state
  // and may hold another selection.
  GrImageState& w = *window_;
  FixedPitchFont& font = Font();
  font.Select(w.FontWidth, w.FontHeight);
  font.SetStyle(w.FontStyle);
}

void GraphUnit::SelectGraphFont(const std::string& face, int width, int height, int style,
                                int angle) {
  GrImageState& w = *window_;
  // Merely recorded: the font object is built from face_, so this name does not choose the glyphs.
  w.FontFace = face;
  w.FontStyle = style;
  w.FontWidth = width;
  w.FontHeight = height;
  w.FontAngle = angle;
  w.CurDirection = angle != 0 ? 1 : 0;
  // Text takes the current pen colour whenever a font is selected.
  w.FontColour = w.PenColour;
  ApplyFont();
}

void GraphUnit::SetTextStyle(int font, int direction, int size) {
  GrImageState& w = EnsureGraph();
  w.CurFont = font;
  w.CurDirection = direction;
  w.CharSize = static_cast<std::uint8_t>(size);
  w.TextAlignFlags |= kTextUpdateCp;
  const int w8 = EightCharWidth(font, size);
  // Trial selection at height 20, to measure eight wide letters and scale the height to the wanted
  // width. For font 0 at size 1 the target is 64; if the letters measure 96, the height becomes 20
  // * 64 / 96 = 13. A measured width of 0 keeps 20.
  SelectGraphFont("Courier New", 0, 20, 0, 0);
  const int m = Font().TextWidth("WWWWWWWW");
  const int height = m > 0 ? RoundEven(std::abs(w.FontHeight) * static_cast<double>(w8) / m) : 20;
  SelectGraphFont("Courier New", 0, height, 0, 0);
  Ok();
}

void GraphUnit::SetUserCharSize(int mx, int dx, int my, int dy) {
  GrImageState& w = EnsureGraph();
  // Goes back to the plain size of the style first, so repeated calls do not multiply their
  // factors. With a height of 13, 3 / 2 gives 19.5, which rounds to 20.
  SetTextStyle(w.CurFont, w.CurDirection, w.CharSize);
  // A zero divisor keeps the size of the style.
  const double fx = dx != 0 ? static_cast<double>(mx) / dx : 1.0;
  const double fy = dy != 0 ? static_cast<double>(my) / dy : 1.0;
  SelectGraphFont(w.FontFace, RoundEven(w.FontWidth * fx), RoundEven(w.FontHeight * fy),
                  w.FontStyle, w.FontAngle);
  Ok();
}

void GraphUnit::SetFontStyleAngle(int style, int angle) {
  // Tests the window directly instead of through EnsureGraph, so no events are handled here.
  if (!window_) throw EGraphError(GraphErrorMsg(grNoInitGraph));
  SelectGraphFont(window_->FontFace, window_->FontWidth, window_->FontHeight, style, angle);
}

void GraphUnit::SetTextJustify(int horiz, int vert) {
  GrImageState& w = EnsureGraph();
  if (horiz < 0 || horiz > 2)
    throw EGraphError("SetTextJustify: Invalid horizontal justify value!");
  // Both values are checked before anything is stored, so a throw leaves the old alignment in
  // force.
  if (vert < 0 || vert > 2) throw EGraphError("SetTextJustify: Invalid vertical justify value!");
  w.HorizJustify = horiz;
  w.VertJustify = vert;
  static constexpr int kHoriz[3] = {kTextLeft, kTextCenter, kTextRight};
  static constexpr int kVert[3] = {kTextBottom, kTextBaseline, kTextTop};
  // Replaces the flags as a whole, so kTextUpdateCp has to be put in again for OutText to go on
  // moving the current position.
  w.TextAlignFlags = kTextUpdateCp | kHoriz[horiz] | kVert[vert];
  Ok();
}

int GraphUnit::TextWidth(std::string_view text) {
  EnsureGraph();
  // The selection must be applied before measuring. The width runs along the baseline and ignores
  // the text angle.
  ApplyFont();
  const int width = Font().TextWidth(text);
  Ok();
  return width;
}

// The height belongs to the selected font, so the text passed in plays no part.
int GraphUnit::TextHeight(std::string_view) {
  EnsureGraph();
  ApplyFont();
  const int height = Font().TextHeight();
  Ok();
  return height;
}

}  // namespace kevo
