// The real kevo program run with key scripts and command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs kevo with the arguments (already quoted for the shell) in `dir`, input from /dev/null.
RunResult RunKevo(const std::filesystem::path& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + (test::BinDir() / "kevo").string() +
                          "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
  int status = std::system(cmd.c_str());
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = test::ReadFileBytes(dir / "stdout.txt");
  r.err = test::ReadFileBytes(dir / "stderr.txt");
  return r;
}

std::filesystem::path ScriptPath(const char* name) {
  return test::SourceDir() / "tests" / "scripts" / name;
}

TEST(Kevo, HelpAndVersion) {
  test::TempDir dir;
  RunResult help = RunKevo(dir.path(), "--help");
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--terminal", "--window", "--keys FILE", "--transcript FILE",
                             "--screen FILE", "--snapshots DIR", "--graphics-size WxH",
                             "--printer PATH", "--then-interactive", "--threads N", "--cells KIND"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // Every exit code is explained.
  for (const char* code :
       {"0 finished", "1 cancelled", "2 usage", "3 the key script ended", "4 an output"})
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  RunResult version = RunKevo(dir.path(), "--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("kevo ", 0), 0u) << version.out;
}

TEST(Kevo, UsageErrorExitsWithTwoAndNamesTheArgument) {
  test::TempDir dir;
  RunResult r = RunKevo(dir.path(), "--keys");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
  r = RunKevo(dir.path(), "--bogus");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--bogus"), std::string::npos) << r.err;
  r = RunKevo(dir.path(), "--keys missing.keys");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("missing.keys"), std::string::npos) << r.err;
  test::WriteFileBytes(dir.path() / "a.keys", "{Enter}");
  r = RunKevo(dir.path(), "--keys a.keys --screen no/such/folder/s.txt");
  EXPECT_EQ(r.code, 2);  // refused before the run, not lost after it
  EXPECT_NE(r.err.find("no/such/folder/s.txt"), std::string::npos) << r.err;
}

// Output files that would overwrite the key script and scripts that cannot be one are refused
// before the run; the script is left as it was.
TEST(Kevo, ScriptsThatCannotBeReadOrWouldBeOverwrittenAreUsageErrors) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--keys a.keys --transcript a.keys", "--transcript names the key script: a.keys"},
      {"--keys a.keys --screen ./sub/../a.keys", "--screen names the key script: ./sub/../a.keys"},
      {"--keys sub", "--keys: sub is a folder, not a key script"},
      {"--keys big.keys", "--keys: big.keys is too large for a key script"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "a.keys", "{Enter}");
    std::filesystem::create_directory(dir.path() / "sub");
    // A sparse file beyond the largest script.
    std::filesystem::resize_file(
        (test::WriteFileBytes(dir.path() / "big.keys", "x"), dir.path() / "big.keys"),
        17u * 1024u * 1024u);
    RunResult r = RunKevo(dir.path(), c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "a.keys"), "{Enter}") << c.args;
  }
}

TEST(Kevo, UnknownScriptTokenNamesLineAndColumn) {
  test::TempDir dir;
  test::WriteFileBytes(dir.path() / "bad.keys", "{Enter}\nab {Entr}\n");
  RunResult r = RunKevo(dir.path(), "--keys bad.keys --screen s.txt");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("line 2, column 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("{Entr}"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.txt"));  // the run never started
}

TEST(Kevo, ScriptEndWhileWaitingWritesTranscriptAndScreenAndExitsThree) {
  test::TempDir dir;
  RunResult r = RunKevo(dir.path(), "--keys '" + ScriptPath("startup.keys").string() +
                                        "' --transcript t.txt --screen s.txt");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("key script ended"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "t.txt"),
            test::ReadFileBytes(ScriptPath("startup.transcript")));
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "s.txt"),
            test::ReadFileBytes(ScriptPath("startup.screen")));
}

TEST(Kevo, FinishedRunExitsZero) {
  test::TempDir dir;
  // Z at the file chooser's folder question ends the program.
  test::WriteFileBytes(dir.path() / "all.keys", "i{Enter}{Enter}z{Enter}");
  RunResult r = RunKevo(dir.path(), "--keys all.keys --screen s.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "s.txt"));
}

TEST(Kevo, CtrlCAndBreakCancelWithOne) {
  for (const char* keys : {"{Enter}{Ctrl-C}", "{Enter}n{Break}"}) {
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "c.keys", keys);
    RunResult r = RunKevo(dir.path(), "--keys c.keys --screen s.txt --transcript t.txt");
    EXPECT_EQ(r.code, 1) << keys;
    std::string screen = test::ReadFileBytes(dir.path() / "s.txt");
    EXPECT_NE(screen.find(":  ^C\r\n"), std::string::npos) << screen;
    std::string transcript = test::ReadFileBytes(dir.path() / "t.txt");
    EXPECT_EQ(transcript.substr(transcript.size() - 4), "^C\r\n");
  }
}

TEST(Kevo, NoTerminalNoScriptIsAnError) {
  test::TempDir dir;
  RunResult r = RunKevo(dir.path(), "--terminal");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kevo
