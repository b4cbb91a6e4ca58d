// The printed report of option D, option X and the form feed, printed through the real
// printer job into a PDF and its raw text copy, both read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Hardcopy/HardCopy.h"
#include "Hardcopy/Printer.h"
#include "app/PrintedReportDialogue.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/print/print_run.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

using test::CountOf;
using test::SampleFit;
using test::ScriptedConsole;

constexpr std::string_view kEscFf = "\x1b\x0c";
const std::string kRiQuestion = "Print local base line values (RI-Noise)  (Y/N) : ";
const std::string kCountQuestion = "Print number of data points pro abscissa value (Y/N) : ";

// The lines of the list that follows the n-th ESC FF line end (0-based), up to the next ESC.
std::vector<std::string> ListAfter(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = text.find(std::string(kEscFf) + "\r\n", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  at += 4;
  const std::size_t end = text.find(kEscFf, at);
  return test::CrLfLines(
      std::string_view(text).substr(at, end == std::string::npos ? end : end - at));
}

// A value of the compact list form: sign, digit, point, three digits, exponent sign and two
// digits ("-1.235-04").
double CompactValue(std::string field) {
  field.insert(6, "e");
  return std::strtod(field.c_str(), nullptr);
}

// The printer with its PDF named, as with --printer.
struct PrintSetup {
  test::TempDir Dir;
  std::filesystem::path PdfPath = Dir.Path() / "report.pdf";
  Printer Job{PrinterDestination{PdfPath, Dir.Path()}};
  PrinterText Channel{Job};
  ReportDate Stored{21, 12, 2026};

  std::string Pdf() const { return test::ReadFileBytes(PdfPath); }
  std::string Text() const { return test::ReadFileBytes(Dir.Path() / "report.txt"); }
};

// Option D on the sample fit with the given noise switches and mean RI noise.
struct PrintRun {
  PrintRun(bool ti, bool ri, bool pending, const std::string& keys, double mean = 0.0,
           const test::FittedRun& f = SampleFit())
      : Con(keys) {
    Settings = f.Settings;
    Settings.EliminateTI = ti;
    Settings.EliminateRI = ri;
    ReportContext ctx{f.Run, f.P, f.Start, Settings, f.Result, f.Solvent};
    ctx.MeanRINoise = mean;
    HardcopyPending = pending;
    PrintedReportInputs in{ctx, Con.TextConsole, Setup.Channel, HardcopyPending, Setup.Stored};
    in.Today = [] { return ReportDate{22, 12, 2026}; };
    in.CurrentFileName = "/data/run17/00001.RA1";
    in.CurrentDirectory = "/data/run17/*.RA1";
    Outcome = PrintReportOnPrinter(Con.TextConsole, in);
  }
  PrintSetup Setup;
  FitSettings Settings;
  ScriptedConsole Con;
  bool HardcopyPending = false;
  PrintedReportOutcome Outcome;
};

TEST(PrintedReport, QuestionsListsAndEmptyLinesFollowTheSwitches) {
  struct Case {
    bool Ti, Ri, Pending;
    std::string Keys;
    bool RiAsked, CountAsked, RiList, CountList;
  };
  const Case cases[] = {
      {false, false, false, "", false, false, false, false},
      {true, false, true, "Y", false, true, false, true},
      {false, true, false, "y", true, false, true, false},
      {true, true, false, "{Enter}N", true, true, false, false},
      {true, true, true, "xNY", true, true, false, true},  // x is asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys + (c.Ti ? " TI" : "") + (c.Ri ? " RI" : "") +
                 (c.Pending ? " pending" : ""));
    PrintRun r(c.Ti, c.Ri, c.Pending, c.Keys);
    const std::string text = r.Setup.Text();
    const std::string& console = r.Con.Transcript;
    EXPECT_EQ(CountOf(console, kRiQuestion), c.RiAsked ? (c.Keys[0] == 'x' ? 2 : 1) : 0);
    EXPECT_EQ(CountOf(console, kCountQuestion), c.CountAsked ? 1 : 0);
    EXPECT_EQ(CountOf(text, kEscFf), int(c.RiList) + int(c.CountList));
    // Without a pending hardcopy three empty lines, then the report's own empty first line.
    const std::string head = c.Pending ? "\r\n     KEVO (N" : "\r\n\r\n\r\n\r\n     KEVO (N";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Every report line carries the margin; the data directory line comes from the current
    // directory less its last four characters.
    const std::vector<std::string> lines = test::CrLfLines(text.substr(0, text.find(kEscFf)));
    int report_lines = 0;
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      ++report_lines;
      EXPECT_EQ(line.substr(0, 5), "     ") << line;
      EXPECT_NE(line[5], ' ') << line;
    }
    EXPECT_GT(report_lines, 15);
    EXPECT_EQ(CountOf(text, "\r\n     /data/run17/*\r\n"), 1);
    EXPECT_EQ(r.Outcome.DataDirectory, "/data/run17/*");
    EXPECT_EQ(r.Outcome.FileNameStem, "/data/run17/00001");
    // The channel is closed, the job delivered and the console told so.
    EXPECT_FALSE(r.HardcopyPending);
    EXPECT_FALSE(r.Setup.Channel.IsOpen());
    EXPECT_FALSE(r.Setup.Job.Printing());
    EXPECT_NE(console.find("data send off\r\nprinter output saved as " + r.Setup.PdfPath.string()),
              std::string::npos);
    EXPECT_EQ(r.Setup.Pdf().substr(0, 5), "%PDF-");
  }
}

