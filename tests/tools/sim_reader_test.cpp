// The committed kevo-sim series, loaded by KEVO's own scan reader: the header values, times,
// radii and values it takes from the files are the ones truth.txt records.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/ScanReader.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// Answers the loader's request for a first file with one fixed naming, so a test can run
// LoadSeries without a user. A request for a further file gets nullopt, which leaves the loader
// with a single series.
class OneSeries : public ScanLoadHost {
 public:
  explicit OneSeries(SeriesNaming n) : naming_(std::move(n)) {}
  std::optional<SeriesNaming> ChooseFirstFile(bool further) override {
    if (further) return std::nullopt;
    return naming_;
  }

 private:
  SeriesNaming naming_;
};

// The expected numbers from a truth.txt: labelled values as text, and one row of words per scan in
// file order.
struct Truth {
  std::map<std::string, std::string> Values;
  std::vector<std::vector<std::string>> Scans;  // file, elapsed, scan time, RI
  // Uses at() because the map is const, so a label missing from truth.txt throws std::out_of_range
  // and fails the test instead of reading as zero.
  double Number(const std::string& key) const { return std::stod(Values.at(key)); }
};

// Reads truth.txt in two modes. Outside the scan table a line is split at its first ": ", so
// "points per scan: 800" gives the key "points per scan" and the text "800"; lines without that
// separator are ignored, and a repeated key keeps its last value. Inside the table each line
// becomes one row.
Truth ReadTruth(const fs::path& file) {
  std::istringstream in(test::ReadFileBytes(file));
  Truth t;
  bool in_scans = false;
  for (std::string line; std::getline(in, line);) {
    // The file is read as bytes, so a CRLF ending leaves its '\r' here; left in place it would
    // become part of the stored value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("scans (", 0) == 0) {
      in_scans = true;
      continue;
    }
    // Ends the table, and the line itself then goes through the label parsing below. Up to here
    // every line counts as a scan, even a blank one, so the table has to be contiguous for the
    // scan count to match.
    if (line.rfind("TI offsets", 0) == 0) in_scans = false;
    if (in_scans) {
      std::istringstream w(line);
      std::vector<std::string> words;
      for (std::string s; w >> s;) words.push_back(s);
      t.Scans.push_back(words);
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) t.Values[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return t;
}

struct LoadCase {
  const char* Folder;
  char Source;  // N new absorbance, I interference
  const char* Extension;
};
// googletest finds this overload by argument-dependent lookup and shows the folder in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.Folder; }

class LoadedByKevo : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadedByKevo, HeaderValuesTimesAndRadiiAreTheTrueOnes) {
  const LoadCase& lc = GetParam();
  const fs::path folder = test::FixturePath(lc.Folder);
  const Truth truth = ReadTruth(folder / "truth.txt");
  RunData run;
  ResetRun(run);
  // The source selects the matching kind and upper value limit, and these are set before
  // LoadSeries runs.
  run.DataSource = lc.Source;
  run.DataKind = lc.Source == 'I' ? 'P' : 'R';
  run.ValueUpperLimit = lc.Source == 'I' ? 15.0 : 3.0;
  SeriesNaming naming;
  // Joining an empty name adds the trailing separator, so the prefix can be followed directly by
  // the number: the folder, then "00001", then the extension. NumberDigits matches those five
  // digits.
  naming.Prefix = (folder / "").string();
  naming.NumberDigits = 5;
  naming.Extension = lc.Extension;
  naming.FirstFileName = naming.Prefix + "00001" + lc.Extension;
  OneSeries host(naming);
  const LoadResult result = LoadSeries(run, DiskFileAccess(), host);
  // These two checks are assertions because the loop below indexes truth.Scans by scan number;
  // with unequal counts it could read past the end.
  ASSERT_EQ(result.End, LoadEnd::Finished) << result.Naming.FirstFileName;
  ASSERT_EQ(run.ScanCount, static_cast<int>(truth.Scans.size())) << result.Naming.FirstFileName;

