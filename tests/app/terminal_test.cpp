// The terminal front-end on a real terminal: kevo runs in a tmux pane, keys are typed with
// send-keys and the pane is read back with its colours.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& dir)
      : socket_("kevo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)),
        dir_(dir) {}
  ~Tmux() { Run("kill-server"); }

  // Starts a shell command in a pane of 100 x 30 (or the size given).
  void Start(const std::string& shell_command, int columns = 100, int rows = 30) {
    test::WriteFileBytes(dir_ / "run.sh", shell_command + "\nsleep 60\n");
    Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
        " -s t \"sh '" + (dir_ / "run.sh").string() + "'\"");
  }
  void Resize(int columns, int rows) {
    Run("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  // Pastes the text as a terminal does: bracketed where the program asked for it.
  void Paste(const std::string& text) {
    Run("set-buffer -b kevo '" + text + "'");
    Run("paste-buffer -p -b kevo -t t");
  }
  std::string Pane(bool colours) {
    return Capture("tmux -L " + socket_ + " capture-pane -p " + (colours ? "-e " : "") +
                   "-t t 2>/dev/null");
  }
  // Waits up to 10 s until the pane shows `text`.
  bool WaitFor(const std::string& text, bool colours = false) {
    for (int i = 0; i < 200; ++i) {
      if (Pane(colours).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  void Run(const std::string& args) {
    std::string cmd = "tmux -L " + socket_ + " " + args + " >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
  }
  static inline int count_ = 0;
  std::string socket_;
  std::filesystem::path dir_;
};

// The SGR parameters in force right before `text` in a pane captured with its colours
// (tmux writes one sequence per attribute).
std::vector<int> SgrBefore(const std::string& pane, const std::string& text) {
  std::vector<int> params;
  std::size_t at = pane.find(text);
  if (at == std::string::npos) return params;
  std::size_t end = at;
  while (end >= 3 && pane[end - 1] == 'm') {
    std::size_t esc = pane.rfind('\x1b', end - 1);
    if (esc == std::string::npos || pane[esc + 1] != '[') break;
    std::string body = pane.substr(esc + 2, end - 1 - (esc + 2));
    int v = 0;
    for (char c : body + ";") {
      if (c == ';') {
        params.push_back(v);
        v = 0;
      } else {
        v = v * 10 + (c - '0');
      }
    }
    end = esc;
  }
  return params;
}

bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The shell command: settings before, kevo, its exit code, settings after.
std::string Wrapped(const std::filesystem::path& dir, const std::string& args) {
  const std::string d = dir.string();
  return "stty -a > '" + d + "/before.txt'; '" + (test::BinDir() / "kevo").string() + "' " + args +
         "; echo $? > '" + d + "/rc.txt'; stty -a > '" + d + "/after.txt'";
}

// The run in the pane ended with exit code 1 (cancelled or ended by a signal) and left the
// terminal's settings as they were before it.
void ExpectEndedWithOneAndTerminalRestored(Tmux& tmux, const std::filesystem::path& dir) {
  ASSERT_TRUE(tmux.WaitForFile(dir / "after.txt"));
  EXPECT_EQ(Trim(test::ReadFileBytes(dir / "rc.txt")), "1");
  EXPECT_EQ(test::ReadFileBytes(dir / "after.txt"), test::ReadFileBytes(dir / "before.txt"));
}

TEST(TerminalFrontEnd, ShowsTheGridInColourAndRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  Tmux tmux(dir.Path());
  tmux.Start(Wrapped(dir.Path(), "--terminal"));
  ASSERT_TRUE(tmux.WaitFor("(O)ld or (N)ew XLA-files")) << tmux.Pane(false);
  // Ordinary text is high-intensity white: bright white foreground, code 97.
  EXPECT_TRUE(Has(SgrBefore(tmux.Pane(true), "(O)ld or (N)ew"), 97)) << tmux.Pane(true);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Interpolate missing data points")) << tmux.Pane(false);
  // The interpolation question is light magenta: bright magenta, code 95.
  EXPECT_TRUE(Has(SgrBefore(tmux.Pane(true), "Interpolate"), 95)) << tmux.Pane(true);
  tmux.Keys("n n s Enter Enter");
  ASSERT_TRUE(tmux.WaitFor("load data files in ascent sequence")) << tmux.Pane(false);
  std::string pane = tmux.Pane(false);
  EXPECT_NE(pane.find("(O/N/I) :  N\n"), std::string::npos) << pane;
  EXPECT_NE(pane.find("(S/O) :  S\n"), std::string::npos) << pane;
  // The file chooser asks for the folder; Ctrl-C there cancels the run.
  ASSERT_TRUE(tmux.WaitFor("device with path (")) << tmux.Pane(false);
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("kevo: cancelled by user")) << tmux.Pane(false);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "rc.txt"));  // waits to be closed
  tmux.Keys("Escape");
  ExpectEndedWithOneAndTerminalRestored(tmux, dir.Path());
}

TEST(TerminalFrontEnd, CtrlCEndsWithOneAndRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  Tmux tmux(dir.Path());
  tmux.Start(Wrapped(dir.Path(), "--terminal"));
  ASSERT_TRUE(tmux.WaitFor("(O)ld or (N)ew XLA-files")) << tmux.Pane(false);
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("kevo: cancelled by user")) << tmux.Pane(false);
  EXPECT_NE(tmux.Pane(false).find("^C"), std::string::npos);
  tmux.Keys("Escape");
  ExpectEndedWithOneAndTerminalRestored(tmux, dir.Path());
}

