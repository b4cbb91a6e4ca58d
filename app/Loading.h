// Loading a run: the loading questions, the series of scan files read through the file
// chooser (with the 3000 rpm reference file first when asked for), the load-time pictures on
// which the operator marks the radii, and the end of loading up to the fixed window of scans.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "app/Session.h"
#include "data/FileAccess.h"
#include "data/ScanReader.h"

namespace kevo {

// The reader's host on a console: the question for further files after a missing one, the
// loading's status line and, loading one by one, the echo of each file and the choice of
// its radii.
class ConsoleLoadHost : public ScanLoadHost {
 public:
  explicit ConsoleLoadHost(Console& console) : console_(console) {}
  FileOutcome ReadFile(RunData& run, const ScanFileText& file, double& lower_radius,
                       int title_offset) override;
  void FileRead(const RunData& run, const std::string& name, FileOutcome outcome) override;
  void NextFile(const RunData& run, const std::string& name, bool stored) override;
  bool FurtherFiles() override;
  // Loading one by one: shows scan `scan` of the run (its points as read) for the operator's
  // choice; sets run.FirstRadius (start), run.LastRadius (end), run.Meniscus and
  // run.HighCut (upper radius of the kept data).
  virtual void ChooseScanRadii(RunData& run, int scan) = 0;

 protected:
  Console& console_;
};

// The host of the program's dialogue: the file choosers of the run's data source and the
// picture of each scan loaded one by one.
class DialogueLoadHost : public ConsoleLoadHost {
 public:
  explicit DialogueLoadHost(Session& session);
  std::optional<SeriesNaming> ChooseFirstFile(bool further_series) override;
  void ChooseScanRadii(RunData& run, int scan) override;

 private:
  Session& session_;
};

// Loads the series of the run (LoadSeries, the files split ahead on `tasks` when given)
// with the dialogue's greeting before it; the loading's status line goes when it ends,
// however it ends.
LoadResult LoadSeriesOnConsole(Console& console, RunData& run, const FileAccess& files,
                               ScanLoadHost& host, const FileTaskRunner& tasks = {});

// Reads one split file the way loading one by one shows it: the file's lines and header
// values, the scan on the display for its radii (`choose_radii`), the radii and the number
// of points; a file of too many points says so and waits for Enter.
FileOutcome ReadScanFileOnConsole(Console& console, RunData& run, const ScanFileText& file,
                                  double& lower_radius, int title_offset,
                                  const std::function<void(int scan)>& choose_radii);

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
