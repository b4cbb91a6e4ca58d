// The hardcopy of the graphics window on the printer job.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Graph/GraphFrontEnd.h"
#include "Graph/GraphUnit.h"
#include "Hardcopy/HardCopy.h"
#include "Hardcopy/Printer.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

constexpr double kMargin = 18.0;                                      // points
double Pt(double pixels) { return kMargin + pixels * 72.0 / 600.0; }  // at 600 ppi

// The display's hardcopy: 85, 1530 and 968 units of 1/216 inch.
constexpr int kLeft = 85, kWidth = 1530, kHeight = 968;

class RecordingPointer : public PointerShape {
 public:
  bool Busy() const override { return busy_; }
  void BusyCursor(bool on) override {
    busy_ = on;
    Calls.push_back(on);
  }
  std::vector<bool> Calls;

 private:
  bool busy_ = false;
};

class Hardcopy : public ::testing::Test {
 protected:
  void SetUp() override {
    int driver = 0, mode = 0;
    graph.InitGraph(driver, mode, "");
  }
  // A filled ellipse in the middle of the 1024 x 768 window.
  void DrawBlob(int colour) {
    graph.SetColor(colour);
    graph.SetFillStyle(1, colour);
    graph.FillEllipse(512, 384, 200, 150);
  }
  const PrinterJob::Picture& PictureAt(int page, int index) {
    return job.Pages().at(page).Pictures.at(index);
  }

  OffscreenFrontEnd front_end{1024, 768};
  GraphUnit graph{front_end};
  PrinterJob job;
};

TEST_F(Hardcopy, DisplaySizeAt600PixelsPerInch) {
  DrawBlob(15);
  PrintViewPort(graph, job, nullptr, kLeft, kWidth, kHeight);
  ASSERT_TRUE(job.Printing());
  const PrinterJob::Picture& p = PictureAt(0, 0);
  // 85, 1530 and 968 x 600 / 216, rounded: 236, 4250 and 2689.
  EXPECT_EQ(p.Target, (PixelRect{236, 0, 236 + 4250, 2689}));
  EXPECT_EQ(p.Bitmap.Width(), 1024);
  EXPECT_EQ(p.Bitmap.Height(), 768);
  EXPECT_EQ(p.Ink, MakeRgb(0, 0, 0));
  EXPECT_EQ(p.Paper, MakeRgb(255, 255, 255));
  EXPECT_EQ(job.PenX(), 0);
  EXPECT_EQ(job.PenY(), 2689);
}

TEST_F(Hardcopy, ZeroSizeFollowsTheWindowsProportions) {
  // 1024 x 768 pixels at 96 x 96 per inch: q = 768 / 1024 = 0.75.
  struct Case {
    int Width, Height;
    PixelRect Expected;
  };
  const Case cases[] = {
      // width = round(968 / 0.75) = 1291 units = 3586 pixels; height 968 units = 2689.
      {0, kHeight, {236, 0, 236 + 3586, 2689}},
      // height = round(0.75 x 1530) = 1148 units = 3189 pixels.
      {kWidth, 0, {236, 0, 236 + 4250, 3189}},
  };
  for (const Case& c : cases) {
    PrinterJob fresh;
    PrintViewPort(graph, fresh, nullptr, kLeft, c.Width, c.Height);
    ASSERT_EQ(fresh.Pages().size(), 1u);
    ASSERT_EQ(fresh.Pages()[0].Pictures.size(), 1u);
    EXPECT_EQ(fresh.Pages()[0].Pictures[0].Target, c.Expected);
  }
  PrintViewPort(graph, job, nullptr, kLeft, 0, 0);
  EXPECT_FALSE(job.Printing());  // nothing printed, no job started
}

TEST_F(Hardcopy, OverflowWritesTheMessageAndStartsNoJob) {
  struct Case {
    int Width, Height;
  };
  const Case cases[] = {{INT_MAX, kHeight}, {kWidth, INT_MAX}, {-1, kHeight}, {kWidth, -216}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    graph.ClearDevice();
    RecordingPointer pointer;
    int exit_code = 0;
    try {
      PrintViewPort(graph, job, &pointer, kLeft, c.Width, c.Height);
    } catch (const PrintViewPortOverflow& e) {
      exit_code = e.ExitCode();
      EXPECT_STREQ(e.what(),
                   "PrintViewPort: Zu starke Vergr\xF6\xDF"
                   "erung!");
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_FALSE(job.Printing());
    EXPECT_FALSE(pointer.Busy());
    // The message stands at the upper left corner of the picture and nowhere else.
    const Surface& image = graph.BackingImage();
    bool near_corner = false, elsewhere = false;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        if (image.Pixel(x, y) == 0) continue;
        (x < 400 && y < 40 ? near_corner : elsewhere) = true;
      }
    }
    EXPECT_TRUE(near_corner);
    EXPECT_FALSE(elsewhere);
  }
}