TEST(TerminalFrontEnd, SignalRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  Tmux tmux(dir.Path());
  const std::string d = dir.Path().string();
  // The inner shell writes its process id and becomes kevo.
  tmux.Start("stty -a > '" + d + "/before.txt'; sh -c 'echo $$ > \"" + d + "/pid.txt\"; exec \"" +
             (test::BinDir() / "kevo").string() + "\" --terminal'; echo $? > '" + d +
             "/rc.txt'; stty -a > '" + d + "/after.txt'");
  ASSERT_TRUE(tmux.WaitFor("(O)ld or (N)ew XLA-files")) << tmux.Pane(false);
  std::string pid = Trim(test::ReadFileBytes(dir.Path() / "pid.txt"));
  ASSERT_FALSE(pid.empty());
  std::string cmd = "kill -TERM " + pid;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ExpectEndedWithOneAndTerminalRestored(tmux, dir.Path());
}

// A path pasted at the folder question arrives whole (not cut at the 15 keys a typist may
// type ahead): the run folder is found and the cell is asked.
TEST(TerminalFrontEnd, APastedPathArrivesWhole) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  std::string name = "run-folder-with-a-long-name";
  const std::size_t base = dir.Path().string().size() + 1;
  if (base + name.size() < 60) name += std::string(60 - base - name.size(), 'x');
  const std::filesystem::path run = dir.Path() / name;
  std::filesystem::create_directory_symlink(test::SourceDir() / "tests" / "fixtures" / "sample",
                                            run);
  ASSERT_GE(run.string().size(), 60u);
  Tmux tmux(dir.Path());
  tmux.Start(Wrapped(dir.Path(), "--terminal"));
  ASSERT_TRUE(tmux.WaitFor("(O)ld or (N)ew XLA-files")) << tmux.Pane(false);
  tmux.Keys("Enter n n s Enter Enter");
  ASSERT_TRUE(tmux.WaitFor("device with path (")) << tmux.Pane(false);
  tmux.Paste(run.string());
  // Enter is typed once the pasted text is read: a key typed while more than the type-ahead
  // of pasted text still waits is refused, as any key beyond the type-ahead is.
  ASSERT_TRUE(tmux.WaitFor(name.substr(name.size() - 8))) << tmux.Pane(false);
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Number of the cell")) << tmux.Pane(false);
  EXPECT_EQ(tmux.Pane(false).find("not found"), std::string::npos) << tmux.Pane(false);
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("kevo: cancelled by user")) << tmux.Pane(false);
  tmux.Keys("Escape");
  ExpectEndedWithOneAndTerminalRestored(tmux, dir.Path());
}

// A terminal smaller than the console's 80 x 25 gets a message instead of a broken screen:
// growing it goes on with the dialogue, Esc ends the program with a usage error's code.
TEST(TerminalFrontEnd, ATerminalTooSmallIsToldSo) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  for (const bool grow : {true, false}) {
    test::TempDir dir;
    Tmux tmux(dir.Path());
    tmux.Start(Wrapped(dir.Path(), "--terminal"), 60, 20);
    ASSERT_TRUE(tmux.WaitFor("KEVO needs a terminal of at least 80 x 25 characters"))
        << tmux.Pane(false);
    EXPECT_TRUE(tmux.WaitFor("has 60 x 20.")) << tmux.Pane(false);
    EXPECT_EQ(tmux.Pane(false).find("(O)ld or (N)ew"), std::string::npos);
    if (grow) {
      tmux.Resize(100, 30);
      ASSERT_TRUE(tmux.WaitFor("(O)ld or (N)ew XLA-files")) << tmux.Pane(false);
      EXPECT_EQ(tmux.Pane(false).find("KEVO needs"), std::string::npos) << tmux.Pane(false);
      tmux.Keys("C-c");
      ASSERT_TRUE(tmux.WaitFor("press Esc to close")) << tmux.Pane(false);
    }
    tmux.Keys("Escape");
    ASSERT_TRUE(tmux.WaitForFile(dir.Path() / "after.txt"));
    EXPECT_EQ(Trim(test::ReadFileBytes(dir.Path() / "rc.txt")), grow ? "1" : "2");
    // The settings as they were (the first line tells the size, which was changed).
    auto settings = [](std::string stty) { return stty.substr(stty.find('\n')); };
    EXPECT_EQ(settings(test::ReadFileBytes(dir.Path() / "after.txt")),
              settings(test::ReadFileBytes(dir.Path() / "before.txt")));
  }
}

