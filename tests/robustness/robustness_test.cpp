// Robustness of the readers of outside input: every committed fuzz case replayed through the
// checks of fuzz/Entries.h, and scan files of the shapes that break readers (garbage, huge
// line counts, NUL bytes, CR-only line ends, overflowing or non-numbers, a folder in place
// of a file, an unreadable file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "Crt/Console.h"
#include "Crt/FileChooser.h"
#include "Crt/KeyScript.h"
#include "app/CommandLine.h"
#include "app/Loading.h"
#include "data/ScanReader.h"
#include "fuzz/Entries.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// Runs `check` on `bytes`; an input that does not finish within the limit is a hang and ends
// the test binary (the worker thread cannot be stopped).
std::string CheckWithin(std::string (*check)(std::string_view), const std::string& bytes,
                        const std::string& name) {
  // The async policy forces a thread of its own. Under a deferred start, wait_for would return at
  // once with a status other than ready and be taken for a hang. The captured references stay
  // valid because the function ends by get() or by ending the process.
  auto result = std::async(std::launch::async, [&] { return check(bytes); });
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not finish within 60 s";
    // _Exit does not flush the stdio buffers, so the failure message has to be pushed out first. A
    // plain return would block, since the future's destructor waits for its thread.
    std::fflush(stdout);
    std::_Exit(1);
  }
  return result.get();
}

TEST(Replay, EveryCommittedCaseKeepsTheRules) {
  for (const fuzz::InputKind& kind : fuzz::InputKinds()) {
    const fs::path dir = test::FixturePath(std::string("robustness/") + kind.Name);
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    // The order of a directory_iterator is unspecified; sorting makes the replay run in the same
    // order everywhere.
    std::sort(files.begin(), files.end());
    // Without this an empty folder would pass with nothing checked.
    EXPECT_FALSE(files.empty()) << dir;
    for (const fs::path& f : files) {
      const std::string name = std::string(kind.Name) + "/" + f.filename().string();
      // A check answers with an empty string when its rules hold; other text is the complaint and
      // appears in the failure. The time limit counts for one file, not for the folder.
      EXPECT_EQ(CheckWithin(kind.Check, test::ReadFileBytes(f), name), "") << name;
    }
  }
}

// ---- Scan files

std::string DataLines(int n, double r0 = 5.9, double dr = 0.003) {
  // Line i has radius r0 + i * dr and a value that climbs from 0.500 to 0.599 and repeats after
  // 100 lines. With the defaults, 30 lines run from 5.900000 to 5.987000.
  std::string s;
  char buf[80];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "   %.6f  %.5E   3.00000E-03\r\n", r0 + i * dr,
                  0.5 + 0.001 * (i % 100));
    s += buf;
  }
  return s;
}

// The cases below replace single fields of this header: the fourth is the rotor speed, the sixth
// omega^2 t and the last the count.
const char* kHeader = "R 1 20.0 40000 0001800 3.1580E09 280 1";

std::string ScanText(const std::string& header, const std::string& data) {
  return "Sample\r\n" + header + "\r\n" + data;
}

// The loading's console with its keys from a key script; every byte written is kept.
struct ScriptedLoading {
  // Members are built in the order of their declaration, so Presenter has to stand before Script,
  // and Script before TextConsole. The transcript is attached in the body, when the string exists.
  explicit ScriptedLoading(const std::string& keys)
      : Script(ParseKeyScript(keys), Presenter, false), TextConsole(Script) {
    TextConsole.SetTranscript(&Transcript);
  }
  NullFrontend Presenter;
  ScriptFrontend Script;
  Console TextConsole;
  std::string Transcript;
};

class SeriesHost : public ConsoleLoadHost {
 public:
  explicit SeriesHost(Console& console) : ConsoleLoadHost(console) {}
  // Hands out the names set by the test once; a request for a further series gets none, so the
  // load can come to an end.
  std::optional<SeriesNaming> ChooseFirstFile(bool further) override {
    if (further) return std::nullopt;
    return Naming;
  }
  void ChooseScanRadii(RunData&, int) override { ADD_FAILURE() << "no scan is shown"; }
  SeriesNaming Naming;
};

// The data kind is the letter that kHeader starts with, and SplitScanFile is given it too.
RunData FreshRun() {
  RunData run;
  ResetRun(run);
  run.DataKind = 'R';
  run.DataSource = 'N';
  run.Options.LoadSimultaneously = true;
  return run;
}

struct FileCase {
  const char* What;
  std::string Bytes;
  FileOutcome Expected;
};

