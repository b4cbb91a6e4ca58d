// Fits that once ran forever or printed nonsense as a normal result, through the real program:
// the simulated "exact" series altered the way real files go wrong. Every fit ends within
// seconds with its reason on the console and in the report; results that cannot be right are
// flagged in red before the report, on the console and in the printed report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// One scan file as lines (CR LF) and the change made to scan k (0-based) of the ten.
using Change = std::function<void(int k, std::vector<std::string>& lines)>;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

// Writes the "exact" series with the change into runs/made/case of the rig.
void WriteSeries(const test::AnalysisRig& rig, const Change& change) {
  const fs::path from = test::FixturePath("sim/exact");
  const fs::path to = rig.Path() / "runs" / "made" / "case";
  fs::create_directories(to);
  std::string first_header;
  for (int k = 0; k < 10; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.RA1", k + 1);
    std::vector<std::string> lines = SplitLines(test::ReadFileBytes(from / name));
    if (k == 0) first_header = lines.at(1);
    if (change) change(k, lines);
    if (first_header.empty()) first_header = lines.at(1);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    test::WriteFileBytes(to / name, text);
  }
}

// Replaces the value of data line `line` (0-based after the header) of scan `scan`.
Change OneValue(int scan, int line, const std::string& value) {
  return [=](int k, std::vector<std::string>& l) {
    if (k != scan) return;
    std::string& data = l.at(static_cast<std::size_t>(2 + line));
    data = data.substr(0, 10) + "  " + value + "  0.00000000E+00";
  };
}

TEST(FitOutcome, EveryFitEndsWithItsReasonAndFlagsWhatCannotBeRight) {
  std::string header_of_scan_1;
  struct Case {
    const char* What;
    const char* Script;
    Change Edit;
    const char* End;                 // the start of the end reason
    std::vector<const char*> Flags;  // findings that must be named
    const char* Report = "";         // a text of the report (fields marked as overflowing)
  };
  const Case cases[] = {
      {"unchanged", "fit_outcome.keys", nullptr, "converged", {}},
      {"a typed limit of 2 iterations",
       "fit_outcome_limit.keys",
       nullptr,
       "not converged, the maximal number of iterations reached",
       {}},
      {"fixed meniscus outside the cell",
       "fit_outcome_meniscus.keys",
       nullptr,
       "",
       {"meniscus 10.0000 cm lies outside the radii of the data"}},
      {"constant data",
       "fit_outcome.keys",
       [](int, std::vector<std::string>& l) {
         for (std::size_t i = 2; i < l.size(); ++i)
           if (l[i].size() > 10) l[i] = l[i].substr(0, 10) + "  5.00000000E-01  0.00000000E+00";
       },
       "",
       {"the data do not change beyond their noise"}},
      {"one scan time for all scans",
       "fit_outcome.keys",
       [&header_of_scan_1](int k, std::vector<std::string>& l) {
         if (k == 0) header_of_scan_1 = l.at(1);
         l.at(1) = header_of_scan_1;
       },
       "",
       {"the standard deviation of s"}},
      {"one value of 1E+06",
       "fit_outcome.keys",
       OneValue(4, 118, "1.00000000E+06"),
       "",
       {"lies outside the radii of the data"}},
      {"rotor speed 1 in the first header",
       "fit_outcome.keys",
       [](int k, std::vector<std::string>& l) {
         if (k == 0) l.at(1).replace(l.at(1).find(" 42000 "), 7, "     1 ");
       },
       "faulted",
       {"no finite sum of squares at the start values"}},
      {"two values of 1E+20",
       "fit_outcome.keys",
       [](int k, std::vector<std::string>& l) {
         if (k == 2 || k == 6) OneValue(k, 118, "1.00000000E+20")(k, l);
       },
       "no progress",
       {"no progress, every step leaves the range of the model", "meniscus "},
       "Standard deviation(rmsd)/time diff./SSR   *"},
      {"one value of 1E+308",
       "fit_outcome.keys",
       OneValue(4, 118, "1.00000000E+308"),
       "faulted",
       {"no finite sum of squares at the start values"}},
  };
  static const std::regex end_line("End of fit after ([0-9]+) iterations: ([^\\r]*)\\r\\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    test::AnalysisRig rig;
    WriteSeries(rig, c.Edit);
    const auto start = std::chrono::steady_clock::now();
    const auto r = rig.Run(c.Script);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.Code, 0) << r.Err
                         << r.Transcript.substr(
                                r.Transcript.size() > 2000 ? r.Transcript.size() - 2000 : 0);
    EXPECT_LT(seconds, 30.0);
    EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Transcript, m, end_line));
    // No fit takes more iterations than the limit typed (2 in the limit's script, else 200).
    EXPECT_LE(std::stoi(m[1]), std::string(c.Script) == "fit_outcome_limit.keys" ? 2 : 200);
    EXPECT_TRUE(m[2].str().starts_with(c.End)) << m[2];
    // The same reason stands in the report's statistics.
    EXPECT_NE(r.Transcript.find("End of fit: " + m[2].str()), std::string::npos);
    const std::string printed = test::ReadFileBytes(rig.Path() / "p.txt");
    EXPECT_NE(printed.find("End of fit: " + m[2].str()), std::string::npos);
    EXPECT_NE(r.Transcript.find(c.Report), std::string::npos) << c.Report;
    const std::size_t report = r.Transcript.find("KEVO (N = correct air + bottom boundary)");
    ASSERT_NE(report, std::string::npos);
    if (c.Flags.empty()) {
      EXPECT_EQ(r.Transcript.find("RESULT NOT VALID"), std::string::npos);
      EXPECT_EQ(printed.find("RESULT NOT VALID"), std::string::npos);
    }
    for (const char* flag : c.Flags) {
      // On the console before the report, on a line of its own; in the printed report before
      // its header.
      const std::size_t first = r.Transcript.find("RESULT NOT VALID: ");
      ASSERT_NE(first, std::string::npos) << flag;
      const std::size_t at = r.Transcript.find(flag, first);
      ASSERT_NE(at, std::string::npos) << flag;
      EXPECT_LT(at, report) << flag;
      const std::size_t line_start = r.Transcript.rfind("\n", at) + 1;
      EXPECT_EQ(r.Transcript.compare(line_start, 18, "RESULT NOT VALID: "), 0) << flag;
      const std::size_t printed_first = printed.find("RESULT NOT VALID: ");
      ASSERT_NE(printed_first, std::string::npos) << flag;
      const std::size_t printed_at = printed.find(flag, printed_first);
      ASSERT_NE(printed_at, std::string::npos) << flag;
      EXPECT_LT(printed_at, printed.find("KEVO (N = correct air + bottom boundary)")) << flag;
    }
  }
}

