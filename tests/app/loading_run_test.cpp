// The loading dialogue of the real kevo program, driven by key scripts: the questions with
// their defaults and re-asks, the file chooser, the 3000 rpm reference file, loading one by
// one, the load-time display of the radii and the end of loading up to the window questions.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int Code = -1;
  std::string Transcript;
  std::string Screen;
  std::string Err;
};

// A working folder with the scan series under "runs/", laid out as the file chooser walks
// them (a folder, then the run folder): runs/demo/sample, runs/sim/<series>,
// runs/ref/{r3000a,i3000a} with the runs after them in runs/ref/{demo/sample,sim}, runs/real
// (the shared series, when present) and runs/big/toomny (a file of 2801 points).
class LoadingRig {
 public:
  LoadingRig() {
    const fs::path fixtures = test::SourceDir() / "tests" / "fixtures";
    const fs::path runs = dir_.Path() / "runs";
    for (const char* d : {"demo", "ref/demo", "real", "big/toomny"})
      fs::create_directories(runs / d);
    fs::create_directory_symlink(fixtures / "sample", runs / "demo" / "sample");
    fs::create_directory_symlink(fixtures / "sim", runs / "sim");
    fs::create_directory_symlink(fixtures / "app/loading/r3000a", runs / "ref" / "r3000a");
    fs::create_directory_symlink(fixtures / "app/loading/i3000a", runs / "ref" / "i3000a");
    fs::create_directory_symlink(fixtures / "sample", runs / "ref" / "demo" / "sample");
    fs::create_directory_symlink(fixtures / "sim", runs / "ref" / "sim");
    const fs::path shared = test::SharedDataDir();
    if (!shared.empty())
      for (const char* d : {"bsa-interference", "igg-interference", "equilibrium-ra2"})
        if (fs::exists(shared / "real" / d))
          fs::create_directory_symlink(shared / "real" / d, runs / "real" / d);
    std::string big = "too many points\r\nR 1 20.0 50000 0000600 1.6449341E+10 280 1\r\n";
    for (int i = 0; i < 2801; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "   %.5f  %.8E  %.8E\r\n", 5.9 + 0.0004 * i, 0.5, 0.004);
      big += line;
    }
    test::WriteFileBytes(runs / "big" / "toomny" / "00001.RA1", big);
  }

  const fs::path& Path() const { return dir_.Path(); }

  RunResult Run(const std::string& keys, const std::string& extra = "") {
    test::WriteFileBytes(dir_.Path() / "run.keys", keys);
    const std::string cmd = "cd '" + dir_.Path().string() + "' && '" +
                            (test::BinDir() / "kevo").string() +
                            "' --keys run.keys --transcript t.txt --screen s.txt " + extra +
                            " >out.txt 2>err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Transcript = test::ReadFileBytes(dir_.Path() / "t.txt");
    r.Screen = test::ReadFileBytes(dir_.Path() / "s.txt");
    r.Err = test::ReadFileBytes(dir_.Path() / "err.txt");
    return r;
  }

  RunResult RunScript(const char* name, const std::string& extra = "") {
    return Run(test::ReadFileBytes(test::SourceDir() / "tests" / "scripts" / name), extra);
  }

 private:
  test::TempDir dir_;
};

using test::Has;
// Position of `part` in `text` (npos when absent).
std::size_t At(const std::string& text, const std::string& part) { return text.find(part); }

const char kSO[] = "Load all files (S)imultaneously or (O)ne by one (S/O) :  ";
const char kInterpolate[] = "Interpolate missing data points                 (Y/N) :  ";
const char kOutliers[] = "correct data outlies   (Yes=default)            (Y/N) :  ";
const char kBottom[] = "calculation of last bottom point                (Y/N) :  ";

