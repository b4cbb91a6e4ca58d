// Loading a run the way the dialogue does it, for the harnesses (tests and benchmarks) that
// need a loaded run: a numbered series read by the scan reader, the operator's radii applied
// and the end of loading (app/PreparationQuestions.h) run on the program's console with the
// answers from a key script.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "Crt/Console.h"
#include "Crt/KeyScript.h"
#include "app/PreparationQuestions.h"
#include "data/FileAccess.h"
#include "data/RunData.h"
#include "data/ScanReader.h"

namespace kevo::test {

// The maximal value, the last and the first scan of the window answered with Enter unless
// `keys` says otherwise.
inline LoadingSummary FinishLoadingWithKeys(RunData& run, int file_step,
                                            const std::string& keys = "{Enter}{Enter}{Enter}") {
  NullFrontend presenter;
  ScriptFrontend script(ParseKeyScript(keys), presenter, false);
  Console console(script);
  return FinishLoading(run, console, file_step);
}

// The operator's marks on the picture of all scans.
struct SeriesMarks {
  double Meniscus = 0.0;
  double Start = 0.0;    // first radius of the fit
  double End = 0.0;      // last radius of the fit
  double HighCut = 0.0;  // upper radius of the kept data
};

// A numbered series 00001<ext>, 00002<ext>, ... and the operator's answers to its loading.
struct SeriesToLoad {
  std::string Folder;
  std::string Extension;  // ".RA1", ".IP4", ...
  char Source = 'N';      // 'N' new absorbance files, 'I' interference
  int Step = 1;           // every Step-th file of the series
  double ScanTimePerCm = 0.0;
  SeriesMarks Marks;
  std::string FinishKeys = "{Enter}{Enter}{Enter}";  // the end of loading's answers
  FileTaskRunner Tasks = {};  // splits the reading of the files (none: one after the other)
};

// Names the first file; the series ends at its first missing file.
class FirstFileHost : public ScanLoadHost {
 public:
  SeriesNaming Naming;
  std::optional<SeriesNaming> ChooseFirstFile(bool) override { return Naming; }
};

// Loads the series simultaneously into `run`, applies the marks and finishes loading with
// the series' answers. Throws std::runtime_error when the series does not load to its end.
inline LoadingSummary LoadSeriesAsTheDialogue(const SeriesToLoad& series, RunData& run) {
  ResetRun(run);
  run.DataSource = series.Source;
  run.DataKind = series.Source == 'I' ? 'P' : 'R';
  run.ValueUpperLimit = series.Source == 'I' ? 15.0 : 3.0;
  FirstFileHost host;
  host.Naming.Prefix = series.Folder + "/";
  host.Naming.NumberDigits = 5;
  host.Naming.Extension = series.Extension;
  host.Naming.Step = series.Step;
  host.Naming.FirstFileName = host.Naming.Prefix + "00001" + series.Extension;
  const LoadResult loaded = LoadSeries(run, DiskFileAccess(), host, series.Tasks);
  if (loaded.End != LoadEnd::Finished || run.ScanCount == 0)
    throw std::runtime_error("series not loaded: " + series.Folder);
  run.ScanTimePerCm = series.ScanTimePerCm;
  SetRelativeOmegaAndOrder(run);
  run.Meniscus = series.Marks.Meniscus;
  run.FirstRadius = series.Marks.Start;
  run.LastRadius = series.Marks.End;
  run.HighCut = series.Marks.HighCut;
  ApplyRadialLimitsToAll(run);
  return FinishLoadingWithKeys(run, series.Step, series.FinishKeys);
}

}  // namespace kevo::test
