// Walking series of scan files: real files on disk through DiskFileAccess, loaded on the
// program's console (its keys from a key script) with the dialogue's host.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "Crt/KeyScript.h"
#include "app/Loading.h"
#include "data/ScanReader.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// The console of one loading: keys from a key script, every byte written and every status
// line shown kept, and the clears counted.
struct LoadingConsole {
  class Presenter : public NullFrontend {
   public:
    void ShowStatus(const std::string& text) override { Statuses.push_back(text); }
    // A screen that turns blank after holding text was cleared.
    void Present(Screen& screen) override {
      bool blank = true;
      for (int r = 0; r < 25 && blank; ++r) blank = screen.RowTrimmed(r).empty();
      if (blank && !blank_) ++Clears;
      blank_ = blank;
    }
    std::vector<std::string> Statuses;
    int Clears = 0;

   private:
    bool blank_ = true;
  };
  explicit LoadingConsole(const std::string& keys)
      : Script(ParseKeyScript(keys), Presenter, false), TextConsole(Script) {
    TextConsole.SetTranscript(&Transcript);
  }
  Presenter Presenter;
  ScriptFrontend Script;
  Console TextConsole;
  std::string Transcript;
};

class Host : public ConsoleLoadHost {
 public:
  explicit Host(const std::string& keys = "")
      : ConsoleLoadHost(Loading.TextConsole), Loading(keys) {}
  LoadingConsole Loading;
  std::deque<std::optional<SeriesNaming>> Namings;
  int ChooserCalls = 0;
  // One by one: the radii the operator marks for each scan shown.
  std::deque<std::array<double, 4>> Choices;  // start, end, meniscus, upper
  std::vector<int> Shown;

  std::optional<SeriesNaming> ChooseFirstFile(bool) override {
    ++ChooserCalls;
    auto n = Namings.front();
    Namings.pop_front();
    return n;
  }
  void ChooseScanRadii(RunData& run, int scan) override {
    Shown.push_back(scan);
    const auto c = Choices.front();
    Choices.pop_front();
    run.FirstRadius = c[0];
    run.LastRadius = c[1];
    run.Meniscus = c[2];
    run.HighCut = c[3];
  }
};

SeriesNaming Numbered(const fs::path& dir, int first, int digits, const std::string& ext,
                      const std::string& prefix = "") {
  SeriesNaming n;
  n.Prefix = (dir / prefix).string();
  n.NumberDigits = digits;
  n.Extension = ext;
  char num[16];
  std::snprintf(num, sizeof num, "%0*d", digits, first);
  n.FirstFileName = n.Prefix + num + ext;
  return n;
}

RunData NewRun(char source) {
  RunData run;
  ResetRun(run);
  run.DataSource = source;
  run.DataKind = source == 'I' ? 'P' : 'R';
  run.ValueUpperLimit = source == 'I' ? 15.0 : 3.0;
  return run;
}

const fs::path kSeries = test::FixturePath("data/series");

