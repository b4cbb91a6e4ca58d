// Every output the program writes, through the real kevo program driven by key scripts and
// read back: the printed report of D, X and Ctrl-P (the PDF and its text), the SEDFIT export
// of U, the plot files of Z, the distribution file and the labels typed on a display.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Graph/GraphMaps.h"
#include "Graph/Surface.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using test::AnalysisRig;
using test::Has;

// The HP-GL plot of option Z for a fit on sim/exact, everything by default: the folder "."
// and the name `name`; `labels` answers "Write additional text on plot" (asked only when
// labels were typed); no frame, axes, legends or name label.
std::string DataPlotKeys(const std::string& name, bool second_file, const char* labels) {
  std::string k = "Z\nn\nn\nn\nc\nn\n{Enter}\n{Enter}\n{Enter}\nn\nl\n";
  if (second_file) k += "n\n";  // not appended to the first plot file
  k +=
      "{Enter}\n{Enter}\n.{Enter}\n" + name + "{Enter}\n{Enter}\n{Enter}\n{Enter}\n{Enter}\nn\ny\n";
  if (labels != nullptr) k += labels;
  k += "n\nn\nn\nn\nn\nn\n";
  return k;
}

// ---------------------------------------------------------------------------------------
// Printed outputs: D (the report below a pending hardcopy), X (the hardcopy alone) and Ctrl-P
// (a form feed), each a job of its own delivered to p.pdf with its text beside it in p.txt.
TEST(OutputsRun, PrintedReportHardcopyAndFormFeed) {
  KEVO_REQUIRE_POPPLER();
  struct Case {
    const char* What;
    const char* Keys;  // after the fit display with cross hairs
    int Pictures;      // pictures in the PDF
    const char* Text;  // in the PDF's text ("" : none at all)
    const char* Console;
  } cases[] = {
      {"D", "{Ctrl-L}{Esc}D{Enter}E\nF\n", 1, "KEVO (N = correct air + bottom boundary)",
       "data send off\r\nprinter output saved as p.pdf\r\n"},
      {"X", "{Ctrl-L}{Esc}X\nE\nF\n", 1, "", "printer output saved as p.pdf\r\n"},
      {"Ctrl-P", "{Esc}{Ctrl-P}E\nF\n", 0, "", "printer output saved as p.pdf\r\n"},
  };
  for (const auto& c : cases) {
    AnalysisRig rig;
    const auto r = rig.RunWith("outputs_fit.keys", c.Keys);
    ASSERT_EQ(r.Code, 0) << c.What << "\n" << r.Err;
    EXPECT_EQ(test::CountOf(r.Transcript, c.Console), 1) << c.What;
    const std::string pdf = test::ReadFileBytes(rig.Path() / "p.pdf");
    ASSERT_FALSE(pdf.empty()) << c.What;
    EXPECT_EQ(test::PdfPageCount(pdf), 1) << c.What;
    EXPECT_EQ(static_cast<int>(test::PdfImages(pdf).size()), c.Pictures) << c.What;
    std::string words;
    for (const auto& w : test::PdfWords(pdf)) words += w.Text + " ";
    if (*c.Text == '\0') {
      EXPECT_EQ(words, "") << c.What;
    } else {
      EXPECT_TRUE(Has(words, c.Text)) << c.What << ": " << words.substr(0, 300);
      // The report's rows as the console showed them, the fitted s among them.
      static const std::regex s_row("Svedberg coeff\\. \\(Svedb\\.units\\) +([-0-9.E+]+)");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.Transcript, m, s_row)) << c.What;
      EXPECT_TRUE(Has(words, m[1].str())) << c.What;
    }
    const std::string text = test::ReadFileBytes(rig.Path() / "p.txt");
    if (std::string(c.What) == "Ctrl-P") {
      EXPECT_EQ(text, "\x0c\r\n");
    }
    if (std::string(c.What) == "D") {
      EXPECT_TRUE(Has(text, "Svedberg coeff.")) << text;
    }
  }
}

