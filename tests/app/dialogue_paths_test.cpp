// Paths of the dialogue off the straight run, through the real kevo program driven by key
// scripts: marks refused and asked again at load time, files rejected while loading one by
// one, answers the window questions accept or refuse, the waits and the outputs that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "Graph/Surface.h"
#include "app/Run.h"
#include "app/Session.h"
#include "tests/Crt/crt_test_util.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

using RunResult = test::AnalysisRig::Result;
using DialogueRig = test::AnalysisRig;
using test::ReportRow;

using test::Has;

// The last line of the text that starts with `head`, without its line end; empty if none.
std::string LastLineWith(const std::string& text, const std::string& head) {
  const std::size_t at = text.rfind("\n" + head);
  if (at == std::string::npos) return "";
  const std::size_t end = text.find('\r', at + 1);
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The sample run loaded simultaneously, up to its display of all scans.
const std::string kSampleToDisplay =
    "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}e";
// Marks that keep the sample's data: meniscus, bottom, start and end radius.
const std::string kSampleMarks = "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 986 300}E";
// The sample run marked so, fitted by model N with the defaults, up to the option menu.
const std::string kSampleFitted = kSampleToDisplay + kSampleMarks +
                                  "{Enter}{Enter}{Enter}n{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                                  "nN0{Enter}{Esc}{Enter}{Enter}{Enter}{Enter}{Esc}";
// The maximal-value question of the sample run marked so.
const std::string kSampleMaximum = "(max.abs. of the last set = 0.574)   0.801  : ";

// Marks that would leave the scans without data are refused with the reason and the display
// is shown again; the marks given then hold.
TEST(DialoguePaths, LoadTimeMarksThatKeepNoDataAreAskedAgain) {
  struct Case {
    const char* Marks;
    const char* Reason;
  } cases[] = {
      // Ctrl-N before any mark.
      {"{Ctrl-N}", "mark meniscus (M), bottom (B), start (A) and end radius (E)\r\n"},
      // Ctrl-N with start and end radius only.
      {"{Mouse 92 300}A{Mouse 986 300}E{Ctrl-N}",
       "mark meniscus (M), bottom (B), start (A) and end radius (E)\r\n"},
      // The four marks at the pointer's first place.
      {"MBAE", "bottom must lie more than 0.05 cm above the meniscus: mark them again\r\n"},
      // Meniscus and bottom at one place, start and end apart.
      {"{Mouse 500 300}M{Mouse 510 300}B{Mouse 92 300}A{Mouse 986 300}E",
       "bottom must lie more than 0.05 cm above the meniscus: mark them again\r\n"},
      // Start and end radius both below the meniscus.
      {"{Mouse 600 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 300 300}E",
       "start and end radius leave no data between meniscus and bottom: mark them again\r\n"},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const RunResult r =
        rig.RunKeys(kSampleToDisplay + c.Marks + kSampleMarks + "{Enter}{Enter}{Enter}");
    ASSERT_EQ(r.Code, 3) << c.Marks << "\n" << r.Err;
    EXPECT_EQ(test::CountOf(r.Transcript, c.Reason), 1) << c.Marks;
    EXPECT_TRUE(Has(r.Transcript, kSampleMaximum)) << c.Marks;
  }
}

// The whole analysis after a refused Ctrl-N: the defaults and model N fit the marked data.
TEST(DialoguePaths, AFitAfterARefusedEarlyExitOfTheLoadTimeDisplay) {
  DialogueRig rig;
  const RunResult r = rig.RunKeys(kSampleToDisplay + "{Ctrl-N}" +
                                  kSampleFitted.substr(kSampleToDisplay.size()) + "EF");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, kSampleMaximum));
  EXPECT_TRUE(Has(r.Transcript, "KEVO (N = correct air + bottom boundary) "));
}

