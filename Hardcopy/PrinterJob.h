// The printer job: text bytes and pictures collected in the order they are made, stacked down
// the pages of a printer canvas, and ended as one PDF document.
//
// The canvas is the printable area of the page in printer pixels (PixelsPerInch() per inch,
// 0,0 at its upper left corner). Its pen position says where the next output goes: text
// lines start at the pen's vertical position and move it down one line each; a picture is
// drawn into the rectangle it is given and the caller moves the pen below it.
//
// Text is 8-bit Windows-1252 in a fixed-pitch face, `Columns()` characters across the
// printable width. CR returns to column 0, LF (or CR LF) ends the line, form feed (12) starts
// a new page, ESC (27) and other control bytes are kept in the raw text but not drawn, tab
// goes to the next multiple of 8, a character beyond the last column goes on a new line, and
// a line or picture that no longer fits on the page starts the next one. An empty last page
// (after a closing form feed) is not printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Graph/Surface.h"
#include "Hardcopy/MonoBitmap.h"

namespace kevo {

// Paper and printer. The defaults are an A4 sheet with a quarter inch the printer cannot
// reach on every side, printed at 600 pixels per inch.
struct PageSetup {
  double PageWidthInch = 210.0 / 25.4;
  double PageHeightInch = 297.0 / 25.4;
  double MarginInch = 0.25;
  int PixelsPerInch = 600;
  int Columns = 80;
  // fontconfig name of the fixed-pitch face of the text; "monospace" when it is not found.
  std::string Face = "DejaVu Sans Mono";
};

// How StretchDraw combines a picture with the page: kCopy paints the picture's paper pixels
// in the brush colour and its ink in the font colour; kInkOnly draws the ink alone.
enum class PrinterCopyMode { kCopy, kInkOnly };

// The document of an ended job.
struct FinishedJob {
  std::string Pdf;   // the PDF file's bytes
  std::string Text;  // every text byte of the job, as written
  int Pages = 0;
};

class PrinterJob {
 public:
  // Throws std::invalid_argument for a page setup without room to print, std::runtime_error
  // when no font can be had for the text.
  explicit PrinterJob(PageSetup setup = {});

  const PageSetup& Setup() const { return setup_; }
  int PixelsPerInchX() const { return setup_.PixelsPerInch; }
  int PixelsPerInchY() const { return setup_.PixelsPerInch; }
  // The printable area in printer pixels.
  int PageWidth() const { return page_width_; }
  int PageHeight() const { return page_height_; }
  // Text geometry in printer pixels.
  double ColumnWidth() const { return column_width_; }
  int LineHeight() const { return line_height_; }
  int Columns() const { return setup_.Columns; }

  bool Printing() const { return printing_; }
  // Starts a job on a fresh first page, pen at 0,0, black font on white brush, plain copy.
  // Does nothing while a job is printing.
  void BeginDoc();
  // Ends the job and returns its document. Throws std::logic_error when no job is printing
  // and std::runtime_error when the PDF cannot be made; the job has ended either way.
  FinishedJob EndDoc();

  // Number of the current page, 1 for the first; 0 when no job is printing.
  int PageNumber() const { return static_cast<int>(pages_.size()); }
  void NewPage();

  int PenX() const { return pen_x_; }
  int PenY() const { return pen_y_; }
  void MoveTo(int x, int y);

  Rgb FontColour() const { return font_colour_; }
  Rgb BrushColour() const { return brush_colour_; }
  PrinterCopyMode CopyMode() const { return copy_mode_; }
  void SetFontColour(Rgb c) { font_colour_ = c; }
  void SetBrushColour(Rgb c) { brush_colour_ = c; }
  void SetCopyMode(PrinterCopyMode m) { copy_mode_ = m; }

  // Draws the picture stretched into `target` (printer pixels of the canvas). When the
  // rectangle starts below the top of the page and reaches past its bottom, the picture goes
  // to the top of a new page instead. Returns the rectangle it was drawn into (its page is
  // PageNumber()). Throws std::logic_error when no job is printing.
  PixelRect StretchDraw(const PixelRect& target, const MonoBitmap& picture);

  // Prints text bytes (Windows-1252). Throws std::logic_error when no job is printing.
  void WriteText(std::string_view bytes);

  // What the job holds so far, for looking at it before it ends.
  struct TextCell {
    int Column = 0;
    int Top = 0;  // top of the line in printer pixels
    unsigned char Byte = 0;
    Rgb Colour = 0;
  };
  struct Picture {
    PixelRect Target;
    MonoBitmap Bitmap;
    Rgb Ink = 0;
    Rgb Paper = 0xFFFFFF;
    PrinterCopyMode Mode = PrinterCopyMode::kCopy;
  };
  struct Page {
    std::vector<TextCell> Text;
    std::vector<Picture> Pictures;
    // Drawing order: index into text (kind 0) or pictures (kind 1).
    std::vector<std::pair<int, int>> Order;
  };
  const std::vector<Page>& Pages() const { return pages_; }

 private:
  void RequirePrinting(const char* what) const;
  void EndLine();

  PageSetup setup_;
  std::string family_;
  int page_width_ = 0;
  int page_height_ = 0;
  double column_width_ = 0;
  double font_size_ = 0;
  double ascent_ = 0;
  int line_height_ = 0;

  bool printing_ = false;
  std::vector<Page> pages_;
  std::string raw_text_;
  int pen_x_ = 0;
  int pen_y_ = 0;
  int column_ = 0;
  Rgb font_colour_ = 0;
  Rgb brush_colour_ = 0xFFFFFF;
  PrinterCopyMode copy_mode_ = PrinterCopyMode::kCopy;
};

}  // namespace kevo
