// The program itself on a private X server: without options it opens its console window,
// shows the first question in its colour, takes answers typed into the window, and ends as
// the operator ends it. Driven with xdotool; pictures read back from the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "Crt/Screen.h"
#include "tests/desktop/desktop_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

using test::Xdo;

std::uint32_t Rgb(int colour) {
  const ColorRgb& c = ConsoleColor[static_cast<std::size_t>(colour)];
  return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
}

std::string Kevo() { return (test::BinDir() / "kevo").string(); }

// Polls until the picture of the window passes `check`.
template <typename Check>
bool WaitForPicture(unsigned long window, Check check, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (check(test::CaptureWindow(window))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool WaitForName(unsigned long window, const std::string& name, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (test::WindowName(window) == name) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

TEST(DesktopRun, WithoutOptionsTheWindowAsksAndTakesAnswers) {
  KEVO_REQUIRE_XSERVER();
  test::Child kevo(Kevo(), {}, {});
  const unsigned long window = test::WaitForWindow("^kevo$", 10000);
  ASSERT_NE(window, 0u) << "no console window appeared";
  ASSERT_TRUE(Xdo("windowfocus --sync " + std::to_string(window)));

  // The first question is written in white on black in the first row.
  int cw = 0, ch = 0;
  ASSERT_TRUE(WaitForPicture(window, [&](const test::Picture& p) {
    if (p.Width == 0) return false;
    cw = (p.Width + 1) / 80;
    ch = p.Height / 25;
    return p.Count(0, 0, 60 * cw, ch, Rgb(15)) > 200;
  })) << "the first question did not appear";
  {
    const test::Picture p = test::CaptureWindow(window);
    EXPECT_EQ(p.Width, 80 * cw - 1);
    EXPECT_EQ(p.Height, 25 * ch);
    EXPECT_EQ(p.Others(0, 0, p.Width, ch - 2, Rgb(15), Rgb(0)), 0) << "only white on black";
    EXPECT_EQ(p.Others(0, ch, p.Width, p.Height, Rgb(0), Rgb(0)), 0) << "nothing below it";
  }

  // Esc during the run is an ordinary key: the question rejects it and stays.
  ASSERT_TRUE(Xdo("key Escape"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(kevo.Running());
  EXPECT_EQ(test::WindowName(window), "kevo");

  // The answer N brings the next question, in light magenta, on the second row.
  ASSERT_TRUE(Xdo("type n"));
  EXPECT_TRUE(WaitForPicture(window, [&](const test::Picture& p) {
    return p.Width > 0 && p.Count(0, ch, 60 * cw, 2 * ch, Rgb(13)) > 200 &&
           p.Others(0, ch, p.Width, 2 * ch - 2, Rgb(13), Rgb(0)) == 0;
  })) << "the answer did not reach the dialogue";

  // Ctrl-C cancels; the window stays with the caption saying so, until Esc.
  ASSERT_TRUE(Xdo("key ctrl+c"));
  EXPECT_TRUE(WaitForName(window, "kevo: cancelled by user"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(kevo.Running()) << "the window waits to be closed";
  ASSERT_TRUE(Xdo("key Escape"));
  EXPECT_EQ(kevo.Wait(5000), 1);
}

TEST(DesktopRun, ClosingTheWindowEndsTheRunWithCodeOne) {
  KEVO_REQUIRE_XSERVER();
  test::Child kevo(Kevo(), {"--window"}, {});
  const unsigned long window = test::WaitForWindow("^kevo$", 10000);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::RequestClose(window);
  EXPECT_EQ(kevo.Wait(5000), 1);
}

TEST(DesktopRun, WithoutADisplayNoWindowIsTried) {
  // No display: --window is refused; without options the terminal is wanted, and standard
  // input here is no terminal. Both are usage errors.
  const std::vector<std::string> cases[] = {{"--window"}, {}};
  for (const auto& args : cases) {
    test::Child kevo(Kevo(), args, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(kevo.Wait(10000), 2) << (args.empty() ? "no options" : args[0]);
  }
}

// A run that loads the sample series shows all its scans on the graphics window; the radii
// are picked there with the pointer (dragged with the left button held) and keys typed into
// that window, and the next question is answered in the console window. The same picks made
// by a key script on an off-screen picture of the same size must give the same run.
// The loading of the sample run in the windows: the radii picked with the pointer and keys in
// the graphics window, the next answer typed in the console window; the same picks from a key
// script give the same answer. With a window manager the two windows lie side by side on
// the 1280 x 1024 desktop, both in sight, and are activated as the manager does it.
// Under twm (no window-manager hints of activation, focus follows the pointer) the pointer is
// moved into a window before its keys are typed, as its user does.
void PicksReachTheDialogue(const std::string& manager_name) {
  test::TempDir dir;
  std::unique_ptr<test::Background> manager;
  const bool window_manager = !manager_name.empty();
  if (window_manager) {
    manager = std::make_unique<test::Background>("exec " + manager_name);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  auto focus_on = [&](unsigned long window) {
    const std::string w = std::to_string(window);
    if (manager_name == "twm") return Xdo("mousemove --window " + w + " 20 20 sleep 0.3");
    return Xdo((window_manager ? "windowactivate --sync " : "windowfocus --sync ") + w);
  };
  std::filesystem::create_directories(dir.Path() / "runs" / "demo");
  std::filesystem::create_directory_symlink(test::FixturePath("sample"),
                                            dir.Path() / "runs" / "demo" / "sample");
  // New absorbance files loaded simultaneously, the chooser's defaults, the end of loading.
  const std::string load =
      "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}e";
  test::WriteFileBytes(dir.Path() / "load.keys", load);
  auto kevo_in_dir = [&](const std::string& args) {
    return std::vector<std::string>{
        "-c", "cd '" + dir.Path().string() + "' && exec '" + Kevo() + "' " + args};
  };
  test::Child kevo("/bin/sh",
                   kevo_in_dir("--window --keys load.keys --then-interactive --screen s.txt"), {});
  const unsigned long graphics = test::WaitForWindow("^kevo Graphics$", 15000);
  ASSERT_NE(graphics, 0u) << "the graphics window did not appear";
  const unsigned long console = test::WaitForWindow("^kevo$", 1000);
  ASSERT_NE(console, 0u);
  if (window_manager) {
    // A manager slow to start (a loaded machine) takes the windows in when it comes.
    ASSERT_TRUE(test::WaitUntilManaged(graphics, 15000)) << manager_name << " took no window in";
    ASSERT_TRUE(test::WaitUntilManaged(console, 15000)) << manager_name << " took no window in";
  }
  if (window_manager) {
    // Both windows in sight: inside the desktop and not over each other.
    const test::ScreenRect c = test::PlaceOnScreen(console), gr = test::PlaceOnScreen(graphics);
    for (const test::ScreenRect& w : {c, gr}) {
      EXPECT_GE(w.X, 0);
      EXPECT_GE(w.Y, 0);
      EXPECT_LE(w.X + w.Width, 1280);
      EXPECT_LE(w.Y + w.Height, 1024);
    }
    const bool apart = c.X + c.Width <= gr.X || gr.X + gr.Width <= c.X || c.Y + c.Height <= gr.Y ||
                       gr.Y + gr.Height <= c.Y;
    EXPECT_TRUE(apart) << "console " << c.X << "," << c.Y << " " << c.Width << "x" << c.Height
                       << ", graphics " << gr.X << "," << gr.Y << " " << gr.Width << "x"
                       << gr.Height;
  }
  ASSERT_TRUE(focus_on(graphics));
  int width = 0, height = 0;
  ASSERT_TRUE(WaitForPicture(graphics, [&](const test::Picture& p) {
    width = p.Width;
    height = p.Height;
    return p.Width > 0;
  }));
  // Meniscus, bottom, start and end radius: the hairs dragged to a place, then the key.
  const std::pair<double, char> picks[] = {{0.057, 'M'}, {0.992, 'B'}, {0.09, 'A'}, {0.963, 'E'}};
  const int y = height * 2 / 5;
  std::string script_picks;
  const std::string g = std::to_string(graphics);
  for (const auto& [fraction, key] : picks) {
    const int x = static_cast<int>(fraction * width);
    const std::string at = " " + std::to_string(x) + " " + std::to_string(y);
    const std::string near = " " + std::to_string(x - 3) + " " + std::to_string(y);
    ASSERT_TRUE(Xdo("mousemove --window " + g + near +
                    " mousedown 1 sleep 0.15 mousemove --window " + g + at +
                    " sleep 0.15 mouseup 1 sleep 0.1 key " + std::string(1, key) + " sleep 0.2"));
    script_picks += "{Mouse" + at + "}" + std::string(1, key);
  }
  // The display ends and its window goes; the next question waits on the console.
  ASSERT_TRUE(WaitForPicture(graphics, [](const test::Picture& p) { return p.Width == 0; }))
      << "the display did not take the keys typed in the graphics window";
  ASSERT_TRUE(focus_on(console));
  ASSERT_TRUE(Xdo("key Return"));  // keeps the maximal value
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  test::RequestClose(console);
  EXPECT_EQ(kevo.Wait(5000), 1);
  const std::string screen = test::ReadFileBytes(dir.Path() / "s.txt");

  test::WriteFileBytes(dir.Path() / "same.keys", load + script_picks + "{Enter}");
  test::Child same("/bin/sh",
                   kevo_in_dir("--keys same.keys --screen same.txt --graphics-size " +
                               std::to_string(width) + "x" + std::to_string(height)),
                   {"DISPLAY="});
  EXPECT_EQ(same.Wait(10000), 3) << "the script ends while the program waits";
  const std::string expected = test::ReadFileBytes(dir.Path() / "same.txt");
  auto line_of = [](const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\r', at) - at);
  };
  const std::string max_value = line_of(expected, "Common max. absorbance");
  ASSERT_FALSE(max_value.empty()) << expected;
  EXPECT_EQ(line_of(screen, "Common max. absorbance"), max_value) << screen;
  EXPECT_NE(screen.find("The last data file to fit"), std::string::npos)
      << "the Enter typed in the console window did not answer\n"
      << screen;
}

TEST(DesktopRun, PicksInTheGraphicsWindowReachTheDialogue) {
  KEVO_REQUIRE_XSERVER();
  PicksReachTheDialogue("");
}

TEST(DesktopRun, BothWindowsInSightUnderAWindowManager) {
  KEVO_REQUIRE_XSERVER();
  if (test::Shell("command -v openbox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openbox is not installed; the windows under a window manager are not tested";
  PicksReachTheDialogue("openbox");
}

TEST(DesktopRun, BothWindowsInSightUnderTwm) {
  KEVO_REQUIRE_XSERVER();
  if (test::Shell("command -v twm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "twm is not installed; the windows under a plain window manager are not tested";
  PicksReachTheDialogue("twm");
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// The demonstration run played in the windows: with --graphics-size the graphics window has
// the size of the off-screen picture, so the script's pointer positions mean the same there,
// and the run (transcript) is the same as headless; Esc after the end closes the console.
TEST(DesktopRun, TheDemonstrationRunIsTheSameInTheWindows) {
  KEVO_REQUIRE_XSERVER();
  test::TempDir dir;
  const std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/demo.keys");
  test::WriteFileBytes(dir.Path() / "demo.keys", keys + "{Esc}");
  auto run = [&](const std::string& args, const std::string& transcript) {
    test::Child kevo("/bin/sh",
                     {"-c", "cd '" + test::SourceDir().string() + "' && exec '" + Kevo() + "' " +
                                args + " --keys '" + (dir.Path() / "demo.keys").string() +
                                "' --transcript '" + (dir.Path() / transcript).string() + "'"},
                     {});
    return kevo.Wait(120000);
  };
  ASSERT_EQ(run("", "headless.txt"), 0);
  ASSERT_EQ(run("--window --graphics-size 1024x768", "window.txt"), 0);
  auto without_dates = [](std::string text) {
    std::string kept, line;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      line = text.substr(start, end - start);
      if (line.find("Date:") == std::string::npos) kept += line + "\n";
      start = end + 1;
    }
    return kept;
  };
  const std::string headless = without_dates(test::ReadFileBytes(dir.Path() / "headless.txt"));
  EXPECT_NE(headless.find("Really (F)inish"), std::string::npos);
  EXPECT_EQ(without_dates(test::ReadFileBytes(dir.Path() / "window.txt")), headless);
}

}  // namespace
}  // namespace kevo
