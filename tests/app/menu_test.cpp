// The option menu on loaded simulated runs: omitting scans, restoring them, the options that
// need a fit, continuing a fit with its damping, the traces chosen, printing followed by a
// plot file, the finish question; and the report quantities the sequence forms.
#include "app/OptionMenu.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/FitSequence.h"
#include "tests/app/fitsetup_loader.h"

namespace kevo {
namespace {

using test::LoadedRun;
using test::ScriptedConsole;

// Outputs that draw nothing and record what the menu asked of them.
class RecordingOutputs : public AnalysisOutputs {
 public:
  class Recorder : public FitObserver {
   public:
    bool StopRequested() override { return true; }  // one iteration is enough here
    void IterationFinished(const FitResult&, const FitStatus& status) override {
      Dampings.push_back(status.Damping);
    }
    std::vector<double> Dampings;
  };
  FitObserver* Observer() override { return &Recorder; }
  void ShowFitDisplay(RunData&, AnalysisState&) override { ++Displays; }
  void PlotFile(Console&, RunData&, AnalysisState&, bool bold) override {
    ++Plots;
    PlotBold = bold;
  }
  void printReport(Console&, RunData&, AnalysisState&) override { ++Prints; }
  void Finish(Console&, AnalysisState&) override { ++Finished; }