// A printer job that cannot be saved is said so, and never reported as sent.
TEST(OutputsRun, AReportThatCannotBeSavedIsNotReportedAsSent) {
  AnalysisRig rig;
  fs::create_directory(rig.Path() / "p.pdf");  // in the way of the PDF
  const auto r = rig.RunWith("outputs_fit.keys", "{Esc}D{Enter}E\nF\n");
  ASSERT_EQ(r.Code, 4) << r.Err;  // an output of the command line not written
  EXPECT_TRUE(Has(r.Transcript, "printer output not saved: ")) << r.Transcript.substr(0, 100);
  EXPECT_FALSE(Has(r.Transcript, "data send off"));
}

// An output named on the command line that could not be written ends the run with exit code
// 4 and a line on standard error, however the dialogue ended; the console said it too.
TEST(OutputsRun, OutputsOfTheCommandLineNotWrittenExitWithFour) {
  struct Case {
    const char* What;
    const char* Keys;   // after the fit display
    const char* Extra;  // more arguments
    const char* Err;    // on standard error
  } cases[] = {
      {"--printer", "{Esc}D{Enter}E\nF\n", "", "kevo: --printer: printer output not saved: "},
      {"--printer, script ended", "{Esc}D{Enter}", "",
       "kevo: --printer: printer output not saved: "},
      {"--snapshots", "{Esc}E\nF\n", "--snapshots snaps", "kevo: --snapshots: "},
  };
  for (const auto& c : cases) {
    AnalysisRig rig;
    fs::create_directory(rig.Path() / "p.pdf");          // in the way of the PDF
    test::WriteFileBytes(rig.Path() / "snaps", "file");  // no folder for the pictures
    const bool printer = std::string(c.What).starts_with("--printer");
    const auto r = rig.RunWith("outputs_fit.keys", c.Keys, printer ? "p.pdf" : "q.pdf", c.Extra);
    EXPECT_EQ(r.Code, 4) << c.What << "\n" << r.Err;
    EXPECT_TRUE(Has(r.Err, c.Err)) << c.What << ": " << r.Err;
    EXPECT_EQ(test::ReadFileBytes(rig.Path() / "snaps"), "file") << c.What;
  }
  // The same runs with the outputs writable end as usual.
  AnalysisRig rig;
  const auto r =
      rig.RunWith("outputs_fit.keys", "{Esc}D{Enter}E\nF\n", "p.pdf", "--snapshots snaps");
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(fs::exists(rig.Path() / "snaps" / "0001.png"));
}

// SIGTERM, SIGINT and SIGHUP end a run in the user's terminal as Ctrl-C does: exit code 1, the
// display's working file removed, the transcript and the screen written, the terminal given
// back (the alternate screen left).
TEST(OutputsRun, TerminatingSignalsEndTheRunAsCtrlCDoes) {
  struct Case {
    const char* What;
    int Sig;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    AnalysisRig rig;
    test::WriteFileBytes(rig.Path() / "run.keys",
                         test::ReadFileBytes(test::SourceDir() / "tests/scripts/outputs_fit.keys"));
    const std::string kevo = (test::BinDir() / "kevo").string();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(rig.Path().c_str()) != 0) ::_exit(120);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(kevo.c_str(), kevo.c_str(), "--terminal", "--keys", "run.keys", "--then-interactive",
              "--threads", "2", "--transcript", "t.txt", "--screen", "s.txt", "--printer", "p.pdf",
              static_cast<char*>(nullptr));
      ::_exit(121);
    }
    // The terminal's output is read all along (a full terminal would stop the program).
    std::string shown;
    // Reads what the terminal got for about `ms` milliseconds; false once it is closed.
    auto drain = [&](int ms) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      do {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, std::max(ms, 1)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return false;
        shown.append(buf, static_cast<std::size_t>(n));
      } while (std::chrono::steady_clock::now() < until);
      return true;
    };
    const fs::path swap = rig.Path() / "swapdata.$$$";
    const auto start = std::chrono::steady_clock::now();
    // The report shown, then the fit display with its working file.
    auto ready = [&] { return Has(shown, "Archibald") && fs::exists(swap); };
    int status = 0;
    bool ended = false;
    while (!ready() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      drain(20);
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
    }
    if (!ended && !ready()) ::kill(pid, SIGKILL);
    ASSERT_TRUE(!ended && ready()) << c.What << ": the fit display never came\n" << shown;
    drain(300);  // the script is used up: the program waits for the terminal's keys
    ASSERT_EQ(::kill(pid, c.Sig), 0);
    for (;;) {
      const bool open = drain(50);
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (!open && ::waitpid(pid, &status, 0) == pid) break;
    }
    drain(0);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status)) << c.What << ": killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.What;
    EXPECT_FALSE(fs::exists(swap)) << c.What;
    const std::string transcript = test::ReadFileBytes(rig.Path() / "t.txt");
    EXPECT_TRUE(Has(transcript, "Svedberg coeff. (Svedb.units)")) << c.What;
    EXPECT_TRUE(Has(test::ReadFileBytes(rig.Path() / "s.txt"), "Svedberg coeff.")) << c.What;
    // The alternate screen was entered and left again.
    const std::size_t entered = shown.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos) << c.What;
    EXPECT_NE(shown.find("\x1b[?1049l", entered), std::string::npos) << c.What;
  }
}

