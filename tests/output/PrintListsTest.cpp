// The RI-noise and point-count lists of the printed report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/PrintLists.h"

namespace kevo {
namespace {

// Text after the last line end is kept as a line of its own, so text ending in a line end gives an
// extra empty entry. The line counts below therefore also check how the list ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

RunData Scans(int n) {
  RunData run;
  ResetRun(run);
  run.Scans.resize(static_cast<std::size_t>(n));
  run.ScanCount = n;
  // The scan order is the identity and the window spans all n scans, so window position k is scan
  // k.
  for (int k = 1; k <= n; ++k) run.ScanOrder[static_cast<std::size_t>(k)] = k;
  run.WindowStart = 1;
  run.WindowEnd = n;
  return run;
}

// The mean of 0.001 is taken off each value: scan 1 gives 0 and scan 15 gives 0.014, printed as
// 1.400-02. Fifteen values fill two lines of seven and leave one.
TEST(PrintLists, RiNoiseSevenValuesToALine) {
  RunData run = Scans(15);
  for (int k = 1; k <= 15; ++k) run.Scan(k).RINoise = 0.001 * k;
  StringSink out;
  printRiNoiseList(out, run, 0.001, "     ");
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 5u + 7 * 10);
  EXPECT_EQ(lines[1].size(), 5u + 7 * 10);
  EXPECT_EQ(lines[2], "      1.400-02 ");  // scan 15 less the mean
  EXPECT_EQ(lines[0].substr(5, 10), " 0.000+00 ");
}

TEST(PrintLists, PointCountsWithoutGapsAndWrapped) {
  RunData run = Scans(2);
  run.Scan(1).LastPoint = 40;
  run.LargestLastScan = 1;
  // Every fifth count is 0 and must be skipped without leaving a gap.
  for (int p = 1; p <= 40; ++p) run.UsedScanCount[static_cast<std::size_t>(p)] = p % 5 == 0 ? 0 : p;
  // A count of three digits must still be parted from its neighbour by a blank.
  run.UsedScanCount[39] = 120;
  StringSink out;
  printPointCountList(out, run, "  ");
  const auto lines = Lines(out.str());
  // 32 values that are not 0: 22 of 3 characters pass 65 and end the first line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "    1  2  3  4  6  7  8  9 11 12 13 14 16 17 18 19 21 22 23 24 26 27");
  EXPECT_EQ(lines[1], "   28 29 31 32 33 34 36 37 38 120");
}

}  // namespace
}  // namespace kevo