TEST(LoadingRun, SampleRunWithTheDefaults) {
  LoadingRig rig;
  const RunResult r = rig.RunScript("loading_sample.keys");
  ASSERT_EQ(r.Code, 3) << r.Err;  // the script ends at the first question after loading
  // Enter at the first question: new absorbance files, so interpolation is asked.
  EXPECT_TRUE(Has(r.Transcript, std::string(kInterpolate) + "N\r\n"));
  // Enter at the outlier question switches the correction on and writes Y.
  EXPECT_TRUE(Has(r.Transcript, std::string(kOutliers) + "Y\r\n"));
  // All 25 files of the series are scans of the window.
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and  25),now   25 : "));
  EXPECT_FALSE(fs::exists(rig.Path() / "swapdata.$$$"));
  // The fit and results sequence follows the window questions.
  const std::size_t window = At(r.Transcript, "number of starting file");
  EXPECT_NE(r.Transcript.find("New common end radius for faxen type solutions", window),
            std::string::npos);
  EXPECT_TRUE(test::MatchesGolden(r.Transcript, "app/loading/golden/sample.transcript"));
}

TEST(LoadingRun, ReferenceFileComesFirstAndTheRunQuestionsFollowIt) {
  LoadingRig rig;
  const RunResult r = rig.RunScript("loading_reference.keys");
  ASSERT_EQ(r.Code, 3) << r.Err;  // the script ends at the first question after loading
  // The questions S/O, outliers and last bottom point come after the 3000 rpm file.
  const std::size_t divisor = At(r.Transcript, "Divisor for conversion to concentration  : ");
  ASSERT_NE(divisor, std::string::npos);
  for (const char* q : {kSO, kOutliers, kBottom}) {
    EXPECT_NE(At(r.Transcript, q), std::string::npos) << q;
    EXPECT_GT(At(r.Transcript, q), divisor) << q;
  }
  // The concentration written in the title line is offered.
  EXPECT_TRUE(Has(r.Transcript, "Concentration found in title-row  0.8000 :  "));
  // The 3000 rpm file is not a scan of the run: 25 scans, not 26.
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and  25),now   25 : "));
  EXPECT_TRUE(test::MatchesGolden(r.Transcript, "app/loading/golden/reference.transcript"));
}

TEST(LoadingRun, InterferenceWithTheContourAsksNeitherSOnorInterpolation) {
  LoadingRig rig;
  const RunResult r = rig.RunScript("loading_interference.keys");
  ASSERT_EQ(r.Code, 3) << r.Err;  // the script ends at the first question after loading
  EXPECT_FALSE(Has(r.Transcript, kSO));
  EXPECT_FALSE(Has(r.Transcript, kInterpolate));
  // After the 3000 rpm file the outlier question is asked.
  EXPECT_TRUE(Has(r.Transcript, std::string(kOutliers) + "N\r\n"));
  // Eight scans; the window was set to scans 2..7.
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and   8),now    8 : 7"));
  EXPECT_TRUE(Has(r.Transcript, "number of starting file  (between  1 and   7),Now    1 : 2"));
  EXPECT_TRUE(test::MatchesGolden(r.Transcript, "app/loading/golden/interference.transcript"));
}

TEST(LoadingRun, OneByOneShowsEachScanAndEndsWhenStartMeetsEnd) {
  LoadingRig rig;
  const RunResult r = rig.RunScript("loading_onebyone.keys");
  ASSERT_EQ(r.Code, 3) << r.Err;  // the script ends at the first question after loading
  // The header values of the scans loaded (sim/exact: cell 1, 20 degrees, 42000 rpm, 280 nm).
  EXPECT_TRUE(Has(r.Transcript, "cell               :      1"));
  EXPECT_TRUE(Has(r.Transcript, "rotor speed        :  42000"));
  // Two scans kept; the third, marked with start and end at one place, ends the loading.
  EXPECT_TRUE(Has(r.Transcript, "/  1\r\n"));
  EXPECT_TRUE(Has(r.Transcript, "/  2\r\n"));
  EXPECT_FALSE(Has(r.Transcript, "/  3\r\n"));
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and   2),now    2 : "));
  EXPECT_TRUE(test::MatchesGolden(r.Transcript, "app/loading/golden/onebyone.transcript"));
}

