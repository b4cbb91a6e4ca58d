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
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        picture.pixels[static_cast<std::size_t>(y) * picture.width + x] =
            reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu;
  }
  cairo_surface_destroy(surface);
  return picture;
}

PictureView View(const test::Picture& p) { return {p.width, p.height, p.pixels.data()}; }

// The colour numbers of the rectangle of `shot` at x, y of the given size.
std::vector<std::uint8_t> ColoursOf(const test::Picture& shot, int x, int y, PixelSize size) {
  test::Picture part;
  part.width = size.width;
  part.height = size.height;
  if (x + size.width > shot.width || y + size.height > shot.height) return {};
  for (int r = 0; r < size.height; ++r)
    for (int c = 0; c < size.width; ++c) part.pixels.push_back(shot.At(x + c, y + r));
  return ColourGrid(View(part), size.width, size.height);
}

// The share of the pixels where both grids have the same colour, and how many of the
// expected grid's pixels have `colour`, and how many of them the shown grid has too.
struct Agreement {
  double same = 0;
  int expected_of_colour = 0;
  int shown_of_colour = 0;
};
Agreement Compare(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& expected,
                  std::uint8_t colour) {
  Agreement a;
  if (shown.size() != expected.size() || expected.empty()) return a;
  int same = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    same += shown[i] == expected[i];
    if (expected[i] == colour) {
      ++a.expected_of_colour;
      a.shown_of_colour += shown[i] == colour;
    }
  }
  a.same = static_cast<double>(same) / static_cast<double>(expected.size());
  return a;
}