// Before any model is fitted (the distribution went straight to the menu) the menu offers
// neither the printed report nor the SEDFIT export, and D and U write nothing.
TEST(OutputsRun, NoReportAndNoExportBeforeAFit) {
  AnalysisRig rig;
  const auto r = rig.Run("outputs_distribution.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_FALSE(Has(r.Transcript, "D=Prints the results"));
  EXPECT_FALSE(Has(r.Transcript, "U=Produces files"));
  EXPECT_TRUE(Has(r.Transcript, "Z=Produces a plot file"));
  EXPECT_FALSE(fs::exists(rig.Path() / "p.pdf"));
  for (const auto& e : fs::directory_iterator(rig.Path()))
    EXPECT_NE(e.path().extension(), ".ip9") << e.path();
}

// ---------------------------------------------------------------------------------------
// The distribution plot made straight from the distribution: its curve, its abscissa in
// Svedberg units and the name label with the last file of the distribution.
TEST(OutputsRun, DistributionPlotAndFile) {
  AnalysisRig rig;
  const auto r = rig.Run("outputs_distribution.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string plot = test::ReadFileBytes(rig.Path() / "dist.HGL");
  ASSERT_FALSE(plot.empty());
  // The curve: the points drawn after the first pen-down position, up to the first "PU;".
  const std::vector<std::string> lines = test::CrLfLines(plot);
  std::vector<long> ys;
  for (std::size_t i = 0; i < lines.size() && lines[i] != "PU;"; ++i) {
    static const std::regex pd("^PD([0-9]+),([0-9]+);$");
    std::smatch m;
    if (std::regex_match(lines[i], m, pd)) ys.push_back(std::stol(m[2]));
  }
  ASSERT_GT(ys.size(), 100u);
  // Two peaks (4 S and 9 S): the curve rises above a third of its height twice.
  const long top = *std::max_element(ys.begin(), ys.end());
  const long bottom = *std::min_element(ys.begin(), ys.end());
  const long third = bottom + (top - bottom) / 3;
  int rises = 0;
  for (std::size_t i = 1; i < ys.size(); ++i)
    if (ys[i - 1] <= third && ys[i] > third) ++rises;
  EXPECT_EQ(rises, 2);
  // The abscissa numbers, one character a label, in Svedberg units with one decimal.
  std::string numbers;
  static const std::regex number_char("^PA[0-9]+,1171;LB([0-9.])\x03$");
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, number_char)) numbers += m[1].str();
  }
  static const std::regex one_decimal("[0-9]+\\.[0-9]");
  std::vector<double> values;
  for (auto it = std::sregex_iterator(numbers.begin(), numbers.end(), one_decimal);
       it != std::sregex_iterator(); ++it)
    values.push_back(std::stod(it->str()));
  ASSERT_GE(values.size(), 3u) << numbers;
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << numbers;
  EXPECT_LT(values.front(), 4.0) << numbers;
  EXPECT_GT(values.back(), 9.0) << numbers;
  EXPECT_LT(values.back(), 30.0) << numbers;
  // The name label: the data folder, the plot name and the distribution's last file.
  static const std::regex label("LB runs/dist/two-component dist +([0-9]+) ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(plot, m, label));
  EXPECT_GT(std::stoi(m[1]), 1);
  // The distribution file: its header and one ordinate a line.
  const std::string file = test::ReadFileBytes(rig.Path() / "two-component.FHT");
  const std::vector<std::string> rows = test::CrLfLines(file);
  ASSERT_GT(rows.size(), 3u);
  static const std::regex header("^ *[-0-9.E+]+ +[-0-9.E+]+ +([0-9]+) 293\\.15 0\\.7360 ");
  ASSERT_TRUE(std::regex_search(rows[1], m, header)) << rows[1];
  EXPECT_EQ(static_cast<int>(rows.size()), std::stoi(m[1]) + 3);
}