// The header values of a scan loaded one by one are written with the console's fixed-point
// form: halves lying exactly between two numbers round away from zero.
TEST(LoadingRun, OneByOneHeaderValuesRoundHalvesAwayFromZero) {
  LoadingRig rig;
  const fs::path exact = test::SourceDir() / "tests/fixtures/sim/exact";
  const fs::path ties = rig.Path() / "runs" / "tie" / "ties";
  fs::create_directories(ties);
  for (const char* name : {"00001.RA1", "00002.RA1", "00003.RA1"}) {
    std::string text = test::ReadFileBytes(exact / name);
    // 20.25, 280.5 and 42000.5 are exact in binary: true ties.
    const std::size_t header = text.find("\r\nR 1 20.0 42000 ");
    ASSERT_NE(header, std::string::npos) << name;
    text.replace(header, 17, "\r\nR 1 20.25 42000.5 ");
    const std::size_t wavelength = text.find(" 280 1\r\n", header);
    ASSERT_NE(wavelength, std::string::npos) << name;
    text.replace(wavelength, 6, " 280.5 1");
    test::WriteFileBytes(ties / name, text);
  }
  std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/loading_onebyone.keys");
  for (const auto& [from, to] :
       {std::pair{"sim{Enter}", "tie{Enter}"}, std::pair{"exact{Enter}", "ties{Enter}"}}) {
    const std::size_t at = keys.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    keys.replace(at, std::string_view(from).size(), to);
  }
  const RunResult r = rig.Run(keys);
  ASSERT_EQ(r.Code, 3) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "temperature        :   20.3\r\n"));
  EXPECT_TRUE(Has(r.Transcript, "wavelength         :    281\r\n"));
  EXPECT_TRUE(Has(r.Transcript, "rotor speed        :  42001\r\n"));
  EXPECT_TRUE(Has(r.Transcript, "/  2\r\n"));  // both scans were loaded
}

TEST(LoadingRun, OldSeriesNumberedInTheLastTwoCharacters) {
  LoadingRig rig;
  fs::create_directories(rig.Path() / "runs" / "old");
  fs::create_directory_symlink(test::SourceDir() / "tests/fixtures/app/loading/oldrun",
                               rig.Path() / "runs" / "old" / "oldrun");
  // Old files: no 3000 rpm question; the chooser lists the first files of the series.
  const RunResult r = rig.Run(
      "onsnnruns{Enter}old{Enter}oldrun{Enter}run-01_2.R01{Enter}{Enter}e"
      "{Mouse 60 300}M{Mouse 1010 300}B{Mouse 80 300}A{Mouse 1000 300}E{Enter}{Enter}{Enter}");
  ASSERT_EQ(r.Code, 3) << r.Err;
  EXPECT_FALSE(Has(r.Transcript, "3000 rpm"));
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and   5),now    5 : "));
  // Both title lines of the first file are written at the end of loading.
  EXPECT_TRUE(Has(r.Transcript, "E\r\nold series scan 1\r\nsecond title line\r\nwait\r\n"));
}

TEST(LoadingRun, FurtherFilesOfASecondSeries) {
  LoadingRig rig;
  // The sample run, then N for further files: the ten files of sim/exact.
  const RunResult r = rig.Run(
      "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}"
      "nruns{Enter}sim{Enter}exact{Enter}{Enter}{Enter}{Enter}{Enter}"
      "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 92 300}A{Mouse 986 300}E{Enter}{Enter}{Enter}");
  ASSERT_EQ(r.Code, 3) << r.Err;
  // The second series ends at its first missing file, without the E/N question again.
  const std::size_t further = At(r.Transcript, "further files (E/N) :  N\r\n");
  ASSERT_NE(further, std::string::npos);
  EXPECT_EQ(r.Transcript.find("FURTHER FILE NOT FOUND", further), std::string::npos);
  EXPECT_TRUE(Has(r.Transcript, "The last data file to fit(between  1 and  35),now   35 : "));
  // The title lines of both series are written.
  EXPECT_TRUE(Has(r.Transcript, "kevo-sim absorbance scan\r\nkevo-sim absorbance scan\r\nwait"));
}

