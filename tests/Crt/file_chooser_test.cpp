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
    const char* Pattern;
    const char* Name;
    bool Match;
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
    EXPECT_EQ(WildcardMatch(c.Pattern, c.Name), c.Match) << c.Pattern << " " << c.Name;
}

TEST(Folders, AnswerToFolder) {
  EXPECT_EQ(FolderFromAnswer("C"), "/");  // a drive letter alone is the drive's root
  EXPECT_EQ(FolderFromAnswer("C:\\data\\run"), "/data/run/");
  EXPECT_EQ(FolderFromAnswer("d:\\data\\"), "/data/");
  EXPECT_EQ(FolderFromAnswer("data"), "data/");
  EXPECT_EQ(FolderFromAnswer("/tmp/x/"), "/tmp/x/");
  EXPECT_EQ(FolderFromAnswer("C:"), "");
  // Names of this system's file tree are folders as they stand.
  struct Case {
    const char* Answer;
    const char* Folder;
  } cases[] = {
      {"/", "/"}, {".", "./"}, {"..", "../"}, {"ab", "ab/"}, {"../x", "../x/"}, {"./", "./"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderFromAnswer(c.Answer), c.Folder) << c.Answer;
}

TEST(ListLayout, ColumnsFitTheLongestName) {
  struct Case {
    std::size_t Longest;
    int PerRow, Width;
  } cases[] = {{1, 5, 16},  {15, 5, 16}, {16, 4, 20}, {19, 4, 20}, {20, 3, 26},
               {25, 3, 26}, {26, 2, 40}, {39, 2, 40}, {40, 1, 80}, {200, 1, 80}};
  for (const auto& c : cases) {
    const ListLayout l = LayoutFor({"a", std::string(c.Longest, 'x')});
    EXPECT_EQ(l.PerRow, c.PerRow) << c.Longest;
    EXPECT_EQ(l.Width, c.Width) << c.Longest;
  }
}

TEST(MatchingNames, SortedWithoutPointNames) {
  test::TempDir dir;
  MakeRun(dir.Path());
  EXPECT_EQ(MatchingNames(dir.Path().string() + "/", "??????"),
            (std::vector<std::string>{"day1", "other"}));
  EXPECT_EQ(MatchingNames(dir.Path().string() + "/", "*"),
            (std::vector<std::string>{"day1", "other", "readme.txt"}));
}

// The whole choice by keyboard, with the answers given as a key script.
TEST(ChooseNumberedFiles, TypedAnswers) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.Path());
  ScriptedConsole s("1bad{Enter}" + dir.Path().string() +
                    "{Enter}day1{Enter}cellA{Enter}{Enter}2{Enter}{Enter}y");
  FileChoice choice;
  ChooserPatterns patterns;
  ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', patterns, choice), ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.StartFileName), run / "00002.RA1");
  EXPECT_EQ(choice.StartNumber, 2);
  EXPECT_EQ(choice.FileStep, 1);
  EXPECT_EQ(choice.NumberDigits, 5);
  EXPECT_EQ(choice.CellNumber, 1);
  EXPECT_EQ(choice.Extension, ".RA1");
  EXPECT_FALSE(choice.PickedByMouse);
  // The head of the start file was shown up to the header line and one line more.
  std::string screen = s.TextConsole.GetScreen().ToText();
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
  fs::path run = MakeRun(dir.Path());
  // Cell 2, accepted 3; start and step by default; start again by default; confirm.
  ScriptedConsole s(dir.Path().string() + "{Enter}day1{Enter}cellA{Enter}2{Enter}{Enter}" +
                    "{Enter}{Enter}{Enter}{Enter}{Enter}");
  FileChoice choice;
  ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_EQ(choice.CellNumber, 3);
  // The start number 1 does not exist for cell 3: the first file found (4) is offered.
  EXPECT_EQ(choice.StartNumber, 4);
  EXPECT_EQ(fs::path(choice.StartFileName), run / "00004.RA3");
  EXPECT_NE(s.TextConsole.GetScreen().ToText().find(
                "Number of the cell  (>8 back to the directory)    :  3\r\n"),
            std::string::npos)
      << s.TextConsole.GetScreen().ToText();
}