// During and after a fit the status row below the grid shows the iteration, the sum of
// squares and the damping, then why the fit ended; at the end the console itself says how
// to close it.
TEST(TerminalFrontEnd, FitStatusBelowTheGridAndEscToClose) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "runs" / "demo");
  std::filesystem::create_directory_symlink(test::SourceDir() / "tests" / "fixtures" / "sample",
                                            dir.Path() / "runs" / "demo" / "sample");
  // The whole analysis of model N up to the option menu; the finish is typed.
  std::string keys =
      test::ReadFileBytes(test::SourceDir() / "tests" / "scripts" / "analysis_n.keys");
  ASSERT_TRUE(keys.ends_with("E\nF\n"));
  keys.resize(keys.size() - 4);
  test::WriteFileBytes(dir.Path() / "fit.keys", keys);
  Tmux tmux(dir.Path());
  tmux.Start("cd '" + dir.Path().string() + "' && " +
             Wrapped(dir.Path(), "--terminal --keys fit.keys --then-interactive --threads 2"));
  ASSERT_TRUE(tmux.WaitFor("E=Finishes the program")) << tmux.Pane(false);
  ASSERT_TRUE(tmux.WaitFor("fit ended after ")) << tmux.Pane(false);
  const std::string pane = tmux.Pane(false);
  // Row 27 of the pane: below the grid and the caption row.
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = pane.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(pane.substr(at, end - at));
  ASSERT_GE(rows.size(), 27u) << pane;
  EXPECT_EQ(rows[26].rfind("fit ended after ", 0), 0u) << rows[26];
  EXPECT_NE(rows[26].find(" iterations: SSR "), std::string::npos) << rows[26];
  tmux.Keys("E F");
  ASSERT_TRUE(tmux.WaitFor("kevo: finished - press Esc to close")) << tmux.Pane(false);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "rc.txt"));
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForFile(dir.Path() / "after.txt"));
  EXPECT_EQ(Trim(test::ReadFileBytes(dir.Path() / "rc.txt")), "0");
}

// Without a graphics window the picture is drawn in the terminal while it is up, in
// coloured half blocks, with the cross hairs' readout on the last row; the arrow keys move the
// hairs there, and the console comes back when the picture goes.
// kevo in the pane, without a display, loading the sample run up to the load-time display
// with its cross hairs.
void StartAtTheLoadPicture(const test::TempDir& dir, Tmux& tmux, const std::string& options) {
  std::filesystem::create_directories(dir.Path() / "runs" / "demo");
  std::filesystem::create_directory_symlink(test::SourceDir() / "tests" / "fixtures" / "sample",
                                            dir.Path() / "runs" / "demo" / "sample");
  test::WriteFileBytes(dir.Path() / "load.keys",
                       "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}"
                       "{Enter}{Enter}{Enter}{Enter}e");
  tmux.Start("cd '" + dir.Path().string() + "' && DISPLAY= WAYLAND_DISPLAY= " +
             Wrapped(dir.Path(), "--terminal " + options + "--keys load.keys --then-interactive"));
}