// Labels typed on the fit display go into the next plot file; the next fit display starts
// without them, so a plot after the next fit does not show them.
TEST(OutputsRun, TypedLabelsBelongToTheirFit) {
  AnalysisRig rig;
  const std::string keys =
      "{Enter}{Mouse 500 300}{Backspace}Peak A{Enter}{Ctrl-V}Up{Enter}{Enter}{Esc}\n" +
      DataPlotKeys("fit", false, "y\n") + "F\n{Esc}\n{Enter}\n{Enter}\n{Enter}\n{Enter}\n{Esc}\n" +
      DataPlotKeys("later", true, nullptr) + "E\nF\n";
  const auto r = rig.RunWith("outputs_fit.keys", keys);
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string first = test::ReadFileBytes(rig.Path() / "fit.HGL");
  EXPECT_TRUE(Has(first, "LBPeak A\x03")) << first.substr(0, 200);
  EXPECT_TRUE(Has(first, "LBUp\x03"));
  const std::string later = test::ReadFileBytes(rig.Path() / "later.HGL");
  ASSERT_FALSE(later.empty());
  EXPECT_FALSE(Has(later, "Peak A"));
  EXPECT_FALSE(Has(later, "LBUp"));
  EXPECT_EQ(test::CountOf(r.Transcript, "Write additional text on plot"), 1);
  // The first file was closed when the second was started, the second at the finish.
  EXPECT_TRUE(first.ends_with("DF;\r\n"));
  EXPECT_TRUE(
      later.ends_with("\x1b%0A\x1b"
                      "E\r\n"));
}

// The lines of `plot` up to the first "PU;" line: the trace a noise or distribution plot
// draws first.
std::vector<std::string> FirstTrace(const std::string& plot) {
  std::vector<std::string> trace;
  for (const std::string& l : test::CrLfLines(plot)) {
    if (l == "PU;" || l.starts_with("PU;")) break;
    if (l.starts_with("PD")) trace.push_back(l);
  }
  return trace;
}

// The data points of a plot: "PA x,y;CI r;" with their positions.
std::vector<std::pair<long, long>> Circles(const std::string& plot) {
  std::vector<std::pair<long, long>> points;
  static const std::regex circle("^PA([0-9]+),([0-9]+);CI[0-9]+;$");
  for (const std::string& l : test::CrLfLines(plot)) {
    std::smatch m;
    if (std::regex_match(l, m, circle)) points.emplace_back(std::stol(m[1]), std::stol(m[2]));
  }
  return points;
}

