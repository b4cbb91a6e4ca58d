// Reads printed PDF documents back with the poppler tools (pdftotext, pdftoppm, pdfinfo,
// pdfimages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kevo::test {

// Whether pdftotext, pdftoppm, pdfinfo and pdfimages can be run.
bool PopplerAvailable();
#define KEVO_REQUIRE_POPPLER()                                                                 \
  do {                                                                                         \
    if (!::kevo::test::PopplerAvailable())                                                     \
      GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm, pdfinfo, pdfimages) not installed"; \
  } while (0)

// One word of the text layer, in points from the page's upper left corner.
struct PdfWord {
  int Page = 0;  // 1-based
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::string Text;  // UTF-8
};
std::vector<PdfWord> PdfWords(const std::string& pdf);
// The text of one page as `pdftotext -layout` lays it out, lines without their line ends.
std::vector<std::string> PdfLayoutLines(const std::string& pdf, int page);
int PdfPageCount(const std::string& pdf);

// The images of the document as `pdfimages -list` reports them.
struct PdfImage {
  int Page = 0;
  std::string Type;  // "image", "stencil" (a one-bit mask drawn in one colour), ...
  int Width = 0;
  int Height = 0;
  int BitsPerComponent = 0;
};
std::vector<PdfImage> PdfImages(const std::string& pdf);

// One page rendered in grey at `dpi` (0 black, 255 white).
struct GrayPage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;
  int At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  // Darkest pixel of a rectangle of points (converted at the rendering's dpi).
  int Darkest(double x0, double y0, double x1, double y1, int dpi) const;
};
GrayPage RenderPage(const std::string& pdf, int page, int dpi = 72);

}  // namespace kevo::test