TEST(ChooseNumberedFiles, RestartExitAndSeriesPattern) {
  ScriptedConsole restart("y{Enter}");
  FileChoice choice;
  EXPECT_EQ(ChooseNumberedFiles(restart.TextConsole, 'N', ChooserPatterns{}, choice),
            ChooserResult::kRestart);
  ScriptedConsole quit("Z{Enter}");
  try {
    ChooseNumberedFiles(quit.TextConsole, 'N', ChooserPatterns{}, choice);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
    EXPECT_TRUE(e.Quick);
  }
  test::TempDir dir;
  MakeRun(dir.Path());
  ScriptedConsole series(dir.Path().string() + "{Enter}day1{Enter}cellA{Enter}");
  ASSERT_EQ(ChooseNumberedFiles(series.TextConsole, 'A', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_EQ(series.TextConsole.AnswerLine(), dir.Path().string() +
                                                 "/day1/cellA/???"
                                                 "-??_?.R??");
}

TEST(DirectoryList, ClickPicksTheNameUnderThePointer) {
  test::TempDir dir;
  for (int i = 1; i <= 7; ++i) test::WriteFileBytes(dir.Path() / ("n" + std::to_string(i)), "");
  // Row 3 column 4 lies beyond the last name (7 names: two rows); then column 2 of row 2.
  ScriptedConsole s("{Click 50 3}{Click 20 2}");
  FileChoice choice;
  std::string name = DirectoryList(s.TextConsole, dir.Path().string() + "/", "*", choice);
  EXPECT_EQ(name, "n2");
  EXPECT_TRUE(choice.PickedByMouse);
  EXPECT_EQ(choice.PickedColumn, 2);
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1).substr(0, 18), "n1              n2");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(3), "Directory : n2");
  EXPECT_EQ(AttrBackground(s.TextConsole.GetScreen().At(16, 1).Attr), color::kMagenta);
}

TEST(DirectoryList, PointerOnTheBottomRowScrolls) {
  test::TempDir dir;
  for (int i = 1; i <= 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    test::WriteFileBytes(dir.Path() / name, "");
  }
  ScriptedConsole s("{Click 1 24}{Click 1 2}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.TextConsole, dir.Path().string() + "/", "*", choice), "f006");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(23), "Directory : f006");
}

TEST(DirectoryList, EmptyFolderOnlyTakesTyping) {
  test::TempDir dir;
  ScriptedConsole s("{Click 1 2}typed{Enter}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.TextConsole, dir.Path().string() + "/", "*", choice), "typed");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1), "Directory : typed");
}

// Long names are listed whole in wider columns, or shortened around "~" when even one
// column cannot hold them; a click in a wide column picks the name whole.
TEST(DirectoryList, LongNamesInColumnsThatFit) {
  test::TempDir dir;
  const std::string longest(100, 'L');
  const std::string named = "igg-interference-" + std::string(60, 'x') + "-end";
  for (const std::string& n : {std::string("fixtures"), std::string("scripts"), named, longest})
    fs::create_directories(dir.Path() / n);
  ScriptedConsole s("{Click 5 2}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.TextConsole, dir.Path().string() + "/", "*", choice), longest);
  const Screen& screen = s.TextConsole.GetScreen();
  // One name to a row, in sorted order.
  EXPECT_EQ(screen.RowTrimmed(1), std::string(39, 'L') + "~" + std::string(39, 'L'));
  EXPECT_EQ(screen.RowTrimmed(2), "fixtures");
  EXPECT_EQ(screen.RowTrimmed(3), named.substr(0, 39) + "~" + named.substr(named.size() - 39));
  EXPECT_EQ(screen.RowTrimmed(4), "scripts");
  EXPECT_EQ(screen.RowTrimmed(5), "Directory : " + longest.substr(0, 68));
}

// Every name of the folder, not only short ones, in four columns of 20 when the longest
// name needs them.
TEST(DirectoryList, EveryNameOfTheFolder) {
  test::TempDir dir;
  for (const char* n : {"CMakeLists.txt", "fixtures", "a", "sixteen-chars-ab", "tests"})
    test::WriteFileBytes(dir.Path() / n, "");
  ScriptedConsole s("{Click 45 2}");
  FileChoice choice;
  EXPECT_EQ(DirectoryList(s.TextConsole, dir.Path().string() + "/", "*", choice), "fixtures");
  EXPECT_EQ(choice.PickedColumn, 3);
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1),
            "CMakeLists.txt      a                   fixtures            sixteen-chars-ab");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(2), "tests");
}

// The path of the run folder itself at the first question leads to the cell question.
TEST(ChooseNumberedFiles, RunFolderTypedWholeGoesToTheCell) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.Path());
  for (const std::string& typed : {run.string(), run.string() + "/"}) {
    ScriptedConsole s(typed + "{Enter}3{Enter}5{Enter}{Enter}y");
    FileChoice choice;
    ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', ChooserPatterns{}, choice),
              ChooserResult::kChosen);
    EXPECT_EQ(fs::path(choice.StartFileName), run / "00005.RA3");
    EXPECT_EQ(s.Transcript.find("Directory : "), std::string::npos) << s.Transcript;
    EXPECT_NE(s.Transcript.find("device with path (Y=restart;Z=exit) " + typed +
                                "\r\nNumber of the cell  (>8 back to the directory)    :  3\r\n"),
              std::string::npos)
        << s.Transcript;
  }
  // A run folder typed at the first list is taken the same way; above 8 at the cell
  // question lists the folder above the run.
  ScriptedConsole s(dir.Path().string() + "{Enter}day1/cellA{Enter}9{Enter}cellA{Enter}" +
                    "{Enter}{Enter}{Enter}y");
  FileChoice choice;
  ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.StartFileName), run / "00001.RA1");
  EXPECT_NE(s.TextConsole.GetScreen().ToText().find("Directory : cellA"), std::string::npos);
}

