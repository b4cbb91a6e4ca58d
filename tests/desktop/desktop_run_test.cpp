// The program itself on a private X server: without options it opens its console window,
// shows the first question in its colour, takes answers typed into the window, and ends as
// the operator ends it. Driven with xdotool; pictures read back from the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Crt/Screen.h"
#include "tests/desktop/desktop_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

using test::Xdo;

std::uint32_t Rgb(int colour) {
  const ColorRgb& c = ConsoleColor[static_cast<std::size_t>(colour)];
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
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
    if (p.width == 0) return false;
    cw = (p.width + 1) / 80;
    ch = p.height / 25;
    return p.Count(0, 0, 60 * cw, ch, Rgb(15)) > 200;
  })) << "the first question did not appear";
  {
    const test::Picture p = test::CaptureWindow(window);
    EXPECT_EQ(p.width, 80 * cw - 1);
    EXPECT_EQ(p.height, 25 * ch);
    EXPECT_EQ(p.Others(0, 0, p.width, ch - 2, Rgb(15), Rgb(0)), 0) << "only white on black";
    EXPECT_EQ(p.Others(0, ch, p.width, p.height, Rgb(0), Rgb(0)), 0) << "nothing below it";
  }

  // Esc during the run is an ordinary key: the question rejects it and stays.
  ASSERT_TRUE(Xdo("key Escape"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(kevo.Running());
  EXPECT_EQ(test::WindowName(window), "kevo");

  // The answer N brings the next question, in light magenta, on the second row.
  ASSERT_TRUE(Xdo("type n"));
  EXPECT_TRUE(WaitForPicture(window, [&](const test::Picture& p) {
    return p.width > 0 && p.Count(0, ch, 60 * cw, 2 * ch, Rgb(13)) > 200 &&
           p.Others(0, ch, p.width, 2 * ch - 2, Rgb(13), Rgb(0)) == 0;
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

TEST(DesktopRun, WindowWithoutADisplayIsAUsageError) {
  test::Child kevo(Kevo(), {"--window"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(kevo.Wait(10000), 2);
}

}  // namespace
}  // namespace kevo
