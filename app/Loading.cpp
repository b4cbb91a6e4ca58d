#include "app/Loading.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Crt/Input.h"
#include "app/PreparationQuestions.h"
#include "data/FileAccess.h"
#include "data/Preparation.h"
#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"
#include "fit/WorkerPool.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {

ChooserPatterns PatternsFor(char data_kind) {
  ChooserPatterns p;
  p.DataKind = data_kind;
  if (data_kind == 'P') {
    p.SeriesExtension = "I??";
    p.ExtensionStart = ".I?";
  } else {
    p.SeriesExtension = "R??";
    p.ExtensionStart = ".R?";
  }
  return p;
}

SeriesNaming NamingFromChoice(const FileChoice& choice, char data_source) {
  SeriesNaming n;
  n.FirstFileName = choice.StartFileName;
  n.Step = std::max(choice.FileStep, 1);
  if (data_source == 'O') return n;
  n.NumberDigits = choice.NumberDigits;
  n.Extension = choice.Extension;
  const std::size_t tail =
      static_cast<std::size_t>(std::max(choice.NumberDigits, 0)) + choice.Extension.size();
  n.Prefix = tail <= n.FirstFileName.size()
                 ? n.FirstFileName.substr(0, n.FirstFileName.size() - tail)
                 : std::string();
  return n;
}

DialogueLoadHost::DialogueLoadHost(Session& session)
    : ConsoleLoadHost(session.TextConsole), session_(session) {}

void DialogueLoadHost::ChooseScanRadii(RunData& run, int scan) {
  (void)run;
  ShowScanForRadii(session_, scan);
}

std::optional<SeriesNaming> DialogueLoadHost::ChooseFirstFile(bool further_series) {
  kevo::Console& console = session_.TextConsole;
  const ChooserPatterns patterns = PatternsFor(session_.Run.DataKind);
  FileChoice& choice = session_.ChosenFiles;
  ChooserResult result;
  if (session_.Run.DataSource == 'O') {
    // An older series: the first one through the folder lists, further ones by their folder.
    if (further_series) {
      result = ChooseSeriesFiles(console, 'A', patterns, choice);
    } else {
      result = ChooseNumberedFiles(console, 'A', patterns, choice);
      if (result == ChooserResult::kChosen)
        result = ChooseSeriesFiles(console, 'N', patterns, choice);
    }
  } else {
    result = ChooseNumberedFiles(console, 'N', patterns, choice);
  }
  // The folder given after a 3000 rpm file serves that one pass only.
  choice.KnownFolder.clear();
  if (result == ChooserResult::kRestart) return std::nullopt;
  return NamingFromChoice(choice, session_.Run.DataSource);
}

FileOutcome ReadScanFileOnConsole(Console& con, RunData& run, const ScanFileText& file,
                                  double& lower_radius, int title_offset,
                                  const std::function<void(int scan)>& choose_radii) {
  const bool one_by_one = LoadsOneByOne(run);
  const CheckedScan scan = CheckScanFile(run, file, lower_radius);
  if (one_by_one) {
    for (std::size_t i = 0; i < file.EchoLines.size(); ++i)
      con.WriteLn(std::to_string(i + 1) + " " + file.EchoLines[i]);
    if (scan.Header) {
      const ScanHeader& h = *scan.Header;
      con.WriteLn("cell               :    " + FormatInt(h.Cell, 3));
      con.WriteLn("temperature        :   " + FormatFixed(h.Temperature, 4, 1));
      con.WriteLn("wavelength         :    " + FormatFixed(h.Wavelength, 3, 0));
      con.WriteLn("rotor speed        :  " + FormatFixed(h.Rpm, 5, 0));
      con.WriteLn("running time (sec) : " + FormatSci(scan.ScanTime));
    }
  }
  if (scan.Problem == ScanProblem::TooManyPoints) {
    con.ClrScr();
    con.TextColor(color::kLightMagenta);
    con.WriteLn("to much data points !");
    while (con.ReadKey() != kKeyEnter) {
    }
  }
  if (scan.Problem != ScanProblem::None) return OutcomeOf(scan.Problem);

  const StoredScan stored = StoreCheckedScan(run, scan, file, lower_radius, title_offset);
  const int s = stored.Scan;
  if (one_by_one) {
    choose_radii(s);
    switch (JudgeScanRadii(run)) {
      case RadiiChoice::EndOfLoading:
        TakeBackScan(run, stored);
        return FileOutcome::EndOfLoading;
      case RadiiChoice::StartAboveEnd:
        TakeBackScan(run, stored);
        con.WriteLn("start radius above end radius: file rejected");
        return FileOutcome::Rejected;
      case RadiiChoice::Kept:
        break;
    }
    con.WriteLn("number of data points      : " + FormatInt(run.Scan(s).LastPoint, 4));
    con.WriteLn("start radius for fitting   : " + FormatSci(run.FirstRadius));
    con.WriteLn("end radius for fitting     : " + FormatSci(run.LastRadius));
    con.WriteLn("meniscus radius            : " + FormatSci(run.Meniscus));
    ApplyRadialLimits(run, s);
  }
  RecordRotorSpeed(run, s, *scan.Header, scan.Omega2);
  if (one_by_one)
    con.WriteLn("Number of data points/file : " + std::to_string(run.Scan(s).LastPoint) + "/ " +
                FormatInt(s, 2));
  return FileOutcome::Stored;
}

