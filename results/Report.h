// The results report written after every fit: header with model and date, run summary, fit
// statistics, parameter table with standard deviations and start values, and the block of
// derived quantities of every component. One layout per family of models (N; R; C, D, O; H;
// S, M; P). The same routine writes the printed report, with the printer margin and the
// printer-only lines.
//
// The report reads but never changes the run, the parameters or the fit result; its only
// state between calls is the stored date (ReportDate), which the caller keeps.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"
#include "models/Catalogue.h"
#include "results/Derived.h"
#include "results/Solvent.h"
#include "text/TextSink.h"

namespace kevo {

struct ReportDate {
  int Day = 1;
  int Month = 1;
  int Year = 2000;
};

// What the report reads of the run, the fit and the dialogue.
struct ReportContext {
  ReportContext(const RunData& run, const ParameterVector& parameters,
                const ParameterVector& start_values, const FitSettings& settings,
                const FitResult& result, const SolventConstants& solvent)
      : Run(run),
        Parameters(parameters),
        StartValues(start_values),
        Settings(settings),
        Result(result),
        Solvent(solvent) {}

  const RunData& Run;
  const ParameterVector& Parameters;   // fitted values and the free list of the fit
  const ParameterVector& StartValues;  // the start values as entered in the set-up
  const FitSettings& Settings;
  const FitResult& Result;
  const SolventConstants& Solvent;

  // Per component 1..4: free D, fixed molar mass or fixed friction ratio, with K.
  std::array<ComponentRelation, ModelMaxComponents + 1> Relations{};
  // Archibald masses of the first used scan (archibaldMasses); 0 where the model has none.
  ArchibaldMasses Archibald;
  // Mean RI noise over the window, formed after the fit (added to the shown base line when
  // RI elimination is on and TI elimination off).
  double MeanRINoise = 0.0;
  double TimeShift = 0.0;  // the diffusion-time shift of the set-up, s
  // Validity test of models N and R: its value and the data file it belongs to.
  double ValidityValue = 0.0;
  int ValidityFile = 0;
  // The stored answer letters of "calculation of last bottom point" and "correct data outlies".
  char LastBottomAnswer = 'N';
  char OutlierAnswer = 'N';
  bool ContourSubtracted = false;          // the 3000 rpm contour was subtracted (TI-noise)
  bool LoadingConcentrationKnown = false;  // loaded after an absorbance 3000 rpm file

  // Names of the scan files.
  std::string DataDirectory;   // the data directory text of the run
  std::string FileNameStem;    // current file name before the scan number (second series)
  std::string RadialStepText;  // interference: the radial-step text of the first file
  int FirstFileNumber = 1;     // number of the first file of the series
  int FileNumberStep = 1;      // step between file numbers
  int FileNumberWidth = 5;     // digits of the number in the file names
  bool NewFileNames = false;   // names formed as prefix + number + extension
};

// Where the report goes and how it waits.
struct ReportIo {
  ReportIo(TextSink& out, TextSink& console) : Out(out), Console(console) {}

  TextSink& Out;          // the report's text channel (console, or the printer while printing)
  TextSink& Console;      // console-only lines; the colour changes always act on the console
  std::string Margin;     // written before every report line; the printer margin
  bool Printing = false;  // the printed report
  std::function<void()> WaitForKey;   // console report: wait for a key
  std::function<ReportDate()> Today;  // the system clock's date
};

// Mean RINoise of the scans at the window positions WindowStart..WindowEnd (0 for an empty
// window): the value the base line row adds when only RI noise was eliminated.
double MeanRINoiseOf(const RunData& run);

// Component j (1..4) of the fit as the report's derived quantities take it: its mode, s', D,
// buoyancy product and partial specific volume, with the standard deviation of s' (0 when
// s' was not estimated); SigmaD is left 0.
ComponentInput ReportComponentInput(const ReportContext& ctx, int j, double sigma_scaled_s);

// The report's epsilon 2 D / (r_m^2 s'), with D the diffusion coefficient of the model's
// first component (the last parameter outside model N); empty when it cannot be formed.
std::optional<double> ReportEpsilon(const ParameterVector& p);

// Writes the report of the model of ctx.Parameters. `stored_date` is shown in the header and
// then replaced by today's date (so a later report shows the date of the one before); the
// dialogue sets it to today's date before the report that follows a fit.
void PrintResultsReport(const ReportContext& ctx, ReportIo& io, ReportDate& stored_date);

// The run summary lines; returns the slit speed in mm/s.
double printRunSummary(const ReportContext& ctx, ReportIo& io, ReportDate& stored_date);

}  // namespace kevo
