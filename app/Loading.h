// Loading a run: the loading questions, the series of scan files read through the file
// chooser (with the 3000 rpm reference file first when asked for), the load-time pictures on
// which the operator marks the radii, and the end of loading up to the fixed window of scans.
#pragma once

#include <optional>

#include "app/Session.h"
#include "data/ScanReader.h"

namespace kevo {

// The reader's host on the program's console: the file choosers of the run's data source and,
// loading one by one, the picture of each scan for the choice of its radii.
class DialogueLoadHost : public ScanLoadHost {
 public:
  explicit DialogueLoadHost(Session& session);
  DataConsole& Console() override;
  std::optional<SeriesNaming> ChooseFirstFile(bool further_series) override;
  void ChooseScanRadii(RunData& run, int scan) override;

 private:
  Session& session_;
  std::unique_ptr<DataConsole> data_console_;
};

// The file-name patterns handed to the choosers for a data kind ('R' or 'P').
ChooserPatterns PatternsFor(char data_kind);

// The naming of a numbered series from the chooser's results (prefix, digits, extension and
// step around the start file's name); an older series needs only the start name.
SeriesNaming NamingFromChoice(const FileChoice& choice, char data_source);

enum class LoadingOutcome {
  Loaded,         // the run is loaded and prepared, the window fixed
  Restart,        // the chooser asked to start the run dialogue again
  TooManyPoints,  // "to much data points !": the program ends
};

// The run dialogue from its first question to the fixed window: the loading questions,
// loading (with the 3000 rpm file and its processing first), and the end of loading.
LoadingOutcome LoadRun(Session& session);

// The end of loading after the last file was read (`simultaneous`: all scans are shown
// together for the choice of the radii).
void EndOfLoading(Session& session, bool simultaneous);

// Loading one by one: scan `scan` alone on the graphics window, marked with the cross hairs
// (meniscus, bottom, start and end radius); all scans after simultaneous loading.
void ShowScanForRadii(Session& session, int scan);
void ShowAllScansForRadii(Session& session);

}  // namespace kevo