FileOutcome ConsoleLoadHost::ReadFile(RunData& run, const ScanFileText& file, double& lower_radius,
                                      int title_offset) {
  return ReadScanFileOnConsole(console_, run, file, lower_radius, title_offset,
                               [this, &run](int scan) { ChooseScanRadii(run, scan); });
}

void ConsoleLoadHost::FileRead(const RunData& run, const std::string& name, FileOutcome outcome) {
  if (outcome != FileOutcome::Stored) return;
  console_.ShowStatus("loading: " + std::to_string(run.ScanCount) + " scans, the last " + name);
  if (LoadsOneByOne(run))
    console_.Write("Name des " + TwoDigitStr(run.ScanCount + 1) + ".  data files   : ");
}

void ConsoleLoadHost::NextFile(const RunData& run, const std::string& name, bool stored) {
  if (!LoadsOneByOne(run)) return;
  if (stored) console_.WriteLn();
  console_.WriteLn(name);
}

bool ConsoleLoadHost::FurtherFiles() {
  Console& con = console_;
  con.WriteLn("FURTHER FILE NOT FOUND");
  con.Write("end of data loading (E) or (N)ew name(with path) for further files (E/N) :  ");
  const int key = std::toupper(con.ReadKey());
  con.WriteLn(std::string(1, static_cast<char>(key)));
  if (key == 'N') return true;
  con.ClrScr();
  return false;
}

LoadResult LoadSeriesOnConsole(Console& con, RunData& run, const FileAccess& files,
                               ScanLoadHost& host, const FileTaskRunner& tasks) {
  struct StatusGone {
    Console& Con;
    ~StatusGone() { Con.ShowStatus(""); }
  } status_gone{con};
  con.WriteLn("load data files in ascent sequence  !");
  con.Delay(500);
  con.ClrScr();
  return LoadSeries(run, files, host, tasks);
}

namespace {

void OpenDisplay(Session& s) {
  if (s.Graph->HasWindow())
    ResumeDisplay(*s.Graph, s.TextConsole, s.Display);
  else
    SetupDisplay(*s.Graph, s.TextConsole, s.Display);
}

// Marks the radii on the picture just drawn; the console comes back in front afterwards.
void MarkRadii(Session& s) {
  InteractiveRequest request = LoadDisplayRequest(s.Display);
  request.WorkingFolder = s.WorkingFolder;
  InteractiveDisplay(*s.Graph, s.TextConsole, s.Display, s.Run, request);
  s.Graph->RestoreCrtMode();
}

}  // namespace

namespace {

// Meniscus (M) and bottom (B) as marked at load time: what is wrong with them, or nothing.
// Unmarked they are 0 (or keep the last run's values below 0.1 cm); at one place they would
// keep no data of any scan.
std::string BoundaryMarksProblem(const RunData& run) {
  if (run.Meniscus <= 0.1 || run.HighCut <= 0.1)
    return "mark meniscus (M), bottom (B), start (A) and end radius (E)";
  if (run.HighCut - run.Meniscus <= 0.05)
    return "bottom must lie more than 0.05 cm above the meniscus: mark them again";
  return "";
}

// The marks of the display of all scans: meniscus and bottom as above, and a fit range of
// more than 0.05 cm between the start and end radius (in either order) within the kept data.
std::string AllScanMarksProblem(const RunData& run) {
  if (std::string problem = BoundaryMarksProblem(run); !problem.empty()) return problem;
  const double start = std::min(run.FirstRadius, run.LastRadius);
  const double end = std::max(run.FirstRadius, run.LastRadius);
  if (end - start <= 0.05) return "start and end radius lie within 0.05 cm: mark them again";
  if (std::min(end, run.HighCut) - std::max(start, run.Meniscus) <= 0.05)
    return "start and end radius leave no data between meniscus and bottom: mark them again";
  return "";
}

// Says what is wrong with the marks. Wrong meniscus and bottom marks are taken away, so the
// display ends only when both are marked anew; start and end radius are marked anew anyway.
void RefuseMarks(Session& s, const std::string& problem, bool boundary) {
  s.TextConsole.TextColor(color::kWhite);
  s.TextConsole.WriteLn(problem);
  if (!boundary) return;
  s.Run.Meniscus = 0.0;
  s.Run.HighCut = 0.0;
}

}  // namespace

