// Helpers of the desktop tests: a private X server (Xvfb) for the test process, xdotool
// commands, background commands, window names and pictures read back from the X server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace kevo::test {

// One Xvfb of 1280 x 1024 x 24 for the whole test process, started on first use on a free
// display number; DISPLAY is set to it. Ok() is false, with the reason, where it cannot start.
class XServer {
 public:
  static XServer& Get();
  bool Ok() const { return display_ >= 0; }
  const std::string& Reason() const { return reason_; }
  std::string Display() const { return ":" + std::to_string(display_); }
  ~XServer();

 private:
  XServer();
  pid_t pid_ = -1;
  int display_ = -1;
  std::string reason_;
};

#define KEVO_REQUIRE_XSERVER()                               \
  do {                                                       \
    if (!::kevo::test::XServer::Get().Ok())                  \
      GTEST_SKIP() << "no X server for the desktop tests: "  \
                   << ::kevo::test::XServer::Get().Reason(); \
  } while (0)

// Runs a shell command to its end; returns its exit status and standard output.
int Shell(const std::string& command, std::string* output = nullptr);
// xdotool with these arguments; true when it succeeded.
bool Xdo(const std::string& arguments);

// A shell command running in the background. When destroyed it is given three seconds to
// end, then killed with its children.
class Background {
 public:
  explicit Background(const std::string& command);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Ends it at once (for a fallback that sleeps).
  void Kill();

 private:
  pid_t pid_ = -1;
};

// A program started with arguments and extra environment; its exit code is waited for.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& environment);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit code, or -1 when the process has not ended within the time (then it is killed).
  int Wait(int timeout_ms);
  bool Running();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Shown X windows whose name matches the regular expression (xdotool search).
std::vector<unsigned long> FindWindows(const std::string& name_regex);
// Waits until a window of that name exists; 0 when none appears within the time.
unsigned long WaitForWindow(const std::string& name_regex, int timeout_ms);
std::string WindowName(unsigned long window);

// The pixels of a window as the X server holds them (0x00RRGGBB).
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  // Counts of the pixels of a rectangle with this colour.
  int Count(int x0, int y0, int x1, int y1, std::uint32_t colour) const;
  // Pixels of the rectangle that are neither of the two colours.
  int Others(int x0, int y0, int x1, int y1, std::uint32_t a, std::uint32_t b) const;
};
Picture CaptureWindow(unsigned long window);

// A window's place on the screen (its client area, frame not included) as the X server has
// it; all zero when the window cannot be had.
struct ScreenRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
ScreenRect PlaceOnScreen(unsigned long window);

// Waits until a window manager has taken the window into a frame of its own (its parent is no
// longer the root window); false when that does not happen within the time.
bool WaitUntilManaged(unsigned long window, int timeout_ms);

// The X window of an SDL window (0 when it has none).
unsigned long XWindowOf(SDL_Window* window);

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
void RequestClose(unsigned long window);

}  // namespace kevo::test
