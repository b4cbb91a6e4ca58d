// The text-mode file choosers: the operator names the folder of a run on the console, picks
// names from lists (with the pointer or by typing), the cell and the numbering of the scan
// files, and confirms the start file after seeing its head.
//
// Paths: the operator may type them in the form "C:\data\run" or as this system's paths
// ("/data/run", "data/run"); a drive letter stands for the root folder, backslashes for
// slashes. Folders handed back end in "/".
#pragma once

#include <string>
#include <vector>

#include "Crt/Console.h"

namespace kevo {

// What the loading dialogue tells the choosers about the run's files.
struct ChooserPatterns {
  char DataKind = 'R';                  // header letter of the scan files ('R' or 'P')
  std::string SeriesExtension = "R??";  // extension pattern of the older series
  std::string ExtensionStart = ".R?";   // start of the extension of numbered files
};

// The results of a chooser, kept until the next loading pass.
struct FileChoice {
  std::string StartFileName;  // the full name of the first file
  int StartNumber = 1;
  int FileStep = 1;
  int NumberDigits = 0;  // digits of the number in numbered file names
  int CellNumber = 1;
  std::string Extension;  // of the chosen file, with its point (".RA1")
  // Set on a second pass (after the 3000 rpm reference file): the folder is not asked.
  std::string KnownFolder;
  // The last name picked with the pointer, and the column of its cell (1..5).
  bool PickedByMouse = false;
  std::string PickedName;
  int PickedColumn = 0;
  int DefaultStartNumber = 1;  // the start number offered when the answer is empty
};

enum class ChooserResult { kChosen, kRestart };

// Names of `folder` matching `pattern` ("?" one character, or none at the end of the
// name or before a point; "*" any run; letters in either case), names that begin with a
// point left out, sorted in ascending character order.
std::vector<std::string> MatchingNames(const std::string& folder, const std::string& pattern);
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The path typed at the folder question made into a folder name of this system ending in
// "/": a single letter is the root of that drive; "X:" in front is dropped; "\" reads "/".
// With `drive_root` false a single letter is that drive's current folder instead (the
// older series' question).
std::string FolderFromAnswer(const std::string& answer, bool drive_root = true);

// Columns of a name list: five of 16 characters while every name fits in 15; else as many
// as fit the console with the longest name and a blank (names too long even for one
// column are shown shortened around a "~").
struct ListLayout {
  int PerRow = 5;
  int Width = 16;
};
ListLayout LayoutFor(const std::vector<std::string>& names);

// Whether `folder` holds scan files of a cell 1..8: names matching `pattern_start` and the
// cell digit (".R?" gives "*.R?1" .. "*.R?8"; pass the pattern with its "*").
bool HoldsScanFiles(const std::string& folder, const std::string& pattern_start);

// Shows the names of `folder` matching `pattern` five to a row from row 2 (22 rows at a
// time, the pointer on the bottom or top row scrolls), writes "Directory : " and returns
// the name clicked with the left button or the line typed (at most 72 characters, possibly
// empty). A pick is recorded in `choice`.
std::string DirectoryList(Console& console, const std::string& folder, const std::string& pattern,
                          FileChoice& choice, const std::string& prompt = "Directory : ");
// The same for a list of names already collected and sorted.
std::string NameList(Console& console, const std::vector<std::string>& names, FileChoice& choice,
                     const std::string& prompt);

// The first files of the older series among sorted names: a name whose characters 11 and
// 12 hold the two-digit number m (01 to 04) while the names with m + 1 .. m + 4 there exist
// and the one with m - 1 does not.
std::vector<std::string> SeriesStarts(const std::vector<std::string>& sorted_names);

// Chooses the first file of numbered absorbance or interference files (mode 'N'), or only
// the folder of an older series (mode 'A': the series pattern is left in AnswerLine).
// Z at the folder question ends the program (HaltNow(0)); Y asks for a restart.
ChooserResult ChooseNumberedFiles(Console& console, char mode, const ChooserPatterns& patterns,
                                  FileChoice& choice);

// Chooses the first file of an older series. Mode 'A' asks for the folder itself; mode 'N'
// lists the names matching the pattern left in AnswerLine by ChooseNumberedFiles('A') and a
// refusal of the start file or an empty answer hands back kRestart.
ChooserResult ChooseSeriesFiles(Console& console, char mode, const ChooserPatterns& patterns,
                                FileChoice& choice);

}  // namespace kevo