TEST(Series, OneMissingFileIsSkippedThenTheOperatorEndsLoading) {
  RunData run = NewRun('N');
  Host host("e");
  host.Namings = {Numbered(kSeries, 1, 5, ".RA1")};
  const LoadResult r = LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host);
  EXPECT_EQ(r.End, LoadEnd::Finished);
  ASSERT_EQ(run.ScanCount, 4);  // 00001, 00002, 00004, 00005
  EXPECT_EQ(run.Scan(3).HeaderLine.substr(0, 23), "R 1 20.0 40000 0002405 ");
  EXPECT_EQ(run.SecondSeriesStart, 0);
  EXPECT_EQ(run.TitleLines[1], "Series A  c= 0.8 mg/ml");
  EXPECT_EQ(run.TitleLines[2], "second title line");
  const std::string expected_question =
      "FURTHER FILE NOT FOUND\r\n"
      "end of data loading (E) or (N)ew name(with path) for further files (E/N) :  E\r\n";
  EXPECT_NE(host.Loading.Transcript.find(expected_question), std::string::npos);
  EXPECT_EQ(host.Loading.Presenter.Clears, 2);  // after the first message and after E
  // Header values of the run: first and latest scan.
  const double omega = 3.14159265358979323846 * 40000 / 30;
  EXPECT_DOUBLE_EQ(run.ReferenceOmega2, omega * omega);
  EXPECT_DOUBLE_EQ(run.FirstRpm, 40000);
  EXPECT_CLOSE(run.Scan(4).ScanTime, 3000.0, 1e-4);
  EXPECT_NEAR(run.TimeDifference, 5.0, 0.2);
  EXPECT_EQ(run.Cell, 1);
  EXPECT_EQ(run.ReadingsCount, 3);
  // The progress of the loading: each stored scan counted with its file, then none.
  const std::vector<std::string>& st = host.Loading.Presenter.Statuses;
  ASSERT_EQ(st.size(), 5u);
  const char* files[] = {"00001.RA1", "00002.RA1", "00004.RA1", "00005.RA1"};
  for (int i = 0; i < 4; ++i) {
    const std::string& line = st[static_cast<std::size_t>(i)];
    EXPECT_EQ(line.rfind("loading: " + std::to_string(i + 1) + " scans, the last ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(files[i])) << line;
  }
  EXPECT_EQ(st.back(), "");
}

TEST(Series, FurtherFilesFromANewNameFormTheSecondSeries) {
  RunData run = NewRun('N');
  Host host("n");
  host.Namings = {Numbered(kSeries, 1, 5, ".RA1"), Numbered(kSeries, 1, 4, ".RB1", "B")};
  const LoadResult r = LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host);
  EXPECT_EQ(r.End, LoadEnd::Finished);
  EXPECT_EQ(host.ChooserCalls, 2);
  EXPECT_EQ(run.ScanCount, 6);
  EXPECT_EQ(run.SecondSeriesStart, 4);
  EXPECT_EQ(run.TitleLines[1], "Series A  c= 0.8 mg/ml");
  EXPECT_EQ(run.TitleLines[4], "Series B title");
  EXPECT_EQ(run.TitleLines[5], "");
  // In the second series a missing file ends loading without a question.
  EXPECT_EQ(host.Loading.Script.Remaining(), 0u);
  EXPECT_EQ(host.Loading.Transcript.find("FURTHER FILE NOT FOUND",
                                         host.Loading.Transcript.find("(E/N)") + 1),
            std::string::npos);

  // The chooser's restart request.
  RunData again = NewRun('N');
  Host restart;
  restart.Namings = {std::nullopt};
  EXPECT_EQ(LoadSeriesOnConsole(restart.Loading.TextConsole, again, DiskFileAccess(), restart).End,
            LoadEnd::Restart);
  EXPECT_EQ(again.ScanCount, 0);
}

// Writes n scan files name(k) for k = 1..n, each of 20 points with value 0.5.
template <class Name>
void WriteFiles(const fs::path& dir, int n, Name name) {
  std::string body = "title\r\nR 1 20.0 40000 0000600 1.0528E+10 280 3\r\n";
  for (int i = 0; i < 20; ++i) body += std::to_string(6.0 + 0.01 * i) + " 0.5 0\r\n";
  for (int k = 1; k <= n; ++k) test::WriteFileBytes(dir / name(k), body);
}

TEST(Series, LoadingEndsAt700ScansAndOldSeriesAt99) {
  test::TempDir tmp;
  WriteFiles(tmp.Path(), MaxScans + 1, [](int k) {
    char b[16];
    std::snprintf(b, sizeof b, "%05d.RA1", k);
    return std::string(b);
  });
  RunData run = NewRun('N');
  Host host;
  host.Namings = {Numbered(tmp.Path(), 1, 5, ".RA1")};
  EXPECT_EQ(LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host).End,
            LoadEnd::Finished);
  EXPECT_EQ(run.ScanCount, MaxScans);
  EXPECT_EQ(host.Loading.Transcript.find("(E/N)"), std::string::npos);  // no question
  SetRelativeOmegaAndOrder(run);
  EXPECT_EQ(run.WindowEnd, MaxScans);

  test::TempDir old;
  WriteFiles(old.Path(), 99, [](int k) {
    char b[16];
    std::snprintf(b, sizeof b, "XA01%02d", k);
    return std::string(b);
  });
  RunData o = NewRun('O');
  Host oh;
  SeriesNaming n;
  n.FirstFileName = (old.Path() / "XA0101").string();
  oh.Namings = {n};
  EXPECT_EQ(LoadSeriesOnConsole(oh.Loading.TextConsole, o, DiskFileAccess(), oh).End,
            LoadEnd::Finished);
  EXPECT_EQ(o.ScanCount, 99);
  EXPECT_EQ(oh.Loading.Transcript.find("(E/N)"), std::string::npos);
}