// The line at the standard conditions is printed with the rest of the report, in the text
// copy with its margin and on the PDF page.
TEST(PrintedReport, CarriesTheLineAtTheStandardConditions) {
  KEVO_REQUIRE_POPPLER();
  PrintRun r(false, false, false, "");
  const std::string text = r.Setup.Text();
  EXPECT_EQ(CountOf(text, "\r\n     s20,w(Svedb.units)/D20,w (water at 20 C)      "), 1) << text;
  bool on_page = false;
  for (const std::string& line : test::PdfLayoutLines(r.Setup.Pdf(), 1))
    if (line.find("s20,w(Svedb.units)/D20,w (water at 20 C)") != std::string::npos) on_page = true;
  EXPECT_TRUE(on_page);
}

// 15 scans in the window: 7, 7 and 1 values, each the scan's RI noise less the mean formed
// after the fit, which counts only when TI noise was not removed as well.
TEST(PrintedReport, RiNoiseListOfFifteenScans) {
  const test::FittedRun& f = SampleFit();
  ASSERT_EQ(f.Run.WindowEnd - f.Run.WindowStart + 1, 15);
  for (bool ti : {false, true}) {
    SCOPED_TRACE(ti ? "TI on" : "TI off");
    PrintRun r(ti, true, false, ti ? "YN" : "Y", 0.01);
    const std::vector<std::string> lines = ListAfter(r.Setup.Text(), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 5u + 70);
    EXPECT_EQ(lines[1].size(), 5u + 70);
    EXPECT_EQ(lines[2].size(), 5u + 10);
    const double mean = ti ? 0.0 : 0.01;
    for (int k = 1; k <= 15; ++k) {
      const std::string& line = lines[static_cast<std::size_t>((k - 1) / 7)];
      EXPECT_EQ(line.substr(0, 5), "     ");
      const std::string field = line.substr(5 + 10 * ((k - 1) % 7), 10);
      EXPECT_EQ(field.back(), ' ');
      const double expected = f.Run.Scan(f.Run.ScanOrder[k]).RINoise - mean;
      EXPECT_NEAR(CompactValue(field), expected, 6e-4 * std::fabs(expected)) << field;
    }
  }
}

