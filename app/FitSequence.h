// The fit and results sequence: the new common end radius after loading, the fit with its
// status and the I key, the tone, the displays, the solvent constants for the report, the
// report itself and the finish of the program.
#pragma once

#include <string>

#include "Crt/Console.h"
#include "app/Analysis.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"

namespace kevo {

// The fit's view of the console: the keyboard is polled once per iteration and the letter I
// (either case) ends the fit after the current iteration; other keys are taken and ignored.
// The texts of the console's status line during and after a fit.
std::string FitStatusLine(int iteration, double ssr, double damping);
std::string FitEndLine(const FitResult& result);

class ConsoleFitObserver : public FitObserver {
 public:
  explicit ConsoleFitObserver(Console& console) : console_(console) {}
  bool StopRequested() override;
  // The console's status line: iteration, sum of squares and damping of each iteration, and
  // at the end the number of iterations and why the fit ended.
  void FitStarting() override;
  void IterationFinished(const FitResult& result, const FitStatus& status) override;
  void FitFinished(const FitResult& result) override;

 private:
  Console& console_;
};

// The model's inputs for the fit of the set-up: scan times and speeds, the reference omega
// squared, the slit time, the diffusion-time shift, the reference radius and the relations.
void PrepareModelInputs(const RunData& run, AnalysisState& state);

// "New common end radius for faxen type solutions": with Y the radius near the bottom becomes
// BottomRadius and the bottom trim runs.
void AskNewEndRadius(Console& console, RunData& run);

// The fit and its results (from the point counts to the fit display with cross hairs).
// With `resume` the previous fit continues (option F).
void FitAndResults(Console& console, RunData& run, const PreparationState& prep,
                   AnalysisState& state, AnalysisOutputs& outputs);

// From the solvent constants for the report on: constants, report quantities, noise means,
// report, the display choices reset and the fit display (options R and the end of a fit).
void ReportAndDisplay(Console& console, RunData& run, const PreparationState& prep,
                      AnalysisState& state, AnalysisOutputs& outputs);

// What the report (on the console, the printer or in the results file) reads of the run and
// the analysis.
ReportContext ReportContextOf(const RunData& run, const PreparationState& prep,
                              AnalysisState& state);

// The report of the current fit on the console, with its waits for a key.
void WriteReport(Console& console, const RunData& run, const PreparationState& prep,
                 AnalysisState& state);

// The results file of the current fit: in the output folder, named after the scan files like
// the distribution file ("sample.results.json"), replaced after every report. A file that
// cannot be written is said on the console; returns false then.
bool WriteResultsFile(Console& console, const RunData& run, const PreparationState& prep,
                      AnalysisState& state);
std::string ResultsFilePath(const RunData& run, const AnalysisState& state);

// The mean TINoise over the positions the window uses, and the mean RINoise over the window.
double MeanTINoise(const RunData& run);

// "Really (F)inish  (F/N) ": true for F; any other key writes N.
bool AskFinish(Console& console);

// Today's date from the system clock.
ReportDate SystemDate();

}  // namespace kevo
