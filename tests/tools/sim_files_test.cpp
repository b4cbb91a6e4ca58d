// The scan series kevo-sim writes: the file format rules a reader relies on, the true values
// behind the numbers, the noise, the scanner delay, the command line and the committed
// fixtures that were made with it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/util/test_util.h"
#include "tools/Simulation.h"

namespace kevo::sim {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The lines of a file; fails the test on a line end other than CR LF.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t lf = bytes.find('\n', pos);
    EXPECT_NE(lf, std::string::npos) << "last line without line end";
    if (lf == std::string::npos) break;
    EXPECT_TRUE(lf > pos && bytes[lf - 1] == '\r') << "line without CR LF at byte " << lf;
    lines.push_back(bytes.substr(pos, lf - pos - 1));
    pos = lf + 1;
  }
  return lines;
}

struct SimRun {
  int Code = 0;
  std::string Out, Err;
};

SimRun RunSim(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  SimRun r;
  r.Code = RunKevoSim(args, out, err);
  r.Out = out.str();
  r.Err = err.str();
  return r;
}

SimOptions Options(const std::vector<std::string>& args) {
  bool help = false;
  return ParseCommandLine(args, help);
}

const std::vector<std::string> kBase{"--rpm",    "42000", "--meniscus",  "5.9",
                                     "--bottom", "7.2",   "--component", "c=0.8,s=4.3,D=6.1e-7",
                                     "--scans",  "4",     "--first",     "1200",
                                     "--every",  "600"};

