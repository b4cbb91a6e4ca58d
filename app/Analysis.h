// The analysis of a loaded run: the state the fit set-up, the fit and results sequence and the
// option menu share, and the outputs they reach through a small interface (graphics window,
// plot and export files, printer), so the dialogue runs the same with or without a window.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Crt/Console.h"
#include "app/PlotDialogue.h"
#include "data/Distribution.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"
#include "results/Report.h"
#include "results/Solvent.h"

namespace kevo {

// The display choices of the option menu (what the fit display draws).
struct AnalysisDisplayChoices {
  bool Spread = false;
  bool Concentrations = true;
  bool Residuals = true;
  bool DataPoints = true;
  bool Gradients = false;
  bool PartialTraces = false;
  bool OneByOne = false;
  bool WithoutResiduals = false;  // option T: the graphic without the residuals, from 0
  int FirstOffset = 0;            // positions left out at the start of the window
  int LastOffset = 0;             // positions left out at the end of the window

  // The reset before most displays.
  void Reset(bool& hardcopy_pending) {
    Spread = false;
    Concentrations = true;
    Residuals = true;
    DataPoints = true;
    Gradients = false;
    PartialTraces = false;
    OneByOne = false;
    WithoutResiduals = false;
    FirstOffset = 0;
    LastOffset = 0;
    hardcopy_pending = false;
  }
};

// Everything the analysis keeps from fit to fit until the next restart.
struct AnalysisState {
  AnalysisState() : Fit(std::make_unique<SedimentationFit>()) {}

  // ---- Set-up
  ModelKind Model = ModelKind::N;
  bool ModelChosen = false;     // a model was chosen since the restart
  char PreviousModel = 'Z';     // the model of the last fit; never a model letter before it
  bool ModelChanged = true;     // the last set-up changed the model (or answered N at E/N)
  int Components = 1;           // 1, or the number of distribution peaks for N and C
  ParameterVector Params;       // the parameter vector and its free list
  ParameterVector StartValues;  // the start values as entered, for the report
  FitSettings Settings;
  double StartingDamping = 5.0;  // as answered; its absolute value starts the fit
  SolventConstants Solvent;
  double TimeShift = 0.0;                                             // the diffusion-time shift
  std::array<ComponentRelation, ModelMaxComponents + 1> Relations{};  // [1..4]
  std::array<double, ModelMaxComponents + 1> FrictionRatio{1.0, 1.0, 1.0, 1.0, 1.0};
  bool FrictionRatioAsked = false;                       // the set-up took a friction ratio
  std::array<bool, ModelMaxComponents + 1> VbarAsked{};  // [1..4] asked by the set-up
  double AMax = 0.0;                                     // amplitude estimate of the run
  double DisplayOffset = 0.0;  // subtracted from shown values (interference contour)
  bool FitExists = false;      // the last set-up asked for at least one iteration
  bool ShowDataOnly = false;   // the last set-up answered 0 iterations

  // ---- Fit
  std::unique_ptr<SedimentationFit> Fit;
  ModelInputs Inputs;
  FitResult Result;
  double ReferenceRadius = 0.0;  // r_ref of the rotation term, taken at the end of loading
  int Threads = 0;               // worker threads of the pass (0: all cores)

  // ---- Results
  double MeanTINoise = 0.0;
  double MeanRINoise = 0.0;
  ReportDate Date;
  double LoadMaxValueNearBottom =
      0.0;                        // the window statistics' largest value at the end of loading
  double LoadLargestValue = 0.0;  // largest value of the run at the end of loading
  double RunLargestValue = 0.0;   // raised after a fit by the noise found

  // ---- Menu and outputs
  AnalysisDisplayChoices Choices;
  bool HardcopyPending = false;
  PlotSettings Plot;            // the plot answers; FileWritten lasts until the program ends
  std::string ExportDirectory;  // the folder text of the SEDFIT export

  // ---- The names of the scan files, for the report header (set by the loading)
  std::string DataDirectory;
  std::string FileNameStem;
  std::string RadialStepText;
  int FirstFileNumber = 1;
  int FileNumberStep = 1;
  int FileNumberWidth = 5;
  bool NewFileNames = false;
  // Today's date for the report; the system clock when empty.
  std::function<ReportDate()> Today;

