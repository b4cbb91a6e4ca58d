// The terminal front-end in xterm with sixel graphics (-ti vt340) on a private X server: the
// loading's picture of all scans with its cross hairs is drawn in the terminal, pixel for
// pixel the off-screen picture reduced to the terminal's size, the hairs move and the radii
// are marked with the pointer keys, and the console comes back when the picture goes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/TerminalPictures.h"
#include "tests/desktop/desktop_util.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

std::string Kevo() { return (test::BinDir() / "kevo").string(); }

constexpr int kColumns = 80;
constexpr int kRows = 27;   // the grid, its caption row and the status row
constexpr int kBorder = 2;  // xterm's inner border, set on its command line

// A PNG read back as 0x00RRGGBB pixels (empty when it cannot be read).
test::Picture ReadPng(const std::filesystem::path& path) {
  test::Picture picture;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    picture.Width = cairo_image_surface_get_width(surface);
    picture.Height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * picture.Height);
    for (int y = 0; y < picture.Height; ++y)
      for (int x = 0; x < picture.Width; ++x)
        picture.Pixels[static_cast<std::size_t>(y) * picture.Width + x] =
            reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu;
  }
  cairo_surface_destroy(surface);
  return picture;
}

PictureView View(const test::Picture& p) { return {p.Width, p.Height, p.Pixels.data()}; }

// The colour numbers of the rectangle of `shot` at x, y of the given size.
std::vector<std::uint8_t> ColoursOf(const test::Picture& shot, int x, int y, PixelSize size) {
  test::Picture part;
  part.Width = size.Width;
  part.Height = size.Height;
  if (x + size.Width > shot.Width || y + size.Height > shot.Height) return {};
  for (int r = 0; r < size.Height; ++r)
    for (int c = 0; c < size.Width; ++c) part.Pixels.push_back(shot.At(x + c, y + r));
  return ColourGrid(View(part), size.Width, size.Height);
}

// The share of the pixels where both grids have the same colour, and how many of the
// expected grid's pixels have `colour`, and how many of them the shown grid has too.
struct Agreement {
  double Same = 0;
  int ExpectedOfColour = 0;
  int ShownOfColour = 0;
};
Agreement Compare(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& expected,
                  std::uint8_t colour) {
  Agreement a;
  if (shown.size() != expected.size() || expected.empty()) return a;
  int same = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    same += shown[i] == expected[i];
    if (expected[i] == colour) {
      ++a.ExpectedOfColour;
      a.ShownOfColour += shown[i] == colour;
    }
  }
  a.Same = static_cast<double>(same) / static_cast<double>(expected.size());
  return a;
}

