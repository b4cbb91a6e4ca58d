/*
 * Runs a private Xvfb server, starts programs against it and looks at or acts on their windows.
 * XServer puts its display number into this process's environment, where programs started later
 * inherit it and XOpenDisplay(nullptr) finds it, so the server has to be up before the window
 * functions are used. Searching, naming and input go through xdotool by way of Shell, while
 * pictures, positions and close requests use Xlib on a connection opened for each call. Child and
 * Background own the processes they fork and end them in their destructors.
 */
#include "tests/desktop/desktop_util.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace kevo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Folds a wait status into one number as a shell does: a normal exit gives its own code, death by
// SIGKILL (9) gives 137, and anything else gives -1.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The server starts at the first call and is shared by the whole process; its destructor stops
// Xvfb at normal exit.
XServer& XServer::Get() {
  static XServer server;
  return server;
}

XServer::XServer() {
  int fds[2];
  if (::pipe(fds) != 0) {
    reason_ = "cannot make a pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // The write end stays open across exec, as pipe() sets no close-on-exec flag, so Xvfb can
    // write to it under this number.
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    reason_ = "cannot fork";
    return;
  }
  // Xvfb writes its display number when it accepts connections.
  std::string number;
  const auto end = Clock::now() + std::chrono::seconds(15);
  // Waits in slices of 200 ms so that the deadline is checked even when nothing arrives. The
  // digits come byte by byte up to the newline: "99\n" gives "99".
  while (Clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    // End of file means that Xvfb has gone: the parent closed its own write end above, otherwise
    // this read could never report it.
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
      reason_ = ExitCode(status) == 127 ? "Xvfb is not installed" : "Xvfb did not start";
    else
      reason_ = "Xvfb did not report a display";
    // Signal 0 only asks whether the process still exists. If the waitpid above has already
    // collected it, there is nothing left to stop.
    if (::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // Keeps the destructor from signalling a process id that is no longer ours.
    pid_ = -1;
    return;
  }
  display_ = std::atoi(number.c_str());
  ::setenv("DISPLAY", Display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  // The tests hear nothing: tones go to SDL's silent audio device.
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

XServer::~XServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Returns the command's exit code, or -1 if it could not be started, in which case the output is
// left untouched. Reading to the end before pclose keeps a talkative command from blocking on a
// full pipe. Standard error is captured only if the command redirects it.
int Shell(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return ExitCode(status);
}

// The shell splits the arguments, so one call can chain several xdotool commands, such as a
// mousemove, a sleep and a key.
bool Xdo(const std::string& arguments) { return Shell("xdotool " + arguments + " 2>&1") == 0; }

Background::Background(const std::string& command) {
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Both parent and child set the group, so it exists whichever runs first. The negative pid in
  // the kills then reaches the shell and what it started.
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

// Ends the whole group at once, without the grace period of the destructor, which finds pid_ at -1
// afterwards and does nothing.
void Background::Kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Background::~Background() {
  if (pid_ <= 0) return;
  // A command is given time to finish what it does: killed between a key's press and its
  // release, xdotool would leave the key held on the X server.
  const auto end = Clock::now() + std::chrono::seconds(3);
  // A command that does not end by itself, such as a window manager, uses up the full three
  // seconds before it is killed.
  while (Clock::now() < end) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment) {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    // Applied in the child only, split at the first equals sign. An empty value removes the
    // variable: "DISPLAY=" leaves the program without a display.
    for (const std::string& setting : environment) {
      const auto eq = setting.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = setting.substr(0, eq);
      const std::string value = setting.substr(eq + 1);
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The pointers borrow from program and args, which live until execv replaces the process;
    // execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// An ended process can be collected only once, so its code is kept in status_, and a value of 0 or
// more there means it is done.
bool Child::Running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = ExitCode(status);
    return false;
  }
  return true;
}

// Gives the exit code, at once if the program has already ended. On timeout the program is killed
// and the result is -1, not the 137 of a SIGKILL from elsewhere.
int Child::Wait(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running()) {
    if (Clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = -1;
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

// The pattern is put between single quotes for the shell, so it must not contain one. It matches
// parts of names: without anchors, "kevo" would also find "kevo Graphics".
std::vector<unsigned long> FindWindows(const std::string& name_regex) {
  std::string out;
  Shell("xdotool search --onlyvisible --name '" + name_regex + "' 2>/dev/null", &out);
  std::vector<unsigned long> ids;
  std::istringstream in(out);
  unsigned long id;
  while (in >> id) ids.push_back(id);
  return ids;
}

// Searches at least once, even with a timeout of zero, and returns 0, which is no valid window id,
// if nothing turns up.
unsigned long WaitForWindow(const std::string& name_regex, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const auto ids = FindWindows(name_regex);
    if (!ids.empty()) return ids.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < end);
  return 0;
}

std::string WindowName(unsigned long window) {
  std::string out;
  Shell("xdotool getwindowname " + std::to_string(window) + " 2>/dev/null", &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The right and bottom edges are exclusive and cut to the picture; x0 and y0 are not cut and must
// not be negative.
int Picture::Count(int x0, int y0, int x1, int y1, std::uint32_t colour) const {
  int n = 0;
  for (int y = y0; y < y1 && y < Height; ++y)
    for (int x = x0; x < x1 && x < Width; ++x) n += At(x, y) == colour;
  return n;
}

// Passing the same colour twice counts whatever differs from it. An empty picture also gives 0, so
// callers check its width as well.
int Picture::Others(int x0, int y0, int x1, int y1, std::uint32_t a, std::uint32_t b) const {
  int n = 0;
  for (int y = y0; y < y1 && y < Height; ++y)
    for (int x = x0; x < x1 && x < Width; ++x) n += At(x, y) != a && At(x, y) != b;
  return n;
}

// A window that is gone is no error of the test: the call just finds nothing.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Picture CaptureWindow(unsigned long window) {
  Picture picture;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return picture;
  // Xlib's default handler ends the process on an error such as a bad window id. With this one the
  // call returns zero instead; the setting holds for the whole process.
  XSetErrorHandler(IgnoreXErrors);
  XWindowAttributes attributes;
  // XGetImage fails on a window that is not viewable, so such a window yields the empty picture,
  // with width 0.
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      picture.Width = attributes.width;
      picture.Height = attributes.height;
      // Pixels lie row by row: at width 640, the pixel x = 10, y = 2 has index 1290.
      picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * picture.Height);
      for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
          picture.Pixels[static_cast<std::size_t>(y) * picture.Width + x] =
              static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return picture;
}

// The window's own x and y are relative to its parent, which may be a manager's frame, so its
// corner is translated to the root window instead.
ScreenRect PlaceOnScreen(unsigned long window) {
  ScreenRect place;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return place;
  XSetErrorHandler(IgnoreXErrors);
  XWindowAttributes attributes;
  Window child = 0;
  int x = 0, y = 0;
  if (XGetWindowAttributes(display, window, &attributes) &&
      XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
    place = {x, y, attributes.width, attributes.height};
  XCloseDisplay(display);
  return place;
}

// Takes a window as managed once its parent is no longer the root, which is how a manager that
// wraps windows in frames shows itself.
bool WaitUntilManaged(unsigned long window, int timeout_ms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetErrorHandler(IgnoreXErrors);
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool managed = false;
  do {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
      if (children != nullptr) XFree(children);
      managed = parent != 0 && parent != root;
    }
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (!managed && Clock::now() < end);
  XCloseDisplay(display);
  return managed;
}

// Sends the message a window manager sends for its close button, so the program itself decides how
// to end.
void RequestClose(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetErrorHandler(IgnoreXErrors);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

}  // namespace kevo::test

namespace kevo::test {

unsigned long XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the structure, so it has to be set first.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace kevo::test