TEST_F(Hardcopy, PointerAndColoursAreRestored) {
  DrawBlob(15);
  RecordingPointer pointer;
  job.BeginDoc();
  job.SetFontColour(MakeRgb(255, 0, 0));
  job.SetBrushColour(MakeRgb(0, 0, 255));
  job.SetCopyMode(PrinterCopyMode::kInkOnly);
  PrintViewPort(graph, job, &pointer, kLeft, kWidth, kHeight);
  EXPECT_EQ(pointer.Calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(job.FontColour(), MakeRgb(255, 0, 0));
  EXPECT_EQ(job.BrushColour(), MakeRgb(0, 0, 255));
  EXPECT_EQ(job.CopyMode(), PrinterCopyMode::kInkOnly);
  // The picture itself went out black on white in plain copy.
  EXPECT_EQ(PictureAt(0, 0).Ink, MakeRgb(0, 0, 0));
  EXPECT_EQ(PictureAt(0, 0).Paper, MakeRgb(255, 255, 255));
  EXPECT_EQ(PictureAt(0, 0).Mode, PrinterCopyMode::kCopy);

  // A pointer that was busy before stays busy.
  pointer.BusyCursor(true);
  pointer.Calls.clear();
  PrintViewPort(graph, job, &pointer, kLeft, kWidth, kHeight);
  EXPECT_EQ(pointer.Calls, (std::vector<bool>{true, true}));
}

TEST(HardcopyReduction, OnlyExactBlackIsPaper) {
  Surface image(6, 1);
  const Rgb colours[] = {0x000000, 0x000001, 0x010000, 0x0000AA, 0xAAAAAA, 0xFFFFFF};
  for (int x = 0; x < 6; ++x) image.SetPixel(x, 0, colours[x]);
  const MonoBitmap ink = ReduceToInk(image, image.Bounds());
  ASSERT_EQ(ink.Width(), 6);
  EXPECT_FALSE(ink.Ink(0, 0));
  for (int x = 1; x < 6; ++x) EXPECT_TRUE(ink.Ink(x, 0)) << "pixel " << x;
  // A rectangle partly outside the image: the outside is paper.
  const MonoBitmap part = ReduceToInk(image, {4, 0, 8, 2});
  ASSERT_EQ(part.Width(), 4);
  ASSERT_EQ(part.Height(), 2);
  EXPECT_TRUE(part.Ink(0, 0));
  EXPECT_TRUE(part.Ink(1, 0));
  EXPECT_FALSE(part.Ink(2, 0));
  EXPECT_FALSE(part.Ink(0, 1));
}

TEST(HardcopyUnits, ConversionRoundsToTheNearest) {
  struct Case {
    long long Units;
    int Ppi;
    long long Pixels;
  };
  const Case cases[] = {
      {1530, 600, 4250}, {968, 600, 2689},        {85, 600, 236}, {216, 300, 300},
      {9, 300, 12},   // 12.5: a half goes to the even neighbour
      {27, 300, 38},  // 37.5
      {-216, 600, -600}, {INT_MAX, 600, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterUnitsToPixels(c.Units, c.Ppi), c.Pixels) << c.Units << " at " << c.Ppi;
  }
}

// Printed and read back: the picture's ink where the window has colour, and the stacking.
class HardcopyOnPaper : public Hardcopy, public ::testing::WithParamInterface<int> {};

TEST_P(HardcopyOnPaper, AnyColourOnBlackPrintsBlackOnWhite) {
  KEVO_REQUIRE_POPPLER();
  const int colour = GetParam();
  DrawBlob(colour);
  graph.SetTextStyle(0, 0, 3);
  graph.SetColor(colour);
  graph.OutTextXY(20, 20, "TITLE");
  PrintViewPort(graph, job, nullptr, kLeft, kWidth, kHeight);
  const test::GrayPage page = test::RenderPage(job.EndDoc().Pdf, 1);
  // The window's pixel (x, y) lies at 236 + x * 4250 / 1024, y * 2689 / 768 printer pixels.
  auto at = [](double x, double y) {
    return std::pair{Pt(236 + x * 4250 / 1024), Pt(y * 2689 / 768)};
  };
  const auto [cx, cy] = at(512, 384);
  EXPECT_LT(page.Darkest(cx - 3, cy - 3, cx + 3, cy + 3, 72), 40);  // the blob
  const auto [tx0, ty0] = at(20, 20);
  const auto [tx1, ty1] = at(20 + 5 * 24, 20 + 24);
  EXPECT_LT(page.Darkest(tx0, ty0, tx1, ty1, 72), 128);  // the title's strokes
  // The black background is white paper: a corner of the picture and the space between
  // title and blob.
  const auto [bx, by] = at(900, 700);
  EXPECT_GT(page.Darkest(bx - 10, by - 10, bx + 10, by + 10, 72), 250);
  const auto [gx, gy] = at(100, 150);
  EXPECT_GT(page.Darkest(gx - 10, gy - 10, gx + 10, gy + 10, 72), 250);
}

// Light grey, dark blue, white, dark grey.
INSTANTIATE_TEST_SUITE_P(Colours, HardcopyOnPaper, ::testing::Values(7, 1, 15, 8));

TEST_F(Hardcopy, TwoHardcopiesStackAndAThirdStartsTheNextPage) {
  KEVO_REQUIRE_POPPLER();
  DrawBlob(14);
  for (int i = 0; i < 3; ++i) PrintViewPort(graph, job, nullptr, kLeft, kWidth, kHeight);
  ASSERT_EQ(job.Pages().size(), 2u);
  EXPECT_EQ(PictureAt(0, 0).Target.Top, 0);
  EXPECT_EQ(PictureAt(0, 1).Target.Top, 2689);
  EXPECT_EQ(PictureAt(1, 0).Target.Top, 0);  // 3 x 2689 is more than a page holds
  EXPECT_EQ(job.PenY(), 2689);
  const std::string pdf = job.EndDoc().Pdf;
  ASSERT_EQ(test::PdfPageCount(pdf), 2);
  // Each picture goes out as a one-bit mask of the window's size.
  const auto images = test::PdfImages(pdf);
  ASSERT_EQ(images.size(), 3u);
  for (const test::PdfImage& image : images) {
    EXPECT_EQ(image.Type, "stencil");
    EXPECT_EQ(image.Width, 1024);
    EXPECT_EQ(image.Height, 768);
    EXPECT_EQ(image.BitsPerComponent, 1);
  }
  const test::GrayPage first = test::RenderPage(pdf, 1);
  const test::GrayPage second = test::RenderPage(pdf, 2);
  const double cx = Pt(236 + 4250 / 2.0);
  for (double cy : {Pt(2689 / 2.0), Pt(2689 * 1.5)}) {
    EXPECT_LT(first.Darkest(cx - 3, cy - 3, cx + 3, cy + 3, 72), 40) << cy;
  }
  EXPECT_LT(second.Darkest(cx - 3, Pt(2689 / 2.0) - 3, cx + 3, Pt(2689 / 2.0) + 3, 72), 40);
  EXPECT_GT(second.Darkest(0, Pt(2689) + 2, second.Width, second.Height, 72), 250);
}

TEST_F(Hardcopy, ReportTextAfterAHardcopyStartsBelowIt) {
  KEVO_REQUIRE_POPPLER();
  test::TempDir dir;
  Printer printer(PrinterDestination{dir.Path() / "job.pdf", dir.Path(), RunCommand});
  DrawBlob(7);
  PrintViewPort(graph, printer.Job(), nullptr, kLeft, kWidth, kHeight);
  PrinterText text(printer);
  text.Open();
  text.WriteLn("     RESULTS");
  ASSERT_TRUE(text.Close()->Ok);
  const std::string pdf = test::ReadFileBytes(dir.Path() / "job.pdf");
  ASSERT_EQ(test::PdfPageCount(pdf), 1);
  const auto words = test::PdfWords(pdf);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].Text, "RESULTS");
  EXPECT_EQ(words[0].Page, 1);
  const double bottom = Pt(2689);
  EXPECT_GE(words[0].YMin, bottom - 0.5);
  EXPECT_LE(words[0].YMax, bottom + printer.Job().LineHeight() * 72.0 / 600.0 + 0.5);
}

}  // namespace
}  // namespace kevo
