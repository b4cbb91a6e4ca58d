// The graphics window on a real X display: a private Xvfb server started by the test.
#include <gtest/gtest.h>
// After gtest: the X11 headers define macros such as None and Bool.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Graph/GraphUnit.h"
#include "frontends/GrImage.h"

namespace kevo {
namespace {

// Table-driven: a row gives a key and its modifiers, then the kind and code TranslateKeyDown must
// return. Rows of kind kNone also pin the code to 0. A letter held with Ctrl becomes its position
// in the alphabet, so Ctrl+L gives 12 and Ctrl+Y 25, but adding Alt to Ctrl+A gives nothing.
TEST(GraphKeys, KeyDownEventsBecomeConsoleKeys) {
  struct Case {
    SDL_Keycode Sym;
    unsigned Mod;
    KeyAction::Kind Kind;
    int Code;
  };
  const Case cases[] = {
      {SDLK_HOME, 0, KeyAction::kExtended, 71},
      {SDLK_UP, KMOD_LSHIFT, KeyAction::kExtended, 72},
      {SDLK_PAGEUP, 0, KeyAction::kExtended, 73},
      {SDLK_LEFT, 0, KeyAction::kExtended, 75},
      {SDLK_RIGHT, 0, KeyAction::kExtended, 77},
      {SDLK_END, 0, KeyAction::kExtended, 79},
      {SDLK_DOWN, 0, KeyAction::kExtended, 80},
      {SDLK_PAGEDOWN, 0, KeyAction::kExtended, 81},
      {SDLK_INSERT, 0, KeyAction::kExtended, 82},
      {SDLK_DELETE, 0, KeyAction::kExtended, 83},
      {SDLK_F1, 0, KeyAction::kExtended, 59},
      {SDLK_F10, 0, KeyAction::kExtended, 68},
      {SDLK_F11, 0, KeyAction::kExtended, 133},
      {SDLK_F12, 0, KeyAction::kExtended, 134},
      {SDLK_RETURN, 0, KeyAction::kCharacter, 13},
      {SDLK_ESCAPE, 0, KeyAction::kCharacter, 27},
      {SDLK_BACKSPACE, 0, KeyAction::kCharacter, 8},
      {SDLK_TAB, 0, KeyAction::kCharacter, 9},
      {SDLK_l, KMOD_LCTRL, KeyAction::kCharacter, 12},
      {SDLK_y, KMOD_RCTRL, KeyAction::kCharacter, 25},
      {SDLK_a, KMOD_LCTRL, KeyAction::kCharacter, 1},
      {SDLK_PAUSE, KMOD_LCTRL, KeyAction::kBreak, 0},
      {SDLK_PAUSE, 0, KeyAction::kNone, 0},
      {SDLK_a, 0, KeyAction::kNone, 0},  // comes as text input
      {SDLK_a, KMOD_LCTRL | KMOD_LALT, KeyAction::kNone, 0},
  };
  for (const auto& c : cases) {
    const KeyAction a = TranslateKeyDown(c.Sym, c.Mod);
    EXPECT_EQ(a.Type, c.Kind) << SDL_GetKeyName(c.Sym);
    EXPECT_EQ(a.Code, c.Code) << SDL_GetKeyName(c.Sym);
  }
  // Left and right modifier keys count alike: shift sets 1, alt 2 and ctrl 4, so right shift with
  // left ctrl gives 5.
  EXPECT_EQ(ShiftBits(KMOD_RSHIFT | KMOD_LCTRL), 1u | 4u);
  EXPECT_EQ(ShiftBits(KMOD_LALT), 2u);
}

// A private X server for the tests of this file.
class XServer {
 public:
  // Any failure here leaves display_ empty, which SetUp turns into a skip instead of a failed
  // test.
  XServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    // The child keeps the write end of the pipe open across execl and passes its number to the
    // server. If execl fails, _exit ends the child without running the exit handlers inherited
    // from the test process.
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its own write end: otherwise a child that dies early would cause no end
    // of file, and the loop below would sit out its ten-second timeout.
    close(fds[1]);
    std::string number;
    char c;
    pollfd wait{fds[0], POLLIN, 0};
    // The server writes its display number once it accepts connections.
    while (poll(&wait, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // The bytes "99" and a newline, for example, become the display name ":99".
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    // pid_ is still -1 when nothing was started, and kill with -1 would signal every process the
    // user may signal. The waitpid reaps the server so that no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class WindowTest : public ::testing::Test {
 protected:
  // One server serves all tests of the suite, so what a test leaves behind on it, such as a held
  // mouse button, is there for the next one.
  static void SetUpTestSuite() { server_ = new XServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_->Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    // Both variables must be set before a test creates its window, because SDL reads them when its
    // video part starts.
    setenv("DISPLAY", server_->Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    x_ = XOpenDisplay(server_->Name().c_str());
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when x_ may be null.
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  // What the screen shows, read from the X server.
  Surface ScreenPicture() {
    XSync(x_, False);
    const int w = DisplayWidth(x_, 0), h = DisplayHeight(x_, 0);
    // Reading the root window includes the visible contents of the windows on top of it, so this
    // is the composed screen and not what SDL believes it drew.
    XImage* image = XGetImage(x_, RootWindow(x_, 0), 0, 0, w, h, AllPlanes, ZPixmap);
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.SetPixel(x, y, XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return s;
  }
  // Pumps the window's events until `done` holds or two seconds have passed.
  template <typename F>
  bool Until(GraphFrontEnd& front, F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      front.HandlePendingEvents();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static XServer* server_;
  ::Display* x_ = nullptr;
};
XServer* WindowTest::server_ = nullptr;

TEST_F(WindowTest, WindowCoversTheScreenAndShowsThePicture) {
  TGrImage window({}, "kevo");
  GraphUnit g(window);
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "");
  EXPECT_EQ(g.GetMaxX(), 639);
  EXPECT_EQ(g.GetMaxY(), 479);
  EXPECT_STREQ(SDL_GetWindowTitle(window.Window()), "kevo Graphics");
  EXPECT_TRUE(SDL_GetWindowFlags(window.Window()) & SDL_WINDOW_BORDERLESS);
  g.SetColor(14);
  g.SetFillStyle(1, 12);
  g.FillEllipse(320, 240, 100, 60);
  g.SetTextStyle(0, 0, 3);
  g.OutTextXY(10, 10, "KEVO");
  g.PresentNow();
  // The picture is painted again on each attempt, since what is drawn before the server has mapped
  // the window can be lost.
  EXPECT_TRUE(Until(window, [&] {
    window.Repaint(g.BackingImage().Bounds());
    return ScreenPicture() == g.BackingImage();
  })) << "the screen does not show the backing image";

  // Hidden: the screen goes back to the X server's own background.
  g.RestoreCrtMode();
  // (320, 240) is the centre of the filled ellipse drawn above.
  EXPECT_TRUE(Until(window, [&] { return ScreenPicture().Pixel(320, 240) != 0xFF0000; }));
  g.SetGraphMode(2);
  // No Repaint here: showing the window again must bring the picture back by itself.
  EXPECT_TRUE(Until(window, [&] { return ScreenPicture() == g.BackingImage(); }));
  g.CloseGraph();
  EXPECT_EQ(window.Window(), nullptr);
}

TEST_F(WindowTest, KeysAndMouseOfTheWindowReachTheConsole) {
  // The callbacks write to these locals by reference, so they are declared before the window and
  // outlive it. Extended keys are stored with 1000 added, which keeps Up (1072) apart from the
  // character 72.
  std::vector<int> keys;
  int px = -1, py = -1;
  unsigned bits = 0;
  GraphInput input;
  input.Character = [&](std::uint8_t c) { keys.push_back(c); };
  input.Key = [&](std::uint8_t code, unsigned) { keys.push_back(1000 + code); };
  input.Pointer = [&](int x, int y, unsigned state) {
    px = x;
    py = y;
    bits = state;
  };
  TGrImage window(input, "kevo");
  GraphUnit g(window);
  int driver = 0, mode = 0;
  g.InitGraph(driver, mode, "");
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo requires the version to be filled in first.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window.Window(), &info));
  const std::string id = std::to_string(info.info.x11.window);
  // The X server refuses input focus to a window that is not viewable, so the test waits for the
  // mapping before it sends keys.
  ASSERT_TRUE(Until(window, [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(x_, info.info.x11.window, &a) && a.map_state == IsViewable;
  }));
  const std::string env = "DISPLAY=" + server_->Name() + " ";
  if (std::system((env + "xdotool version >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "xdotool is not installed";
  ASSERT_EQ(std::system((env + "xdotool windowfocus --sync " + id +
                         " mousemove 100 50 "
                         "key k Return Up ctrl+l")
                            .c_str()),
            0);
  // The input arrives over several passes of the event loop, so both the fourth key and the
  // pointer position are awaited.
  EXPECT_TRUE(Until(window, [&] { return keys.size() >= 4 && px == 100; }));
  EXPECT_EQ(keys, (std::vector<int>{'k', 13, 1000 + 72, 12}));
  EXPECT_EQ(px, 100);
  EXPECT_EQ(py, 50);
  ASSERT_EQ(std::system((env + "xdotool mousemove 30 40 mousedown 1").c_str()), 0);
  // Bit 8 of the state reports the pressed left button. The move comes before the press, so the
  // position is current once the bit is seen.
  EXPECT_TRUE(Until(window, [&] { return (bits & 8u) != 0; }));
  EXPECT_EQ(px, 30);
  EXPECT_EQ(py, 40);
  std::system((env + "xdotool mouseup 1").c_str());
}

}  // namespace
}  // namespace kevo