// Loading one by one (sim/exact): a scan marked with its start radius above its end radius is
// rejected with the reason, however little the two lie apart; a scan shown before the
// meniscus and bottom are marked is shown again.
TEST(DialoguePaths, OneByOneMarksThatKeepNoDataAreRefused) {
  const std::string to_scan1 =
      "nnnayjruns{Enter}sim{Enter}exact{Enter}{Enter}{Enter}{Enter}{Enter}";
  const std::string scan1 = "{Mouse 60 300}M{Mouse 1000 300}B{Mouse 90 300}A{Mouse 980 300}E";
  const std::string end = "{Mouse 500 300}A{Mouse 500 300}E{Enter}{Enter}{Enter}";
  struct Case {
    std::string Keys;
    const char* Reason;
    int Scans;  // scans stored
  } cases[] = {
      // Scan 2: start about 0.07 cm above the end.
      {scan1 + "{Mouse 530 300}A{Mouse 480 300}E" + end,
       "start radius above end radius: file rejected\r\n", 1},
      // Scan 2: start about 0.17 cm above the end.
      {scan1 + "{Mouse 600 300}A{Mouse 480 300}E" + end,
       "start radius above end radius: file rejected\r\n", 1},
      // Scan 1: Ctrl-N before any mark, then the marks.
      {"{Ctrl-N}" + scan1 + "{Mouse 90 300}A{Mouse 980 300}E" + end,
       "mark meniscus (M), bottom (B), start (A) and end radius (E)\r\n", 2},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const RunResult r = rig.RunKeys(to_scan1 + c.Keys);
    ASSERT_EQ(r.Code, 3) << c.Keys << "\n" << r.Err;
    EXPECT_EQ(test::CountOf(r.Transcript, c.Reason), 1) << c.Keys;
    EXPECT_FALSE(Has(r.Transcript, "Number of data points/file : 0/")) << c.Keys;
    const std::string window = "The last data file to fit(between  1 and   " +
                               std::to_string(c.Scans) + "),now    " + std::to_string(c.Scans);
    EXPECT_TRUE(Has(r.Transcript, window)) << c.Keys;
  }
}

// The report asks the partial specific volume whenever the set-up before it did not: after
// the set-ups that start at the noise questions (K, M) or the parameter list (L), not after
// those that ask the solvent constants (W). The answer reaches the report.
TEST(DialoguePaths, TheReportAsksThePartialSpecificVolumeTheSetUpDidNotAsk) {
  const std::string setup_vbar = "partial specific volume          (standard)  0.736000  :  ";
  const std::string report_vbar = "1. partial specific volume        (standard)          ";
  struct Case {
    const char* Option;  // the option and the set-up's answers up to the fixed parameters
    int SetupAsks;       // the set-up's questions over the whole run
    bool ReportAsks;
  } cases[] = {
      {"K{Enter}nNE", 1, true},
      {"M{Enter}nNE", 1, true},
      {"L{Enter}", 1, true},
      {"W{Enter}{Enter}{Enter}{Enter}{Enter}nNE", 2, false},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const std::string vbar = c.ReportAsks ? "0.75{Enter}" : "";
    const RunResult r = rig.RunKeys(kSampleFitted + c.Option + "0{Enter}{Esc}{Enter}{Enter}" +
                                    vbar + "{Enter}{Enter}{Esc}EF");
    ASSERT_EQ(r.Code, 0) << c.Option << "\n" << r.Err;
    EXPECT_EQ(test::CountOf(r.Transcript, setup_vbar), c.SetupAsks) << c.Option;
    EXPECT_EQ(test::CountOf(r.Transcript, report_vbar), c.ReportAsks ? 1 : 0) << c.Option;
    if (c.ReportAsks) {
      EXPECT_TRUE(Has(r.Transcript, report_vbar + "0.736000  :  0.75\r\n")) << c.Option;
      EXPECT_TRUE(Has(LastLineWith(r.Transcript, "Iterations/faulted/part.spec.vol."), " 0.7500 "))
          << c.Option;
    }
  }
}

// After scans were omitted, Enter at "The last data file to fit" takes every scan left.
TEST(DialoguePaths, EnterAtTheWindowEndTakesTheScansLeftAfterOmitting) {
  struct Case {
    const char* Omitted;
    const char* Question;  // with the scans left
  } cases[] = {
      {"3-5", "The last data file to fit(between  1 and  22),now   22 : \r\n22\r\n"},
      {"10", "The last data file to fit(between  1 and  24),now   24 : \r\n24\r\n"},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    // A, the set-up with no iterations, the data shown; H with Enter, the data again; finish.
    const RunResult r = rig.RunKeys(kSampleFitted + "A" + c.Omitted +
                                    "{Enter}{Enter}0{Enter}{Esc}H{Enter}{Enter}0{Enter}{Esc}EF");
    ASSERT_EQ(r.Code, 0) << c.Omitted << "\n" << r.Err;
    EXPECT_EQ(test::CountOf(r.Transcript, "The last data file to fit(between"), 2) << c.Omitted;
    EXPECT_TRUE(Has(r.Transcript, std::string(c.Question) + "slit speed")) << c.Omitted;
  }
}

