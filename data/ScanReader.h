// The scan reader: reads the scan files of a run (absorbance or interference optics, one
// radial scan per file), walks the numbered series of file names and stores every accepted
// scan in RunData. One file goes through three stages: SplitScanFile parses its text,
// CheckScanFile decides whether it gives a scan (and why not), StoreCheckedScan stores it.
//
// The reader asks nothing and writes nothing: the host (ScanLoadHost) names the first file
// of a series, hears of every file read and of the name that follows, decides whether
// further files follow a missing one, and may read the files itself (the dialogue does when
// it shows each file and its radii to the operator).
//
// Given tasks to run on, LoadSeries splits the files of a series ahead of the reader, a
// batch at a time in parallel; whether each file gives a scan, every call of the host and
// the scan numbers stay those of reading the files one after another.
//
// A run is loaded by the dialogue in this order:
//   1. ResetRun(run); set run.DataSource, DataKind, ValueUpperLimit and Options.
//   2. LoadSeries(run, DiskFileAccess(), host):
//      - ReferenceFileLoaded: scan 1 is the 3000 rpm file; its plateau and the loading
//        concentration (SetReferencePlateau, SetLoadingConcentration) or
//        Store3000RpmContour (data/Preparation.h), then the loading questions again and
//        back to step 1 for the run itself;
//      - Restart: back to the first question; TooManyPoints: end the program;
//      - Finished: go on.
//   3. ScanTimePerCm; SetRelativeOmegaAndOrder(run); after simultaneous loading the picture
//      of all scans (it sets FirstRadius, LastRadius, Meniscus, HighCut) and
//      ApplyRadialLimitsToAll(run); SubtractContour when the 3000 rpm contour is subtracted;
//      HighCut raised to LastRadius.
//   4. FinishLoading (app/PreparationQuestions.h): PrepareWindow(run) (data/Preparation.h)
//      and the questions for the maximal value and the window.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  bool operator==(const SeriesNaming&) const = default;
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
// Splits the text of a scan file: lines end at a line feed (a carriage return before it is
// dropped), a data line's numbers are separated by blanks or tabs.
ScanFileText SplitScanText(std::string_view text, char data_kind);
// The same for the whole of a stream.
ScanFileText SplitScanFile(std::istream& in, char data_kind);

enum class FileOutcome {
  Stored,         // a new scan was stored
  Skipped,        // too few points or absorbance values summing to nothing; no message
  Rejected,       // no or a bad header (a rotor speed of 0 included), radii too close, bad
                  // data line, or taken back
  TooManyPoints,  // more than MaxPoints points: the program ends
  EndOfLoading,   // one by one: start and end radius chosen within 0.05 cm
};

// Why a file gives no scan.
enum class ScanProblem {
  None,           // the file gives a scan
  NoHeader,       // no header line
  BadHeader,      // a header line without its seven numbers
  NoScanTime,     // a rotor speed of 0 (or one whose omega^2 overflows), or no finite time
  TooManyPoints,  // more than MaxPoints points
  SameRadius,     // two consecutive radii closer than kSameRadius
  BadDataLine,    // a data line that is not two numbers or more
  TooFewPoints,   // fewer than the smallest number of points (after falling radii went)
  NoAbsorbance,   // absorbance values that sum to nothing
  TooManyScans,   // the run holds MaxScans scans already
};
FileOutcome OutcomeOf(ScanProblem problem);

// The check of one file against the run: whether it gives a scan, and what it found.
struct CheckedScan {
  ScanProblem Problem = ScanProblem::None;
  // The header's numbers, once the header is read and gives a scan time.
  std::optional<ScanHeader> Header;
  double Omega2 = 0.0;            // (pi rpm / 30)^2
  double ScanTime = 0.0;          // omega^2 t / omega^2, in s
  double InterferenceStep = 0.0;  // the radial spacing of interference data
  // The first file of the run: the lower radius limit, the interference grid's origin and
  // the file's first radius.
  bool FirstFile = false;
  double LowerRadius = 0.0, InterferenceOrigin = 0.0, ReferenceFirstRadius = 0.0;
  std::vector<double> Radius, Value;  // the points kept
};

// Checks a split file against the run; lower_radius is the lower radius limit found in the
// first file of the run (the first file finds it itself).
CheckedScan CheckScanFile(const RunData& run, const ScanFileText& file, double lower_radius);

