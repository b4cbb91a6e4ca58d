// A request the X server refuses must not end the program: Xlib's own handler would end it
// (and with it the operator's session) over a window that closed a moment before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontends/GrImage.h"
#include "tests/desktop/desktop_util.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace kevo {
namespace {

// Maps a window the server has never seen: the server answers BadWindow.
void RequestAboutAWindowThatIsGone() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XMapWindow(display, static_cast<Window>(XAllocID(display)));
  XSync(display, False);
  XCloseDisplay(display);
}

TEST(XErrors, ARefusedRequestIsReportedAndTheProgramGoesOn) {
  KEVO_REQUIRE_XSERVER();
  // Without the program's handler the refused request ends the process. The child runs the
  // test afresh with an X server of its own: a forked copy would stop this process's server
  // when it ends.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        XSetErrorHandler(nullptr);
        RequestAboutAWindowThatIsGone();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "BadWindow");

  XSetErrorHandler(nullptr);
  TGrImage graphics(GraphInput{}, "kevo Graphics");
  ::testing::internal::CaptureStderr();
  RequestAboutAWindowThatIsGone();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("kevo: the X server refused a request (BadWindow"), std::string::npos)
      << said;
  EXPECT_NE(said.find("going on"), std::string::npos) << said;
}

// The windows closed, SDL's video ends and puts back the error handler it found when it began;
// the display is closed after that, and a request refused then (one about a window that has
// just gone) must not end the program before it has written its files.
TEST(XErrors, ARefusedRequestAfterTheWindowsClosedIsReportedToo) {
  KEVO_REQUIRE_XSERVER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        XSetErrorHandler(nullptr);
        { TGrImage graphics(GraphInput{}, "kevo Graphics"); }
        RequestAboutAWindowThatIsGone();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "kevo: the X server refused a request \\(BadWindow");
}

}  // namespace
}  // namespace kevo