// The fixed seed and the standard's exact definition of mt19937 give the same bytes on each run,
// so a failure can be repeated.
std::string Garbage(std::size_t size) {
  std::mt19937 gen(12345);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string WithCrOnly(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

TEST(ScanFiles, BadShapesAreRejectedOrSkippedAndLeaveTheRunAlone) {
  const std::string good = DataLines(30);
  std::string nul_in_data = ScanText(kHeader, good);
  // A data line is 40 bytes long, so 20 from the end is the E of 5.29000E-01 in the last line: the
  // NUL splits a number, not the space between two.
  nul_in_data[nul_in_data.size() - 20] = '\0';
  // In the falling case the first ten radii reach 5.927 and the next point, 5.950, still rises.
  // The fall starts at the twelfth point, which leaves the 11 named in the text.
  const std::vector<FileCase> cases = {
      {"a whole file that reads well", ScanText(kHeader, good), FileOutcome::Stored},
      {"10 MB of garbage", Garbage(10 << 20), FileOutcome::Rejected},
      {"a good head and 10 MB of garbage", ScanText(kHeader, DataLines(25) + Garbage(10 << 20)),
       FileOutcome::Rejected},
      {"a NUL byte in a data line", nul_in_data, FileOutcome::Rejected},
      {"CR-only line ends (one line, no header)", WithCrOnly(ScanText(kHeader, good)),
       FileOutcome::Rejected},
      {"a value of 1e999",
       ScanText(kHeader, DataLines(25) + "   6.0000  1e999  0\r\n" + DataLines(5, 6.1)),
       FileOutcome::Rejected},
      {"a value nan", ScanText(kHeader, DataLines(25) + "   6.0000  nan  0\r\n"),
       FileOutcome::Rejected},
      {"a radius inf", ScanText(kHeader, DataLines(25) + "   inf  0.5  0\r\n"),
       FileOutcome::Rejected},
      {"a header rotor speed of 1e999", ScanText("R 1 20.0 1e999 0001800 3.1580E09 280 1", good),
       FileOutcome::Rejected},
      {"a header rotor speed of 0", ScanText("R 1 20.0 0 0001800 3.1580E09 280 1", good),
       FileOutcome::Rejected},
      {"a header rotor speed of 1e300 (omega^2 overflows)",
       ScanText("R 1 20.0 1E300 0001800 3.1580E09 280 1", good), FileOutcome::Rejected},
      {"a header count of 1e300", ScanText("R 1 20.0 40000 0001800 3.1580E09 280 1E300", good),
       FileOutcome::Rejected},
      {"radii rising for 10 points, then falling for 15 (11 points left after the fall)",
       ScanText(kHeader, DataLines(10, 5.9, 0.003) + DataLines(15, 5.95, -0.003)),
       FileOutcome::Skipped},
      {"a header omega^2 t of 1e300 (a long but finite time)",
       ScanText("R 1 20.0 40000 0001800 1E300 280 1", good), FileOutcome::Stored},
  };
  for (const FileCase& c : cases) {
    // A new run for each case lets the scan count be compared with exactly 1 or 0.
    RunData run = FreshRun();
    std::istringstream in(c.Bytes);
    double lower = 0.0;
    EXPECT_EQ(ReadScanFile(run, in, lower, 0), c.Expected) << c.What;
    if (c.Expected == FileOutcome::Stored) {
      ASSERT_EQ(run.ScanCount, 1) << c.What;
      EXPECT_TRUE(run.Scan(1).Omega2 > 0.0 && std::isfinite(run.Scan(1).ScanTime)) << c.What;
    } else {
      // Covers Rejected and Skipped alike: neither may leave a partly read scan behind.
      EXPECT_EQ(run.ScanCount, 0) << c.What;
    }
  }
}

TEST(ScanFiles, HundredThousandLinesEndWithTheTooManyPointsMessage) {
  RunData run = FreshRun();
  ScriptedLoading loading("x{Enter}");  // only Enter ends the message
  SeriesHost host(loading.TextConsole);
  // The radii run from 5.00000 to 5.99999. The step of 0.00001 survives printing with six
  // decimals, so they keep rising and the number of lines is what stops the reading.
  std::istringstream in(ScanText(kHeader, DataLines(100000, 5.0, 0.00001)));
  double lower = 0.0;
  EXPECT_EQ(host.ReadFile(run, SplitScanFile(in, run.DataKind), lower, 0),
            FileOutcome::TooManyPoints);
  EXPECT_NE(loading.Transcript.find("to much data points !"), std::string::npos);
  // Both keys are used up: the x was read without ending the message, and the Enter after it did.
  EXPECT_EQ(loading.Script.Remaining(), 0u);
  EXPECT_EQ(run.ScanCount, 0);
}

// A series in a folder of its own: 00001.RA1 .. 00005.RA1 with some names replaced.
class SeriesOnDisk : public ::testing::Test {
 protected:
  // Has to agree with the prefix, digits and extension set in Load: Name(2) ends in 00002.RA1.
  std::string Name(int k) const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05d.RA1", k);
    return (dir.Path() / buf).string();
  }
  // Binary mode keeps the CR LF ends as written. Thirty points are enough for a stored scan, as
  // the first case of the table above shows.
  void WriteScan(int k) {
    std::ofstream(Name(k), std::ios::binary) << ScanText(kHeader, DataLines(30));
  }
  LoadResult Load(RunData& run) {
    host.Naming.FirstFileName = Name(1);
    host.Naming.Prefix = dir.Path().string() + "/";
    host.Naming.NumberDigits = 5;
    host.Naming.Extension = ".RA1";
    return LoadSeriesOnConsole(loading.TextConsole, run, DiskFileAccess(), host);
  }
  test::TempDir dir;
  ScriptedLoading loading{"E"};
  // Takes its console from loading, which therefore has to be declared before it.
  SeriesHost host{loading.TextConsole};
};

TEST_F(SeriesOnDisk, AFolderInPlaceOfAFileIsSkippedLikeAMissingFile) {
  WriteScan(1);
  // On Linux a folder can be opened for reading like a file and fails at the first read, so a
  // successful open does not prove that there is a file.
  fs::create_directory(Name(2));
  WriteScan(3);
  RunData run = FreshRun();
  EXPECT_EQ(Load(run).End, LoadEnd::Finished);
  // Two scans mean that the load went on past the gap and read number 3.
  EXPECT_EQ(run.ScanCount, 2);
  EXPECT_NE(loading.Transcript.find("FURTHER FILE NOT FOUND"), std::string::npos);
}

TEST_F(SeriesOnDisk, AnUnreadableFileIsSkippedLikeAMissingFile) {
  // Root is not bound by the permission bits, so the count would be 3 there.
  if (geteuid() == 0) GTEST_SKIP() << "running as root: every file can be read";
  WriteScan(1);
  WriteScan(2);
  WriteScan(3);
  // Done after the writing, which needs the permission. Removing the file later depends on the
  // rights of its folder, not on its own.
  fs::permissions(Name(2), fs::perms::none);
  RunData run = FreshRun();
  EXPECT_EQ(Load(run).End, LoadEnd::Finished);
  EXPECT_EQ(run.ScanCount, 2);
  EXPECT_NE(loading.Transcript.find("FURTHER FILE NOT FOUND"), std::string::npos);
}

// ---- The command line

TEST(CommandLineInput, ThreadCountsBeyondWhatCanBeStartedAreUsageErrors) {
  EXPECT_EQ(ParseCommandLine({"--threads", "1024"}).Threads, 1024);
  // 1025 is the first count past the limit. 2000000000 fits a 32-bit int and 99999999999 does not,
  // so both a range check and an overflow are met.
  for (const char* n : {"1025", "2000000000", "99999999999", "-4"}) {
    try {
      ParseCommandLine({"--threads", n});
      ADD_FAILURE() << n << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("--threads"), std::string::npos) << e.what();
    }
  }
}