  Recorder Recorder;
  int Displays = 0, Plots = 0, Prints = 0, Finished = 0;
  bool PlotBold = false;
};

struct Fixture {
  LoadedRun Loaded;
  AnalysisState St;
  RecordingOutputs Outputs;
  explicit Fixture(const char* series = "sim/exact") {
    test::LoadFixtureRun(Loaded, series, {5.9, 7.19, 5.95, 7.15});
    test::BeginFixtureAnalysis(Loaded, St);
  }
  RunData& Run() { return Loaded.Run; }
  AnalysisEnd Menu(ScriptedConsole& c) {
    return RunOptionMenu(c.TextConsole, Loaded.Run, Loaded.Prep, St, Outputs);
  }
  // The set-up of model N with every parameter free, and the fit with its report.
  void Fit() {
    ScriptedConsole c("0{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}nN0{Enter}" +
                      std::string("{Enter}{Enter}{Enter}{Enter}"));
    SetupAndFit(c.TextConsole, Loaded.Run, Loaded.Prep, St, Outputs, SetupEntry::SlitSpeed);
    ASSERT_EQ(c.Script.Remaining(), 0u);
    ASSERT_TRUE(St.FitExists);
  }
};

std::vector<int> Order(const RunData& run) {
  std::vector<int> v;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k)
    v.push_back(run.ScanOrder[static_cast<std::size_t>(k)]);
  return v;
}

std::vector<int> Range(int a, int b) {
  std::vector<int> v;
  for (int k = a; k <= b; ++k) v.push_back(k);
  return v;
}

TEST(OptionMenu, OmittingScansByListAndRange) {
  struct Case {
    std::vector<double> Numbers;
    bool Range;
    std::vector<int> Left;
  } cases[] = {
      {{3, 7},
       true,
       [] {
         auto v = Range(1, 2);
         for (int k : Range(8, 20)) v.push_back(k);
         return v;
       }()},
      {{1, 20}, true, {1, 20}},  // the first and last scan of the window stay
      {{3, 5},
       false,
       [] {
         std::vector<int> v{1, 2, 4};
         for (int k : Range(6, 20)) v.push_back(k);
         return v;
       }()},
      {{5, 3, 5},
       false,
       [] {  // numbers refer to the positions before this answer
         std::vector<int> v{1, 2, 4};
         for (int k : Range(6, 20)) v.push_back(k);
         return v;
       }()},
      {{21, 0}, false, Range(1, 20)},  // outside the window: nothing
  };
  for (const auto& c : cases) {
    Fixture f("sample");
    f.Run().WindowEnd = 20;
    RecountWindow(f.Run());
    const int removed = OmitScans(f.Run(), c.Numbers, c.Range);
    EXPECT_EQ(Order(f.Run()), c.Left);
    EXPECT_EQ(removed, 20 - static_cast<int>(c.Left.size()));
    EXPECT_EQ(f.Run().OmittedCount, removed);
  }
}

TEST(OptionMenu, OptionAOmitsAndSetsUpAgain) {
  Fixture f("sample");
  f.Run().WindowEnd = 20;
  RecountWindow(f.Run());
  // A with 3-7, then the set-up from the slit speed: no scanner delay, 0 iterations (the data
  // are shown); then finish.
  ScriptedConsole c("A3-7{Enter}0{Enter}0{Enter}EF");
  EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
  EXPECT_EQ(c.Script.Remaining(), 0u);
  EXPECT_EQ(test::CountOf(c.Transcript, "What data files shall be omitted (between1 and 20)   :  "),
            1);
  EXPECT_EQ(f.Run().WindowEnd, 15);
  EXPECT_EQ(f.Run().ScanOrder[3], 8);
  EXPECT_EQ(f.Outputs.Displays, 1);  // the data shown after 0 iterations
  EXPECT_EQ(f.Outputs.Finished, 1);
}

TEST(OptionMenu, RestoreWithNKeepsTheCutPoints) {
  for (const bool also_cut : {false, true}) {
    Fixture f;
    RunData& run = f.Run();
    OmitScans(run, {2, 4}, true);
    run.LastRadius = run.BottomRadius = 6.8;
    BottomRadiusTrim(run);
    const int trimmed = run.Scan(1).LastPoint;
    ASSERT_LT(trimmed, run.Scan(1).LoadedPoints);
    ScriptedConsole c(std::string("O") + (also_cut ? "y" : "n") + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(Order(run), Range(1, run.ScanCount));
    EXPECT_EQ(run.OmittedCount, 0);
    EXPECT_EQ(run.BottomRadius, run.HighCut);
    EXPECT_EQ(run.Scan(1).LastPoint, also_cut ? run.Scan(1).LoadedPoints : trimmed);
    EXPECT_EQ(run.Scan(1).PointUsed[static_cast<std::size_t>(trimmed + 1)], also_cut ? 1 : 0);
  }
}

TEST(OptionMenu, OptionsThatNeedAFitDoNothingWithoutOne) {
  Fixture f;
  ScriptedConsole c("CGLFDUEF");
  EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
  EXPECT_EQ(c.Script.Remaining(), 0u);
  EXPECT_EQ(test::CountOf(c.Transcript, " Your option ?  "), 7);
  EXPECT_EQ(f.Outputs.Displays, 0);
  EXPECT_EQ(f.Outputs.Prints, 0);
  EXPECT_TRUE(f.Outputs.Recorder.Dampings.empty());
  // Neither the printed report nor the SEDFIT export is offered.
  EXPECT_EQ(test::CountOf(c.Transcript, "D=Prints the results"), 0);
  EXPECT_EQ(test::CountOf(c.Transcript, "U=Produces files"), 0);
  EXPECT_EQ(test::CountOf(c.Transcript, "Z=Produces a plot file"), 7);
}

// Every line of the menu fits in one console row with room for the cursor: a line of 80 or more
// characters wraps and pushes the menu's first lines off the screen.
TEST(OptionMenu, EveryLineFitsInOneRow) {
  Fixture f;
  f.St.FitExists = true;
  ScriptedConsole c("EF");
  EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
  const std::string menu = c.Transcript.substr(0, c.Transcript.find(" Your option ?  "));
  int lines = 0;
  for (std::size_t at = 0; at < menu.size();) {
    std::size_t end = menu.find("\r\n", at);
    if (end == std::string::npos) end = menu.size();
    const std::string line = menu.substr(at, end - at);
    EXPECT_LT(line.size(), 80u) << line;
    ++lines;
    at = end + 2;
  }
  EXPECT_GE(lines, 20);
  EXPECT_EQ(test::CountOf(c.Transcript, "Q=Calculates the c(s) distribution"), 1);
}

// The finish writes the closing commands of the plot file; when they cannot be written the
// console says so.
TEST(OptionMenu, AFinishThatCannotCloseThePlotFileSaysSo) {
  test::TempDir tmp;
  struct Case {
    const char* What;
    bool Blocked;  // a folder in the place of the plot file
  } cases[] = {{"closed", false}, {"not closed", true}};
  for (const auto& k : cases) {
    Fixture f;
    AnalysisOutputs outputs;  // the program's own finish
    const std::filesystem::path plot = tmp.Path() / (std::string(k.What) + ".HGL");
    if (k.Blocked)
      std::filesystem::create_directory(plot);
    else
      test::WriteFileBytes(plot, "IN;\r\n");
    f.St.Plot.FileWritten = true;
    f.St.Plot.LastWrittenPath = plot.string();
    ScriptedConsole c("EF");
    EXPECT_EQ(RunOptionMenu(c.TextConsole, f.Run(), f.Loaded.Prep, f.St, outputs),
              AnalysisEnd::Finish);
    EXPECT_EQ(test::CountOf(c.Transcript, "Plot file not closed: cannot write " + plot.string()),
              k.Blocked ? 1 : 0)
        << k.What << c.Transcript;
    if (!k.Blocked) {
      EXPECT_EQ(test::ReadFileBytes(plot),
                "IN;\r\n\x1b%0A\x1b"
                "E\r\n");
    }
  }
}

TEST(OptionMenu, ContinuedFitStartsWithTheDampingReachedButAtMostOne) {
  struct Case {
    double FinalDamping, Expected;
  } cases[] = {{0.01, 0.01}, {5.0, 1.0}, {1.0, 1.0}};
  for (const auto& k : cases) {
    Fixture f;
    f.Fit();
    f.St.Result.FinalDamping = k.FinalDamping;
    f.Outputs.Recorder.Dampings.clear();
    // F, the report's solvent constants and waits, then finish.
    ScriptedConsole c("F{Enter}{Enter}{Enter}{Enter}EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    ASSERT_FALSE(f.Outputs.Recorder.Dampings.empty());
    EXPECT_EQ(f.Outputs.Recorder.Dampings.front(), k.Expected) << k.FinalDamping;
  }
}

TEST(OptionMenu, TracesChosenWithOptionB) {
  struct Case {
    const char* Keys;
    bool Spread;
    int FirstOffset, LastOffset, Step;
  } cases[] = {
      {"B8{Enter}-2{Enter}{Enter}", false, 1, 2, 1},  // negative: no spreading
      {"B8{Enter}2{Enter}3{Enter}", true, 1, 2, 3},
      {"B{Enter}{Enter}11{Enter}1{Enter}", false, 0, 0, 1},  // a step above the traces: again
  };
  for (const auto& k : cases) {
    Fixture f;
    ScriptedConsole c(std::string(k.Keys) + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish) << k.Keys;
    EXPECT_EQ(c.Script.Remaining(), 0u) << k.Keys;
    EXPECT_EQ(f.St.Choices.Spread, k.Spread) << k.Keys;
    EXPECT_EQ(f.St.Choices.FirstOffset, k.FirstOffset) << k.Keys;
    EXPECT_EQ(f.St.Choices.LastOffset, k.LastOffset) << k.Keys;
    EXPECT_EQ(f.Run().SequenceStep, k.Step) << k.Keys;
    EXPECT_EQ(f.Outputs.Displays, 1) << k.Keys;
  }
}

TEST(OptionMenu, PrintingThenZGoesStraightToThePlotFile) {
  Fixture f;
  f.Fit();  // the report is printed of a fit
  ScriptedConsole c("DZyEnE{Up}EF");
  EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
  EXPECT_EQ(f.Outputs.Prints, 1);
  EXPECT_EQ(f.Outputs.Plots, 1);
  EXPECT_TRUE(f.Outputs.PlotBold);
  // The menu before D, the question for the next option after printing, the menu after the
  // plot file; E answered N shows it again. An arrow key at the finish question (0 and 72,
  // the code of "H") is taken whole.
  EXPECT_EQ(test::CountOf(c.Transcript, " Your option ?  "), 5);
  EXPECT_EQ(test::CountOf(c.Transcript, " Your option ?  Z\r\nBold text for slide ?"), 1);
  EXPECT_EQ(test::CountOf(c.Transcript, "Really (F)inish  (F/N) N\r\n"), 2);
  EXPECT_EQ(test::CountOf(c.Transcript, "The last data file to fit"), 0);
  EXPECT_EQ(test::CountOf(c.Transcript, "Bold text for slide ?             (Y/N) : Y\r\n"), 1);
}

// The options that change the window or the radial limits and enter the set-up at their
// question: K and M at the noise questions, W at the iteration limit, H and S at the slit
// speed, L (after a fit) at the parameter list.
TEST(OptionMenu, EntryPointsOfTheSetUp) {
  const std::string kReport = "{Enter}{Enter}{Enter}{Enter}";  // constants and waits
  // Entered at the noise questions the set-up has not asked the partial specific volume: the
  // constants for the report ask it.
  const std::string kReportWithVbar = "{Enter}" + kReport;
  const char kSlit[] = "slit speed(mm/sec)(";
  const char kIterations[] = "max. number of iterations";
  const char kNoise[] = "Eliminate radial independent (RI) noise";
  {
    Fixture f;
    ScriptedConsole c("K6.8{Enter}nN0{Enter}" + kReportWithVbar + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(c.Script.Remaining(), 0u);
    EXPECT_EQ(f.Run().BottomRadius, 6.8);
    for (int s = 1; s <= f.Run().ScanCount; ++s)
      EXPECT_LE(f.Run().Scan(s).Radius[static_cast<std::size_t>(f.Run().Scan(s).LastPoint)], 6.8);
    EXPECT_EQ(test::CountOf(c.Transcript, "Radius near bottom (orig.radius="), 1);
    EXPECT_EQ(test::CountOf(c.Transcript, kIterations), 0);
    EXPECT_EQ(test::CountOf(c.Transcript, kNoise), 1);
    EXPECT_EQ(f.St.Settings.MaxIterations, 200);  // kept from the defaults
    EXPECT_EQ(test::CountOf(c.Transcript, "1. partial specific volume        (standard)          "),
              1);
  }
  {
    Fixture f;
    ScriptedConsole c("M6.1{Enter}nN0{Enter}" + kReportWithVbar + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(f.Run().FirstRadius, 6.1);
    for (int s = 1; s <= f.Run().ScanCount; ++s) {
      const DataSet& d = f.Run().Scan(s);
      EXPECT_GE(d.Radius[static_cast<std::size_t>(d.FirstPoint)], 6.1);
      EXPECT_LT(d.Radius[static_cast<std::size_t>(d.FirstPoint - 1)], 6.1);
    }
    EXPECT_EQ(test::CountOf(c.Transcript, kIterations), 0);
  }
  {
    Fixture f;
    ScriptedConsole c("W{Enter}{Enter}{Enter}{Enter}{Enter}nO0{Enter}" + kReport + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(test::CountOf(c.Transcript, kSlit), 0);
    EXPECT_EQ(test::CountOf(c.Transcript, kIterations), 1);
    EXPECT_EQ(f.St.Model, ModelKind::O);
  }
  {
    Fixture f;
    ScriptedConsole c("H8{Enter}0{Enter}0{Enter}S3{Enter}0{Enter}0{Enter}EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(c.Script.Remaining(), 0u);
    EXPECT_EQ(f.Run().WindowEnd, 8);
    EXPECT_EQ(f.Run().WindowStart, 3);
    EXPECT_EQ(test::CountOf(c.Transcript, kSlit), 2);
    EXPECT_EQ(f.Outputs.Displays, 2);  // the data shown after 0 iterations, twice
  }
  {
    Fixture f;
    f.Fit();
    // Entered at the parameter list, the set-up asks no partial specific volume either (the
    // first set-up's answer does not count for this one).
    ScriptedConsole c("L{Enter}0{Enter}" + kReportWithVbar + "EF");
    EXPECT_EQ(f.Menu(c), AnalysisEnd::Finish);
    EXPECT_EQ(c.Script.Remaining(), 0u);
    EXPECT_EQ(test::CountOf(c.Transcript, "Common max. absorbance"), 1);
    EXPECT_EQ(test::CountOf(c.Transcript, "sequence of the parameters"), 1);
    EXPECT_EQ(test::CountOf(c.Transcript, kNoise), 0);
    EXPECT_EQ(test::CountOf(c.Transcript, "1. partial specific volume        (standard)          "),
              1);
  }
}

TEST(OptionMenu, RestartAsksForNewFiles) {
  Fixture f;
  ScriptedConsole keep("NxEF");
  EXPECT_EQ(f.Menu(keep), AnalysisEnd::Finish);
  ScriptedConsole restart("Nf");
  EXPECT_EQ(f.Menu(restart), AnalysisEnd::Restart);
  EXPECT_EQ(test::CountOf(restart.Transcript, ")ile loading  (F/N) F\r\n"), 1);
}

// The Archibald masses of one component follow the fitted molar mass; two components taken
// from distribution peaks have none and start from the peaks.
TEST(FitSequence, ArchibaldLineForOneAndTwoComponents) {
  const std::regex archibald(
      "Archibald mass at meniscus/bottom \\(1\\.File\\) +([-0-9.E+]+) +"
      "([-0-9.E+]+)");
  const std::regex mass("Molecular mass/stdv/\\(psv\\*rho\\) +([-0-9.E+]+)");
  {
    Fixture f;
    ScriptedConsole c("0{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}nN0{Enter}" +
                      std::string("{Enter}{Enter}{Enter}{Enter}"));
    SetupAndFit(c.TextConsole, f.Run(), f.Loaded.Prep, f.St, f.Outputs, SetupEntry::SlitSpeed);
    std::smatch a, m;
    ASSERT_TRUE(std::regex_search(c.Transcript, a, archibald));
    ASSERT_TRUE(std::regex_search(c.Transcript, m, mass));
    EXPECT_CLOSE(std::stod(a[1]), std::stod(m[1]), 0.03);
    EXPECT_CLOSE(std::stod(a[2]), std::stod(m[1]), 0.03);
  }
  {
    Fixture f("sample");
    DistributionState& d = f.St.Distribution;
    d.MultiComponent = true;
    d.Peaks = {{4.3, 1, 0, 0.7, 0.0}, {6.7, 2, 0, 0.1, 0.0}};
    d.DistributionDiffusion = 1.0;
    // Component constants of the two components asked after the model.
    ScriptedConsole c("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}nN{Enter}{Enter}0{Enter}" +
                      std::string("{Enter}{Enter}{Enter}{Enter}"));
    SetupAndFit(c.TextConsole, f.Run(), f.Loaded.Prep, f.St, f.Outputs, SetupEntry::SlitSpeed);
    EXPECT_EQ(f.St.Params.Npar, 10);
    EXPECT_NE(c.Transcript.find("2. part.spec.vol.  "), std::string::npos);
    EXPECT_EQ(c.Transcript.find("Archibald"), std::string::npos);
    EXPECT_NE(c.Transcript.find("2.Svedberg coeff.(Svedb.units) "), std::string::npos);
    // The start values: amplitudes in the ratio of the peak heights, s of the peaks.
    EXPECT_CLOSE(f.St.StartValues[1] / f.St.StartValues[8], 7.0, 1e-9);
    EXPECT_CLOSE(SvedbergFromScaledS(f.St.StartValues[9], f.Run().ReferenceOmega2), 6.7, 1e-9);
  }
}

}  // namespace
}  // namespace kevo
