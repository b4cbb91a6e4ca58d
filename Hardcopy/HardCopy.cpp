/*
 * Turns the viewport into a one-bit picture and places it on the printer job at a size converted
 * from 1/216 inch to printer pixels. PrintViewPort fills in a missing dimension, converts and
 * checks the sizes, and only then changes the job; ReduceToInk makes the bitmap that StretchDraw
 * scales. Conversions saturate instead of overflowing, and the check relies on that to recognise a
 * size too large.
 */
#include "Hardcopy/HardCopy.h"

#include <climits>
#include <cmath>

namespace kevo {

const char kPrintViewPortOverflowText[] =
    "PrintViewPort: Zu starke Vergr\xF6\xDF"
    "erung!";

PrintViewPortOverflow::PrintViewPortOverflow() : std::runtime_error(kPrintViewPortOverflowText) {}

long long PrinterUnitsToPixels(long long units, int pixels_per_inch) {
  // At 600 pixels per inch 108 units give 300; at 108 pixels per inch 1 unit is 0.5 and goes to 0,
  // while 3 units are 1.5 and go to 2.
  const long double exact = static_cast<long double>(units) * pixels_per_inch / 216.0L;
  if (!(exact < static_cast<long double>(INT_MAX))) return INT_MAX;
  if (exact < static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<long long>(std::nearbyint(exact));
}

MonoBitmap ReduceToInk(const Surface& image, const PixelRect& r) {
  // MonoBitmap throws on a negative size, so an inverted rectangle becomes an empty picture.
  MonoBitmap ink(r.Width() > 0 ? r.Width() : 0, r.Height() > 0 ? r.Height() : 0);
  for (int y = 0; y < ink.Height(); ++y) {
    for (int x = 0; x < ink.Width(); ++x) {
      const int sx = r.Left + x;
      const int sy = r.Top + y;
      if (image.Contains(sx, sy) && image.Pixel(sx, sy) != 0) ink.SetInk(x, y, true);
    }
  }
  return ink;
}

namespace {

// Shows the busy pointer, and on the way out restores it and the job's colours and copy mode.
class PrintStateGuard {
 public:
  PrintStateGuard(PrinterJob& job, PointerShape* pointer)
      : job_(job),
        pointer_(pointer),
        was_busy_(pointer != nullptr && pointer->Busy()),
        font_(job.FontColour()),
        brush_(job.BrushColour()),
        mode_(job.CopyMode()) {
    if (pointer_ != nullptr) pointer_->BusyCursor(true);
  }
  // Runs also when StretchDraw or MoveTo throws; a pointer that was busy before stays busy.
  ~PrintStateGuard() {
    job_.SetFontColour(font_);
    job_.SetBrushColour(brush_);
    job_.SetCopyMode(mode_);
    if (pointer_ != nullptr) pointer_->BusyCursor(was_busy_);
  }
  PrintStateGuard(const PrintStateGuard&) = delete;
  PrintStateGuard& operator=(const PrintStateGuard&) = delete;

 private:
  PrinterJob& job_;
  PointerShape* pointer_;
  bool was_busy_;
  Rgb font_;
  Rgb brush_;
  PrinterCopyMode mode_;
};

int RoundToInt(double v) {
  // Written as a negated comparison so that NaN, for which every ordering is false, also ends at
  // INT_MAX and never reaches the cast.
  if (!(v < static_cast<double>(INT_MAX))) return INT_MAX;
  if (v < static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::nearbyint(v));
}

int ClampToInt(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void PrintViewPort(GraphUnit& graph, PrinterJob& job, PointerShape* pointer, int left, int width,
                   int height) {
  if (width == 0 && height == 0) return;
  const ViewPortType view = graph.GetViewSettings();
  const int view_width = view.X2 - view.X1 + 1;
  const int view_height = view.Y2 - view.Y1 + 1;
  if (width == 0 || height == 0) {
    int xasp = 0;
    int yasp = 0;
    graph.GetAspectRatio(xasp, yasp);
    // Height over width in equal units: with xasp equal to yasp, a 640 x 480 view gives 0.75, so
    // height 300 yields width 400.
    const double q = (static_cast<double>(yasp) / xasp) * view_height / view_width;
    if (width == 0) {
      width = RoundToInt(height / q);
    } else {
      height = RoundToInt(q * width);
    }
  }

  const long long w = PrinterUnitsToPixels(width, job.PixelsPerInchX());
  const long long h = PrinterUnitsToPixels(height, job.PixelsPerInchY());
  const long long l = PrinterUnitsToPixels(left, job.PixelsPerInchX());
  if (w < 0 || h < 0 || w >= INT_MAX || h >= INT_MAX) {
    graph.OutTextXY(0, 0, kPrintViewPortOverflowText);
    throw PrintViewPortOverflow();
  }

  PrintStateGuard guard(job, pointer);
  if (!job.Printing()) job.BeginDoc();
  const MonoBitmap picture =
      ReduceToInk(graph.BackingImage(), PixelRect{view.X1, view.Y1, view.X2 + 1, view.Y2 + 1});
  const int top = job.PenY();
  const PixelRect target{ClampToInt(l), top, ClampToInt(l + w), ClampToInt(top + h)};
  job.SetCopyMode(PrinterCopyMode::kCopy);
  job.SetFontColour(MakeRgb(0, 0, 0));
  job.SetBrushColour(MakeRgb(255, 255, 255));
  const PixelRect placed = job.StretchDraw(target, picture);
  // Counts from where StretchDraw put the picture, which need not be top.
  job.MoveTo(0, ClampToInt(placed.Top + h));
}

}  // namespace kevo
