// Loading with the files split ahead on workers against loading one file after another: the
// same run, the same calls of the host in the same order (each file read and what became of
// it, the names that follow, the question for further files) and the same end, on the real
// series and on series holding the robustness cases among good files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "data/ScanReader.h"
#include "fit/WorkerPool.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// Every call of the reader, as text.
class RecordingHost : public ScanLoadHost {
 public:
  SeriesNaming Naming;
  std::optional<SeriesNaming> Further;  // the series of further files, if any
  std::vector<std::string> Calls;

  std::optional<SeriesNaming> ChooseFirstFile(bool further_series) override {
    Calls.push_back(further_series ? "choose further files" : "choose the first file");
    if (!further_series) return Naming;
    return Further;
  }
  void FileRead(const RunData& run, const std::string& name, FileOutcome outcome) override {
    Calls.push_back("read " + name + ": " + std::to_string(static_cast<int>(outcome)) + ", " +
                    std::to_string(run.ScanCount) + " scans");
  }
  void NextFile(const RunData&, const std::string& name, bool stored) override {
    Calls.push_back("next " + name + (stored ? " after a scan" : ""));
  }
  bool FurtherFiles() override {
    Calls.push_back("further files?");
    const bool first_time = !asked_further_;
    asked_further_ = true;
    return Further.has_value() && first_time;
  }

 private:
  bool asked_further_ = false;
};

struct Loaded {
  RunData Run;
  LoadResult Result;
  std::vector<std::string> Calls;
};

Loaded Load(const FileAccess& files, const RunData& fresh, const SeriesNaming& naming,
            const std::optional<SeriesNaming>& further, const FileTaskRunner& tasks) {
  Loaded l;
  l.Run = fresh;
  RecordingHost host;
  host.Naming = naming;
  host.Further = further;
  l.Result = LoadSeries(l.Run, files, host, tasks);
  l.Calls = host.Calls;
  return l;
}

void ExpectSame(const Loaded& ahead, const Loaded& one_after_another) {
  EXPECT_EQ(ahead.Calls, one_after_another.Calls);
  EXPECT_EQ(ahead.Run.ScanCount, one_after_another.Run.ScanCount);
  EXPECT_TRUE(ahead.Run == one_after_another.Run);
  EXPECT_EQ(ahead.Result.End, one_after_another.Result.End);
  EXPECT_EQ(ahead.Result.Naming, one_after_another.Result.Naming);
}

RunData FreshRun(char source) {
  RunData run;
  ResetRun(run);
  run.DataSource = source;
  run.DataKind = source == 'I' ? 'P' : 'R';
  run.ValueUpperLimit = source == 'I' ? 15.0 : 3.0;
  return run;
}

SeriesNaming Numbered(const std::string& prefix, const std::string& extension, int first = 1) {
  SeriesNaming n;
  n.Prefix = prefix;
  n.NumberDigits = 5;
  n.Extension = extension;
  char number[16];
  std::snprintf(number, sizeof number, "%05d", first);
  n.FirstFileName = prefix + number + extension;
  return n;
}

TEST(ReadAhead, RealSeriesLoadAsOneFileAfterAnother) {
  struct Series {
    const char* Folder;
    char Source;
    const char* Extension;
  };
  const Series series[] = {{"real/bsa-interference", 'I', ".IP4"},
                           {"real/igg-interference", 'I', ".IP1"},
                           {"real/equilibrium-ra2", 'N', ".RA2"},
                           {"real/equilibrium-6channel", 'N', ".RA1"}};
  WorkerPool pool(4);
  int loaded = 0;
  for (const Series& s : series) {
    SCOPED_TRACE(s.Folder);
    const fs::path folder = test::SharedDataDir() / s.Folder;
    if (test::SharedDataDir().empty() || !fs::exists(folder)) continue;
    const SeriesNaming naming = Numbered(folder.string() + "/", s.Extension);
    const Loaded one = Load(DiskFileAccess(), FreshRun(s.Source), naming, {}, {});
    const Loaded ahead = Load(DiskFileAccess(), FreshRun(s.Source), naming, {}, TaskRunnerOf(pool));
    ASSERT_GT(one.Run.ScanCount, 0);
    ExpectSame(ahead, one);
    ++loaded;
  }
  if (loaded == 0) GTEST_SKIP() << "shared test data not found: real/";
}