// The point counts of the radial positions that scans contribute to, without the positions
// no scan covers, wrapped once a line holds more than 65 characters of values.
TEST(PrintedReport, PointCountListLeavesNoGap) {
  // Points 10 to 12 taken out of every scan of the window.
  test::FittedRun f = SampleFit();
  for (int k = f.Run.WindowStart; k <= f.Run.WindowEnd; ++k) {
    for (int p = 10; p <= 12; ++p) f.Run.ScanAt(k).PointUsed[static_cast<std::size_t>(p)] = 0;
  }
  RecountWindow(f.Run);
  PrintRun r(true, false, false, "Y", 0.0, f);
  const std::vector<std::string> lines = ListAfter(r.Setup.Text(), 0);
  std::vector<int> expected;
  int zeros = 0;
  const int last = f.Run.Scan(f.Run.LargestLastScan).LastPoint;
  for (int p = 1; p <= last; ++p) {
    const int n = f.Run.UsedScanCount[static_cast<std::size_t>(p)];
    if (n == 0) {
      ++zeros;
    } else {
      expected.push_back(n);
    }
  }
  ASSERT_EQ(zeros, 3);
  std::vector<int> printed;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.substr(0, 5), "     ");
    const std::string values = line.substr(5);
    ASSERT_EQ(values.size() % 3, 0u);  // all counts below 100 here: fields of 3
    EXPECT_LE(values.size(), 66u + 3);
    for (std::size_t at = 0; at < values.size(); at += 3)
      printed.push_back(std::stoi(values.substr(at, 3)));
  }
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(lines.front().size(), 5u + 66);  // 22 values: 66 > 65 ends the line
}

// A hardcopy made before option D: one PDF whose first page shows the picture in black on
// white and the report below it; each list starts a page of its own.
TEST(PrintedReport, ReportBelowAPendingHardcopyInOnePdf) {
  KEVO_REQUIRE_POPPLER();
  const test::FittedRun& f = SampleFit();
  PrintSetup setup;
  test::HardcopyPicture picture;
  PrintViewPort(picture.Graph, setup.Job.Job(), nullptr, 85, 1530, 968);
  bool pending = true;
  ScriptedConsole con("YY");
  ReportContext ctx{f.Run, f.P, f.Start, f.Settings, f.Result, f.Solvent};
  PrintedReportInputs in{ctx, con.TextConsole, setup.Channel, pending, setup.Stored};
  in.CurrentFileName = "/data/run17/00001.RA1";
  in.CurrentDirectory = "/data/run17/*.RA1";
  PrintReportOnPrinter(con.TextConsole, in);

  const std::string pdf = setup.Pdf();
  EXPECT_EQ(test::PdfPageCount(pdf), 3);
  // The picture: 236 printer pixels (600 per inch) from the left of the printable area, a
  // quarter inch from the paper's edges, 4250 x 2689 pixels for the 1024 x 768 window.
  constexpr int kDpi = 144;
  const double x0 = 18 + 236 * 0.12, y0 = 18, sx = 4250 * 0.12 / 1024, sy = 2689 * 0.12 / 768;
  auto at = [&](double wx, double wy) { return std::pair{x0 + wx * sx, y0 + wy * sy}; };
  const test::GrayPage page = test::RenderPage(pdf, 1, kDpi);
  struct Spot {
    double Wx, Wy;
    bool Ink;
  };
  const Spot spots[] = {
      {500, 20, true},       // light grey frame
      {20, 400, true},       // its left side
      {511.5, 383.5, true},  // dark blue diagonal
      {800, 150, false},     // black window background
      {300, 600, false},
  };
  for (const Spot& s : spots) {
    const auto [x, y] = at(s.Wx, s.Wy);
    const int darkest = page.Darkest(x - 2, y - 2, x + 2, y + 2, kDpi);
    if (s.Ink)
      EXPECT_LT(darkest, 128) << s.Wx << "," << s.Wy;
    else
      EXPECT_GT(darkest, 230) << s.Wx << "," << s.Wy;
  }
  // The report text starts below the picture on the same page.
  const double picture_bottom = y0 + 2689 * 0.12;
  bool head_found = false;
  for (const test::PdfWord& w : test::PdfWords(pdf)) {
    if (w.Page == 1 && w.YMin < picture_bottom - 0.5) {
      ADD_FAILURE() << "text over the picture: " << w.Text;
    }
    if (w.Page == 1 && w.Text == "PARAMETER") head_found = true;
  }
  EXPECT_TRUE(head_found);
  // Page 2 holds the RI list, page 3 the point counts.
  const std::vector<std::string> ri = ListAfter(setup.Text(), 0);
  ASSERT_FALSE(ri.empty());
  const std::vector<std::string> page2 = test::PdfLayoutLines(pdf, 2);
  std::string page2_text;
  for (const std::string& l : page2) page2_text += l + "\n";
  EXPECT_NE(page2_text.find(ri[0].substr(5, 9).substr(1)), std::string::npos) << page2_text;
  EXPECT_FALSE(pending);
}

