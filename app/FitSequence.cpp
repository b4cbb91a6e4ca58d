/*
 * Runs a fit and everything that follows it on the console. FitAndResults counts the points, shows
 * the data, copies the set-up into the model inputs, runs the fit under an observer and stores the
 * noise, then hands over to ReportAndDisplay for the report, the results file and the fit display.
 * The steps communicate through RunData and AnalysisState, so their order matters: noise must be
 * stored before the means, limits and report read it. The report and the results file are both
 * filled from ReportContextOf, which needs st.Fit to be set.
 */
#include "app/FitSequence.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "Crt/Input.h"
#include "app/AnalysisInput.h"
#include "app/AnalysisStatus.h"
#include "app/FitSetup.h"
#include "data/DistributionFile.h"
#include "results/Derived.h"
#include "results/Report.h"
#include "results/ResultsFile.h"
#include "text/CodePage.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {

bool ConsoleFitObserver::StopRequested() {
  // Without a waiting key this returns at once, so polling does not hold up the fit.
  if (!console_.KeyPressedWhileBusy()) return false;
  const int key = console_.ReadKey();
  if (key == 0) {
    // Left unread, this byte would be seen as a key of its own at the next poll and could match
    // the letter I.
    console_.ReadKey();  // the second byte of an extended key
    return false;
  }
  return std::toupper(key) == 'I';
}

