/*
 * Helpers shared by the tests: numeric comparison, fixture and data paths, byte-exact file access,
 * golden comparison, temporary folders and text splitting. Files are read and written in binary
 * mode so that line endings take part in comparisons unchanged.
 */
#include "tests/util/test_util.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kevo::test {

::testing::AssertionResult IsClose(long double actual, long double expected, long double rel,
                                   long double abs) {
  const long double diff = std::fabs(actual - expected);
  // The larger magnitude sets the scale, so swapping the arguments gives the same verdict. With
  // rel 0.01 and abs 0, 100 against 101 passes: 1 <= 1.01. A NaN difference compares false and
  // fails.
  const long double scale = std::fmax(std::fabs(actual), std::fabs(expected));
  if (diff <= rel * scale + abs) return ::testing::AssertionSuccess();
  std::ostringstream out;
  out.precision(20);
  out << "actual " << actual << " expected " << expected << " (difference " << diff << ", allowed "
      << rel * scale + abs << ")";
  return ::testing::AssertionFailure() << out.str();
}

// Roughly the number of correct digits, kept within 0 to 15: 1.001 against 1 has a relative error
// of 0.001 and scores 3. An expected zero falls back to the absolute error, and NaN scores 0.
double LogRelativeError(long double actual, long double expected) {
  if (actual == expected) return 15.0;
  long double rel =
      expected == 0 ? std::fabs(actual) : std::fabs(actual - expected) / std::fabs(expected);
  double lre = -static_cast<double>(std::log10(rel));
  if (lre > 15.0) lre = 15.0;
  if (lre < 0.0 || std::isnan(lre)) lre = 0.0;
  return lre;
}

std::filesystem::path SourceDir() { return KEVO_SOURCE_DIR; }

std::filesystem::path FixturePath(std::string_view relative) {
  return SourceDir() / "tests" / "fixtures" / std::string(relative);
}

// The environment variable wins over the built-in path unless it is empty. An empty result means
// there is no such folder; the error_code overloads report that without throwing.
std::filesystem::path SharedDataDir() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("KEVO_SHARED_DATA"); env && *env)
    dir = env;
  else
    dir = KEVO_SHARED_DATA;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return std::filesystem::weakly_canonical(dir, ec);
}

std::filesystem::path BinDir() { return KEVO_BIN_DIR; }

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

::testing::AssertionResult MatchesGolden(std::string_view actual,
                                         std::string_view golden_relative) {
  const auto path = FixturePath(golden_relative);
  if (const char* env = std::getenv("KEVO_UPDATE_GOLDEN"); env && std::string(env) == "1") {
    // WriteFileBytes does not create folders, so a golden in a new folder needs this first.
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, actual);
    return ::testing::AssertionSuccess() << "golden rewritten: " << path;
  }
  std::string expected;
  try {
    expected = ReadFileBytes(path);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure()
           << e.what() << " (run with KEVO_UPDATE_GOLDEN=1 to create it)";
  }
  if (expected == actual) return ::testing::AssertionSuccess();
  // Report the first line that differs.
  std::size_t line = 1, pos = 0;
  while (pos < expected.size() && pos < actual.size() && expected[pos] == actual[pos]) {
    if (expected[pos] == '\n') ++line;
    ++pos;
  }
  // The backward search starts before p, so a newline at p itself ends the reported line rather
  // than starting the next.
  auto line_at = [](std::string_view s, std::size_t p) {
    std::size_t b = s.rfind('\n', p == 0 ? 0 : p - 1);
    b = (b == std::string_view::npos || p == 0) ? 0 : b + 1;
    std::size_t e = s.find('\n', p);
    return std::string(s.substr(b, e == std::string_view::npos ? s.npos : e - b));
  };
  return ::testing::AssertionFailure()
         << "differs from " << path << " at line " << line << "\n  expected: \""
         << line_at(expected, pos) << "\"\n  actual:   \"" << line_at(actual, pos) << "\""
         << "\n  (sizes " << expected.size() << " and " << actual.size() << ")";
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("kevo-test-" + std::to_string(rd()) + std::to_string(attempt));
    // Returns false when the name already exists, which leads to another attempt; this way the
    // object owns only a folder it created and may delete.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored, as an exception leaving a destructor would end
  // the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Only CRLF separates lines, so a lone '\n' stays inside its line. Empty lines are kept, but a
// final CRLF adds none: "a\r\n" gives one line.
std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos; start = end + 2)
    lines.emplace_back(text.substr(start, end - start));
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Counts without overlap, so "aaa" holds "aa" once. The search advances by the length of `what`,
// which therefore must not be empty.
int CountOf(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

}  // namespace kevo::test