// Option X releases a pending hardcopy with one empty line; Ctrl-P sends a form feed.
TEST(PrintedReport, OptionXAndFormFeed) {
  KEVO_REQUIRE_POPPLER();
  struct Case {
    bool FormFeed;
    std::string Text;
  };
  for (const Case& c : {Case{false, "\r\n"}, Case{true, "\x0c\r\n"}}) {
    SCOPED_TRACE(c.FormFeed ? "Ctrl-P" : "X");
    PrintSetup setup;
    test::HardcopyPicture picture;
    PrintViewPort(picture.Graph, setup.Job.Job(), nullptr, 85, 1530, 968);
    bool pending = true;
    ScriptedConsole con("");
    const std::optional<JobDelivery> d =
        c.FormFeed ? PrintFormFeed(con.TextConsole, setup.Channel)
                   : PrintPendingHardcopy(con.TextConsole, setup.Channel, pending);
    ASSERT_TRUE(d && d->Ok);
    EXPECT_EQ(setup.Text(), c.Text);
    EXPECT_FALSE(setup.Job.Printing());
    if (!c.FormFeed) {
      EXPECT_FALSE(pending);
    }
    EXPECT_EQ(con.Transcript, d->Message + "\r\n");
    const std::vector<test::PdfImage> images = test::PdfImages(setup.Pdf());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Page, 1);
  }
}

TEST(PrintedReport, NamesLoseTheirLastFourCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\XLA\\RUN17\\00001.RA1", "C:\\XLA\\RUN17\\00001"},
      {"abcd", ""},
      {"abc", ""},  // shorter names leave nothing
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(WithoutLastFour(name), expected) << name;
}

// A job that cannot be delivered is not reported as sent, and nothing stays open.
TEST(PrintedReport, UndeliveredJobIsNotReportedAsSent) {
  const test::FittedRun& f = SampleFit();
  test::TempDir dir;
  Printer printer{PrinterDestination{dir.Path() / "missing" / "report.pdf", dir.Path()}};
  PrinterText channel{printer};
  ReportDate stored{21, 12, 2026};
  bool pending = false;
  ScriptedConsole con("NN");
  ReportContext ctx{f.Run, f.P, f.Start, f.Settings, f.Result, f.Solvent};
  PrintedReportInputs in{ctx, con.TextConsole, channel, pending, stored};
  const PrintedReportOutcome out = PrintReportOnPrinter(con.TextConsole, in);
  ASSERT_EQ(out.Deliveries.size(), 1u);
  EXPECT_FALSE(out.Deliveries[0].Ok);
  EXPECT_EQ(con.Transcript.find("data send off"), std::string::npos);
  EXPECT_NE(con.Transcript.find("printer output not saved"), std::string::npos);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(printer.Printing());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
}

}  // namespace
}  // namespace kevo