// The plot file of option Z for every kind of plot: data with fit, residuals only, the TI and
// RI noise, and with a subtracted 3000 rpm contour its TI plot and the original and corrected
// data. Each file is read back: what it draws and its name label.
// The run of outputs_contour.keys holds the contour of its 3000 rpm file on top of a simulated
// run (tests/fixtures/app/contour): with the contour subtracted, the fit of model N up to the
// typed maximal value (the boundary of the main component) finds that component's true values
// and leaves residuals at the noise of the simulation. A contour subtracted with the wrong sign,
// twice, at shifted radii or not at all leaves it in the residuals and moves the fit.
TEST(OutputsRun, TheFitOfContourSubtractedDataFindsTheSimulatedRun) {
  AnalysisRig rig;
  const auto r = rig.RunWith("outputs_contour.keys", "{Esc}\nE\nF\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  ASSERT_TRUE(Has(r.Transcript, "Subtraction of the whole 3000 rpm contour       (Y/N) :  Y"));
  ASSERT_TRUE(Has(r.Transcript, "TI-noise substract. N    1500     TRUE"));
  EXPECT_FALSE(Has(r.Transcript, "RESULT NOT VALID"));
  struct Row {
    const char* Name;
    double Truth;
    double Tolerance;
  } rows[] = {
      {"Svedberg coeff\\. \\(Svedb\\.units\\)", 4.3, 0.1},
      {"Diffusion coefficient", 6.1e-7, 0.3e-7},
      {"Meniscus radius", 6.1, 0.003},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_NEAR(test::ReportRow(r.Transcript, row.Name)[0], row.Truth, row.Tolerance);
  }
  static const std::regex rmsd("Standard deviation\\(rmsd\\)/time diff\\./SSR +([0-9.]+) ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Transcript, m, rmsd));
  EXPECT_LT(std::stod(m[1]), 0.012);  // the noise of the simulation is 0.005
}

// The fit display of that run draws the subtracted contour: yellow pixels spread over the
// plot width around the noise baseline (180 of 750 rows below the top, or as far above the
// bottom). The last snapshot is the fit display with its cross hairs.
TEST(OutputsRun, TheFitDisplayDrawsTheSubtractedContour) {
  AnalysisRig rig;
  const auto r = rig.RunWith("outputs_contour.keys", "{Esc}\nE\nF\n", "p.pdf", "--snapshots snaps");
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::vector<fs::path> snaps;
  for (const auto& e : fs::directory_iterator(rig.Path() / "snaps")) snaps.push_back(e.path());
  ASSERT_FALSE(snaps.empty());
  std::sort(snaps.begin(), snaps.end());
  const auto pic = Surface::ReadPng(snaps.back());
  ASSERT_TRUE(pic);
  const Rgb yellow = GraphPaletteColour(14);
  const int h = pic->Height();
  const int baseline = 180 * h / 750;
  int columns = 0;
  for (int x = 0; x < pic->Width(); ++x) {
    bool hit = false;
    for (int b : {baseline, h - 1 - baseline})
      for (int y = b - 12; y <= b + 12 && !hit; ++y) hit = pic->Pixel(x, y) == yellow;
    columns += hit;
  }
  EXPECT_GT(columns, pic->Width() / 2);
}

TEST(OutputsRun, PlotFileOfEveryKind) {
  // The file questions and the size by default, "." and `name`; `more` for a later file.
  auto file = [](const std::string& name, bool more) {
    return std::string("n\nl\n") + (more ? "n\n" : "") + "{Enter}\n{Enter}\n.{Enter}\n" + name +
           "{Enter}\n{Enter}\n{Enter}\n{Enter}\n";
  };
  const std::string no_axes = "n\nn\nn\nn\nn\n";  // frame, ticks, legends
  const std::string label = "y\n";                // the name label
  const std::string data_fit = "Z\nn\nn\ny\nc\nn\n{Enter}\n{Enter}\n{Enter}\n" +
                               file("fit", false) + "{Enter}\nn\ny\n" + no_axes + label;
  const std::string residuals =
      "Z\nn\ny\nm\nc\n{Enter}\n{Enter}\n{Enter}\n" + file("res", true) + no_axes + label;
  const std::string ti = "Z\nn\nn\ny\n" + file("ti", false) + no_axes + label;
  const std::string ri = "Z\nn\nn\nn\ny\n" + file("ri", true) + no_axes + label;
  // With the contour: the TI plot, then the data original and corrected.
  const std::string contour_ti = "Z\nn\nn\ny\n" + file("cti", false) + no_axes + label;
  auto contour_data = [&](const char* name, const char* kind, const char* curves) {
    return "Z\nn\nn\nn\ny\n" + std::string(kind) + "\nc\nn\n{Enter}\n{Enter}\n{Enter}\n" +
           file(name, true) + "{Enter}\nn\n" + curves + "n\n" + no_axes + label;
  };

  struct Case {
    const char* What;
    const char* Script;
    std::string Keys;
  } cases[] = {
      {"data and fit, residuals only", "outputs_fit.keys", "{Esc}\n" + data_fit + residuals},
      {"TI and RI noise", "outputs_noise.keys", "{Esc}\n" + ti + ri},
      {"subtracted contour", "outputs_contour.keys",
       "{Esc}\n" + contour_ti + contour_data("org", "O", "") + contour_data("cor", "C", "n\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    AnalysisRig rig;
    const auto r = rig.RunWith(c.Script, c.Keys + "E\nF\n");
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
    auto plot = [&](const char* name) {
      const std::string text = test::ReadFileBytes(rig.Path() / (std::string(name) + ".HGL"));
      EXPECT_TRUE(text.starts_with("IN;")) << name;
      return text;
    };
    if (std::string(c.Script) == "outputs_fit.keys") {
      // A circle for every fitted point (the report's count), and the fitted curves.
      const std::string fit = plot("fit");
      static const std::regex points("Data points/files/time offset/TI-noise +([0-9]+)/ *([0-9]+)");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.Transcript, m, points));
      EXPECT_EQ(static_cast<long>(Circles(fit).size()), std::stol(m[1]));
      EXPECT_GT(test::CountOf(fit, "\r\nPD"), 500);
      EXPECT_TRUE(Has(fit, "LB runs/sim/exact fit "));
      // Residuals only: at most 9 traces, so every second of the 10 scans, each with its
      // zero line across the frame; the name label gives the first scan.
      const std::string res = plot("res");
      static const std::regex zero_line("\r\nPD9300,[0-9]+;PU;\r\n");
      EXPECT_EQ(std::distance(std::sregex_iterator(res.begin(), res.end(), zero_line),
                              std::sregex_iterator()),
                5);
      EXPECT_TRUE(Has(res, "LB runs/sim/exact res  1.00 x"));
      // The second file closed the first one.
      EXPECT_TRUE(fit.ends_with("PU;PA0,0;SP0;\r\nSP;DF;\r\nDF;\r\n"))
          << fit.substr(fit.size() - 60);
    } else if (std::string(c.Script) == "outputs_noise.keys") {
      // TI: one value per point of the longest fit range, not a flat line; RI: one per scan
      // of the window (10) and the end point.
      const std::vector<std::string> ti_trace = FirstTrace(plot("ti"));
      EXPECT_GT(ti_trace.size(), 100u);
      std::set<std::string> distinct(ti_trace.begin(), ti_trace.end());
      EXPECT_GT(distinct.size(), ti_trace.size() / 2);
      EXPECT_EQ(FirstTrace(plot("ri")).size(), 11u);
      EXPECT_TRUE(Has(plot("ri"), "LB runs/sim/ti-ri ri  5.00 x"));
    } else {
      // The TI plot of the subtracted contour, over the longest fit range.
      EXPECT_GT(FirstTrace(plot("cti")).size(), 100u);
      EXPECT_TRUE(Has(plot("cti"), "LB runs/ref/contour/interference cti "));
      // The original data put the contour back: the same points, other heights, and not by
      // one constant.
      const auto original = Circles(plot("org"));
      const auto corrected = Circles(plot("cor"));
      ASSERT_GT(original.size(), 100u);
      // Points are matched by their place in the sequence of x positions of each scan; both
      // plots draw the same radii (a point clipped in one of them is skipped).
      std::map<std::pair<long, int>, long> corrected_at;
      std::map<long, int> seen;
      for (const auto& [x, y] : corrected) corrected_at[{x, seen[x]++}] = y;
      seen.clear();
      std::set<long> shifts;
      std::size_t matched = 0;
      for (const auto& [x, y] : original) {
        const auto it = corrected_at.find({x, seen[x]++});
        if (it == corrected_at.end()) continue;
        ++matched;
        shifts.insert(y - it->second);
      }
      EXPECT_GT(matched, original.size() * 9 / 10);
      EXPECT_GT(shifts.size(), 10u);
    }
  }
}

// A plot path longer than 72 characters would lose its extension when cut: it is refused
// with a message and the file questions are asked again.
TEST(OutputsRun, APlotPathLongerThan72CharactersIsRefused) {
  AnalysisRig rig;
  const std::string long_name(70, 'p');  // "./" + 70 + ".HGL": 76 characters
  std::string keys = DataPlotKeys(long_name, false, nullptr);
  // After the refusal: the offsets, the folder and a short name.
  const std::string name_answer = long_name + "{Enter}\n";
  keys.replace(keys.find(name_answer), name_answer.size(),
               name_answer + "{Enter}\n{Enter}\n.{Enter}\nshort{Enter}\n");
  const auto r = rig.RunWith("outputs_fit.keys", "{Esc}\n" + keys + "E\nF\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript,
                  "Path and file name longer than 72 characters: ./" + long_name + ".HGL\r\n"));
  EXPECT_TRUE(fs::exists(rig.Path() / "short.HGL"));
  for (const auto& e : fs::directory_iterator(rig.Path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("ppp")) << e.path();
}

// ---------------------------------------------------------------------------------------
// The SEDFIT export: a data file per scan of the window, the list and the parameter file; a
// failure at one file leaves the old set in the folder and says so.
TEST(OutputsRun, SedfitExportWholeOrTheOldSet) {
  const std::string keys = "{Esc}U\nsed{Enter}\n{Enter}\ne\nE\nF\n";
  std::vector<std::string> names;
  for (int k = 1; k <= 10; ++k) {
    std::string n = std::to_string(k);
    names.push_back(std::string(5 - n.size(), '0') + n + ".ra9");
  }
  names.push_back("list.ra9");
  names.push_back("~tmppars.ra9");
  {
    AnalysisRig rig;
    fs::create_directory(rig.Path() / "sed");
    const auto r = rig.RunWith("outputs_fit.keys", keys);
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(rig.Path() / "sed"))
      found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
    const std::vector<std::string> pars =
        test::CrLfLines(test::ReadFileBytes(rig.Path() / "sed/~tmppars.ra9"));
    EXPECT_EQ(pars.size(), 84u);
    const std::vector<std::string> list =
        test::CrLfLines(test::ReadFileBytes(rig.Path() / "sed/list.ra9"));
    EXPECT_EQ(list.size(), 11u);
    // A data file: two header lines, radius and value rows over the fit range 5.95 ..
    // 6.85 cm, and the closing row of zeros.
    const std::vector<std::string> data =
        test::CrLfLines(test::ReadFileBytes(rig.Path() / "sed/00001.ra9"));
    ASSERT_GT(data.size(), 100u);
    EXPECT_NEAR(std::stod(data[2]), 5.95, 0.001);
    EXPECT_NEAR(std::stod(data[data.size() - 2]), 6.85, 0.001);
    EXPECT_EQ(data.back(), "0  0  0");
  }
  {
    // An old set, and a folder in the way of the third data file.
    AnalysisRig rig;
    fs::create_directory(rig.Path() / "sed");
    for (const auto& n : names) test::WriteFileBytes(rig.Path() / "sed" / n, "old " + n);
    fs::remove(rig.Path() / "sed" / names[2]);
    fs::create_directory(rig.Path() / "sed" / names[2]);
    const auto r = rig.RunWith("outputs_fit.keys", keys);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(Has(r.Transcript, "SEDFIT files not written (")) << r.Err;
    EXPECT_TRUE(Has(r.Transcript, "the folder keeps its old files: sed/"));
    int files = 0;
    for (const auto& e : fs::directory_iterator(rig.Path() / "sed")) {
      ++files;
      const std::string n = e.path().filename();
      if (n == names[2]) {
        EXPECT_TRUE(fs::is_directory(e.path()));
        continue;
      }
      EXPECT_EQ(test::ReadFileBytes(e.path()), "old " + n) << n;
    }
    EXPECT_EQ(files, static_cast<int>(names.size()));
  }
}

}  // namespace
}  // namespace kevo
