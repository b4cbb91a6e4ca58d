// Helpers shared by every test binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::test {

// Relative closeness: |a - b| <= rel * max(|a|, |b|) + abs.
::testing::AssertionResult IsClose(long double actual, long double expected, long double rel,
                                   long double abs = 0.0L);

#define EXPECT_CLOSE(actual, expected, rel) \
  EXPECT_TRUE(::kevo::test::IsClose((actual), (expected), (rel)))
#define EXPECT_CLOSE_ABS(actual, expected, rel, abs) \
  EXPECT_TRUE(::kevo::test::IsClose((actual), (expected), (rel), (abs)))

// Number of leading digits in which actual agrees with expected (log relative error),
// capped at 15; the measure of the accuracy reports.
double LogRelativeError(long double actual, long double expected);

// Root of the repository's sources (tests/fixtures lives below it).
std::filesystem::path SourceDir();
std::filesystem::path FixturePath(std::string_view relative);

// Folder of the shared scan series and reference problems. Empty when it is absent;
// use KEVO_REQUIRE_SHARED_DATA to skip a test with a clear reason then.
std::filesystem::path SharedDataDir();
#define KEVO_REQUIRE_SHARED_DATA(sub)                                                           \
  do {                                                                                          \
    if (::kevo::test::SharedDataDir().empty() ||                                                \
        !std::filesystem::exists(::kevo::test::SharedDataDir() / (sub)))                        \
      GTEST_SKIP() << "shared test data not found: " << (::kevo::test::SharedDataDir() / (sub)) \
                   << " (set KEVO_SHARED_DATA to the data folder)";                             \
  } while (0)

// Folder of the built programs (kevo, kevo-sim).
std::filesystem::path BinDir();

// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Whether `text` holds `part`.
inline bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The lines of a text whose lines end in CR LF, without their ends; a last line without its
// end is kept too.
std::vector<std::string> CrLfLines(std::string_view text);

// Number of occurrences of `what` in `text` that do not overlap.
int CountOf(std::string_view text, std::string_view what);

// Compares text with a golden file under tests/fixtures. With KEVO_UPDATE_GOLDEN=1 in the
// environment the golden file is rewritten instead (read it before committing it).
// On a difference the first differing line is reported with both versions.
::testing::AssertionResult MatchesGolden(std::string_view actual, std::string_view golden_relative);

// A fresh empty folder below the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kevo::test