// A new last file of the distribution above the window end is said to be out of the window;
// the distribution is calculated again up to the window end.
TEST(DialoguePaths, ANewLastFileOfTheDistributionBeyondTheWindowIsNamed) {
  DialogueRig rig;
  const std::string marks = "r{Mouse 276 300}1{Mouse 672 300}2{Enter}";
  const RunResult r = rig.RunKeys(
      "inn"
      "runs{Enter}dist{Enter}two-component{Enter}{Enter}{Enter}{Enter}{Enter}e"
      "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 986 300}E{Enter}{Enter}{Enter}y" +
      marks + "{Enter}99{Enter}" + marks + "{Enter}{Enter}n");
  ASSERT_EQ(r.Code, 3) << r.Err;
  const std::string question = "Designate new last file for distribution plot  ";
  const std::size_t first = r.Transcript.find(question);
  ASSERT_NE(first, std::string::npos);
  const std::size_t said = r.Transcript.find("the window ends at file ", first);
  ASSERT_NE(said, std::string::npos);
  EXPECT_TRUE(Has(r.Transcript.substr(said), ": that is the last file\r\n"));
  EXPECT_EQ(test::CountOf(r.Transcript, "Calculate (R)adial or (T)ime derivativ"), 2);
  EXPECT_EQ(test::CountOf(r.Transcript, "the window ends at file "), 1);
  EXPECT_TRUE(Has(r.Transcript, "Go directly for producing the distribution plot  (Y/N) :  N"));
}

// With D tied to s by a fixed molar mass or a fixed friction ratio, the report's start values
// are the ones the fit starts from: D derived from the start s (and with a molar mass and a
// friction ratio, s derived from both). The relation holds between the start values as it
// holds between the fitted values: D / s for a molar mass, D x sqrt(s) for a friction ratio.
TEST(DialoguePaths, StartValuesOfTiedDiffusionAreTheDerivedOnes) {
  // sim/exact, every scan, model N with parameter 7 fixed.
  const std::string setup =
      "{Enter}nnsnnruns{Enter}sim{Enter}exact{Enter}{Enter}{Enter}{Enter}{Enter}e"
      "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 1016 300}E{Enter}{Enter}{Enter}"
      "n0{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}nN1{Enter}7{Enter}";
  enum Tie { Mass, Friction };
  struct Case {
    const char* Answers;
    Tie Kind;
    double StartS;  // Svedberg; 0: the estimate, not checked
  } cases[] = {
      {"66000{Enter}n{Esc}{Enter}{Enter}{Enter}{Enter}{Esc}EF", Mass, 0.0},
      // 66 kg/mol, f/f0 1.3, psv 0.736, water at 20 C (1.0086 cP): s = M (1 - psv) /
      // (N_A f/f0 6 pi eta R0), R0 = (3 M psv / (4 pi N_A))^(1/3).
      {"66000{Enter}y1.3{Enter}{Esc}{Enter}{Enter}{Esc}EF", Mass,
       [] {
         const double M = 66000, v = 0.736, NA = 6.02214e23, eta = 0.010086;
         const double r0 = std::cbrt(3.0 * M * v / (4.0 * M_PI * NA));
         return M * (1.0 - v) / (NA * 1.3 * 6.0 * M_PI * eta * r0) * 1e13;
       }()},
      {"0{Enter}1.3{Enter}{Esc}{Enter}{Enter}{Esc}EF", Friction, 0.0},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const RunResult r = rig.RunKeys(setup + c.Answers);
    ASSERT_EQ(r.Code, 0) << c.Answers << "\n" << r.Err;
    const auto s = ReportRow(r.Transcript, "Svedberg coeff\\. \\(Svedb\\.units\\)");
    const auto d = ReportRow(r.Transcript, "Diffusion coefficient");
    ASSERT_FALSE(std::isnan(s[2]) || std::isnan(d[2])) << c.Answers;
    EXPECT_GT(d[2], 1e-7) << c.Answers;  // a diffusion coefficient, not 0 or a molar mass
    EXPECT_LT(d[2], 1e-5) << c.Answers;
    if (c.Kind == Mass) {
      EXPECT_NEAR(d[2] / s[2], d[0] / s[0], 2e-4 * d[0] / s[0]) << c.Answers;
    } else {
      EXPECT_NEAR(d[2] * std::sqrt(s[2]), d[0] * std::sqrt(s[0]), 2e-4 * d[0] * std::sqrt(s[0]))
          << c.Answers;
    }
    if (c.StartS > 0.0) {
      EXPECT_NEAR(s[2], c.StartS, 0.005 * c.StartS) << c.Answers;
    }
  }
}