  EXPECT_EQ(run.Cell, 1);
  EXPECT_DOUBLE_EQ(run.Temperature, truth.Number("temperature (C)"));
  EXPECT_DOUBLE_EQ(run.Wavelength, truth.Number("wavelength (nm)"));
  EXPECT_DOUBLE_EQ(run.FirstRpm, truth.Number("rotor speed (rpm)"));
  EXPECT_CLOSE(run.ReferenceOmega2, truth.Number("omega^2 (rad^2/s^2)"), 1e-12);
  const double first = truth.Number("first radius (cm)");
  EXPECT_NEAR(run.ReferenceFirstRadius, first, 1e-5);  // the first radius as written
  const int points = static_cast<int>(truth.Number("points per scan"));
  if (lc.Source == 'I') {
    EXPECT_DOUBLE_EQ(run.InterferenceStep, truth.Number("radial step (cm)"));
    EXPECT_NEAR(run.InterferenceOrigin, first, 1e-9);
  }
  for (int k = 1; k <= run.ScanCount; ++k) {
    SCOPED_TRACE(k);
    const DataSet& scan = run.Scan(k);
    // Scans are numbered from 1 but the rows from 0, and word 2 of a row is the scan time: scan 1
    // is checked against Scans[0][2].
    EXPECT_CLOSE(scan.ScanTime, std::stod(truth.Scans[k - 1][2]), 1e-9);
    EXPECT_EQ(scan.PointCount(), points);
    // The values belong to these radii: the written ones, or for interference the grid.
    EXPECT_NEAR(scan.Radius[1], first, 1e-9);
    // Interference radii follow from origin and step: with a first radius of 6.0, a step of 0.001
    // and 101 points, the last is 6.0 + 100 * 0.001 = 6.1. The other source is compared with the
    // last radius recorded in truth.txt.
    if (lc.Source == 'I')
      EXPECT_NEAR(scan.Radius[points], first + (points - 1) * run.InterferenceStep, 1e-9);
    else
      EXPECT_NEAR(scan.Radius[points], truth.Number("last radius (cm)"), 1e-9);
  }
  EXPECT_LT(run.TimeDifference, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoadedByKevo,
                         ::testing::Values(LoadCase{"sim/exact", 'N', ".RA1"},
                                           LoadCase{"sim/ti-ri", 'N', ".RA1"},
                                           LoadCase{"sim/synthetic", 'N', ".RA1"},
                                           LoadCase{"sim/interference", 'I', ".IP1"},
                                           LoadCase{"sample", 'N', ".RA1"}),
                         [](const auto& info) {
                           std::string n = info.param.Folder;
                           // googletest accepts only letters, digits and underscores in test
                           // names, so "sim/ti-ri" becomes "sim_ti_ri". A folder with another
                           // special character needs it added here.
                           for (char& ch : n)
                             if (ch == '/' || ch == '-') ch = '_';
                           return n;
                         });

// The exact series as KEVO loads it: in the plateau, the loading concentration diluted by
// exp(-2 s w^2 t) at the scan time KEVO computes from the header.
TEST(LoadedByKevo, ExactSeriesShowsTheRadialDilutionOfThePlateau) {
  const fs::path folder = test::FixturePath("sim/exact");
  const Truth truth = ReadTruth(folder / "truth.txt");
  RunData run;
  ResetRun(run);
  SeriesNaming naming;
  naming.Prefix = (folder / "").string();
  naming.Extension = ".RA1";
  naming.FirstFileName = naming.Prefix + "00001.RA1";
  OneSeries host(naming);
  ASSERT_EQ(LoadSeries(run, DiskFileAccess(), host).End, LoadEnd::Finished);
  ASSERT_EQ(run.ScanCount, 10);
  // c=0.8, s=4.3 S.
  const double sw2 = 4.3e-13 * run.ReferenceOmega2;
  // Scans 1 to 5: later ones have too little plateau left between boundary and bottom.
  for (int k = 1; k <= 5; ++k) {
    const DataSet& scan = run.Scan(k);
    const double t = scan.ScanTime;
    // Halfway between the boundary, which starts at 5.9 and moves out as exp(sw2 * t), and the
    // bottom at 7.2. For sw2 * t = 0.05 the boundary is at 6.2025, rp is 6.701 and the expected
    // plateau is 0.8 * exp(-0.1) = 0.7239.
    const double rp = 0.5 * (5.9 * std::exp(sw2 * t) + 7.2);
    int p = 1;
    while (scan.Radius[p] < rp) ++p;
    EXPECT_CLOSE(scan.Value[p], 0.8 * std::exp(-2.0 * sw2 * t), 2e-5) << "scan " << k;
  }
}

}  // namespace
}  // namespace kevo