// The run-wide values a stored scan changed, so that it can be taken back.
struct StoredScan {
  int Scan = 0;  // its scan number
  int Cell, ReadingsCount;
  double Temperature, Wavelength, TimeDifference, InterferenceStep, InterferenceOrigin,
      ReferenceFirstRadius;
  OneBased<std::string> TitleLines;
};

// Stores a checked scan (Problem None) as the next scan number with its header values, the
// title lines of its series (title_offset 0 for the first series, 3 for the second) and,
// for the first file, the lower radius limit. The rotor speeds of the run are set by
// RecordRotorSpeed once the scan is kept.
StoredScan StoreCheckedScan(RunData& run, const CheckedScan& scan, const ScanFileText& file,
                            double& lower_radius, int title_offset);
void RecordRotorSpeed(RunData& run, int scan, const ScanHeader& header, double omega2);

// Takes the last stored scan back, with the run-wide values it changed.
void TakeBackScan(RunData& run, const StoredScan& stored);

// Loading one by one, after the operator chose the radii of a stored scan.
enum class RadiiChoice {
  Kept,           // the radii give the scan its fit range
  EndOfLoading,   // start and end radius within 0.05 cm: the loading ends
  StartAboveEnd,  // no data to fit: the file is rejected
};
RadiiChoice JudgeScanRadii(const RunData& run);

// Whether the scans are loaded one by one (each shown for its radii): absorbance data
// without simultaneous loading; interference data and the 3000 rpm file never are.
bool LoadsOneByOne(const RunData& run);

// Reads one file into the next scan number (check and store the split file): lower_radius
// is the lower radius limit found in the first file of the run (set here when no scan is
// loaded yet); title_offset is 0 for the first series and 3 for the second.
FileOutcome ReadScanFile(RunData& run, const ScanFileText& file, double& lower_radius,
                         int title_offset);
// The same for a file still to be split.
FileOutcome ReadScanFile(RunData& run, std::istream& in, double& lower_radius, int title_offset);

// ---- Loading a run ----

class ScanLoadHost {
 public:
  virtual ~ScanLoadHost() = default;
  // The file chooser: the first file of the first series or, with further_series, of a
  // series of further files. nullopt when the operator asked to start again.
  virtual std::optional<SeriesNaming> ChooseFirstFile(bool further_series) = 0;
  // Reads one split file of the series into the next scan number; ReadScanFile unless the
  // host reads the files itself.
  virtual FileOutcome ReadFile(RunData& run, const ScanFileText& file, double& lower_radius,
                               int title_offset) {
    return ReadScanFile(run, file, lower_radius, title_offset);
  }
  // A file was read: its name and what became of it.
  virtual void FileRead(const RunData& run, const std::string& name, FileOutcome outcome) {
    (void)run, (void)name, (void)outcome;
  }
  // The series goes on with the file `name`; `stored`: the file before gave a scan.
  virtual void NextFile(const RunData& run, const std::string& name, bool stored) {
    (void)run, (void)name, (void)stored;
  }
  // A file of the series and the one after it are missing: true when further files follow
  // (ChooseFirstFile(true) names them), false ends the loading.
  virtual bool FurtherFiles() { return false; }
};

enum class LoadEnd {
  Finished,             // end of loading: go on with the end-of-loading steps
  Restart,              // the chooser asked to start the dialogue again
  TooManyPoints,        // a file held more than MaxPoints points: end the program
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

// Runs task(i) for i = 0 .. count - 1, in any order and on any threads, and returns when
// all are done.
using FileTaskRunner = std::function<void(int count, const std::function<void(int)>& task)>;

// Loads a series (and a second series of further files) into a reset RunData, driven by
// run.DataSource, run.DataKind and run.Options. With `tasks`, the files of simultaneous
// loading are opened and split ahead on them (files.Open is then called from their
// threads); loading one by one and the 3000 rpm file read one file at a time.
LoadResult LoadSeries(RunData& run, const FileAccess& files, ScanLoadHost& host,
                      const FileTaskRunner& tasks = {});

// The radial limits of one scan loaded one by one, or of all scans after simultaneous
// loading (ApplyRadialLimitsToAll swaps an end radius below the start radius first): LowCut,
// FitStartRadius, FitEndRadius and the start radius from FirstRadius, LastRadius and
// Meniscus; the kept range LowCut..HighCut; for absorbance data the radial step of scan 1,
// the gap interpolation and the fit range FitStartRadius..FitEndRadius.
void ApplyRadialLimits(RunData& run, int scan);
void ApplyRadialLimitsToAll(RunData& run);

}  // namespace kevo