// ---- The chooser of numbered files

TEST(ChooserDialogue, ACellBelowOneIsAskedAgain) {
  test::TempDir dir;
  fs::create_directories(dir.Path() / "runs" / "sim");
  for (const char* name : {"00001.RA1", "00002.RA1"})
    std::ofstream(dir.Path() / "runs" / "sim" / name, std::ios::binary)
        << ScanText(kHeader, DataLines(3));
  for (const char* cell : {"0", "-5", "-2147483648"}) {
    NullFrontend presenter;
    // The keys walk down to the sim folder, give the bad cell, then 1 for the repeated question
    // and 2 for the start file. Were the bad cell accepted, the later answers would each go to the
    // wrong question.
    ScriptFrontend script(ParseKeyScript(dir.Path().string() + "{Enter}runs{Enter}sim{Enter}" +
                                         cell + "{Enter}1{Enter}2{Enter}{Enter}y"),
                          presenter, false);
    Console console(script);
    std::string transcript;
    console.SetTranscript(&transcript);
    FileChoice choice;
    ChooserPatterns patterns;
    // The future is declared after what the lambda refers to, so it is destroyed first and its
    // wait ends before those objects go.
    auto result = std::async(std::launch::async, [&] {
      try {
        return ChooseNumberedFiles(console, 'N', patterns, choice);
      } catch (const ProgramExit&) {
        // Caught here to show the transcript up to the point where the keys ended; otherwise get()
        // would rethrow the exception without it.
        ADD_FAILURE() << "cell " << cell << ": the keys ran out:\n" << transcript;
        return ChooserResult::kRestart;
      }
    });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "cell " << cell << ": the chooser did not finish within 60 s";
      std::fflush(stdout);
      std::_Exit(1);
    }
    // get() comes before the checks of choice and transcript, which the worker thread writes.
    EXPECT_EQ(result.get(), ChooserResult::kChosen) << cell;
    EXPECT_EQ(choice.CellNumber, 1) << cell;
    EXPECT_EQ(fs::path(choice.StartFileName).filename(), "00002.RA1") << cell;
    // Asked once for the refused number and once for the 1.
    EXPECT_EQ(test::CountOf(transcript, "Number of the cell"), 2) << cell;
  }
}

}  // namespace
}  // namespace kevo