TEST(Series, OneByOneLoadingShowsEachScanAndAppliesTheChosenRadii) {
  RunData run = NewRun('N');
  run.Options.LoadSimultaneously = false;
  Host host;
  host.Namings = {Numbered(kSeries, 1, 5, ".RA1")};
  host.Choices = {
      {6.05, 6.25, 6.04, 6.28},  // scan 1: meniscus within 2 % of the start
      {6.30, 6.10, 6.04, 6.28},  // start 0.2 cm beyond the end: taken back, file rejected
      {6.10, 6.12, 6.04, 6.28},  // start and end within 0.05 cm: loading ends
  };
  const LoadResult r = LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host);
  EXPECT_EQ(r.End, LoadEnd::Finished);
  EXPECT_EQ(host.Shown, (std::vector<int>{1, 2, 2}));
  ASSERT_EQ(run.ScanCount, 1);
  EXPECT_DOUBLE_EQ(run.LowCut, 6.04);
  EXPECT_DOUBLE_EQ(run.FitStartRadius, 6.05);
  // Absorbance: kept from the start to the end radius (file radii 6.00 .. 6.29 by 0.01).
  const DataSet& d = run.Scan(1);
  EXPECT_NEAR(d.Radius[1], 6.05, 1e-9);
  EXPECT_NEAR(d.Radius[d.LastPoint], 6.25, 1e-9);
  EXPECT_EQ(d.LastPoint, 21);
  EXPECT_EQ(run.RadialStepUnits, 100);
  // Everything written, the rows that scrolled off the console included.
  const std::string& rows = host.Loading.Transcript;
  for (const char* line :
       {"1 Series A  c= 0.8 mg/ml", "3 R 1 20.0 40000 0000605 1.0528E+10 280 3",
        "cell               :      1", "temperature        :   20.0", "wavelength         :    280",
        "rotor speed        :  40000", "number of data points      :   30",
        "start radius for fitting   :  6.05000000000000E+0000",
        "meniscus radius            :  6.04000000000000E+0000",
        "Number of data points/file : 21/  1", "Name des 02.  data files   :"})
    EXPECT_NE(rows.find(line), std::string::npos) << line;
  EXPECT_NE(rows.find((kSeries / "00002.RA1").string()), std::string::npos);
}

TEST(Series, The3000RpmFileIsReadFirstAndEndsThePass) {
  RunData run = NewRun('N');
  run.Options.Mode3000Rpm = true;
  run.Options.LoadSimultaneously = false;  // the 3000 rpm file is read simultaneously anyway
  Host host;
  SeriesNaming n;
  n.FirstFileName = test::FixturePath("data/rules/rpm3000.RA1").string();
  host.Namings = {n};
  const LoadResult r = LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host);
  EXPECT_EQ(r.End, LoadEnd::ReferenceFileLoaded);
  EXPECT_FALSE(run.Options.Mode3000Rpm);
  EXPECT_TRUE(host.Shown.empty());
  ASSERT_EQ(run.ScanCount, 1);
  EXPECT_EQ(run.Scan(1).LastPoint, 51);
  EXPECT_EQ(r.ReferenceDirectory, n.FirstFileName.substr(0, n.FirstFileName.size() - 16));
}

TEST(Series, ABadHeaderRejectsTheFileAndLoadingGoesOn) {
  test::TempDir tmp;
  fs::copy_file(kSeries / "00001.RA1", tmp.Path() / "00001.RA1");
  fs::copy_file(test::FixturePath("data/rules/comma.RA1"), tmp.Path() / "00002.RA1");
  fs::copy_file(kSeries / "00002.RA1", tmp.Path() / "00003.RA1");
  RunData run = NewRun('N');
  Host host("E");
  host.Namings = {Numbered(tmp.Path(), 1, 5, ".RA1")};
  LoadSeriesOnConsole(host.Loading.TextConsole, run, DiskFileAccess(), host);
  ASSERT_EQ(run.ScanCount, 2);
  EXPECT_EQ(run.Scan(2).HeaderLine.substr(0, 23), "R 1 20.0 40000 0001205 ");
}

}  // namespace
}  // namespace kevo