TEST(LoadingRun, StartAndEndAtOnePlaceAreMarkedAgain) {
  LoadingRig rig;
  // All scans shown: start and end radius first at one place, then apart.
  const RunResult r = rig.Run(
      "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}e"
      "{Mouse 58 300}M{Mouse 1016 300}B{Mouse 500 300}A{Mouse 500 300}E"
      "{Mouse 92 300}A{Mouse 986 300}E{Enter}{Enter}{Enter}");
  ASSERT_EQ(r.Code, 3) << r.Err;
  EXPECT_TRUE(Has(r.Transcript, "start and end radius lie within 0.05 cm: mark them again\r\n"));
  // The second marks hold: the same window and maximal value as the sample run's.
  EXPECT_TRUE(Has(r.Transcript, "(max.abs. of the last set = 0.574)   0.801  : "));
}

TEST(LoadingRun, NoScanLoadedAsksAgainHowToLoad) {
  LoadingRig rig;
  // One by one: the first scan marked with start and end at one place ends the loading.
  const RunResult r = rig.Run(
      "nnnoynruns{Enter}sim{Enter}exact{Enter}{Enter}{Enter}{Enter}{Enter}"
      "{Mouse 60 300}M{Mouse 1000 300}B{Mouse 500 300}A{Mouse 500 300}E");
  ASSERT_EQ(r.Code, 3) << r.Err;
  const std::size_t none = At(r.Transcript, "No scan file was loaded.\r\n");
  ASSERT_NE(none, std::string::npos);
  EXPECT_NE(r.Transcript.find("(O)ld or (N)ew XLA-files", none), std::string::npos);
  EXPECT_FALSE(Has(r.Transcript, "Common max. absorbance"));
}

TEST(LoadingRun, TooManyPointsEndsTheProgram) {
  LoadingRig rig;
  const RunResult r = rig.Run(
      "nnns{Enter}{Enter}runs{Enter}big{Enter}toomny{Enter}{Enter}{Enter}{Enter}{Enter}"
      "{Enter}");
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Screen, "to much data points !")) << r.Screen;
  EXPECT_FALSE(Has(r.Transcript, "Common max. absorbance"));
}

TEST(LoadingRun, RestartAtTheChooserAsksTheFirstQuestionAgain) {
  LoadingRig rig;
  const RunResult r = rig.Run("nnns{Enter}{Enter}y{Enter}i");
  EXPECT_EQ(r.Code, 3);
  const std::string first = "(O)ld or (N)ew XLA-files (New=default) or (I)nterference  (O/N/I) :  ";
  const std::size_t again = At(r.Transcript, "device with path (");
  ASSERT_NE(again, std::string::npos);
  EXPECT_NE(r.Transcript.find(first + "I\r\n", again), std::string::npos) << r.Transcript;
}

TEST(LoadingRun, SnapshotsOnlyWhileThePictureIsShown) {
  LoadingRig rig;
  fs::create_directory(rig.Path() / "shots");
  // No picture before the load-time display: no snapshot.
  RunResult r = rig.Run("nnns{Enter}{Enter}", "--snapshots shots");
  EXPECT_EQ(r.Code, 3);
  EXPECT_TRUE(fs::is_empty(rig.Path() / "shots"));
  r = rig.RunScript("loading_sample.keys", "--snapshots shots");
  ASSERT_EQ(r.Code, 3) << r.Err;  // the script ends at the first question after loading
  ASSERT_TRUE(fs::exists(rig.Path() / "shots" / "0001.png"));
  EXPECT_EQ(test::ReadFileBytes(rig.Path() / "shots" / "0001.png").substr(1, 3), "PNG");
}

// Loading reached the window questions with `scans` scans, after showing `title` (the first
// line of the start file) when it is given.
void ExpectLoaded(const RunResult& r, int scans, const char* title) {
  char window[80];
  std::snprintf(window, sizeof window,
                "The last data file to fit(between  1 and %3d),now  %3d : ", scans, scans);
  EXPECT_TRUE(Has(r.Transcript, window)) << window;
  if (title != nullptr) {
    EXPECT_TRUE(Has(r.Transcript, title)) << title;
  }
}

