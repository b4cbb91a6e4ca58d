// The printer job read back from its PDF: text in columns, pages, control bytes, pictures.
#include <gtest/gtest.h>

#include <string>

#include "Hardcopy/PrinterJob.h"
#include "tests/Hardcopy/pdf_probe.h"

namespace kevo {
namespace {

using test::PdfWord;

constexpr double kMargin = 18.0;  // a quarter inch in points

// Points of a canvas position at 600 pixels per inch.
double Pt(double pixels) { return kMargin + pixels * 72.0 / 600.0; }

FinishedJob Print(std::string_view text) {
  PrinterJob job;
  job.BeginDoc();
  job.WriteText(text);
  return job.EndDoc();
}

// Compares whole words, so "L1" does not find "L10", and returns the first match. The pointer
// refers into `words`, which must outlive it.
const PdfWord* Find(const std::vector<PdfWord>& words, const std::string& text) {
  for (const PdfWord& w : words) {
    if (w.Text == text) return &w;
  }
  return nullptr;
}

TEST(PrinterJob, EightyColumnsFillThePrintableWidth) {
  KEVO_REQUIRE_POPPLER();
  PrinterJob job;
  EXPECT_NEAR(job.ColumnWidth() * 80, job.PageWidth(), 1e-6);
  std::string full;
  // Eighty characters without a blank come back as a single word, whose left and right edges then
  // measure the whole line.
  for (int i = 0; i < 8; ++i) full += "0123456789";
  std::string text = full + "\r\n";
  text += std::string(40, ' ') + "X\r\n";
  text += full + "W\r\n";  // one character more than a line holds
  job.BeginDoc();
  job.WriteText(text);
  const FinishedJob done = job.EndDoc();

  const auto lines = test::PdfLayoutLines(done.Pdf, 1);
  // Three lines were written and four come out: the 81st character of the last one wraps. lines[1]
  // holds the X, which is checked by its position below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], full);
  EXPECT_EQ(lines[2], full);
  EXPECT_EQ(lines[3], "W");

  const auto words = test::PdfWords(done.Pdf);
  // The job measures in pixels at 600 per inch; 72 / 600 turns them into points.
  const double column = job.ColumnWidth() * 72.0 / 600.0;
  const PdfWord* first = Find(words, full);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->XMin, kMargin, 0.5);
  EXPECT_NEAR(first->XMax, Pt(job.PageWidth()), 0.5);
  EXPECT_NEAR(first->YMin, kMargin, 1.0);
  const PdfWord* x = Find(words, "X");
  ASSERT_NE(x, nullptr);
  // Forty blanks stand before the X, so it starts at column 40 counted from 0.
  EXPECT_NEAR(x->XMin, kMargin + 40 * column, 0.5);
  EXPECT_NEAR(x->YMin - first->YMin, job.LineHeight() * 72.0 / 600.0, 0.5);
  const PdfWord* wrapped = Find(words, "W");
  ASSERT_NE(wrapped, nullptr);
  EXPECT_NEAR(wrapped->XMin, kMargin, 0.5);
}

TEST(PrinterJob, FormFeedStartsANewPage) {
  KEVO_REQUIRE_POPPLER();
  const FinishedJob done = Print("first\r\n\x0csecond\r\n");
  EXPECT_EQ(done.Pages, 2);
  EXPECT_EQ(test::PdfPageCount(done.Pdf), 2);
  const auto words = test::PdfWords(done.Pdf);
  const PdfWord* first = Find(words, "first");
  const PdfWord* second = Find(words, "second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Page, 1);
  EXPECT_EQ(second->Page, 2);
  EXPECT_NEAR(second->YMin, first->YMin, 0.5);  // at the top of its page again
}

TEST(PrinterJob, AClosingFormFeedPrintsNoEmptySheet) {
  KEVO_REQUIRE_POPPLER();
  struct Case {
    const char* Text;
    int Pages;
  };
  // The expected count is the number of form feeds plus one, less one when the text ends with a
  // form feed: two form feeds and then "b" give 3 pages, the same two at the end give 2, and a
  // lone one gives 1. The literal is split before "b" because b is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  const Case cases[] = {{"report\r\n\x0c", 1},
                        {"\x0c", 1},
                        {"", 1},
                        {"a\x0c\x0c"
                         "b",
                         3},
                        {"a\x0c\x0c", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const FinishedJob done = Print(c.Text);
    EXPECT_EQ(done.Pages, c.Pages);
    EXPECT_EQ(test::PdfPageCount(done.Pdf), c.Pages);
    // The closing form feed opens no page but still stays in the job's text.
    EXPECT_EQ(done.Text, c.Text);
  }
}

TEST(PrinterJob, ControlBytesAreKeptInTheTextButNotDrawn) {
  KEVO_REQUIRE_POPPLER();
  // The report's page break is ESC FF CR LF; ESC takes no column.
  const std::string text =
      "A\x1b"
      "B\r\n\x1b\x0c\r\nC\tD\r\n";
  const FinishedJob done = Print(text);
  EXPECT_EQ(done.Text, text);
  EXPECT_EQ(test::PdfPageCount(done.Pdf), 2);
  // A and B come back as one word, which shows that the ESC between them left no gap.
  EXPECT_EQ(test::PdfLayoutLines(done.Pdf, 1), std::vector<std::string>{"AB"});
  const auto words = test::PdfWords(done.Pdf);
  const PdfWord* ab = Find(words, "AB");
  const PdfWord* c = Find(words, "C");
  const PdfWord* d = Find(words, "D");
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(c->Page, 2);
  // Print keeps its job to itself, so a fresh one supplies the line height and column width.
  PrinterJob job;
  const double line = job.LineHeight() * 72.0 / 600.0;
  EXPECT_NEAR(c->YMin - ab->YMin, line, 0.5);  // CR LF after the form feed: second line
  // C fills column 0 and the tab moves on to column 8, where D starts.
  EXPECT_NEAR(d->XMin, kMargin + 8 * job.ColumnWidth() * 72.0 / 600.0, 0.5);
}

TEST(PrinterJob, Windows1252BytesPrintAsTheirCharacters) {
  KEVO_REQUIRE_POPPLER();
  // The literal is split after \xB0 because the following C is a hexadecimal digit and would be
  // taken into the escape.
  const FinishedJob done = Print(
      "20\xB0"
      "C 5\xB5l 3\x80 \x84x\x93\r\n");
  const auto lines = test::PdfLayoutLines(done.Pdf, 1);
  ASSERT_EQ(lines.size(), 1u);
  // The drawn text is compared as UTF-8: byte 80 is the euro sign, 84 the low and 93 the high
  // opening quotation mark. The job's own text, checked next, keeps the single bytes.
  EXPECT_EQ(lines[0], "20\u00B0C 5\u00B5l 3\u20AC \u201Ex\u201C");
  EXPECT_EQ(done.Text,
            "20\xB0"
            "C 5\xB5l 3\x80 \x84x\x93\r\n");
}

TEST(PrinterJob, AFullPageContinuesOnTheNext) {
  KEVO_REQUIRE_POPPLER();
  PrinterJob job;
  // Integer division drops the part of a line left at the foot of the page, so this is the number
  // of whole lines that fit.
  const int per_page = job.PageHeight() / job.LineHeight();
  std::string text;
  // One line more than fits, each with its own label, so that Find can tell the last line of page
  // 1 from the first of page 2.
  for (int i = 1; i <= per_page + 1; ++i) text += "L" + std::to_string(i) + "\r\n";
  job.BeginDoc();
  job.WriteText(text);
  const FinishedJob done = job.EndDoc();
  ASSERT_EQ(test::PdfPageCount(done.Pdf), 2);
  const auto words = test::PdfWords(done.Pdf);
  const PdfWord* last_on_first = Find(words, "L" + std::to_string(per_page));
  const PdfWord* top_of_second = Find(words, "L" + std::to_string(per_page + 1));
  ASSERT_NE(last_on_first, nullptr);
  ASSERT_NE(top_of_second, nullptr);
  EXPECT_EQ(last_on_first->Page, 1);
  EXPECT_EQ(top_of_second->Page, 2);
  EXPECT_NEAR(top_of_second->YMin, Find(words, "L1")->YMin, 0.5);
  EXPECT_LE(last_on_first->YMax, Pt(job.PageHeight()) + 0.5);
}

TEST(PrinterJob, PicturePixelsStretchIntoTheTarget) {
  KEVO_REQUIRE_POPPLER();
  // 37 pixels across, so that rows end inside a byte and inside a 32-bit word.
  MonoBitmap picture(37, 3);
  // The columns lie on both sides of a byte boundary (7 and 8) and of a 32-bit boundary (31 and
  // 32), and at both ends of the row (0 and 36).
  const int ink_columns[] = {0, 7, 8, 31, 32, 36};
  for (int x : ink_columns) picture.SetInk(x, 1, true);
  // Row 1 is the middle of three and would look the same in a picture drawn upside down; this
  // pixel in the top row tells the two apart.
  picture.SetInk(20, 0, true);
  PrinterJob job;
  job.BeginDoc();
  job.MoveTo(0, 600);
  // 50 printer pixels (6 points) per picture pixel, one inch from the left and the top.
  const PixelRect placed = job.StretchDraw({600, 600, 600 + 37 * 50, 600 + 3 * 50}, picture);
  EXPECT_EQ(placed, (PixelRect{600, 600, 2450, 750}));
  const FinishedJob done = job.EndDoc();

  // At 72 dpi one pixel is one point, which lets page.Width and page.Height stand as points in the
  // checks at the end.
  const int dpi = 72;
  const test::GrayPage page = test::RenderPage(done.Pdf, 1, dpi);
  auto cell = [&](int x, int y) {  // darkest pixel inside one picture pixel, edges left out
    const double left = Pt(600 + x * 50), top = Pt(600 + y * 50);
    // Picture pixel 0 covers the points 90 to 96. Leaving 1.5 off each side gives 91.5 to 94.5,
    // that is the pixels 91 to 94, so a blurred edge of a neighbour does not count.
    return page.Darkest(left + 1.5, top + 1.5, left + 4.5, top + 4.5, dpi);
  };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 37; ++x) {
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
      if (picture.Ink(x, y)) {
        EXPECT_LT(cell(x, y), 60);
      } else {
        EXPECT_GT(cell(x, y), 200);
      }
    }
  }
  // Nothing outside the target.
  EXPECT_GT(page.Darkest(0, 0, Pt(600) - 1, page.Height, dpi), 250);
  // The target's right edge is pixel 2450, which is 18 + 294 = 312 points; the check starts one
  // point beyond it.
  EXPECT_GT(page.Darkest(Pt(2450) + 1, 0, page.Width, page.Height, dpi), 250);
}

TEST(PrinterJob, OutputNeedsARunningJob) {
  PrinterJob job;
  EXPECT_FALSE(job.Printing());
  EXPECT_THROW(job.WriteText("x"), std::logic_error);
  EXPECT_THROW(job.StretchDraw({0, 0, 10, 10}, MonoBitmap(1, 1)), std::logic_error);
  EXPECT_THROW(job.EndDoc(), std::logic_error);
  job.BeginDoc();
  job.WriteText("x\r\n");
  job.BeginDoc();  // joins: the text so far stays
  // The pen still stands below the first line, so the second BeginDoc did not send it back to the
  // top.
  EXPECT_EQ(job.PenY(), job.LineHeight());
  EXPECT_EQ(job.EndDoc().Text, "x\r\n");
  EXPECT_FALSE(job.Printing());
}

}  // namespace
}  // namespace kevo
