// The console window's pieces that need no display: cell size from the desktop area, runs
// of one attribute, pointer bits of mouse events, the square wave of the tone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/util/test_util.h"

#include "Crt/Console.h"
#include "Crt/Screen.h"
#include "frontends/CrtWin.h"
#include "frontends/Tone.h"

namespace kevo {
namespace {

TEST(CrtCellForArea, WidthFromEightyCellsHeightAtMostTwiceTheWidth) {
  struct Case {
    int W, H, CellW, CellH;
  };
  // width = (area - 1) div 80 - 1; height = min(2 * width, area height div 25).
  const Case cases[] = {
      {1280, 1024, 14, 28},  // 1279 div 80 = 15; 1024 div 25 = 40 > 28
      {1920, 1040, 22, 41},  // 1919 div 80 = 23; 1040 div 25 = 41 < 44
      {800, 600, 8, 16},     // 799 div 80 = 9; 600 div 25 = 24 > 16
      {1024, 300, 11, 12},   // a low area: the height limits
      {81, 25, 1, 1},        // smallest sensible area
      {10, 10, 1, 1},        // smaller still: never below one pixel
  };
  for (const Case& c : cases) {
    const CrtCellSize cell = CrtCellForArea(c.W, c.H);
    EXPECT_EQ(cell.Width, c.CellW) << c.W << " x " << c.H;
    EXPECT_EQ(cell.Height, c.CellH) << c.W << " x " << c.H;
  }
}

// The console in the corner with cells for half the width, the graphics window in the larger
// 4:3 rectangle beside or below it (clear of the console's frame, with room for its own); on a
// narrow desktop, or where that rectangle would be under 640 x 480, both as before (the graphics
// over it all).
TEST(WindowPlaces, BesideTheConsoleWhereTheDesktopAllows) {
  struct Case {
    WindowRect Work;
    int ConsoleWidth, ConsoleHeight;
    WindowRect ConsoleArea, Graphics;
  } cases[] = {
      {{0, 0, 1280, 1024}, 639, 300, {0, 0, 640, 1024}, {0, 364, 837, 627}},
      {{0, 0, 1920, 1080}, 959, 600, {0, 0, 960, 1080}, {975, 0, 929, 696}},
      {{0, 24, 2560, 1416}, 1279, 700, {0, 24, 1280, 1416}, {1295, 24, 1249, 936}},
      {{0, 0, 1024, 768}, 1023, 400, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
      {{0, 0, 1280, 720}, 639, 500, {0, 0, 640, 720}, {0, 0, 1280, 720}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleAreaFor(c.Work), c.ConsoleArea) << c.Work.Width << "x" << c.Work.Height;
    const WindowRect g = GraphicsBeside(c.Work, c.ConsoleWidth, c.ConsoleHeight);
    EXPECT_EQ(g, c.Graphics) << c.Work.Width << "x" << c.Work.Height << ": " << g.X << "," << g.Y
                             << " " << g.Width << "x" << g.Height;
  }
}

TEST(RowRuns, CutsARowWhereTheAttributeChanges) {
  Screen screen;
  screen.TextColor(14);
  screen.Write("ab");
  screen.TextColor(13);
  screen.TextBackground(1);
  screen.Write("c");
  const std::vector<CellRun> expected = {{0, 2, 0x0E}, {2, 1, 0x1D}, {3, 77, 0x07}};
  EXPECT_EQ(RowRuns(screen, 0), expected);
  // Part of a row: the runs are cut at its edges.
  const std::vector<CellRun> part = {{1, 1, 0x0E}, {2, 1, 0x1D}, {3, 2, 0x07}};
  EXPECT_EQ(RowRuns(screen, 0, 1, 5), part);
  // A blank row is one run.
  const std::vector<CellRun> blank = {{0, 80, 0x07}};
  EXPECT_EQ(RowRuns(screen, 1), blank);
}

TEST(MousePointerBits, ShiftBitsButtonsAndDoubleClick) {
  struct Case {
    unsigned Mod;
    std::uint32_t Buttons;
    bool Dbl;
    unsigned Bits;
  };
  const Case cases[] = {
      {0, 0, false, 0},
      {KMOD_LSHIFT, SDL_BUTTON_LMASK, false, kShiftBit | kLeftButtonBit},
      {KMOD_RCTRL | KMOD_LALT, SDL_BUTTON_RMASK, false, kCtrlBit | kAltBit | kRightButtonBit},
      {0, SDL_BUTTON_MMASK | SDL_BUTTON_LMASK, true,
       kMiddleButtonBit | kLeftButtonBit | kDoubleClickBit},
  };
  for (const Case& c : cases) EXPECT_EQ(MousePointerBits(c.Mod, c.Buttons, c.Dbl), c.Bits);
}

// Rising edges of a wave: the number of periods begun.
int RisingEdges(const std::vector<std::int16_t>& samples) {
  int edges = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) edges += samples[i - 1] < 0 && samples[i] > 0;
  return edges;
}

TEST(SquareWave, SoundsTheAskedFrequencyAcrossBuffers) {
  for (int hz : {1000, 440, 37, 10000, 22050}) {
    SquareWave wave(44100);
    wave.SetFrequency(hz);
    // One second in buffers of an odd size, so the phase must carry over between them.
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(997);
    while (all.size() < 44100) {
      wave.Fill(buffer.data(), buffer.size());
      all.insert(all.end(), buffer.begin(), buffer.end());
    }
    all.resize(44100);
    // The wave starts high, so the first period has no rising edge of its own.
    EXPECT_NEAR(RisingEdges(all), hz - 1, 1) << hz << " Hz";
    int high = 0;
    for (std::int16_t s : all) {
      ASSERT_TRUE(s == SquareWave::kAmplitude || s == -SquareWave::kAmplitude) << hz;
      high += s > 0;
    }
    EXPECT_NEAR(high, 22050, 250) << "half of each period is high, " << hz << " Hz";
  }
}

TEST(SquareWave, SilentWithoutAFrequencyOrAboveHalfTheRate) {
  for (int hz : {0, -5, 22051, 100000}) {
    SquareWave wave(44100);
    wave.SetFrequency(hz);
    std::vector<std::int16_t> buffer(512, 77);
    wave.Fill(buffer.data(), buffer.size());
    for (std::int16_t s : buffer) ASSERT_EQ(s, 0) << hz << " Hz";
  }
}

// The tone as the sound device receives it: SDL's disk driver writes every sample the device
// plays to a file, which is read back.
TEST(Tone, TheDeviceReceivesASquareWaveOfTheAskedFrequency) {
  test::TempDir dir;
  const std::string file = (dir.Path() / "tone.raw").string();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  {
    Tone tone;
    if (!tone.Start(1000)) GTEST_SKIP() << "SDL's disk audio driver is not available";
    EXPECT_TRUE(tone.Sounding());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A new tone replaces the old one.
    ASSERT_TRUE(tone.Start(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tone.Stop();
    EXPECT_FALSE(tone.Sounding());
  }
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  const std::string bytes = test::ReadFileBytes(file);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  // The file holds the second tone (the device was opened anew). SDL's audio thread may play
  // a buffer of silence between the device's opening and its start (on a loaded machine):
  // the tone begins after it. A tenth of a second of the tone holds 50 periods of 500 Hz.
  const auto first =
      std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
  const auto lead = first - samples.begin();
  EXPECT_LT(lead, 4410) << "the tone began only after 0.1 s of silence";
  samples.erase(samples.begin(), first);
  ASSERT_GE(samples.size(), 4410u) << "the device played less than 0.1 s of the tone";
  samples.resize(4410);
  EXPECT_NEAR(RisingEdges(samples), 50, 1);
}

TEST(Tone, SilentWithoutASoundDevice) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Tone tone;
  EXPECT_FALSE(tone.Start(1000));
  EXPECT_FALSE(tone.Sounding());
  EXPECT_FALSE(tone.Start(440)) << "and stays silent";
  tone.Stop();
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace kevo