// The shared real series: interference (two runs) and an absorbance series of cell 2.
TEST(LoadingRun, RealSeries) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  struct Case {
    const char* Folder;
    const char* FirstKeys;  // up to the cell answer
    const char* Title;
    int Scans;
  } cases[] = {
      // Cell 4: the chooser advances from cell 1 and waits for Enter.
      {"bsa-interference", "in{Enter}", "cm/pixel:  0.00071350165, Sample", 129},
      {"igg-interference", "in{Enter}", nullptr, 226},
      {"equilibrium-ra2", "nnns{Enter}{Enter}", "SegB", 44},
  };
  for (const Case& c : cases) {
    if (!fs::exists(test::SharedDataDir() / "real" / c.Folder)) continue;
    LoadingRig rig;
    const bool advance = std::string(c.Folder) != "igg-interference";
    const std::string keys = std::string(c.FirstKeys) + "runs{Enter}real{Enter}" + c.Folder +
                             "{Enter}{Enter}" + (advance ? "{Enter}" : "") +
                             "{Enter}{Enter}{Enter}e"
                             "{Mouse 300 300}M{Mouse 1000 300}B{Mouse 310 300}A{Mouse 970 300}E"
                             "{Enter}{Enter}{Enter}";
    const RunResult r = rig.Run(keys);
    EXPECT_EQ(r.Code, 3) << c.Folder << r.Err;
    ExpectLoaded(r, c.Scans, c.Title);
  }
}

// A new user's first load: the whole path of the run folder typed at the first question
// leads on to the cell question, and a listed folder shows every name in it.
TEST(LoadingRun, WholeRunPathAtTheFirstQuestion) {
  struct Case {
    fs::path Folder;
    const char* FirstKeys;  // up to the folder question
    const char* CellKeys;   // the cell answer (and Enter where the cell is advanced)
    const char* Title;
    int Scans;
  } cases[] = {
      {test::SourceDir() / "tests" / "fixtures" / "sample", "nnns{Enter}{Enter}", "{Enter}",
       nullptr, 25},
      {test::SharedDataDir() / "real" / "bsa-interference", "in{Enter}", "{Enter}{Enter}",
       "cm/pixel:  0.00071350165, Sample", 129},
      {test::SharedDataDir() / "real" / "igg-interference", "in{Enter}", "{Enter}", nullptr, 226},
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (!fs::exists(c.Folder)) continue;  // the shared series, when present
    ++ran;
    LoadingRig rig;
    const std::string keys = std::string(c.FirstKeys) + c.Folder.string() + "{Enter}" + c.CellKeys +
                             "{Enter}{Enter}{Enter}e"
                             "{Mouse 300 300}M{Mouse 1000 300}B{Mouse 310 300}A{Mouse 970 300}E"
                             "{Enter}{Enter}{Enter}";
    const RunResult r = rig.Run(keys);
    EXPECT_EQ(r.Code, 3) << c.Folder << r.Err;
    EXPECT_FALSE(Has(r.Transcript, "Directory : ")) << c.Folder;
    EXPECT_TRUE(Has(r.Transcript, c.Folder.string() +
                                      "\r\nNumber of the cell  (>8 back to the directory)    :  "))
        << c.Folder;
    ExpectLoaded(r, c.Scans, c.Title);
  }
  EXPECT_GE(ran, 1);

  // The repository's tests folder lists every name in it, "fixtures" among them.
  LoadingRig rig;
  const RunResult r =
      rig.Run("nnns{Enter}{Enter}" + (test::SourceDir() / "tests").string() + "{Enter}");
  EXPECT_EQ(r.Code, 3) << r.Err;
  for (const char* name : {"fixtures", "scripts", "CMakeLists.txt", "desktop"})
    EXPECT_TRUE(Has(r.Screen, name)) << name << "\n" << r.Screen;
  EXPECT_TRUE(Has(r.Screen, "Directory :")) << r.Screen;
}

}  // namespace
}  // namespace kevo