TEST(TerminalSixel, ThePictureAndItsHairsAreDrawnInXtermAndTheRadiiMarkedWithKeys) {
  KEVO_REQUIRE_XSERVER();
  std::string xterm_path;
  if (test::Shell("command -v xterm 2>/dev/null", &xterm_path) != 0 || xterm_path.empty())
    GTEST_SKIP() << "xterm is not installed; pictures in a sixel terminal are not tested";
  xterm_path.erase(xterm_path.find_last_not_of("\n") + 1);
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "runs" / "demo");
  std::filesystem::create_directory_symlink(test::FixturePath("sample"),
                                            dir.path() / "runs" / "demo" / "sample");
  const std::string load =
      "{Enter}nns{Enter}{Enter}runs{Enter}demo{Enter}sample{Enter}{Enter}{Enter}{Enter}{Enter}e";
  // The marks: meniscus two long steps left of where the hairs start, then the start radius,
  // the end radius and the bottom further right (a long step is Shift with an arrow key).
  auto repeat = [](const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += key;
    return s;
  };
  const std::string marks = repeat("{shift-left}", 2) + "M" + "{shift-right}A" +
                            repeat("{shift-right}", 20) + "E" + repeat("{shift-right}", 4) + "B";

  // The same run headless: its snapshots are the pictures the terminal must show.
  test::WriteFileBytes(dir.path() / "same.keys", load + marks + "{Enter}");
  const std::string in_dir = "cd '" + dir.path().string() + "' && exec '" + Kevo() + "' ";
  test::Child same("/bin/sh", {"-c", in_dir + "--keys same.keys --screen same.txt --snapshots hs"},
                   {"DISPLAY="});
  ASSERT_EQ(same.Wait(20000), 3) << "the script ends while the program waits";
  const test::Picture first = ReadPng(dir.path() / "hs" / "0001.png");
  ASSERT_GT(first.width, 0);
  // One snapshot before each of the 31 keys of the marks.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "hs" / "0031.png"));
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "hs" / "0032.png"));

  test::WriteFileBytes(dir.path() / "load.keys", load);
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
           << names << test::ReadFileBytes(dir.path() / "err.txt");
  }
  ASSERT_TRUE(test::Xdo("windowfocus --sync " + std::to_string(window)));

  // Where the picture lies: the terminal's rows but the last, reduced to the picture's shape.
  test::Picture shot = test::CaptureWindow(window);
  const int cell_width = (shot.width - 2 * kBorder) / kColumns;
  const int cell_height = (shot.height - 2 * kBorder) / kRows;
  const PixelSize size =
      FitPicture(first.width, first.height, cell_width * kColumns, cell_height * (kRows - 1));
  auto shown_like = [&](const test::Picture& expected_picture, Agreement& a, int timeout_ms) {
    const std::vector<std::uint8_t> expected =
        ColourGrid(View(expected_picture), size.width, size.height);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      shot = test::CaptureWindow(window);
      a = Compare(ColoursOf(shot, kBorder, kBorder, size), expected, 14);
      if (a.same > 0.995 && a.shown_of_colour == a.expected_of_colour) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  };
  Agreement a;
  // The picture with its yellow hairs, as the snapshot shows it.
  EXPECT_TRUE(shown_like(first, a, 15000))
      << "same colour at " << a.same * 100 << " % of the pixels; hair pixels " << a.shown_of_colour
      << " of " << a.expected_of_colour;
  EXPECT_GT(a.expected_of_colour, size.width / 2) << "no cross hairs in the picture";

  const std::string w = std::to_string(window);
  // The display flushes keys typed ahead while it draws, and a slow machine draws slowly: each
  // key is typed once the picture of the key before is shown. The headless run took a snapshot
  // before each key, so snapshot i + 1 is what key i must bring.
  std::vector<std::string> typed = {"shift+Left", "shift+Left", "M", "shift+Right", "A"};
  for (int i = 0; i < 20; ++i) typed.push_back("shift+Right");
  typed.push_back("E");
  for (int i = 0; i < 4; ++i) typed.push_back("shift+Right");
  typed.push_back("B");
  for (std::size_t i = 0; i < typed.size(); ++i) {
    ASSERT_TRUE(test::Xdo("key --window " + w + " " + typed[i]));
    if (i + 1 == typed.size()) break;  // the last mark ends the display
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", static_cast<int>(i) + 2);
    const test::Picture after = ReadPng(dir.path() / "hs" / name);
    ASSERT_GT(after.width, 0) << name;
    EXPECT_TRUE(shown_like(after, a, 10000))
        << "key " << i + 1 << " (" << typed[i] << "): same colour at " << a.same * 100
        << " % of the pixels; hair pixels " << a.shown_of_colour << " of " << a.expected_of_colour;
    if (i == 1) {
      EXPECT_FALSE(Compare(ColourGrid(View(after), size.width, size.height),
                           ColourGrid(View(first), size.width, size.height), 14)
                       .same > 0.999)
          << "two steps left did not move the hairs";
    }
  }

  // The picture goes and the console is back: no column of the picture's place is yellow
  // over half its height, as the vertical hair is.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int tallest = -1;
  while (std::chrono::steady_clock::now() < end) {
    shot = test::CaptureWindow(window);
    const std::vector<std::uint8_t> now = ColoursOf(shot, kBorder, kBorder, size);
    tallest = 0;
    for (int x = 0; x < size.width && !now.empty(); ++x) {
      int yellow = 0;
      for (int y = 0; y < size.height; ++y)
        yellow += now[static_cast<std::size_t>(y) * size.width + x] == 14;
      tallest = std::max(tallest, yellow);
    }
    if (tallest < size.height / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(tallest, size.height / 2) << "the picture stayed after the marks";
  ASSERT_TRUE(test::Xdo("key --window " + w + " --delay 100 Return ctrl+c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(test::Xdo("key --window " + w + " Escape"));
  xterm.Wait(10000);

  auto line_of = [](const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\r', at) - at);
  };
  const std::string expected = test::ReadFileBytes(dir.path() / "same.txt");
  const std::string screen = test::ReadFileBytes(dir.path() / "s.txt");
  const std::string max_value = line_of(expected, "Common max. absorbance");
  ASSERT_FALSE(max_value.empty()) << expected;
  EXPECT_EQ(line_of(screen, "Common max. absorbance"), max_value) << screen;
  EXPECT_NE(screen.find("The last data file to fit"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kevo