std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct FormatCase {
  const char* Name;
  std::vector<std::string> Extra;
  char Kind;
  const char* Extension;
  std::size_t NumbersPerLine;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

class WrittenFiles : public ::testing::TestWithParam<FormatCase> {};

// Every file: a title line, a header line that passes the header test and carries the run's
// values, then data lines of strictly increasing radius whose values are the solution at the
// time the header gives.
TEST_P(WrittenFiles, FollowTheScanFileFormat) {
  const FormatCase& fc = GetParam();
  test::TempDir dir;
  const std::vector<std::string> args =
      With(With(kBase, {"--out", dir.Path().string(), "--noise", "0", "--temperature", "7.5"}),
           fc.Extra);
  const SimRun run = RunSim(args);
  ASSERT_EQ(run.Code, 0) << run.Err;
  const SimSeries series = BuildSeries(Options(args));
  const double omega2 = std::pow(3.14159265358979323846 * 42000.0 / 30.0, 2);
  const double sw2 = 4.3e-13 * omega2;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    char name[16];
    std::snprintf(name, sizeof name, "%05d%s", k, fc.Extension);
    const std::vector<std::string> lines = CrLfLines(test::ReadFileBytes(dir.Path() / name));
    ASSERT_GT(lines.size(), 22u);
    if (fc.Kind == 'P') {
      // Line 1 of an interference file: from its first digit, 13 characters are the step.
      const std::string& l1 = lines[0];
      const std::size_t digit = l1.find_first_of("0123456789");
      ASSERT_NE(digit, std::string::npos);
      EXPECT_DOUBLE_EQ(std::strtod(l1.substr(digit, 13).c_str(), nullptr), 0.0007);
    }
    // Header test: kind letter, blank, digit 1-9, blank, digit.
    const std::string& h = lines[1];
    ASSERT_GE(h.size(), 5u);
    EXPECT_EQ(h[0], fc.Kind);
    EXPECT_EQ(h[1], ' ');
    EXPECT_TRUE(h[2] >= '1' && h[2] <= '9');
    EXPECT_EQ(h[3], ' ');
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(h[4])));
    EXPECT_LE(h.size(), 72u);
    EXPECT_EQ(h.find_first_not_of(" E+-.0123456789", 1), std::string::npos) << h;
    const std::vector<std::string> n = Words(h.substr(1));
    ASSERT_EQ(n.size(), 7u) << h;
    EXPECT_EQ(std::stod(n[0]), 1.0);      // cell
    EXPECT_EQ(std::stod(n[1]), 7.5);      // temperature
    EXPECT_EQ(std::stod(n[2]), 42000.0);  // rpm
    const double nominal = 1200.0 + 600.0 * (k - 1);
    EXPECT_EQ(std::stod(n[3]), nominal);                    // elapsed time
    EXPECT_CLOSE(std::stod(n[4]) / omega2, nominal, 1e-7);  // omega^2 t / omega^2
    EXPECT_EQ(std::stod(n[5]), fc.Kind == 'R' ? 280.0 : 675.0);
    // Data lines.
    std::vector<double> radii, values;
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const std::vector<std::string> w = Words(lines[i]);
      ASSERT_EQ(w.size(), fc.NumbersPerLine) << lines[i];
      radii.push_back(std::stod(w[0]));
      values.push_back(std::stod(w[1]));
    }
    EXPECT_GE(radii.size(), 20u);
    EXPECT_LE(radii.size(), 2800u);
    EXPECT_NEAR(radii.front(), 5.9, 1e-9);
    EXPECT_LE(radii.back(), 7.2);
    for (std::size_t i = 1; i < radii.size(); ++i) ASSERT_GT(radii[i] - radii[i - 1], 1e-6);
    // A reader puts interference values on the grid origin + i * step, the origin from the
    // mean of the written radii.
    if (fc.Kind == 'P') {
      long double sum = 0.0L;
      for (double r : radii) sum += r;
      const long double cnt = static_cast<long double>(radii.size());
      const long double origin = (sum - cnt * (cnt - 1) / 2 * 0.0007L) / cnt;
      for (std::size_t i = 0; i < radii.size(); i += 97)
        EXPECT_NEAR(series.Radii[i], static_cast<double>(origin + i * 0.0007L), 1e-12);
    }
    // --noise 0: the values as written are the solution, to the printed digits; in the
    // plateau that is the radially diluted loading concentration at the header's time.
    const SimScan& scan = series.Scans[static_cast<std::size_t>(k - 1)];
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(test::IsClose(values[i], scan.Exact[i], 1e-8, 1e-15)) << i;
    const double plateau_radius = 0.5 * (5.9 * std::exp(sw2 * nominal) + 7.2);
    std::size_t ip = 0;
    while (radii[ip] < plateau_radius) ++ip;
    EXPECT_CLOSE(values[ip], 0.8 * std::exp(-2.0 * sw2 * nominal), 2e-5);
  }
  const std::string truth = test::ReadFileBytes(dir.Path() / "truth.txt");
  CrLfLines(truth);
  EXPECT_NE(truth.find("component 1: c=0.8 s=4.3 S D=6.1e-07 cm^2/s"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.Path() / (std::string("00005") + fc.Extension)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrittenFiles,
                         ::testing::Values(FormatCase{"Absorbance", {}, 'R', ".RA1", 3},
                                           FormatCase{
                                               "Interference", {"--interference"}, 'P', ".IP1", 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SimNoise, SeededGaussianNoiseOfTheGivenWidth) {
  const std::vector<std::string> args = With(kBase, {"--out", "unused", "--noise", "0.01"});
  const SimSeries a = BuildSeries(Options(With(args, {"--seed", "5"})));
  const SimSeries b = BuildSeries(Options(With(args, {"--seed", "5"})));
  const SimSeries c = BuildSeries(Options(With(args, {"--seed", "6"})));
  EXPECT_EQ(ScanFileText(a, 2), ScanFileText(b, 2));
  EXPECT_NE(ScanFileText(a, 2), ScanFileText(c, 2));
  double sum = 0.0, sum2 = 0.0;
  std::size_t n = 0;
  for (const SimScan& s : a.Scans)
    for (std::size_t i = 0; i < s.Values.size(); ++i) {
      const double e = s.Values[i] - s.Exact[i];
      sum += e;
      sum2 += e * e;
      ++n;
    }
  const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
  EXPECT_NEAR(sd, 0.01, 0.0007);
  EXPECT_LT(std::abs(mean), 4.0 * 0.01 / std::sqrt(static_cast<double>(n)));
}

// Values - solution - baseline is exactly TI of the radius plus RI of the scan, and
// truth.txt lists both.
TEST(SimNoise, TimeAndRadiallyIndependentOffsetsAreRecorded) {
  test::TempDir dir;
  const std::vector<std::string> args =
      With(kBase, {"--out", dir.Path().string(), "--noise", "0", "--ti", "0.02", "--ri", "0.05",
                   "--baseline", "0.1", "--scans", "12"});
  ASSERT_EQ(RunSim(args).Code, 0);
  const SimSeries series = BuildSeries(Options(args));
  const std::vector<std::string> truth = CrLfLines(test::ReadFileBytes(dir.Path() / "truth.txt"));
  std::vector<double> ri, ti;
  bool in_scans = false, in_ti = false;
  for (const std::string& l : truth) {
    if (l.rfind("scans (", 0) == 0) {
      in_scans = true;
      continue;
    }
    if (l.rfind("TI offsets", 0) == 0) {
      in_scans = false;
      in_ti = true;
      continue;
    }
    const std::vector<std::string> w = Words(l);
    if (in_scans) ri.push_back(std::stod(w.at(3)));
    if (in_ti) ti.push_back(std::stod(w.at(1)));
  }
  ASSERT_EQ(ri.size(), 12u);
  ASSERT_EQ(ti.size(), series.Radii.size());
  for (std::size_t k = 0; k < 12; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%05zu.RA1", k + 1);
    const std::vector<std::string> lines = CrLfLines(test::ReadFileBytes(dir.Path() / name));
    for (std::size_t p = 0; p < ti.size(); ++p) {
      const double written = std::stod(Words(lines.at(p + 2)).at(1));
      ASSERT_NEAR(written - series.Scans[k].Exact[p] - 0.1, ti[p] + ri[k],
                  1e-8 * std::max(1.0, std::abs(written)))
          << "scan " << k << " point " << p;
    }
  }
  double t2 = 0.0;
  for (double t : ti) t2 += t * t;
  EXPECT_NEAR(std::sqrt(t2 / ti.size()), 0.02, 0.004);
  // Offsets of different scans and radii differ: real noise, not one constant.
  EXPECT_NE(ri[0], ri[1]);
  EXPECT_NE(ti[0], ti[1]);
}

// With a scanner delay of T s/cm, the point 1 cm beyond the first radius is taken T seconds
// after the scan's time: with T equal to the scan interval it shows what the next scan of a
// run without delay shows at that radius, while the first point is unchanged.
TEST(SimScanner, DelayPerCmShiftsTheTimeOfEveryPoint) {
  const std::vector<std::string> args =
      With(kBase, {"--out", "unused", "--noise", "0", "--step", "0.005"});
  const SimSeries delayed = BuildSeries(Options(With(args, {"--seconds-per-cm", "600"})));
  const SimSeries plain = BuildSeries(Options(args));
  const std::size_t p = 200;  // 5.9 + 200 * 0.005 = 6.9 cm
  ASSERT_NEAR(plain.Radii[p], 6.9, 1e-9);
  for (std::size_t k = 0; k + 1 < plain.Scans.size(); ++k) {
    EXPECT_NEAR(delayed.Scans[k].Exact[p], plain.Scans[k + 1].Exact[p], 1e-6);
    EXPECT_NEAR(delayed.Scans[k].Exact[0], plain.Scans[k].Exact[0], 1e-12);
    EXPECT_GT(std::abs(delayed.Scans[k].Exact[p] - plain.Scans[k].Exact[p]), 1e-3);
  }
}

TEST(SimCheck, ReportsASmallDifferenceUnderRefinement) {
  const SimRun run = RunSim(With(kBase, {"--check", "--end", "7.1"}));
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::size_t at = run.Out.find("time step: ");
  ASSERT_NE(at, std::string::npos) << run.Out;
  const double difference = std::strtod(run.Out.c_str() + at + 11, nullptr);
  EXPECT_GT(difference, 0.0);
  EXPECT_LT(difference, 1e-4);
}

struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.Name; }

class SimUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SimUsage, BadCommandLineNamesTheOption) {
  test::TempDir dir;
  std::vector<std::string> args = GetParam().Args;
  for (std::string& a : args)
    if (a == "DIR") a = dir.Path().string();
  const SimRun run = RunSim(args);
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "nothing is written on a usage error";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SimUsage,
    ::testing::Values(
        UsageCase{"Unknown", With(kBase, {"--out", "DIR", "--speed", "3"}), "'--speed'"},
        UsageCase{"MissingValue", With(kBase, {"--out", "DIR", "--noise"}), "--noise needs"},
        UsageCase{"BadNumber", With(kBase, {"--out", "DIR", "--rpm", "4e4x"}), "--rpm needs"},
        UsageCase{"NoOut", kBase, "--out is required"},
        UsageCase{"ComponentWithoutD",
                  {"--out", "DIR", "--rpm", "42000", "--meniscus", "5.9", "--bottom", "7.2",
                   "--component", "c=1,s=4"},
                  "--component needs all of c, s and D"},
        UsageCase{"DInWrongUnit", With(kBase, {"--out", "DIR", "--component", "c=1,s=4,D=6.1"}),
                  "cm^2/s"},
        UsageCase{"FiveComponents",
                  With(kBase, {"--out", "DIR", "--component", "c=1,s=4,D=6e-7", "--component",
                               "c=1,s=4,D=6e-7", "--component", "c=1,s=4,D=6e-7", "--component",
                               "c=1,s=4,D=6e-7"}),
                  "at most 4"},
        UsageCase{"EndBeyondBottom", With(kBase, {"--out", "DIR", "--end", "7.3"}), "--end"},
        UsageCase{"TooManyPoints", With(kBase, {"--out", "DIR", "--step", "0.0004"}),
                  "at most 2800"},
        UsageCase{"TooFewPoints", With(kBase, {"--out", "DIR", "--step", "0.1"}), "at least 20"},
        UsageCase{"DelayWithInterference",
                  With(kBase, {"--out", "DIR", "--interference", "--seconds-per-cm", "40"}),
                  "--seconds-per-cm"},
        UsageCase{"NegativeTemperature", With(kBase, {"--out", "DIR", "--temperature", "-2"}),
                  "--temperature"},
        UsageCase{"SyntheticOutsideCell", With(kBase, {"--out", "DIR", "--synthetic", "5.5"}),
                  "--synthetic"},
        UsageCase{"TooManyScans", With(kBase, {"--out", "DIR", "--scans", "701"}), "700"},
        UsageCase{"FlagWithValue", With(kBase, {"--out", "DIR", "--interference=1"}),
                  "--interference takes no value"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SimUsage, HelpListsTheOptions) {
  const SimRun run = RunSim({"--help"});
  EXPECT_EQ(run.Code, 0);
  for (const char* option : {"--out", "--rpm", "--component", "--synthetic", "--interference",
                             "--seconds-per-cm", "--check", "--force"})
    EXPECT_NE(run.Out.find(option), std::string::npos) << option;
}

// A numbered file of the same kind beyond the run would be loaded as part of it.
TEST(SimOutput, RefusesAFolderWithAStaleScanOfTheSameKind) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "00009.RA1", "old\r\n");
  const SimRun run = RunSim(With(kBase, {"--out", dir.Path().string()}));
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("00009.RA1"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(dir.Path() / "00001.RA1"));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "00009.RA1"), "old\r\n");
  // Interference files do not disturb an absorbance run, and a rerun overwrites its own.
  fs::remove(dir.Path() / "00009.RA1");
  test::WriteFileBytes(dir.Path() / "00009.IP1", "other\r\n");
  EXPECT_EQ(RunSim(With(kBase, {"--out", dir.Path().string()})).Code, 0);
  EXPECT_EQ(RunSim(With(kBase, {"--out", dir.Path().string()})).Code, 0);
  for (const auto& e : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

// Scan files of the same kind without kevo-sim's truth.txt may be measured: the folder is
// refused before anything is written, unless --force is given; a folder kevo-sim wrote is
// written again.
TEST(SimOutput, RefusesScanFilesItDidNotWriteUnlessForced) {
  struct Case {
    const char* What;
    const char* Truth;  // truth.txt in the folder (nullptr: none)
    bool Force;
    int Code;
  } cases[] = {
      {"measured scans", nullptr, false, 1},
      {"measured scans with a truth.txt of their own", "my notes\r\n", false, 1},
      {"measured scans, forced", nullptr, true, 0},
      {"an earlier run of kevo-sim",
       "kevo-sim: true values of a simulated sedimentation velocity run\r\n", false, 0},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "00001.RA1", "measured\r\n");
    if (c.Truth != nullptr) test::WriteFileBytes(dir.Path() / "truth.txt", c.Truth);
    std::vector<std::string> args = With(kBase, {"--out", dir.Path().string()});
    if (c.Force) args.push_back("--force");
    const SimRun run = RunSim(args);
    EXPECT_EQ(run.Code, c.Code) << c.What << ": " << run.Err;
    const std::string first = test::ReadFileBytes(dir.Path() / "00001.RA1");
    if (c.Code != 0) {
      EXPECT_EQ(first, "measured\r\n") << c.What;
      EXPECT_NE(run.Err.find("00001.RA1"), std::string::npos) << c.What << ": " << run.Err;
      EXPECT_NE(run.Err.find("--force"), std::string::npos) << c.What << ": " << run.Err;
      EXPECT_FALSE(fs::exists(dir.Path() / "00002.RA1")) << c.What;
      if (c.Truth != nullptr) {
        EXPECT_EQ(test::ReadFileBytes(dir.Path() / "truth.txt"), c.Truth) << c.What;
      }
    } else {
      EXPECT_NE(first, "measured\r\n") << c.What;
      EXPECT_TRUE(fs::exists(dir.Path() / "00002.RA1")) << c.What;
    }
  }
  // Absorbance scans of kevo-sim do not make a folder of measured interference scans its own.
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "00001.IP1", "measured\r\n");
  EXPECT_EQ(RunSim(With(kBase, {"--out", dir.Path().string()})).Code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "00001.IP1"), "measured\r\n");
}