void ShowScanForRadii(Session& s, int scan) {
  for (;;) {
    OpenDisplay(s);
    PlotScanAtLoad(*s.Graph, s.Display, s.Run, scan, s.Display.Layout.PlotLeft,
                   s.Display.Layout.PlotWidth);
    MarkRadii(s);
    // Start and end radius are the operator's to judge (the reader takes one at the other as
    // the end of loading); without a meniscus and bottom the scan would keep no data.
    const std::string problem = BoundaryMarksProblem(s.Run);
    if (problem.empty()) return;
    RefuseMarks(s, problem, true);
  }
}

void ShowAllScansForRadii(Session& s) {
  for (;;) {
    OpenDisplay(s);
    PlotAllScans(*s.Graph, s.Display, s.Run, s.Display.Layout.PlotLeft, s.Display.Layout.PlotWidth);
    MarkRadii(s);
    // Marks that would leave the scans without data to fit: the picture is shown again for
    // new marks.
    const std::string problem = AllScanMarksProblem(s.Run);
    if (problem.empty()) return;
    RefuseMarks(s, problem, !BoundaryMarksProblem(s.Run).empty());
  }
}

LoadingOutcome LoadRun(Session& s) {
  Console& console = s.TextConsole;
  RunData& run = s.Run;
  // Defaults of every (re)start of a run.
  s.Loading = AskLoadOptions(console);
  s.Prep = PreparationState{};
  s.SubtractContour = false;
  s.ChosenFiles.KnownFolder.clear();
  run.InterferenceStep = DefaultInterferenceStep;
  DialogueLoadHost host(s);
  // The files are split on the session's workers (--threads).
  const FileTaskRunner tasks = TaskRunnerOf(s.Analysis.Fit->Pool());
  for (;;) {
    ResetRun(run);
    run.DataSource = s.Loading.Source;
    run.DataKind = s.Loading.DataKind;
    run.ValueUpperLimit = s.Loading.ValueUpperLimit;
    run.Options = s.Loading.Options;
    const LoadResult result = LoadSeriesOnConsole(console, run, DiskFileAccess(), host, tasks);
    s.FileStep = std::max(result.Naming.Step, 1);
    switch (result.End) {
      case LoadEnd::Restart:
        return LoadingOutcome::Restart;
      case LoadEnd::TooManyPoints:
        return LoadingOutcome::TooManyPoints;
      case LoadEnd::ReferenceFileLoaded:
        if (run.DataKind == 'P') {
          Store3000RpmContour(run, s.Prep);
          s.SubtractContour = true;
        } else {
          Process3000RpmAbsorbance(run, s.Prep, console);
        }
        s.ChosenFiles.KnownFolder = result.ReferenceDirectory;
        AskLoadingRest(console, s.Loading, true);
        continue;
      case LoadEnd::Finished:
        break;
    }
    break;
  }
  if (run.ScanCount == 0) {
    // Nothing to prepare or fit: say so and ask again how the data are to be loaded.
    console.TextColor(color::kWhite);
    console.WriteLn("No scan file was loaded.");
    return LoadingOutcome::Restart;
  }
  EndOfLoading(s, run.Options.LoadSimultaneously || run.DataKind == 'P');
  return LoadingOutcome::Loaded;
}

void EndOfLoading(Session& s, bool simultaneous) {
  RunData& run = s.Run;
  Console& console = s.TextConsole;
  s.Solvent.Viscosity = WaterViscosity(run.Temperature);
  if (run.Cell == 9 || run.DataKind == 'P') run.ScanTimePerCm = 0.0;
  SetRelativeOmegaAndOrder(run);
  if (simultaneous && run.ScanCount > 0) {
    run.WindowStart = 1;
    run.SequenceStep = 1;
    ShowAllScansForRadii(s);
    ApplyRadialLimitsToAll(run);
  }
  if (s.SubtractContour) SubtractContour(run, s.Prep);
  run.HighCut = std::max(run.HighCut, run.LastRadius);
  s.ReferenceRadius = run.Meniscus;
  console.ClrScr();
  const int titles = run.SecondSeriesStart > 0 ? 6 : 3;
  for (int k = 1; k <= titles; ++k) {
    const std::string& title = run.TitleLines[k];
    if (!title.empty()) console.WriteLn(title);
  }
  console.WriteLn("wait");
  s.Loaded = FinishLoading(run, console, s.FileStep);
}

}  // namespace kevo
