// The installable program: cmake --install into a scratch prefix, and the Debian package made
// by CPack unpacked into a scratch root; the installed kevo runs --version and the headless
// demonstration from the installed files alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its output goes to `log`.
int Shell(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >'" + log.string() + "' 2>&1 </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path BuildDir() { return test::BinDir().parent_path(); }

// The installed programs under `root` (a prefix or an unpacked package's /usr) run from there.
void ExpectInstalledProgramRuns(const fs::path& prefix, const fs::path& scratch) {
  const fs::path log = scratch / "log.txt";
  ASSERT_EQ(Shell("'" + (prefix / "bin/kevo").string() + "' --version", log), 0)
      << test::ReadFileBytes(log);
  EXPECT_EQ(test::ReadFileBytes(log).rfind("kevo ", 0), 0u) << test::ReadFileBytes(log);
  ASSERT_EQ(Shell("'" + (prefix / "bin/kevo-sim").string() + "' --help", log), 0);
  EXPECT_NE(test::ReadFileBytes(log).find("--component"), std::string::npos);
  ASSERT_EQ(Shell("'" + (prefix / "bin/kevo-batch").string() + "' --help", log), 0);
  EXPECT_NE(test::ReadFileBytes(log).find("MANIFEST"), std::string::npos);
  for (const char* file :
       {"share/man/man1/kevo.1", "share/man/man1/kevo-sim.1", "share/man/man1/kevo-batch.1",
        "share/doc/kevo/user-guide.md", "share/doc/kevo/results-file.schema.json",
        "share/kevo/sample/00025.RA1"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  // The demonstration in a working folder of its own, outside the source tree.
  const fs::path work = scratch / "demo";
  ASSERT_EQ(Shell("cd '" + scratch.string() + "' && '" + (prefix / "bin/kevo-demo").string() +
                      "' '" + work.string() + "'",
                  log),
            0)
      << test::ReadFileBytes(log);
  const std::string transcript = test::ReadFileBytes(work / "transcript.txt");
  EXPECT_TRUE(transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
  EXPECT_EQ(fs::canonical(work / "sample"), fs::canonical(prefix / "share/kevo/sample"));
  const auto results = nlohmann::json::parse(test::ReadFileBytes(work / "sample.results.json"));
  EXPECT_EQ(results["model"]["letter"], "N");
  EXPECT_NEAR(results["components"][0]["s_svedberg"].get<double>(), 4.4, 0.2);
  EXPECT_TRUE(fs::exists(work / "0001.png"));
}

TEST(Install, CmakeInstallPutsTheProgramInAPrefix) {
  test::TempDir scratch;
  const fs::path prefix = scratch.Path() / "prefix";
  const fs::path log = scratch.Path() / "install.txt";
  ASSERT_EQ(
      Shell("cmake --install '" + BuildDir().string() + "' --prefix '" + prefix.string() + "'",
            log),
      0)
      << test::ReadFileBytes(log);
  ExpectInstalledProgramRuns(prefix, scratch.Path());
}

TEST(Install, TheDebianPackageInstallsIntoAScratchRoot) {
  if (std::system("command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null") != 0)
    GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps (dpkg-dev) not installed";
  test::TempDir scratch;
  const fs::path out = scratch.Path() / "package";
  const fs::path log = scratch.Path() / "cpack.txt";
  ASSERT_EQ(Shell("cpack -G DEB -B '" + out.string() + "' --config '" +
                      (BuildDir() / "CPackConfig.cmake").string() + "'",
                  log),
            0)
      << test::ReadFileBytes(log);
  fs::path deb;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << test::ReadFileBytes(log);
  // Its dependencies are Debian's packages: the libraries found by dpkg-shlibdeps and the fonts.
  ASSERT_EQ(Shell("dpkg-deb -f '" + deb.string() + "' Package Depends", log), 0);
  const std::string fields = test::ReadFileBytes(log);
  EXPECT_NE(fields.find("Package: kevo"), std::string::npos) << fields;
  for (const char* dependency :
       {"fonts-dejavu-core", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libcairo2", "libc6"})
    EXPECT_NE(fields.find(dependency), std::string::npos) << dependency << "\n" << fields;
  const fs::path root = scratch.Path() / "root";
  ASSERT_EQ(Shell("dpkg -x '" + deb.string() + "' '" + root.string() + "'", log), 0)
      << test::ReadFileBytes(log);
  ExpectInstalledProgramRuns(root / "usr", scratch.Path());
}

}  // namespace
}  // namespace kevo