// The text of every page of a printed job, lines joined by LF.
std::string PdfText(const std::string& pdf) {
  std::string text;
  for (int page = 1; page <= test::PdfPageCount(pdf); ++page)
    for (const std::string& line : test::PdfLayoutLines(pdf, page)) text += line + "\n";
  return text;
}

// After the printed report (D) the next key is the next option, asked for as such: E of
// "E F" finishes, D prints again, any other key shows the menu.
TEST(DialoguePaths, AfterPrintingTheNextKeyIsTheNextOption) {
  struct Case {
    const char* Keys;
    const char* Next;  // what follows "data send off"
  } cases[] = {
      {"DEF", " Your option ?  E\r\nReally (F)inish  (F/N) F\r\n"},
      {"DDEF", " Your option ?  D\r\n"},
      {"DxEF", " Your option ?  X\r\n"},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const RunResult r = rig.RunKeys(kSampleFitted + c.Keys);
    ASSERT_EQ(r.Code, 0) << c.Keys << "\n" << r.Err;
    const std::size_t sent = r.Transcript.find("data send off\r\n");
    ASSERT_NE(sent, std::string::npos) << c.Keys;
    // The question comes before any menu.
    const std::size_t next = r.Transcript.find(c.Next, sent);
    ASSERT_NE(next, std::string::npos) << c.Keys;
    EXPECT_EQ(r.Transcript.substr(sent, next - sent).find("R=Repeats"), std::string::npos)
        << c.Keys;
    // No fit after the one of the set-up: F was not taken as "continue the fit".
    EXPECT_EQ(test::CountOf(r.Transcript, "Iterations/faulted/part.spec.vol."), 1) << c.Keys;
    EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n")) << c.Keys;
  }
}

// The report's own wait before its parameter table takes any key; the wait after the report
// takes Enter.
TEST(DialoguePaths, TheReportWaitTakesAnyKey) {
  for (const char* key : {"x", "{Esc}", "{F1}", " "}) {
    DialogueRig rig;
    const std::string fitted = kSampleToDisplay + kSampleMarks +
                               "{Enter}{Enter}{Enter}n{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                               "nN0{Enter}{Esc}{Enter}{Enter}" +
                               key + "{Enter}{Esc}EF";
    const RunResult r = rig.RunKeys(fitted);
    ASSERT_EQ(r.Code, 0) << key << "\n" << r.Err;
    EXPECT_TRUE(Has(r.Transcript, "PARAMETER                         VALUE")) << key;
  }
}

// The report of model P on new absorbance files names the first scan file after the data
// folder: "\" + its number with leading zeros + ".R__", on the console and on paper.
TEST(DialoguePaths, TheReportOfModelPNamesTheFirstFileOfNewFiles) {
  KEVO_REQUIRE_POPPLER();
  DialogueRig rig;
  std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_p.keys");
  const std::size_t finish = keys.rfind("E\nF");
  ASSERT_NE(finish, std::string::npos);
  keys.insert(finish, "D");
  const RunResult r = rig.RunKeys(keys);
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "(F)runs/sim/synthetic\\00001.R__\r\n"));
  const std::string printed = PdfText(test::ReadFileBytes(rig.Path() / "p.pdf"));
  EXPECT_TRUE(Has(printed, "KEVO (P = Synthetic boundary)")) << printed;
  EXPECT_TRUE(Has(printed, "runs/sim/synthetic\\00001.R__\n")) << printed;
}

