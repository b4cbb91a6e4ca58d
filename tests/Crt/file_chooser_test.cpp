#include "Crt/FileChooser.h"

#include <gtest/gtest.h>

#include "tests/Crt/crt_test_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using test::ScriptedConsole;

constexpr const char* kScanHead =
    "title of the run\r\nsecond title\r\nR 1 20.0 40000 3600 5.6E10 280 3\r\n"
    "5.9 0.5 0.01\r\n6.0 0.6 0.01\r\n";

// A run folder below `root`: day1/cellA with scan files of cells 1 and 3.
fs::path MakeRun(const fs::path& root) {
  fs::path run = root / "day1" / "cellA";
  fs::create_directories(run);
  fs::create_directories(root / "other");
  test::WriteFileBytes(root / "readme.txt", "a name of more than six characters");
  test::WriteFileBytes(root / ".hid", "hidden");
  for (const char* name : {"00001.RA1", "00002.RA1", "00003.RA1", "00004.RA3", "00005.RA3"})
    test::WriteFileBytes(run / name, kScanHead);
  return run;
}

TEST(Wildcards, QuestionMarksAndStars) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"??????", "040512", true},
      {"??????", "day1", true},
      {"??????", "1234567", false},
      {"*.R?1", "00001.RA1", true},
      {"*.r?1", "00001.RA1", true},
      {"*.R?1", "00001.RA3", false},
      {"*", "anything.x", true},
      {"*.R??", "a.R1", true},
      {"???"
       "-??_?.R??",
       "abc-01_1.R12", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Folders, AnswerToFolder) {
  EXPECT_EQ(FolderFromAnswer("C"), "/");  // a drive letter alone is the drive's root
  EXPECT_EQ(FolderFromAnswer("C:\\data\\run"), "/data/run/");
  EXPECT_EQ(FolderFromAnswer("d:\\data\\"), "/data/");
  EXPECT_EQ(FolderFromAnswer("data"), "data/");
  EXPECT_EQ(FolderFromAnswer("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(FolderFromAnswer("C:"), "");
}

TEST(MatchingNames, SortedWithoutPointNames) {
  test::TempDir dir;
  MakeRun(dir.path());
  EXPECT_EQ(MatchingNames(dir.path().string() + "/", "??????"),
            (std::vector<std::string>{"day1", "other"}));
  EXPECT_EQ(MatchingNames(dir.path().string() + "/", "*"),
            (std::vector<std::string>{"day1", "other", "readme.txt"}));
}

// The whole choice by keyboard, with the answers given as a key script.
TEST(ChooseNumberedFiles, TypedAnswers) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.path());
  ScriptedConsole s("1bad{Enter}" + dir.path().string() +
                    "{Enter}day1{Enter}cellA{Enter}{Enter}2{Enter}{Enter}y");
  FileChoice choice;
  ChooserPatterns patterns;
  ASSERT_EQ(ChooseNumberedFiles(s.console, 'N', patterns, choice), ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.start_file_name), run / "00002.RA1");
  EXPECT_EQ(choice.start_number, 2);
  EXPECT_EQ(choice.file_step, 1);
  EXPECT_EQ(choice.number_digits, 5);
  EXPECT_EQ(choice.cell_number, 1);
  EXPECT_EQ(choice.extension, ".RA1");
  EXPECT_FALSE(choice.picked_by_mouse);
  // The head of the start file was shown up to the header line and one line more.
  std::string screen = s.console.screen().ToText();
  EXPECT_NE(screen.find("R 1 20.0 40000 3600 5.6E10 280 3\r\n5.9 0.5 0.01\r\n"
                        "The correct start file            (Y/N) : Y"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("6.0 0.6"), std::string::npos);
  EXPECT_NE(screen.find("Number of the cell  (>8 back to the directory)    :  1\r\n"),
            std::string::npos);  // the default written where the answer stood
}

TEST(ChooseNumberedFiles, CellWithoutFilesAdvancesAndWaitsForEnter) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.path());
  // Cell 2, accepted 3; start and step by default; start again by default; confirm.
  ScriptedConsole s(dir.path().string() + "{Enter}day1{Enter}cellA{Enter}2{Enter}{Enter}" +
                    "{Enter}{Enter}{Enter}{Enter}{Enter}");
  FileChoice choice;
  ASSERT_EQ(ChooseNumberedFiles(s.console, 'N', ChooserPatterns{}, choice), ChooserResult::kChosen);
  EXPECT_EQ(choice.cell_number, 3);
  // The start number 1 does not exist for cell 3: the first file found (4) is offered.
  EXPECT_EQ(choice.start_number, 4);
  EXPECT_EQ(fs::path(choice.start_file_name), run / "00004.RA3");
  EXPECT_NE(s.console.screen().ToText().find(
                "Number of the cell  (>8 back to the directory)    :  3\r\n"),
            std::string::npos)
      << s.console.screen().ToText();
}