// Start values at which the model cannot be evaluated are refused before the fit: the
// parameter is named and its question asked again, offering the value before the answer.
TEST(FitOutcome, StartValuesThatCannotBeEvaluatedAreAskedAgain) {
  test::AnalysisRig rig;
  WriteSeries(rig, nullptr);
  const auto r = rig.Run("fit_outcome_refused.keys");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string& t = r.Transcript;
  const std::string s_refused =
      "the model cannot be evaluated with this value of 2. Svedberg coeff.: enter it again\r\n";
  const std::string m_refused =
      "the model cannot be evaluated with this value of 4. meniscus radius: enter it again\r\n";
  const std::size_t s_at = t.find(s_refused), m_at = t.find(m_refused);
  ASSERT_NE(s_at, std::string::npos);
  ASSERT_NE(m_at, std::string::npos);
  // Each question again right after its line, with the value from before the answer.
  const std::string s_again = "2. Svedberg coeff.  4.2958E+00 : ";
  const std::string m_again = "4. meniscus radius  5.9040E+00 : ";
  EXPECT_EQ(t.substr(s_at + s_refused.size(), s_again.size()), s_again);
  EXPECT_EQ(t.substr(m_at + m_refused.size(), m_again.size()), m_again);
  int refusals = 0;
  for (std::size_t at = t.find("the model cannot be evaluated"); at != std::string::npos;
       at = t.find("the model cannot be evaluated", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2);
  // Then the fit runs and converges from the values taken.
  EXPECT_GT(t.find("End of fit after"), std::max(s_at, m_at));
  EXPECT_NE(t.find("End of fit: converged"), std::string::npos);
  EXPECT_NE(t.find("Svedberg coeff. (Svedb.units)   4.2958E+00                  4.2958E+00"),
            std::string::npos);
  EXPECT_EQ(t.find("RESULT NOT VALID"), std::string::npos);
}

}  // namespace
}  // namespace kevo
