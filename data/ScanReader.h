// The scan reader: reads the scan files of a run (absorbance or interference optics, one
// radial scan per file), walks the numbered series of file names and stores every accepted
// scan in RunData.
//
// The reader talks to the operator through ScanLoadHost: the file chooser that names the
// first file of a series, the display on which a scan loaded one by one is shown for the
// choice of radii, and the console for the lines and keys of loading.
//
// A run is loaded by the dialogue in this order:
//   1. ResetRun(run); set run.DataSource, DataKind, ValueUpperLimit and Options.
//   2. LoadSeries(run, DiskFileAccess(), host):
//      - ReferenceFileLoaded: scan 1 is the 3000 rpm file; Process3000RpmAbsorbance or
//        Store3000RpmContour (data/Preparation.h), then the loading questions again and
//        back to step 1 for the run itself;
//      - Restart: back to the first question; TooManyPoints: end the program;
//      - Finished: go on.
//   3. ScanTimePerCm; SetRelativeOmegaAndOrder(run); after simultaneous loading the picture
//      of all scans (it sets FirstRadius, LastRadius, Meniscus, HighCut) and
//      ApplyRadialLimitsToAll(run); SubtractContour when the 3000 rpm contour is subtracted;
//      HighCut raised to LastRadius.
//   4. FinishLoading(run, console, result.Naming.Step) (data/Preparation.h).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataConsole.h"
#include "data/FileAccess.h"
#include "data/RunData.h"

namespace kevo {

// The first file of a series and how the following names are formed, as the file chooser
// delivers them.
struct SeriesNaming {
  std::string FirstFileName;  // full name of the first file
  // Numbered (new absorbance and interference) files: name = Prefix + number with leading
  // zeros to NumberDigits + Extension (a point and three characters).
  std::string Prefix;
  int NumberDigits = 5;
  std::string Extension;
  int Step = 1;  // "What sequence of files ..."
};

// The name after `current` in the series of the run's data source ('O': the last two
// characters are the number, increased by one; otherwise the number in front of the
// extension, increased by the step). nullopt when no further name can be formed (an old
// series past 99, or a name without its number).
std::optional<std::string> NextFileName(char data_source, std::string_view current,
                                        const SeriesNaming& naming);

// ---- One file ----

// The header test: character 1 the data kind letter, 2 a blank, 3 a digit 1..9, 4 a blank,
// 5 a digit.
bool IsHeaderLine(std::string_view line, char data_kind);

// The seven numbers of a header line (after its type letter); nullopt when the line holds a
// forbidden character, fewer than seven numbers, or a cell or count beyond the range of an int.
std::optional<ScanHeader> ParseHeaderNumbers(std::string_view header_line);

// The radial spacing written in line 1 of an interference file; nullopt when it holds none.
std::optional<double> InterferenceStepFromTitle(std::string_view line1);

// A scan file split into its parts.
struct ScanFileText {
  std::vector<std::string> TitleLines;  // 1 to 3 lines before the header
  std::vector<std::string> EchoLines;   // the lines up to and with the header, as read
  std::string HeaderLine;               // empty when the file has no header line
  std::vector<double> Radius, Value;    // the data lines (radius and value)
  bool BadDataLine = false;             // a data line that is not two numbers or more
};
ScanFileText SplitScanFile(std::istream& in, char data_kind);

enum class FileOutcome {
  Stored,         // a new scan was stored
  Skipped,        // too few points or absorbance values summing to nothing; no message
  Rejected,       // no or a bad header (a rotor speed of 0 included), radii too close, bad
                  // data line, or taken back
  TooManyPoints,  // more than MaxPoints points: the program ends
  EndOfLoading,   // one by one: start and end radius chosen within 0.05 cm
};

// ---- Loading a run ----

class ScanLoadHost {
 public:
  virtual ~ScanLoadHost() = default;
  virtual DataConsole& Console() = 0;
  // The file chooser: the first file of the first series or, with further_series, of a
  // series of further files. nullopt when the operator asked to start again.
  virtual std::optional<SeriesNaming> ChooseFirstFile(bool further_series) = 0;
  // Loading one by one: shows scan `scan` of the run (its points as read) for the operator's
  // choice; sets run.FirstRadius (start), run.LastRadius (end), run.Meniscus and
  // run.HighCut (upper radius of the kept data).
  virtual void ChooseScanRadii(RunData& run, int scan) = 0;
};

enum class LoadEnd {
  Finished,             // end of loading: go on with the end-of-loading steps
  Restart,              // the chooser asked to start the dialogue again
  TooManyPoints,        // "to much data points !" was shown and Enter read: end the program
  ReferenceFileLoaded,  // the 3000 rpm file is scan 1 (the 3000 rpm mode is now off)
};

struct LoadResult {
  LoadEnd End = LoadEnd::Finished;
  // After the 3000 rpm file: the folder part of its name (the name without its last 16
  // characters), the chooser's start folder for the run itself.
  std::string ReferenceDirectory;
  // The naming of the last series, its Step is the file step of the run.
  SeriesNaming Naming;
};

// Reads one file into the next scan number. lower_radius is the lower radius limit found in
// the first file of the run (set here when no scan is loaded yet); title_offset is 0 for the
// first series and 3 for the second (its first stored file gives the title lines).
FileOutcome ReadScanFile(RunData& run, std::istream& in, double& lower_radius, int title_offset,
                         ScanLoadHost* host);

// Loads a series (and a second series of further files) into a reset RunData, driven by
// run.DataSource, run.DataKind and run.Options.
LoadResult LoadSeries(RunData& run, const FileAccess& files, ScanLoadHost& host);

// The radial limits of one scan loaded one by one, or of all scans after simultaneous
// loading (ApplyRadialLimitsToAll swaps an end radius below the start radius first): LowCut,
// FitStartRadius, FitEndRadius and the start radius from FirstRadius, LastRadius and
// Meniscus; the kept range LowCut..HighCut; for absorbance data the radial step of scan 1,
// the gap interpolation and the fit range FitStartRadius..FitEndRadius.
void ApplyRadialLimits(RunData& run, int scan);
void ApplyRadialLimitsToAll(RunData& run);

}  // namespace kevo
