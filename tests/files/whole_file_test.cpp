// Files written whole or not at all: single files, appended files and sets of files, and
// the temporary names they go through.
#include "files/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, AFailedWriteLeavesNothingBehind) {
  test::TempDir tmp;
  const fs::path target = tmp.Path() / "plot.HGL";
  ASSERT_EQ(WriteFileWhole(target, "old\r\n"), "");
  ASSERT_EQ(AppendFileWhole(target, "more\r\n"), "");
  EXPECT_EQ(test::ReadFileBytes(target), "old\r\nmore\r\n");
  // A folder in the way of the rename: the write fails, the folder and the old file stay,
  // and no temporary file is left.
  fs::create_directory(tmp.Path() / "dir.HGL");
  EXPECT_NE(WriteFileWhole(tmp.Path() / "dir.HGL", "x"), "");
  EXPECT_NE(WriteFileWhole(tmp.Path() / "no" / "x.HGL", "x"), "");
  EXPECT_NE(AppendFileWhole(tmp.Path() / "dir.HGL", "x"), "");
  EXPECT_FALSE(CanCreateFileBeside(tmp.Path() / "no" / "x.HGL"));
  EXPECT_TRUE(CanCreateFileBeside(tmp.Path() / "x.HGL"));
  EXPECT_EQ(Names(tmp.Path()), (std::vector<std::string>{"dir.HGL", "plot.HGL"}));
  EXPECT_EQ(test::ReadFileBytes(target), "old\r\nmore\r\n");
}

// A user's files named like the fixed temporary names of old (NAME.tmp, NAME.part, .NAME.tmp)
// are never touched, and the reason of a failure names the file.
TEST(WholeFile, TemporaryNamesNeverMeetAUsersFiles) {
  test::TempDir tmp;
  const fs::path target = tmp.Path() / "out.txt";
  const std::vector<std::string> users = {"out.txt.tmp", "out.txt.part", ".out.txt.tmp",
                                          ".out.txt.XXXXXX"};
  for (const auto& u : users) test::WriteFileBytes(tmp.Path() / u, "user " + u);
  ASSERT_EQ(WriteFileWhole(target, "new"), "");
  ASSERT_EQ(AppendFileWhole(target, " more"), "");
  ASSERT_EQ(WriteFileSetWhole({{target, "set"}, {tmp.Path() / "b.txt", "b"}}), "");
  for (const auto& u : users) EXPECT_EQ(test::ReadFileBytes(tmp.Path() / u), "user " + u) << u;
  EXPECT_EQ(test::ReadFileBytes(target), "set");
  std::vector<std::string> expected = users;
  expected.push_back("b.txt");
  expected.push_back("out.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(tmp.Path()), expected);
  const std::string failure = WriteFileWhole(tmp.Path() / "no" / "x.txt", "x");
  EXPECT_NE(failure.find((tmp.Path() / "no").string()), std::string::npos) << failure;
}

TEST(WholeFile, KeepingAnExistingFileFailsWithEexist) {
  test::TempDir tmp;
  const fs::path target = tmp.Path() / "kept.pdf";
  int error = -1;
  EXPECT_EQ(WriteFileWhole(target, "one", false, &error), "");
  EXPECT_EQ(error, 0);
  EXPECT_NE(WriteFileWhole(target, "two", false, &error), "");
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(test::ReadFileBytes(target), "one");
  EXPECT_EQ(Names(tmp.Path()), (std::vector<std::string>{"kept.pdf"}));
}

// A set that fails at any one of its files leaves the old set as it was: old files with their
// old bytes, missing files still missing, no temporary or set-aside file.
TEST(WholeFile, ASetIsWrittenWholeOrTheOldSetStays) {
  struct Case {
    const char* What;
    std::size_t Blocked;  // the file of the set with a folder in its way
  } cases[] = {{"first", 0}, {"middle", 2}, {"last", 4}};
  for (const auto& c : cases) {
    test::TempDir tmp;
    std::vector<std::pair<fs::path, std::string>> set;
    for (int k = 0; k < 5; ++k)
      set.emplace_back(tmp.Path() / ("f" + std::to_string(k)), "new " + std::to_string(k));
    // Old files 0, 1, 3; file 4 missing unless it is the blocked one.
    for (int k : {0, 1, 3}) test::WriteFileBytes(set[k].first, "old " + std::to_string(k));
    fs::remove(set[c.Blocked].first);
    fs::create_directory(set[c.Blocked].first);
    const std::vector<std::string> before = Names(tmp.Path());
    const std::string failure = WriteFileSetWhole(set);
    EXPECT_NE(failure, "") << c.What;
    EXPECT_NE(failure.find(set[c.Blocked].first.filename().string()), std::string::npos)
        << c.What << ": " << failure;
    EXPECT_EQ(Names(tmp.Path()), before) << c.What;
    for (int k : {0, 1, 3}) {
      if (static_cast<std::size_t>(k) == c.Blocked) continue;
      EXPECT_EQ(test::ReadFileBytes(set[k].first), "old " + std::to_string(k)) << c.What;
    }
    EXPECT_TRUE(fs::is_directory(set[c.Blocked].first)) << c.What;
    // Without the obstacle the whole new set is written.
    fs::remove(set[c.Blocked].first);
    ASSERT_EQ(WriteFileSetWhole(set), "") << c.What;
    for (const auto& [path, bytes] : set) EXPECT_EQ(test::ReadFileBytes(path), bytes) << c.What;
    EXPECT_EQ(Names(tmp.Path()).size(), set.size()) << c.What;
  }
}

TEST(WholeFile, ANewFileGetsTheUsualPermissions) {
  test::TempDir tmp;
  const fs::path target = tmp.Path() / "perm.txt";
  const mode_t mask = ::umask(022);
  ASSERT_EQ(WriteFileWhole(target, "x"), "");
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace kevo
