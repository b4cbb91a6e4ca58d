// The one switch over SDL's events of both windows: which events are a window's own, and
// which handler each of them reaches.
#include "frontends/WindowEvents.h"

#include "Crt/Console.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevo {
namespace {

// Logs every handler call as one string, so a test can compare both which handlers ran and in what
// order. The unsigned arguments of the key and move calls are left out.
class Recorder : public WindowEventHandlers {
 public:
  std::vector<std::string> Calls;
  void FormPaint() override { Calls.push_back("paint"); }
  void FormActivate() override { Calls.push_back("activate"); }
  void FormDeactivate() override { Calls.push_back("deactivate"); }
  void FormClose() override { Calls.push_back("close"); }
  void FormKeyDown(std::int32_t sym, unsigned) override {
    Calls.push_back("key " + std::to_string(sym));
  }
  void FormText(const std::string& text) override { Calls.push_back("text " + text); }
  void FormMouseMove(int x, int y, unsigned) override {
    Calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void FormMouseEvent(int x, int y, unsigned state) override {
    Calls.push_back("button " + std::to_string(x) + "," + std::to_string(y) +
                    ((state & kDoubleClickBit) != 0 ? " double" : ""));
  }
};

// SDL_Event is a union, so the builders zero it and then fill only the member that belongs to the
// type they set.
SDL_Event WindowEvent(std::uint32_t id, std::uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = id;
  e.window.event = what;
  return e;
}

SDL_Event KeyEvent(std::uint32_t type, std::uint32_t id, SDL_Keycode sym) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = id;
  e.key.keysym.sym = sym;
  return e;
}

SDL_Event TextEvent(std::uint32_t id, const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = id;
  // Cuts text that is longer than SDL's fixed buffer and still ends it with a null byte.
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  return e;
}

SDL_Event MotionEvent(std::uint32_t id, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// clicks is SDL's count for the button: 1 for a single click, 2 for a double one.
SDL_Event ButtonEvent(std::uint32_t type, std::uint32_t id, int x, int y, int clicks) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = id;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = static_cast<std::uint8_t>(clicks);
  return e;
}

TEST(RouteWindowEvent, TheWindowsOwnEventsReachTheirHandlersAndOthersAreLeft) {
  constexpr std::uint32_t kOwn = 7, kOther = 8;
  struct Case {
    SDL_Event Event;
    bool Taken;
    std::string Call;  // empty: no handler called
  };
  // Taken and Call are separate because a window's own event may be taken without reaching a
  // handler, as with MOVED and KEYUP. Both button cases for the own window carry clicks = 2, but
  // only the press may be reported as double.
  const Case cases[] = {
      {WindowEvent(kOwn, SDL_WINDOWEVENT_EXPOSED), true, "paint"},
      {WindowEvent(kOwn, SDL_WINDOWEVENT_FOCUS_GAINED), true, "activate"},
      {WindowEvent(kOwn, SDL_WINDOWEVENT_FOCUS_LOST), true, "deactivate"},
      {WindowEvent(kOwn, SDL_WINDOWEVENT_CLOSE), true, "close"},
      {WindowEvent(kOwn, SDL_WINDOWEVENT_MOVED), true, ""},
      {WindowEvent(kOther, SDL_WINDOWEVENT_EXPOSED), false, ""},
      {KeyEvent(SDL_KEYDOWN, kOwn, SDLK_F1), true, "key " + std::to_string(SDLK_F1)},
      {KeyEvent(SDL_KEYDOWN, kOther, SDLK_F1), false, ""},
      {KeyEvent(SDL_KEYUP, kOwn, SDLK_F1), true, ""},
      {KeyEvent(SDL_KEYUP, kOther, SDLK_F1), false, ""},
      // Text arrives as UTF-8 and reaches the window in Windows-1252.
      {TextEvent(kOwn, "\xc3\xa9"), true, "text \xe9"},
      {TextEvent(kOther, "a"), false, ""},
      {MotionEvent(kOwn, 12, 34), true, "move 12,34"},
      {MotionEvent(kOther, 12, 34), false, ""},
      {ButtonEvent(SDL_MOUSEBUTTONDOWN, kOwn, 5, 6, 2), true, "button 5,6 double"},
      {ButtonEvent(SDL_MOUSEBUTTONUP, kOwn, 5, 6, 2), true, "button 5,6"},
      {ButtonEvent(SDL_MOUSEBUTTONDOWN, kOther, 5, 6, 1), false, ""},
  };
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_EQ(RouteWindowEvent(c.Event, kOwn, r), c.Taken) << c.Call;
    // Comparing the whole list also catches a second handler called for the same event.
    EXPECT_EQ(r.Calls,
              c.Call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Call});
  }
  // SDL_QUIT belongs to no window, so it must be left for the caller even though the router is
  // given a window id.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Recorder r;
  EXPECT_FALSE(RouteWindowEvent(quit, kOwn, r));
  EXPECT_TRUE(r.Calls.empty());
}

TEST(DeliverKeyDown, ConsoleKeysGoToTheirCallbacksAndCharacterKeysAreLeftToText) {
  std::vector<std::string> got;
  GraphInput to;
  to.Character = [&](std::uint8_t c) { got.push_back("char " + std::to_string(c)); };
  to.Key = [&](std::uint8_t code, unsigned shift) {
    got.push_back("key " + std::to_string(code) + " " + std::to_string(shift));
  };
  to.BreakKey = [&] { got.push_back("break"); };
  // Up with Shift arrives at Key as code 72 with shift 1, Return at Character as 13 and Ctrl+Pause
  // at BreakKey. The a key gives nothing here, since taking it as well would enter the letter
  // twice once its text event came.
  DeliverKeyDown(SDLK_UP, KMOD_LSHIFT, to);
  DeliverKeyDown(SDLK_RETURN, 0, to);
  DeliverKeyDown(SDLK_PAUSE, KMOD_LCTRL, to);
  DeliverKeyDown(SDLK_a, 0, to);  // comes as text input
  EXPECT_EQ(got, (std::vector<std::string>{"key 72 1", "char 13", "break"}));
  // Without callbacks nothing is called.
  DeliverKeyDown(SDLK_UP, 0, GraphInput{});
}

}  // namespace
}  // namespace kevo