// After c(s) of option Q the printed report ends with its friction ratio and its peaks, the
// rows the console showed (the simulated 5.0 S species).
TEST(DialoguePaths, ThePrintedReportShowsTheSedimentationDistribution) {
  KEVO_REQUIRE_POPPLER();
  DialogueRig rig;
  std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_l_cs.keys");
  const std::size_t finish = keys.rfind("E\nF");
  ASSERT_NE(finish, std::string::npos);
  keys.insert(finish, "D{Enter}{Enter}");
  const RunResult r = rig.RunKeys(keys);
  ASSERT_EQ(r.Code, 0) << r.Err;
  static const std::regex row("\n +1 +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9.]+)\r?\n");
  std::smatch shown, printed_row;
  ASSERT_TRUE(std::regex_search(r.Transcript, shown, row));
  const std::string printed = PdfText(test::ReadFileBytes(rig.Path() / "p.pdf"));
  EXPECT_TRUE(Has(printed, "KEVO (L = correct air + bottom boundary)")) << printed;
  const std::size_t cs = printed.find("c(s) distribution: f/f0 ");
  ASSERT_NE(cs, std::string::npos) << printed;
  const std::string tail = printed.substr(cs);
  ASSERT_TRUE(std::regex_search(tail, printed_row, row)) << tail;
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(printed_row[k], shown[k]) << k;
  EXPECT_NEAR(std::stod(printed_row[3]), 5.0, 0.05);
}

// The values of the compact number format ("1.175-02") in a text.
std::vector<double> CompactNumbers(const std::string& text) {
  static const std::regex number("(-?[0-9]\\.[0-9]+)([-+][0-9]{2})");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]) * std::pow(10.0, std::stoi((*it)[2])));
  return out;
}

// The RI list of the printed report: each scan's RI noise less the mean formed after the fit,
// which is 0 when TI noise was removed as well. On sim/ti-ri with the values above 0.5 cut,
// the scans' fit ranges differ and the RI noise of the scans does not sum to 0 with TI
// removal; with RI removal alone the list is centred.
TEST(DialoguePaths, ThePrintedRiListIsCentredOnlyWithoutTiRemoval) {
  KEVO_REQUIRE_POPPLER();
  struct Case {
    const char* Ti;  // the TI question's answer
    bool Centred;
  } cases[] = {{"y", false}, {"n", true}};
  for (const auto& c : cases) {
    DialogueRig rig;
    const std::string print_ti = c.Ti[0] == 'y' ? "n" : "";  // no point-count list
    const RunResult r = rig.RunKeys(
        std::string("{Enter}ynsnnruns{Enter}sim{Enter}ti-ri{Enter}{Enter}{Enter}{Enter}{Enter}e"
                    "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 1016 300}E"
                    "0.5{Enter}{Enter}{Enter}nn0{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}y") +
        c.Ti + "N0{Enter}{Esc}{Enter}{Enter}{Enter}{Enter}{Esc}Dy" + print_ti + "EF");
    ASSERT_EQ(r.Code, 0) << c.Ti << "\n" << r.Err;
    const std::string printed = PdfText(test::ReadFileBytes(rig.Path() / "p.pdf"));
    const std::size_t list = printed.find("Archibald mass");
    ASSERT_NE(list, std::string::npos) << printed;
    const std::size_t from = printed.find('\n', list);
    const std::vector<double> ri = CompactNumbers(printed.substr(from));
    ASSERT_EQ(ri.size(), 10u) << printed.substr(from);
    double sum = 0.0, size = 0.0;
    for (double v : ri) {
      sum += v;
      size += std::fabs(v);
    }
    // Ten values rounded to four digits: a centred list sums to at most 5e-5 (its values are
    // of the order of the RI noise, 0.02). The uncentred one sums to 10 x the mean RI noise.
    EXPECT_GT(size, 0.05) << printed.substr(from);
    if (c.Centred) {
      EXPECT_LT(std::fabs(sum), 1e-4) << printed.substr(from);
    } else {
      EXPECT_GT(std::fabs(sum), 5e-4) << printed.substr(from);
    }
  }
}