// A folder that does not exist is named and asked again, at the first question and at
// the lists; a folder without scan files says so at the cell question.
TEST(ChooseNumberedFiles, MissingFolderIsNamedAndAskedAgain) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.Path());
  const std::string root = dir.Path().string();
  ScriptedConsole s(root + "/nowhere{Enter}" + root + "{Enter}dya1{Enter}day1{Enter}cellB{Enter}" +
                    "cellA{Enter}{Enter}{Enter}{Enter}y");
  FileChoice choice;
  ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.StartFileName), run / "00001.RA1");
  EXPECT_NE(s.Transcript.find("Folder not found: " + root + "/nowhere/"), std::string::npos);
  EXPECT_NE(s.Transcript.find("Folder not found: " + root + "/dya1/"), std::string::npos);
  EXPECT_NE(s.Transcript.find("Folder not found: " + root + "/day1/cellB/"), std::string::npos);

  // "other" exists but holds no scan files: the cell question says so instead of
  // repeating silently; 9 goes back to the list.
  ScriptedConsole empty(root + "{Enter}day1{Enter}../other{Enter}{Enter}9{Enter}cellA{Enter}" +
                        "{Enter}{Enter}{Enter}y");
  ASSERT_EQ(ChooseNumberedFiles(empty.TextConsole, 'N', ChooserPatterns{}, choice),
            ChooserResult::kChosen);
  EXPECT_NE(empty.Transcript.find("No scan files *.R?1 to *.R?8 in " + root + "/day1/../other/"),
            std::string::npos)
      << empty.Transcript;
}

// "." and ".." are the current folder and the one above it; a missing start file leaves
// no stale answer row.
TEST(ChooseNumberedFiles, PointFoldersAndAMissingStartFile) {
  test::TempDir dir;
  fs::path run = MakeRun(dir.Path());
  const fs::path before = fs::current_path();
  fs::current_path(run);
  struct Case {
    const char* Typed;
    const char* Listed;  // a name the list must show, or "" for the run folder itself
  } cases[] = {{".", ""}, {"./", ""}, {"..", "cellA"}};
  for (const auto& c : cases) {
    const std::string keys = std::string(c.Typed) + "{Enter}" +
                             (*c.Listed ? std::string("cellA{Enter}") : std::string()) +
                             "{Enter}7{Enter}{Enter}{Enter}{Enter}y";
    ScriptedConsole s(keys);
    FileChoice choice;
    ASSERT_EQ(ChooseNumberedFiles(s.TextConsole, 'N', ChooserPatterns{}, choice),
              ChooserResult::kChosen)
        << c.Typed;
    EXPECT_EQ(fs::weakly_canonical(choice.StartFileName), fs::weakly_canonical(run / "00001.RA1"))
        << c.Typed;
    const std::string screen = s.TextConsole.GetScreen().ToText();
    EXPECT_EQ(screen.find(":/"), std::string::npos) << screen;
    if (*c.Listed) {
      EXPECT_NE(screen.find("Directory : cellA"), std::string::npos) << screen;
    }
    // Start 7 does not exist: its rows went, the start and the step were asked once more.
    EXPECT_EQ(screen.find(":  7"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Number of the  starting file                      :  1\r\n"
                          "What sequence of files (each 1. 2. n.)are desired :  1\r\n"),
              std::string::npos)
        << screen;
  }
  fs::current_path(before);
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
    test::WriteFileBytes(dir.Path() / ("RUNAAAAA.R0" + std::to_string(i)), kScanHead);
  test::WriteFileBytes(dir.Path() / "RUNBBBBB.R01", kScanHead);
  // A wrong first character is asked again; the list shows the series start, clicked.
  ScriptedConsole s("#x{Enter}" + dir.Path().string() + "{Enter}{Click 3 2}n{Click 3 2}y");
  FileChoice choice;
  ChooserPatterns patterns;
  ASSERT_EQ(ChooseSeriesFiles(s.TextConsole, 'A', patterns, choice), ChooserResult::kChosen);
  EXPECT_EQ(fs::path(choice.StartFileName), dir.Path() / "RUNAAAAA.R03");
  EXPECT_EQ(choice.StartNumber, 3);
  EXPECT_EQ(choice.FileStep, 1);
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1), "RUNAAAAA.R03");
  ScriptedConsole pattern_path("{Enter}");
  pattern_path.TextConsole.AnswerLine() = dir.Path().string() + "/*.R??";
  EXPECT_EQ(ChooseSeriesFiles(pattern_path.TextConsole, 'N', patterns, choice),
            ChooserResult::kRestart);  // an empty answer goes back to the dialogue
}

}  // namespace
}  // namespace kevo
