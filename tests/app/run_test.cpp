// The real kevo program run with key scripts and command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

// Drives the built program as a user would from a shell and checks what comes back: the exit code,
// both output streams and the files left behind. A test creates a temporary folder, writes the key
// scripts it needs there and passes a command line to RunKevo, which returns a RunResult. Scripts
// and expected outputs kept in the source tree are reached through ScriptPath instead. Exit codes
// carry most of the meaning: 0 for a finished run, 1 for a cancelled one, 2 for a usage error and
// 3 for a script that ran out.
struct RunResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// Runs kevo with the arguments (already quoted for the shell) in `dir`, input from /dev/null.
RunResult RunKevo(const std::filesystem::path& dir, const std::string& args) {
  // After the cd, relative names in `args` and the two capture files all resolve inside `dir`. The
  // && keeps the program from running in the wrong folder if the cd fails.
  const std::string cmd = "cd '" + dir.string() + "' && '" + (test::BinDir() / "kevo").string() +
                          "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
  int status = std::system(cmd.c_str());
  RunResult r;
  // std::system returns a wait status, not the exit code, so it has to be unpacked before
  // comparing; -1 means the shell did not exit normally.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Both captures are read at once because another run in the same folder overwrites them.
  r.Out = test::ReadFileBytes(dir / "stdout.txt");
  r.Err = test::ReadFileBytes(dir / "stderr.txt");
  return r;
}

std::filesystem::path ScriptPath(const char* name) {
  return test::SourceDir() / "tests" / "scripts" / name;
}

TEST(Kevo, HelpAndVersion) {
  test::TempDir dir;
  RunResult help = RunKevo(dir.Path(), "--help");
  EXPECT_EQ(help.Code, 0);
  for (const char* option : {"--terminal", "--window", "--keys FILE", "--transcript FILE",
                             "--screen FILE", "--snapshots DIR", "--graphics-size WxH",
                             "--printer PATH", "--then-interactive", "--threads N", "--cells KIND"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  // Every exit code is explained.
  for (const char* code :
       {"0 finished", "1 cancelled", "2 usage", "3 the key script ended", "4 an output"})
    EXPECT_NE(help.Out.find(code), std::string::npos) << code;
  RunResult version = RunKevo(dir.Path(), "--version");
  EXPECT_EQ(version.Code, 0);
  // rfind limited to position 0 is a prefix test: the version line must begin with the name.
  EXPECT_EQ(version.Out.rfind("kevo ", 0), 0u) << version.Out;
}

TEST(Kevo, UsageErrorExitsWithTwoAndNamesTheArgument) {
  test::TempDir dir;
  // The option comes last, so its value is missing.
  RunResult r = RunKevo(dir.Path(), "--keys");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("--keys"), std::string::npos) << r.Err;
  r = RunKevo(dir.Path(), "--bogus");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("--bogus"), std::string::npos) << r.Err;
  r = RunKevo(dir.Path(), "--keys missing.keys");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("missing.keys"), std::string::npos) << r.Err;
  // The script has to exist here, so that the screen path is what gets refused.
  test::WriteFileBytes(dir.Path() / "a.keys", "{Enter}");
  r = RunKevo(dir.Path(), "--keys a.keys --screen no/such/folder/s.txt");
  EXPECT_EQ(r.Code, 2);  // refused before the run, not lost after it
  EXPECT_NE(r.Err.find("no/such/folder/s.txt"), std::string::npos) << r.Err;
}

// Output files that would overwrite the key script and scripts that cannot be one are refused
// before the run; the script is left as it was.
TEST(Kevo, ScriptsThatCannotBeReadOrWouldBeOverwrittenAreUsageErrors) {
  // Args is a whole command line; Message must appear somewhere in stderr.
  struct Case {
    const char* Args;
    const char* Message;
  } cases[] = {
      {"--keys a.keys --transcript a.keys", "--transcript names the key script: a.keys"},
      {"--keys a.keys --screen ./sub/../a.keys", "--screen names the key script: ./sub/../a.keys"},
      {"--keys sub", "--keys: sub is a folder, not a key script"},
      {"--keys big.keys", "--keys: big.keys is too large for a key script"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "a.keys", "{Enter}");
    // Needed by two cases: it is the folder given as a script, and it lets ./sub/../a.keys resolve
    // to a.keys under another spelling.
    std::filesystem::create_directory(dir.Path() / "sub");
    // A sparse file beyond the largest script.
    std::filesystem::resize_file(
        (test::WriteFileBytes(dir.Path() / "big.keys", "x"), dir.Path() / "big.keys"),
        17u * 1024u * 1024u);
    RunResult r = RunKevo(dir.Path(), c.Args);
    EXPECT_EQ(r.Code, 2) << c.Args;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << ": " << r.Err;
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "a.keys"), "{Enter}") << c.Args;
  }
}

TEST(Kevo, UnknownScriptTokenNamesLineAndColumn) {
  test::TempDir dir;
  // On the second line "ab " fills columns 1 to 3, so the bad token's brace stands at column 4,
  // counting from 1.
  test::WriteFileBytes(dir.Path() / "bad.keys", "{Enter}\nab {Entr}\n");
  RunResult r = RunKevo(dir.Path(), "--keys bad.keys --screen s.txt");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("line 2, column 4"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("{Entr}"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "s.txt"));  // the run never started
}

TEST(Kevo, ScriptEndWhileWaitingWritesTranscriptAndScreenAndExitsThree) {
  test::TempDir dir;
  RunResult r = RunKevo(dir.Path(), "--keys '" + ScriptPath("startup.keys").string() +
                                        "' --transcript t.txt --screen s.txt");
  EXPECT_EQ(r.Code, 3);
  EXPECT_NE(r.Err.find("key script ended"), std::string::npos) << r.Err;
  // Compared byte for byte, so a change to the startup text or its line ends also needs new
  // expected files.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "t.txt"),
            test::ReadFileBytes(ScriptPath("startup.transcript")));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "s.txt"),
            test::ReadFileBytes(ScriptPath("startup.screen")));
}

TEST(Kevo, FinishedRunExitsZero) {
  test::TempDir dir;
  // Z at the file chooser's folder question ends the program.
  test::WriteFileBytes(dir.Path() / "all.keys", "i{Enter}{Enter}z{Enter}");
  RunResult r = RunKevo(dir.Path(), "--keys all.keys --screen s.txt");
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "s.txt"));
}

TEST(Kevo, CtrlCAndBreakCancelWithOne) {
  for (const char* keys : {"{Enter}{Ctrl-C}", "{Enter}n{Break}"}) {
    // A new folder for each pass keeps the first pass's screen and transcript from satisfying the
    // second.
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "c.keys", keys);
    RunResult r = RunKevo(dir.Path(), "--keys c.keys --screen s.txt --transcript t.txt");
    EXPECT_EQ(r.Code, 1) << keys;
    std::string screen = test::ReadFileBytes(dir.Path() / "s.txt");
    EXPECT_NE(screen.find(":  ^C\r\n"), std::string::npos) << screen;
    std::string transcript = test::ReadFileBytes(dir.Path() / "t.txt");
    // The last four bytes are '^', 'C', CR and LF. With a shorter transcript the subtraction wraps
    // and substr throws, which fails the test too.
    EXPECT_EQ(transcript.substr(transcript.size() - 4), "^C\r\n");
  }
}

TEST(Kevo, NoTerminalNoScriptIsAnError) {
  test::TempDir dir;
  // RunKevo feeds input from /dev/null, so there is no terminal on standard input.
  RunResult r = RunKevo(dir.Path(), "--terminal");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("terminal"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace kevo