// The plot offsets typed for one fit's plots hold for its further plots and start again at 0
// after a new fit set-up.
TEST(DialoguePaths, PlotOffsetsStartAtZeroAfterAFitSetUp) {
  // A plot file "fit" with the offsets 100 and 200; a second plot not appended, whose offset
  // questions show the offsets then standing.
  const std::string first =
      "Znnncn{Enter}{Enter}{Enter}nl100{Enter}200{Enter}.{Enter}fit{Enter}{Enter}{Enter}{Enter}"
      "{Enter}nnnnnnnn";
  const std::string second = "Znnncn{Enter}{Enter}{Enter}nln{Enter}{Enter}";
  const std::string refit =
      "W{Enter}{Enter}{Enter}{Enter}{Enter}nNE0{Enter}{Esc}{Enter}{Enter}"
      "{Enter}{Enter}{Esc}";
  struct Case {
    std::string Between;
    const char* XOffset;
  } cases[] = {
      {"", "X-Offset     (5200)    100  : \r\n100\r\n"},
      {refit, "X-Offset     (5200)      0  : \r\n0\r\n"},
  };
  for (const auto& c : cases) {
    DialogueRig rig;
    const RunResult r = rig.RunKeys(kSampleFitted + first + c.Between + second);
    ASSERT_EQ(r.Code, 3) << r.Err;
    const std::size_t appended = r.Transcript.find("Shall the new plot file appended");
    ASSERT_NE(appended, std::string::npos) << c.Between;
    EXPECT_NE(r.Transcript.find(c.XOffset, appended), std::string::npos) << c.Between;
    // Not appended: the Y offset starts at 0 either way.
    EXPECT_NE(r.Transcript.find("Y-Offset     (3500)      0  : \r\n0\r\n", appended),
              std::string::npos)
        << c.Between;
  }
}