  // ---- Distribution
  std::string ScanFileName;  // the current scan file name (names the distribution file)
  std::string OutputFolder = ".";
  DistributionState Distribution;
  // The last c(s) of option Q: s (Svedberg) and c(s) (per Svedberg); empty before it.
  std::vector<double> SedimentationS, SedimentationC;
  std::vector<std::string> SedimentationLines;  // its summary and peak rows for the report
  bool ContourSubtracted = false;  // the 3000 rpm contour was subtracted (interference)
};

// What the analysis draws, writes and prints. The default implementation shows nothing (a
// run without a graphics window) and says on the console which outputs are not built.
class AnalysisOutputs {
 public:
  virtual ~AnalysisOutputs() = default;
  // The data of the window before the fit ("files: " and their number).
  virtual void ShowDataBeforeFit(const RunData& run, AnalysisState& state) {
    (void)run;
    (void)state;
  }
  // The fit observer while the fit runs (status, the I key); null: the console default.
  virtual FitObserver* Observer() { return nullptr; }
  // The result with the view-only display (mode A); closes the graphics window.
  virtual void ShowResult(RunData& run, AnalysisState& state) {
    (void)run;
    (void)state;
  }
  // The fit display with cross hairs (mode J) with the current display choices.
  virtual void ShowFitDisplay(RunData& run, AnalysisState& state) {
    (void)run;
    (void)state;
  }
  // A new fit display: the labels typed on the pictures of the last fit are forgotten.
  virtual void ClearTypedLabels() {}
  // The distribution before the first fit; returns true to go straight to the option menu.
  // The default asks the whole distribution dialogue on the console and keeps the marks
  // already chosen (no picture to mark peaks on).
  virtual bool OfferDistribution(Console& console, RunData& run, AnalysisState& state);
  // The c(s) distribution (s in Svedberg, c per Svedberg) of the cell meniscus..bottom on
  // the picture with the cross hairs of the distribution, on which peaks are marked with the
  // keys 1 to 4; returns the marks. The default has no picture and returns no marks.
  virtual PeakMarks MarkSedimentationPeaks(const RunData& run, const std::vector<double>& s,
                                           const std::vector<double>& c, double meniscus,
                                           double bottom) {
    (void)run;
    (void)s;
    (void)c;
    (void)meniscus;
    (void)bottom;
    return {};
  }
  // The distribution file written again after a fit of N or C whose components came from
  // the marked peaks; a failure is said on the console.
  virtual void RewriteDistributionFile(Console& console, const RunData& run, AnalysisState& state);
  // Option U, Z, D, X, Ctrl-P and the finish of the plot file and the printer.
  virtual void SedfitFiles(Console& console, RunData& run, AnalysisState& state);
  virtual void PlotFile(Console& console, RunData& run, AnalysisState& state, bool bold);
  // Option D: the printed report; returns after "data send off".
  virtual void printReport(Console& console, RunData& run, AnalysisState& state);
  virtual void PrintHardcopyOnly(Console& console, AnalysisState& state);
  virtual void PrinterFormFeed(Console& console);
  // Program end: plot file finished (a failure is said on the console), printer text closed.
  virtual void Finish(Console& console, AnalysisState& state);
};

// How the analysis of a run ended.
enum class AnalysisEnd {
  Finish,   // option E with F: the program ends
  Restart,  // option N with F: the run dialogue starts again
};

// Resets the analysis state at a (re)start of the run dialogue; the partial specific volumes
// and the density are kept (they are set once at program start).
void ResetAnalysis(AnalysisState& state);

// Takes over a loaded and prepared run: the default viscosity from the run temperature, the
// reference radius of the rotation term, the values of the end of loading, the scanning
// slit's time per cm of absorbance data.
void BeginAnalysis(RunData& run, const LoadingSummary& loading, AnalysisState& state);

// The path of a file of the given name in the output folder.
std::string OutputPath(const AnalysisState& state, const std::string& name);

// Writes `text` whole to `path`; where it cannot, the console says "<what> not written: <path>"
// (in white) and it returns false.
bool WriteOutputFile(Console& console, const std::string& path, std::string_view text,
                     std::string_view what);

// The distribution as a two-column table (s, g*(s)) in the output folder, named after the
// distribution file ("sample.distribution.txt"); nothing without a distribution. A table that
// cannot be written is said on the console; returns false then.
bool WriteDistributionTable(Console& console, const RunData& run, AnalysisState& state);

// After loading: the distribution offer, the new common end radius, the fit set-up, the fit
// and results, then the option menu until the operator finishes or restarts.
AnalysisEnd RunAnalysis(Console& console, RunData& run, const PreparationState& prep,
                        AnalysisState& state, AnalysisOutputs& outputs);

}  // namespace kevo