TEST(TerminalFrontEnd, ThePictureInTheTerminalWithTheReadout) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  Tmux tmux(dir.Path());
  StartAtTheLoadPicture(dir, tmux, "");
  ASSERT_TRUE(tmux.WaitFor("Meniscus = ")) << tmux.Pane(false);
  auto rows_of = [](const std::string& pane) {
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = pane.find('\n', at)) != std::string::npos; at = end + 1)
      rows.push_back(pane.substr(at, end - at));
    return rows;
  };
  const std::string half = "\xE2\x96\x80";
  std::vector<std::string> rows = rows_of(tmux.Pane(false));
  ASSERT_EQ(rows.size(), 30u);
  for (int r = 0; r < 29; ++r) {
    EXPECT_EQ(rows[static_cast<std::size_t>(r)].size(), 100 * half.size()) << r;
    EXPECT_EQ(rows[static_cast<std::size_t>(r)].find_first_not_of("\xE2\x96\x80"),
              std::string::npos)
        << r;
  }
  const std::string readout = rows[29];
  EXPECT_EQ(readout.rfind("Meniscus = ", 0), 0u) << readout;
  EXPECT_NE(readout.find(" OD = "), std::string::npos) << readout;
  EXPECT_NE(readout.find(" Radius = "), std::string::npos) << readout;
  // The scans are drawn in several colours: more than black and one colour among the cells.
  const std::string coloured = tmux.Pane(true);
  int colours = 0;
  for (int fg : {91, 92, 93, 94, 95, 96, 97, 31, 32, 33, 34, 35, 36, 37})
    if (coloured.find(";" + std::to_string(fg) + ";") != std::string::npos ||
        coloured.find("[" + std::to_string(fg) + "m") != std::string::npos ||
        coloured.find("[" + std::to_string(fg) + ";") != std::string::npos)
      ++colours;
  EXPECT_GE(colours, 3) << coloured.substr(0, 2000);
  // The arrow keys move the hairs: the radius of the readout grows.
  auto radius = [](const std::string& line) {
    const std::size_t at = line.find("Radius = ");
    return at == std::string::npos ? 0.0 : std::stod(line.substr(at + 9));
  };
  const double before = radius(readout);
  tmux.Keys("S-Right S-Right S-Right");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    rows = rows_of(tmux.Pane(false));
    moved = rows.size() == 30 && radius(rows[29]) > before;
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(moved) << rows.back();
  // A cancel takes the picture down: the console is back with its last words.
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("kevo: cancelled by user - press Esc to close")) << tmux.Pane(false);
  EXPECT_EQ(tmux.Pane(false).find(half), std::string::npos) << tmux.Pane(false);
  EXPECT_NE(tmux.Pane(false).find("^C"), std::string::npos) << tmux.Pane(false);
  tmux.Keys("Escape");
  ExpectEndedWithOneAndTerminalRestored(tmux, dir.Path());
}

// With --cells braille the picture is drawn in Braille patterns (U+2800 to U+28FF), several
// colours of them with dots set, the cross hairs' readout on the last row.
TEST(TerminalFrontEnd, ThePictureInBrailleCells) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the terminal front-end is not tested";
  test::TempDir dir;
  Tmux tmux(dir.Path());
  StartAtTheLoadPicture(dir, tmux, "--cells braille ");
  ASSERT_TRUE(tmux.WaitFor("Meniscus = ")) << tmux.Pane(false);
  const std::string pane = tmux.Pane(false);
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = pane.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(pane.substr(at, end - at));
  ASSERT_EQ(rows.size(), 30u);
  int dotted = 0;
  for (int r = 0; r < 29; ++r) {
    const std::string& row = rows[static_cast<std::size_t>(r)];
    ASSERT_EQ(row.size(), 100u * 3) << r;
    for (std::size_t i = 0; i < row.size(); i += 3) {
      // E2 A0 80 .. E2 A3 BF: U+2800 .. U+28FF.
      ASSERT_EQ(static_cast<unsigned char>(row[i]), 0xE2) << r << " " << i;
      const unsigned char second = static_cast<unsigned char>(row[i + 1]);
      ASSERT_TRUE(second >= 0xA0 && second <= 0xA3) << r << " " << i;
      dotted += second != 0xA0 || static_cast<unsigned char>(row[i + 2]) != 0x80;
    }
  }
  // The scans' dots and the two hairs (a column and a row of dots at least).
  EXPECT_GT(dotted, 100 + 29);
  EXPECT_EQ(rows[29].rfind("Meniscus = ", 0), 0u) << rows[29];
  const std::string coloured = tmux.Pane(true);
  int colours = 0;
  for (int fg : {91, 92, 93, 94, 95, 96, 97, 31, 32, 33, 34, 35, 36, 37})
    if (coloured.find("[" + std::to_string(fg) + "m") != std::string::npos ||
        coloured.find(";" + std::to_string(fg) + "m") != std::string::npos ||
        coloured.find("[" + std::to_string(fg) + ";") != std::string::npos ||
        coloured.find(";" + std::to_string(fg) + ";") != std::string::npos)
      ++colours;
  EXPECT_GE(colours, 3) << coloured.substr(0, 2000);
  tmux.Keys("C-c");
  ASSERT_TRUE(tmux.WaitFor("kevo: cancelled by user - press Esc to close")) << tmux.Pane(false);
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForFile(dir.Path() / "after.txt"));
}

}  // namespace
}  // namespace kevo