TEST(ChooseNumberedFiles, RestartExitAndSeriesPattern) {
  ScriptedConsole restart("y{Enter}");
  FileChoice choice;
  EXPECT_EQ(ChooseNumberedFiles(restart.console, 'N', ChooserPatterns{}, choice),
            ChooserResult::kRestart);
  ScriptedConsole quit("Z{Enter}");
  try {
    ChooseNumberedFiles(quit.console, 'N', ChooserPatterns{}, choice);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.quick);
  }
  test::TempDir dir;
  MakeRun(dir.path());
  ScriptedConsole series(dir.path().string() + "{Enter}day1{Enter}cellA{Enter}");
  ASSERT_EQ(ChooseNumberedFiles(series.console, 'A', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_EQ(series.console.AnswerLine(), dir.path().string() +
                                             "/day1/cellA/???"
                                             "-??_?.R??");
}

TEST(DirectoryList, ClickPicksTheNameUnderThePointer) {
  test::TempDir dir;
  for (int i = 1; i <= 7; ++i) test::WriteFileBytes(dir.path() / ("n" + std::to_string(i)), "");
  // Row 3 column 4 lies beyond the last name (7 names: two rows); then column 2 of row 2.
  ScriptedConsole s("{Click 50 3}{Click 20 2}");
  FileChoice choice;
  std::string name = DirectoryList(s.console, dir.path().string() + "/", "*", choice);
  EXPECT_EQ(name, "n2");
  EXPECT_TRUE(choice.picked_by_mouse);
  EXPECT_EQ(choice.picked_column, 2);
  EXPECT_EQ(s.console.screen().RowTrimmed(1).substr(0, 18), "n1              n2");
  EXPECT_EQ(s.console.screen().RowTrimmed(3), "Directory : n2");
  EXPECT_EQ(AttrBackground(s.console.screen().At(16, 1).attr), color::kMagenta);
}

TEST(DirectoryList, PointerOnTheBottomRowScrolls) {
  test::TempDir dir;
  for (int i = 1; i <= 120; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    test::WriteFileBytes(dir.path() / name, "");
  }
  ScriptedConsole s("{Click 1 24}{Click 1 2}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.console, dir.path().string() + "/", "*", choice), "f006");
  EXPECT_EQ(s.console.screen().RowTrimmed(23), "Directory : f006");
}

TEST(DirectoryList, EmptyFolderOnlyTakesTyping) {
  test::TempDir dir;
  ScriptedConsole s("{Click 1 2}typed{Enter}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.console, dir.path().string() + "/", "*", choice), "typed");
  EXPECT_EQ(s.console.screen().RowTrimmed(1), "Directory : typed");
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

TEST(SeriesStarts, FirstFileOfEachSeriesOfFive) {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back("AAAAAAAA.R0" + std::to_string(i));  // 01..06
  for (int i = 2; i <= 7; ++i) names.push_back("BBBBBBBB.R0" + std::to_string(i));  // 02..07
  for (int i = 1; i <= 4; ++i) names.push_back("CCCCCCCC.R0" + std::to_string(i));  // too short
  for (int i = 5; i <= 9; ++i) names.push_back("DDDDDDDD.R0" + std::to_string(i));  // from 05
  names.push_back("short.R01");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(SeriesStarts(names), (std::vector<std::string>{"AAAAAAAA.R01", "BBBBBBBB.R02"}));
}

TEST(ChooseSeriesFiles, FolderListAndConfirmation) {
  test::TempDir dir;
  for (int i = 3; i <= 8; ++i)
    test::WriteFileBytes(dir.path() / ("RUNAAAAA.R0" + std::to_string(i)), kScanHead);
  test::WriteFileBytes(dir.path() / "RUNBBBBB.R01", kScanHead);
  // A wrong first character is asked again; the list shows the series start, clicked.
  ScriptedConsole s("#x{Enter}" + dir.path().string() + "{Enter}{Click 3 2}n{Click 3 2}y");
  FileChoice choice;
  ChooserPatterns patterns;
  ASSERT_EQ(ChooseSeriesFiles(s.console, 'A', patterns, choice), ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.start_file_name), dir.path() / "RUNAAAAA.R03");
  EXPECT_EQ(choice.start_number, 3);
  EXPECT_EQ(choice.file_step, 1);
  EXPECT_EQ(s.console.screen().RowTrimmed(1), "RUNAAAAA.R03");
  ScriptedConsole pattern_path("{Enter}");
  pattern_path.console.AnswerLine() = dir.path().string() + "/*.R??";
  EXPECT_EQ(ChooseSeriesFiles(pattern_path.console, 'N', patterns, choice),
            ChooserResult::kRestart);  // an empty answer goes back to the dialogue
}

}  // namespace
}  // namespace kevo