namespace {

std::string Short(double x) {
  std::string s = FormatSci(x, 13);
  // Removes the padding in front of the number, so that the status texts show single blanks.
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

std::string FitStatusLine(int iteration, double ssr, double damping) {
  return "fit: iteration " + std::to_string(iteration) + "  SSR " + Short(ssr) + "  damping " +
         Short(damping) + "  (I ends it)";
}

std::string FitEndLine(const FitResult& result) {
  return "fit ended after " + std::to_string(result.Iterations) + " iterations: SSR " +
         Short(result.SSR) + ", " + std::string(TerminationStatusText(result.Termination));
}

void ConsoleFitObserver::FitStarting() { console_.ShowStatus("fit: starting"); }

void ConsoleFitObserver::IterationFinished(const FitResult& result, const FitStatus& status) {
  console_.ShowStatus(FitStatusLine(result.Iterations, status.SSR, status.Damping));
}

void ConsoleFitObserver::FitFinished(const FitResult& result) {
  console_.ShowStatus(FitEndLine(result));
}

// Copies the current choices into st.Inputs, so a later change to the time shift, reference radius
// or relations reaches the model only through another call. ScanTimePerCm goes to the inputs and
// the settings alike, which keeps the two equal.
void PrepareModelInputs(const RunData& run, AnalysisState& st) {
  FillScanInputs(run, st.Inputs);
  st.Inputs.ReferenceOmega2 = run.ReferenceOmega2;
  st.Inputs.ScanTimePerCm = run.ScanTimePerCm;
  st.Inputs.TimeShift = st.TimeShift;
  st.Inputs.ReferenceRadius = st.ReferenceRadius;
  st.Inputs.Relations = st.Relations;
  st.Settings.ScanTimePerCm = run.ScanTimePerCm;
}

void AskNewEndRadius(Console& console, RunData& run) {
  console.TextColor(color::kYellow);
  // Enter is accepted as well and counts as N, since the test below looks for Y alone.
  const char k = AskKey(console, "New common end radius for faxen type solutions   (Y/N) :  ",
                        std::string_view("YN\r", 3));
  if (k != 'Y') {
    console.WriteLn("N");
    return;
  }
  console.WriteLn("Y");
  const std::string shown = FormatFixed(run.LastRadius, 4, 6);
  const auto r =
      AskNumber(console, "Radius near bottom                     initial: " + shown + "  :  ",
                shown, AnswerStart::NonZero);
  // An answer without a number falls back to the last radius, the value shown as initial.
  run.BottomRadius = r ? *r : run.LastRadius;
  BottomRadiusTrim(run);
}

// Positions count from 1, and those no scan uses are left out of both sum and count. With use
// counts 0, 3, 2 and noise 9, 0.02, 0.04 the mean is 0.03; with no used position it is 0.
double MeanTINoise(const RunData& run) {
  double sum = 0.0;
  int n = 0;
  for (int i = 1; i <= run.LargestLastPoint && i <= MaxPoints; ++i)
    if (run.UsedScanCount[i] > 0) {
      sum += run.TINoise[i];
      ++n;
    }
  return n > 0 ? sum / n : 0.0;
}

ReportDate SystemDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 100 become month 1 and year 2000.
  return ReportDate{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

bool AskFinish(Console& console) {
  console.Write("Really (F)inish  (F/N) ");
  const int key = ReadPlainKey(console);
  if (key == 'F') {
    console.WriteLn("F");
    return true;
  }
  console.WriteLn("N");
  return false;
}

namespace {

void WaitForEnter(Console& console) {
  while (console.ReadKey() != kKeyEnter) {
  }
}

// The report's own waits take any key (an extended key as a whole).
void WaitForAnyKey(Console& console) {
  if (console.ReadKey() == 0) console.ReadKey();
}

// The model's evaluations at the meniscus and bottom of the first scan of the fit list.
ArchibaldMasses ReportArchibald(const RunData& run, AnalysisState& st) {
  const auto& list = st.Fit->Tables().FitList();
  if (list.empty() || st.Components != 1) return {};
  const int scan = list.front();
  const DataSet& d = run.Scan(scan);
  ScanState state;
  // The coefficients and BeginScan set up the state before the first evaluation. Each evaluation
  // is then given the radius before it, so the points must be visited in order; the first gets
  // NoPreviousRadius.
  ComputeBottomCoefficients(st.Inputs, st.Params, scan, state);
  state.BeginScan(false);
  ModelOutput out;
  double previous = NoPreviousRadius;
  for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
    const double r = d.Radius[i];
    ConcentrationFunction(st.Inputs, st.Params, {scan, r, previous}, state, out);
    previous = r;
  }
  return archibaldMasses(st.Inputs, st.Params, scan, state, st.Solvent.Phi(1),
                         RunConditions{run.Temperature, run.ReferenceOmega2});
}

// Each question shows the present value, which stays when no number is given. Partial specific
// volumes already asked for elsewhere are skipped.
void AskReportSolvent(Console& console, AnalysisState& st) {
  SolventConstants& sol = st.Solvent;
  console.TextColor(color::kWhite);
  const std::string rho = FormatFixed(sol.Density, 8, 6);
  if (auto a = AskNumber(console,
                         "specific density (rho)            (standard)          " + rho + "  :  ",
                         rho, AnswerStart::Any))
    sol.Density = *a;
  const std::string eta = FormatFixed(sol.Viscosity, 8, 6);
  if (auto a = AskNumber(console,
                         "viscosity of solution (cpoise)    (water=standard)    " + eta + "  :  ",
                         eta, AnswerStart::Any))
    sol.Viscosity = *a;
  for (int c = 1; c <= std::min(st.Components, 4); ++c) {
    if (st.VbarAsked[c]) continue;
    // Components count from 1 but this array from 0: component 2 is at index 1. VbarAsked is
    // indexed by the component number itself.
    double& v = sol.PartialSpecificVolume[c - 1];
    const std::string shown = FormatFixed(v, 8, 6);
    if (auto a =
            AskNumber(console,
                      std::to_string(c) + ". partial specific volume        (standard)          " +
                          shown + "  :  ",
                      shown, AnswerStart::Any))
      v = *a;
  }
  // Comes last because density and partial specific volumes may both have changed above.
  sol.UpdateBuoyancy();
}

}  // namespace

ReportContext ReportContextOf(const RunData& run, const PreparationState& prep, AnalysisState& st) {
  ReportContext ctx(run, st.Params, st.StartValues, st.Settings, st.Result, st.Solvent);
  ctx.Relations = st.Relations;
  ctx.Archibald = ReportArchibald(run, st);
  ctx.MeanRINoise = st.MeanRINoise;
  ctx.TimeShift = st.TimeShift;
  const ValidityResult& validity = st.Fit->Tables().Validity;
  ctx.ValidityValue = validity.Measure;
  // Turns a scan position into a file number: scan 3 with step 2 and first file 10 gives 2 * 2 +
  // 10 = 14. Zero means that no scan was recorded.
  ctx.ValidityFile =
      validity.Scan > 0 ? (validity.Scan - 1) * st.FileNumberStep + st.FirstFileNumber : 0;
  ctx.LastBottomAnswer = run.Options.CalculateLastBottomPoint ? 'Y' : 'N';
  ctx.OutlierAnswer = run.Options.CorrectOutliers ? 'Y' : 'N';
  ctx.ContourSubtracted = st.ContourSubtracted;
  ctx.LoadingConcentrationKnown = prep.LoadingConcentration > 0.0;
  ctx.DataDirectory = st.DataDirectory;
  ctx.FileNameStem = st.FileNameStem;
  ctx.RadialStepText = st.RadialStepText;
  ctx.FirstFileNumber = st.FirstFileNumber;
  ctx.FileNumberStep = st.FileNumberStep;
  ctx.FileNumberWidth = st.FileNumberWidth;
  ctx.NewFileNames = st.NewFileNames;
  return ctx;
}

void WriteReport(Console& console, const RunData& run, const PreparationState& prep,
                 AnalysisState& st) {
  const ReportContext ctx = ReportContextOf(run, prep, st);
  ReportIo io(console, console);
  io.WaitForKey = [&console] { WaitForAnyKey(console); };
  // A date source set in the state takes precedence over the system clock.
  io.Today = st.Today ? st.Today : std::function<ReportDate()>(SystemDate);
  PrintResultsReport(ctx, io, st.Date);
}

// Builds on the distribution file's name, so both files of a run share their stem.
std::string ResultsFilePath(const RunData& run, const AnalysisState& st) {
  return OutputPath(st, ResultsFileName(DistributionFileName(st.ScanFileName, run.DataSource,
                                                             st.FileNumberWidth)));
}

bool WriteResultsFile(Console& console, const RunData& run, const PreparationState& prep,
                      AnalysisState& st) {
  const ReportContext ctx = ReportContextOf(run, prep, st);
  ResultsFileInputs in;
  in.ProgramVersion = KEVO_VERSION;
  in.FirstFileName = st.ScanFileName;
  in.Date = st.Date;
  // Parameters are numbered from 1 to Npar, so the names are appended in that order.
  for (int i = 1; i <= st.Params.Npar; ++i) in.ParameterNames.push_back(ParameterName(st.Model, i));
  in.TextToUtf8 = [](std::string_view bytes) { return Cp1252ToUtf8(bytes); };
  const std::string path = ResultsFilePath(run, st);
  return WriteOutputFile(console, path, FormatResultsFile(ctx, in), "Results file");
}

void ReportAndDisplay(Console& console, RunData& run, const PreparationState& prep,
                      AnalysisState& st, AnalysisOutputs& outputs) {
  console.ClrScr();
  // With the friction ratio asked, the solvent questions are skipped, and the buoyancy update
  // below is then the only one.
  if (!st.FrictionRatioAsked) AskReportSolvent(console, st);
  st.Solvent.UpdateBuoyancy();
  WindowStatistics(run);
  // Both means are cleared first, so a value from an earlier fit cannot reach the report. With
  // both eliminations on, only the TI mean is computed.
  st.MeanTINoise = 0.0;
  st.MeanRINoise = 0.0;
  if (st.Settings.EliminateTI)
    st.MeanTINoise = MeanTINoise(run);
  else if (st.Settings.EliminateRI)
    st.MeanRINoise = MeanRINoiseOf(run);
  console.ClrScr();
  st.Date = st.Today ? st.Today() : SystemDate();
  const ReportDate shown = st.Date;  // the report replaces it by today's date
  WriteReport(console, run, prep, st);
  {
    // The results file shows the date the report showed.
    const ReportDate after = st.Date;
    // The shown date is put back just for the results file, then the date left by the report is
    // restored for what follows.
    st.Date = shown;
    WriteResultsFile(console, run, prep, st);
    st.Date = after;
  }
  // Other keys are read and dropped, so the report stays up until Enter.
  WaitForEnter(console);
  st.Choices.Reset(st.HardcopyPending);
  outputs.ClearTypedLabels();
  outputs.ShowFitDisplay(run, st);
}

namespace {

// The curves of each pass go over the data as shown before the fit, in its scaling.
void AttachFitCurves(GraphicsFitObserver& graphics, const RunData& run, AnalysisState& st) {
  FitPicture pic;
  // The picture points at the run, parameters and inputs the fit itself works on, so the curves
  // can follow each iteration. These objects must stay in place while the observer uses them.
  pic.Run = &run;
  pic.Params = &st.Params;
  pic.Model = &st.Inputs;
  DisplayChoices choices;
  choices.ZeroBased = st.Choices.WithoutResiduals;
  choices.FirstOffset = st.Choices.FirstOffset;
  choices.LastOffset = st.Choices.LastOffset;
  choices.FitMade = false;
  graphics.AttachCurves(run, st.Fit->Tables(), pic, choices);
}

// Without a maximal value near the bottom yet, the loading's limits less the noise the fit
// found at each scan's last point.
void RaiseLimitsByNoise(RunData& run, AnalysisState& st) {
  // Tested once before the loop, so a limit set by the first scan does not stop the others from
  // being considered.
  if (!(run.MaxValueNearBottom < 1e-300)) return;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const int s = run.ScanOrder[k];
    const DataSet& d = run.Scan(s);
    const int last = std::clamp(d.LastPoint, 1, MaxPoints);
    // Negative noise raises the limit: a loading limit of 1.00 with noise of -0.02 gives 1.02. The
    // maximum over the window is kept, so the limits never go down here. The clamp above keeps the
    // noise index within the array.
    const double ds = d.RINoise + run.TINoise[last];
    run.MaxValueNearBottom = std::max(run.MaxValueNearBottom, st.LoadMaxValueNearBottom - ds);
    st.RunLargestValue = std::max(st.RunLargestValue, st.LoadLargestValue - ds);
  }
}

}  // namespace

void FitAndResults(Console& console, RunData& run, const PreparationState& prep, AnalysisState& st,
                   AnalysisOutputs& outputs) {
  // Point counts and window statistics.
  st.PreviousModel = ModelLetter(st.Model);
  const FitPointTotals totals = CountFitPoints(run);
  st.Result.NPoints = totals.Points;
  st.Result.DataSumSquares = totals.SumSquares;
  WindowStatistics(run);
  // The data on the graphics window; keys typed before the fit are dropped.
  outputs.ShowDataBeforeFit(run, st);
  console.FlushKeys();
  // The fit.
  PrepareModelInputs(run, st);
  st.Settings.IterationLimit = st.Settings.MaxIterations;  // the typed limit bounds the fit
  ConsoleFitObserver console_observer(console);
  // The console observer lives on this stack frame and serves when the outputs supply none; it
  // outlasts RunFit, which gets the pointer.
  FitObserver* observer = outputs.Observer() ? outputs.Observer() : &console_observer;
  // Curves are attached only to a graphics observer, and after PrepareModelInputs, so that they
  // use the inputs of this fit.
  if (auto* graphics = dynamic_cast<GraphicsFitObserver*>(observer))
    AttachFitCurves(*graphics, run, st);
  st.Fit->RunFit(run, st.Inputs, st.Params, st.AMax, st.Settings, st.Result, observer);
  // Must precede the result display, the limits and the report, which take the noise from the run.
  st.Fit->StoreNoise(run);
  // Resuming holds for one fit; the next starts afresh unless the flag is set again.
  st.Settings.Resume = false;
  // The tone of the end of the fit.
  console.Sound(700);
  console.Delay(300);
  console.NoSound();
  // Why the fit ended, on the console beside the result display.
  const FitTermination end = st.Result.Termination;
  console.TextColor(FitFailed(end) ? color::kLightRed : color::kLightCyan);
  console.WriteLn("End of fit after " + IntStr(st.Result.Iterations) +
                  " iterations: " + std::string(TerminationMessage(end)));
  console.TextColor(color::kWhite);
  // The result, view only; the limits raised by the noise found.
  outputs.ShowResult(run, st);
  RaiseLimitsByNoise(run, st);
  // Rewritten only when peaks were marked and the model is one of these three.
  if (st.Distribution.MultiComponent &&
      (st.Model == ModelKind::N || st.Model == ModelKind::C || st.Model == ModelKind::L))
    outputs.RewriteDistributionFile(console, run, st);
  // The report, the results file and the fit display.
  ReportAndDisplay(console, run, prep, st, outputs);
}

}  // namespace kevo