// The hardcopy (Ctrl-L on the fit display) shows the busy pointer while it prints. The pointer
// shape is not part of the headless program's outputs, so the whole dialogue runs here on a
// front-end that records it.
TEST(DialoguePaths, TheHardcopyShowsTheBusyPointer) {
  DialogueRig rig;
  const fs::path before = fs::current_path();
  fs::current_path(rig.Path());
  std::vector<bool> changes;
  bool printed = false;
  {
    std::string keys = kSampleFitted;
    keys.insert(keys.size() - std::string("{Esc}").size(), "{Ctrl-L}");
    test::ScriptedConsole s(keys + "XEF");
    CommandLine cl;
    cl.Printer = (rig.Path() / "p.pdf").string();
    Session session(cl, s.TextConsole);
    try {
      RunMainDialogue(session);
    } catch (const ProgramExit&) {
    }
    changes = s.Presenter.PointerChanges;
    printed = fs::exists(rig.Path() / "p.pdf");
  }
  fs::current_path(before);
  EXPECT_TRUE(printed);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// The computations that may last longer than a second say so on the status line and leave it
// as it was: the distribution, and the drawing of the scans before the fit and of the fit
// display. The status line is not part of the headless program's outputs, so the whole
// dialogue of the distribution script runs here on a front-end that records it.
TEST(DialoguePaths, LongComputationsShowOnTheStatusLine) {
  DialogueRig rig;
  const fs::path before = fs::current_path();
  fs::current_path(rig.Path());
  std::vector<std::string> statuses;
  {
    test::ScriptedConsole s(
        test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_n_distribution.keys"));
    CommandLine cl;
    Session session(cl, s.TextConsole);
    try {
      RunMainDialogue(session);
    } catch (const ProgramExit&) {
    }
    statuses = s.Presenter.Statuses;
  }
  fs::current_path(before);
  auto at = [&](const std::string& start, std::size_t from = 0) {
    for (std::size_t i = from; i < statuses.size(); ++i)
      if (statuses[i].starts_with(start)) return i;
    return statuses.size();
  };
  std::string all;
  for (const std::string& t : statuses) all += "[" + t + "]";
  const std::size_t distribution = at("distribution: computing from ");
  ASSERT_LT(distribution + 1, statuses.size()) << all;
  EXPECT_EQ(statuses[distribution + 1], distribution > 0 ? statuses[distribution - 1] : "") << all;
  const std::size_t before_fit = at("display: drawing ", distribution);
  const std::size_t fit = at("fit: ", before_fit);
  ASSERT_LT(fit, statuses.size()) << all;
  // After the fit its end stays on the status line around the fit display's drawing.
  const std::size_t end = at("fit ended after ", fit);
  const std::size_t display = at("display: drawing ", end);
  ASSERT_LT(display + 1, statuses.size()) << all;
  EXPECT_EQ(statuses[display + 1], statuses[display - 1]) << all;
  EXPECT_TRUE(statuses[display - 1].starts_with("fit ended after ")) << all;
}

// The snapshots of a run's folder in their order.
std::vector<fs::path> Snapshots(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether two pictures differ inside a rectangle.
bool DiffersIn(const Surface& a, const Surface& b, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return true;
  return false;
}

// On the fit display Space hides the menu line and the next key shows it again.
TEST(DialoguePaths, AKeyAfterSpaceShowsTheMenuLineAgain) {
  DialogueRig rig;
  std::string keys = kSampleFitted;
  keys.insert(keys.size() - std::string("{Esc}").size(), " x");
  const RunResult r = rig.RunKeys(keys + "EF", "--snapshots snaps");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The last three waits on the picture: menu line shown, hidden by Space, shown after x.
  const std::vector<fs::path> snaps = Snapshots(rig.Path() / "snaps");
  ASSERT_GE(snaps.size(), 3u);
  const auto shown = Surface::ReadPng(snaps[snaps.size() - 3]);
  const auto hidden = Surface::ReadPng(snaps[snaps.size() - 2]);
  const auto again = Surface::ReadPng(snaps[snaps.size() - 1]);
  ASSERT_TRUE(shown && hidden && again);
  // The menu line's place at 1024 x 768: from x = 185 x 1024/1000, two text rows below
  // y = 101 x 768/750.
  const int x0 = 189, y0 = 103, x1 = 700, y1 = 150;
  EXPECT_TRUE(DiffersIn(*shown, *hidden, x0, y0, x1, y1));
  EXPECT_FALSE(DiffersIn(*shown, *again, x0, y0, x1, y1));
}

// Ctrl-L while the cross hairs of the fit display are up prints the picture, and Esc leaves
// the cross hairs and the display; X then delivers the job.
TEST(DialoguePaths, CtrlLAndEscWorkInTheCrossHairs) {
  KEVO_REQUIRE_POPPLER();
  DialogueRig rig;
  std::string keys = kSampleFitted;
  keys.insert(keys.size() - std::string("{Esc}").size(), "{Enter}{Mouse 500 300}{Ctrl-L}");
  const RunResult r = rig.RunKeys(keys + "XEF");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, " Your option ?  X\r\n"));
  const std::string pdf = test::ReadFileBytes(rig.Path() / "p.pdf");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(test::PdfImages(pdf).size(), 1u);
}

// A front-end an operator watches: at the final wait it records the caption and closes the
// console window.
class WatchedFrontend : public NullFrontend {
 public:
  bool Interactive() const override { return true; }
  void SetCaption(const std::string& caption) override { this->Caption = caption; }
  void HandleEvents(Console& console, InputLook look) override {
    if (look != InputLook::kWait) return;
    ++Waits;
    console.CloseRequested();
  }
  std::string Caption;
  int Waits = 0;
};

// An error that nothing else caught ends the run as any end does: the message on the console,
// which waits until the operator closes it (the headless run below has no operator to wait
// for, so the wait runs here on a watched front-end).
TEST(DialoguePaths, AnUnexpectedErrorIsShownOnTheConsoleWhichWaits) {
  WatchedFrontend front;
  Console console(front);
  console.WriteLn("before");
  EndAfterUnexpectedError(console, "kevo", "printer: no fixed-pitch font for the text");
  EXPECT_EQ(front.Waits, 1);
  EXPECT_EQ(front.Caption, "kevo: finished");
  const std::string screen = console.GetScreen().ToText();
  EXPECT_TRUE(Has(screen, "before\r\n\r\nkevo: printer: no fixed-pitch font for the text\r\n"))
      << screen;
}

// Through the program: fontconfig given no fonts, drawing the first picture fails; the
// message stands on the console's final screen as well as on standard error.
TEST(DialoguePaths, AnUnexpectedErrorStandsOnTheFinalScreen) {
  DialogueRig rig;
  test::WriteFileBytes(rig.Path() / "fonts.conf",
                       "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                       "<fontconfig><dir>" +
                           (rig.Path() / "no-fonts").string() + "</dir><cachedir>" +
                           (rig.Path() / "cache").string() + "</cachedir></fontconfig>\n");
  const std::string env = "FONTCONFIG_FILE='" + (rig.Path() / "fonts.conf").string() + "' ";
  const RunResult r = rig.RunKeys(kSampleFitted + "EF", "", env);
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_TRUE(Has(r.Err, "kevo: no fixed-pitch font found")) << r.Err;
  EXPECT_TRUE(Has(r.Screen, "kevo: no fixed-pitch font found")) << r.Screen;
}

}  // namespace
}  // namespace kevo
