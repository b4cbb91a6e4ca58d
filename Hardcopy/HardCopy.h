// The hardcopy of the graphics window: the picture of the viewport printed black on white at
// a size given in 1/216 inch, at the printer job's current vertical position. The job stays
// open, so pictures and later report text stack down the page.
#pragma once

#include <stdexcept>
#include <string>

#include "Graph/GraphUnit.h"
#include "Graph/Surface.h"
#include "Hardcopy/MonoBitmap.h"
#include "Hardcopy/PrinterJob.h"

namespace kevo {

// The application's pointer shape, which shows "busy" while a picture is sent.
class PointerShape {
 public:
  virtual ~PointerShape() = default;
  virtual bool Busy() const = 0;
  virtual void BusyCursor(bool on) = 0;
};

// The message of the overflow, in Windows-1252.
extern const char kPrintViewPortOverflowText[];

// A size too large for the printer. The run ends with ExitCode() after the message, which
// PrintViewPort has already written in the graphics window.
class PrintViewPortOverflow : public std::runtime_error {
 public:
  PrintViewPortOverflow();
  int ExitCode() const { return 1; }
};

// A size in 1/216 inch as printer pixels: units x ppi / 216, rounded to the nearest (a half
// to even). Values beyond the 32-bit range come out as the largest or smallest 32-bit integer.
long long PrinterUnitsToPixels(long long units, int pixels_per_inch);

// The picture of `r` as ink on paper: every pixel that is exactly black (the window's
// background) is paper, every other pixel ink. Parts of `r` outside the image are paper.
MonoBitmap ReduceToInk(const Surface& image, const PixelRect& r);

// Prints the viewport of the graphics window `left` units (1/216 inch) from the left edge of
// the printable area, at the job's pen position, stretched to `width` x `height` units. A
// width or height of 0 follows from the other and the window's proportions; with both 0
// nothing is printed. Starts a job when none is printing and leaves it open, the pen at the
// left edge below the picture. Throws PrintViewPortOverflow for a size the printer cannot
// take (no job is started for it); the job's colours and copy mode and the pointer shape are
// restored whatever happens.
void PrintViewPort(GraphUnit& graph, PrinterJob& job, PointerShape* pointer, int left, int width,
                   int height);

}  // namespace kevo