// A file that cannot be written stops the run with its name; the truth of an earlier run is
// gone, so the half-written series cannot pass for a complete one.
TEST(SimOutput, AFailedWriteLeavesNoTruthBehind) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "truth.txt", "earlier run\r\n");
  fs::create_directory(dir.Path() / "00003.RA1");
  const SimRun run = RunSim(With(kBase, {"--out", dir.Path().string()}));
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("00003.RA1"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(dir.Path() / "truth.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "00003.RA1.tmp"));
  EXPECT_FALSE(fs::exists(dir.Path() / "00004.RA1"));
}

TEST(SimProgram, TheBuiltToolWritesARun) {
  test::TempDir dir;
  const fs::path exe = test::BinDir() / "kevo-sim";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  std::string command = exe.string();
  for (const std::string& a : With(kBase, {"--out", (dir.Path() / "run").string()}))
    command += " " + a;
  ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir.Path() / "run" / "00004.RA1"));
  EXPECT_NE(test::ReadFileBytes(dir.Path() / "run" / "truth.txt").find("command: kevo-sim --rpm"),
            std::string::npos);
  EXPECT_NE(std::system((exe.string() + " --bogus 2> /dev/null").c_str()), 0);
}

// Every committed series made by kevo-sim is what its recorded command makes today.
class CommittedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(CommittedFixture, IsReproducedByItsCommand) {
  const fs::path folder = test::FixturePath(GetParam());
  const std::vector<std::string> truth = CrLfLines(test::ReadFileBytes(folder / "truth.txt"));
  ASSERT_GT(truth.size(), 2u);
  ASSERT_EQ(truth[1].rfind("command: kevo-sim ", 0), 0u);
  std::vector<std::string> args = Words(truth[1].substr(18));
  test::TempDir dir;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--out") args[i + 1] = (dir.Path() / "out").string();
  ASSERT_EQ(RunSim(args).Code, 0);
  std::size_t compared = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name == "truth.txt" || name == "README.md") continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.Path() / "out" / name));
    EXPECT_TRUE(test::ReadFileBytes(e.path()) == test::ReadFileBytes(dir.Path() / "out" / name));
    ++compared;
  }
  EXPECT_GE(compared, 3u);
  // truth.txt differs only in the output folder of the command line.
  std::vector<std::string> again = CrLfLines(test::ReadFileBytes(dir.Path() / "out" / "truth.txt"));
  ASSERT_EQ(again.size(), truth.size());
  for (std::size_t i = 2; i < truth.size(); ++i) EXPECT_EQ(again[i], truth[i]);
}

INSTANTIATE_TEST_SUITE_P(Folders, CommittedFixture,
                         ::testing::Values("sim/exact", "sim/ti-ri", "sim/synthetic",
                                           "sim/interference", "sample"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '/' || ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace kevo::sim