TEST(TerminalSixel, ThePictureAndItsHairsAreDrawnInXtermAndTheRadiiMarkedWithKeys) {
  KEVO_REQUIRE_XSERVER();
  std::string xterm_path;
  if (test::Shell("command -v xterm 2>/dev/null", &xterm_path) != 0 || xterm_path.empty())
    GTEST_SKIP() << "xterm is not installed; pictures in a sixel terminal are not tested";
  xterm_path.erase(xterm_path.find_last_not_of("\n") + 1);
  test::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "runs" / "demo");
  std::filesystem::create_directory_symlink(test::FixturePath("sample"),
                                            dir.Path() / "runs" / "demo" / "sample");
  const std::string load =
      "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}e";
  // The marks: meniscus two long steps left of where the hairs start, then the start radius,
  // the end radius and the bottom further right (a long step is Shift with an arrow key): the
  // keys as the key script and as xdotool name them.
  std::vector<std::pair<std::string, std::string>> steps = {{"{shift-left}", "shift+Left"},
                                                            {"{shift-left}", "shift+Left"},
                                                            {"M", "M"},
                                                            {"{shift-right}", "shift+Right"},
                                                            {"A", "A"}};
  for (int i = 0; i < 8; ++i) steps.push_back({"{shift-right}", "shift+Right"});
  steps.push_back({"E", "E"});
  for (int i = 0; i < 2; ++i) steps.push_back({"{shift-right}", "shift+Right"});
  steps.push_back({"B", "B"});  // the fourth mark ends the display
  std::string marks;
  for (const auto& step : steps) marks += step.first;

  // The same run headless: its snapshots are the pictures the terminal must show.
  test::WriteFileBytes(dir.Path() / "same.keys", load + marks + "{Enter}");
  const std::string in_dir = "cd '" + dir.Path().string() + "' && exec '" + Kevo() + "' ";
  test::Child same("/bin/sh", {"-c", in_dir + "--keys same.keys --screen same.txt --snapshots hs"},
                   {"DISPLAY="});
  ASSERT_EQ(same.Wait(20000), 3) << "the script ends while the program waits";
  const test::Picture first = ReadPng(dir.Path() / "hs" / "0001.png");
  // One picture at each wait: the first, then one after each key but the last.
  auto snapshot = [&](std::size_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%04zu.png", number);
    return dir.Path() / "hs" / name;
  };
  ASSERT_GT(first.Width, 0);
  ASSERT_TRUE(std::filesystem::exists(snapshot(steps.size())));
  ASSERT_FALSE(std::filesystem::exists(snapshot(steps.size() + 1)));
  // The two steps left move the hairs (the pictures the terminal is held to differ).
  const test::Picture moved = ReadPng(snapshot(3));
  ASSERT_EQ(moved.Width, first.Width);
  EXPECT_NE(moved.Pixels, first.Pixels) << "two steps left did not move the hairs";

  test::WriteFileBytes(dir.Path() / "load.keys", load);
  test::Child xterm(
      xterm_path,
      {"-ti", "vt340", "-geometry", std::to_string(kColumns) + "x" + std::to_string(kRows) + "+0+0",
       "+sb", "-xrm", "XTerm*internalBorder: 2", "-fa", "DejaVu Sans Mono", "-fs", "9", "-e",
       "/bin/sh", "-c",
       in_dir + "--terminal --keys load.keys --then-interactive --screen s.txt 2>err.txt"},
      {});
  const unsigned long window = test::WaitForWindow("^kevo$", 15000);
  if (window == 0) {
    std::string names;
    test::Shell("for w in $(xdotool search --name .); do xdotool getwindowname $w; done", &names);
    FAIL() << "xterm did not start kevo; windows:\n"
           << names << test::ReadFileBytes(dir.Path() / "err.txt");
  }
  ASSERT_TRUE(test::Xdo("windowfocus --sync " + std::to_string(window)));

  // Where the picture lies: the terminal's rows but the last, reduced to the picture's shape.
  test::Picture shot = test::CaptureWindow(window);
  const int cell_width = (shot.Width - 2 * kBorder) / kColumns;
  const int cell_height = (shot.Height - 2 * kBorder) / kRows;
  const PixelSize size =
      FitPicture(first.Width, first.Height, cell_width * kColumns, cell_height * (kRows - 1));
  auto shown_like = [&](const test::Picture& expected_picture, Agreement& a, int timeout_ms) {
    const std::vector<std::uint8_t> expected =
        ColourGrid(View(expected_picture), size.Width, size.Height);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      shot = test::CaptureWindow(window);
      a = Compare(ColoursOf(shot, kBorder, kBorder, size), expected, 14);
      if (a.Same == 1.0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  };
  Agreement a;
  // The picture with its yellow hairs, as the snapshot shows it.
  EXPECT_TRUE(shown_like(first, a, 15000))
      << "same colour at " << a.Same * 100 << " % of the pixels; hair pixels " << a.ShownOfColour
      << " of " << a.ExpectedOfColour;
  EXPECT_GT(a.ExpectedOfColour, size.Width / 2) << "no cross hairs in the picture";

  const std::string w = std::to_string(window);
  // The display takes no keys typed ahead while it draws: each key is typed when the
  // terminal shows what the one before did, and the picture after it is the headless run's.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(test::Xdo("key --window " + w + " " + steps[i].second));
    if (i + 1 == steps.size()) break;
    const test::Picture expected = ReadPng(snapshot(i + 2));
    ASSERT_TRUE(shown_like(expected, a, 10000))
        << "after key " << i + 1 << " (" << steps[i].second << "): same colour at " << a.Same * 100
        << " % of the pixels; hair pixels " << a.ShownOfColour << " of " << a.ExpectedOfColour;
  }

  // The picture goes and the console is back: no column of the picture's place is yellow
  // over half its height, as the vertical hair is.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int tallest = -1;
  while (std::chrono::steady_clock::now() < end) {
    shot = test::CaptureWindow(window);
    const std::vector<std::uint8_t> now = ColoursOf(shot, kBorder, kBorder, size);
    tallest = 0;
    for (int x = 0; x < size.Width && !now.empty(); ++x) {
      int yellow = 0;
      for (int y = 0; y < size.Height; ++y)
        yellow += now[static_cast<std::size_t>(y) * size.Width + x] == 14;
      tallest = std::max(tallest, yellow);
    }
    if (tallest < size.Height / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(tallest, size.Height / 2) << "the picture stayed after the marks";
  ASSERT_TRUE(test::Xdo("key --window " + w + " --delay 100 Return ctrl+c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(test::Xdo("key --window " + w + " Escape"));
  xterm.Wait(10000);

  auto line_of = [](const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\r', at) - at);
  };
  const std::string expected = test::ReadFileBytes(dir.Path() / "same.txt");
  const std::string screen = test::ReadFileBytes(dir.Path() / "s.txt");
  const std::string max_value = line_of(expected, "Common max. absorbance");
  ASSERT_FALSE(max_value.empty()) << expected;
  EXPECT_EQ(line_of(screen, "Common max. absorbance"), max_value) << screen;
  EXPECT_NE(screen.find("The last data file to fit"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kevo