// A good absorbance file of 40 points whose scan time grows with k.
std::string GoodFile(int k) {
  std::string s = "Sample " + std::to_string(k) + "\r\n";
  char line[96];
  std::snprintf(line, sizeof line, "R 1 20.0 40000 %07d %.4E 280 1\r\n", 600 + 60 * k,
                (600.0 + 60.0 * k) * 1.7546e7);
  s += line;
  for (int i = 0; i < 40; ++i) {
    std::snprintf(line, sizeof line, "   %.4f  %.5E   3.00000E-03\r\n", 5.9 + 0.01 * i,
                  0.1 + 0.01 * i + 0.001 * k);
    s += line;
  }
  return s;
}

// The robustness cases of single scan files (their text, without the byte that chooses how
// the fuzz check reads them).
std::vector<std::string> RobustnessFiles() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(test::FixturePath("robustness/scan_file"))) {
    const std::string bytes = test::ReadFileBytes(entry.path());
    if (!bytes.empty()) texts.push_back(bytes.substr(1));
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A series of more files than are split at once: good files, the robustness cases among them
// (refused, skipped and stored ones), files that say nothing of a scan, a missing file with
// its follower present, and after two missing files a second series.
TEST(ReadAhead, RefusedFilesInTheMiddleAreRefusedInTheirPlace) {
  const std::vector<std::string> cases = RobustnessFiles();
  ASSERT_GE(cases.size(), 5u);
  MemoryFileAccess files;
  const SeriesNaming first = Numbered("run/", ".RA1");
  const SeriesNaming further = Numbered("more/", ".RA1", 3);
  const auto name = [](const SeriesNaming& n, int k) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", k);
    return n.Prefix + number + n.Extension;
  };
  std::size_t next_case = 0;
  for (int k = 1; k <= 150; ++k) {
    if (k == 70 || k == 131 || k == 132) continue;  // missing: one skipped, then the end
    std::string text = GoodFile(k);
    if (k % 9 == 4) text = cases[next_case++ % cases.size()];
    if (k == 20) text = "no header at all\r\n";
    if (k == 21) text.clear();
    if (k == 22) text = GoodFile(k).substr(0, 200);  // header and a few points
    files.Files[name(first, k)] = text;
  }
  for (int k = 3; k <= 12; ++k)
    files.Files[name(further, k)] = k == 5 ? cases.front() : GoodFile(100 + k);

  WorkerPool pool(3);
  for (const bool interference : {false, true}) {
    SCOPED_TRACE(interference ? "read as interference" : "read as absorbance");
    RunData fresh = FreshRun(interference ? 'I' : 'N');
    const Loaded one = Load(files, fresh, first, further, {});
    const Loaded ahead = Load(files, fresh, first, further, TaskRunnerOf(pool));
    ExpectSame(ahead, one);
    if (!interference) {
      EXPECT_GT(one.Run.ScanCount, 120);
      EXPECT_GT(one.Run.SecondSeriesStart, 0);
      EXPECT_LT(one.Run.ScanCount, 150);
    }
  }
}

// A file of too many points in the middle ends the loading there.
TEST(ReadAhead, TooManyPointsEndsTheLoadingInItsPlace) {
  MemoryFileAccess files;
  const SeriesNaming naming = Numbered("run/", ".RA1");
  std::string huge = GoodFile(0).substr(0, GoodFile(0).find("\r\n", 10) + 2);
  char line[64];
  for (int i = 0; i < MaxPoints + 5; ++i) {
    std::snprintf(line, sizeof line, "%.5f 0.5\r\n", 5.9 + 1e-4 * i);
    huge += line;
  }
  for (int k = 1; k <= 90; ++k) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", k);
    files.Files["run/" + std::string(number) + ".RA1"] = k == 75 ? huge : GoodFile(k);
  }
  WorkerPool pool(2);
  const Loaded one = Load(files, FreshRun('N'), naming, {}, {});
  const Loaded ahead = Load(files, FreshRun('N'), naming, {}, TaskRunnerOf(pool));
  EXPECT_EQ(one.Result.End, LoadEnd::TooManyPoints);
  EXPECT_EQ(one.Run.ScanCount, 74);
  ExpectSame(ahead, one);
}

}  // namespace
}  // namespace kevo
