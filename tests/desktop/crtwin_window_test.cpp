// The console window on a real X server (a private Xvfb), driven with xdotool: keys typed in
// either window reach the one key queue with the console's codes, the queue refuses with a
// beep, Esc before and after the end, Ctrl-C, closing the window, clicks on the name list,
// and the grid's colours as the X server shows them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Crt/Console.h"
#include "Crt/FileChooser.h"
#include "Graph/GraphUnit.h"
#include "frontends/CrtWin.h"
#include "frontends/GrImage.h"
#include "tests/desktop/desktop_util.h"

namespace kevo {
namespace {

using test::Background;
using test::Xdo;

using test::XWindowOf;

std::uint32_t Rgb(int colour) {
  const ColorRgb& c = ConsoleColor[static_cast<std::size_t>(colour)];
  return (std::uint32_t{c.R} << 16) | (std::uint32_t{c.G} << 8) | c.B;
}

class CrtWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEVO_REQUIRE_XSERVER();
    win_ = std::make_unique<TCrtWin>("kevo");
    console_ = std::make_unique<Console>(*win_);
    win_->Attach(*console_);
    xid_ = XWindowOf(win_->Window());
    ASSERT_NE(xid_, 0u);
    Focus(xid_);
  }

  void Focus(unsigned long xid) {
    ASSERT_TRUE(Xdo("windowfocus --sync " + std::to_string(xid)));
    Pump([] { return false; }, 100);
  }

  // Lets the window handle its events until `done` holds or the time is up.
  bool Pump(const std::function<bool()>& done, int timeout_ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      console_->KeyPressed();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  std::vector<int> TakeQueue() {
    std::vector<int> keys;
    while (console_->KeyCount() > 0) keys.push_back(console_->ReadKey());
    return keys;
  }

  std::unique_ptr<TCrtWin> win_;
  std::unique_ptr<Console> console_;
  unsigned long xid_ = 0;
};

TEST_F(CrtWinTest, KeysArriveWithTheConsoleCodes) {
  struct Case {
    const char* Key;  // xdotool's name
    std::vector<int> Bytes;
  };
  const Case cases[] = {
      {"a", {'a'}},       {"shift+a", {'A'}},  {"Return", {13}},
      {"Escape", {27}},                  // during the run an ordinary key
      {"BackSpace", {8}}, {"Tab", {9}},  // a character, not a dialog key
      {"ctrl+Tab", {}},                  // a dialog key: not taken
      {"ctrl+e", {5}},    {"ctrl+y", {25}},    {"Home", {0, 71}},
      {"Up", {0, 72}},    {"Prior", {0, 73}},  {"Left", {0, 75}},
      {"Right", {0, 77}}, {"End", {0, 79}},    {"Down", {0, 80}},
      {"Next", {0, 81}},  {"Insert", {0, 82}}, {"Delete", {0, 83}},
      {"F1", {0, 59}},    {"F10", {0, 68}},    {"F11", {0, 133}},
      {"F12", {0, 134}},
  };
  for (const Case& c : cases) {
    // Each key is followed by a z, so that a key that gives nothing is seen to give nothing.
    ASSERT_TRUE(Xdo(std::string("key ") + c.Key + " z"));
    ASSERT_TRUE(Pump([&] {
      return console_->KeyCount() > 0 &&
             console_->KeyCount() >= static_cast<int>(c.Bytes.size()) + 1;
    })) << c.Key;
    std::vector<int> got = TakeQueue();
    std::vector<int> expected = c.Bytes;
    expected.push_back('z');
    EXPECT_EQ(got, expected) << c.Key;
  }
  // The shift state of a key goes into the pointer state.
  ASSERT_TRUE(Xdo("keydown shift key Up keyup shift"));
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= 2; }));
  EXPECT_EQ(TakeQueue(), (std::vector<int>{0, 72}));
  Xdo("keydown shift");
  Xdo("key Left");
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= 2; }));
  EXPECT_TRUE(console_->ShiftHeld());
  Xdo("keyup shift");
  TakeQueue();
}

TEST_F(CrtWinTest, KeysTypedInTheGraphicsWindowReachTheSameQueue) {
  GraphUnit graph(win_->GraphWindow());
  graph.SetRefreshFlag(&win_->RefreshDue());
  int driver = 0, mode = 0;
  graph.InitGraph(driver, mode, "");
  ASSERT_TRUE(win_->GraphWindow().WindowShown());
  const unsigned long gid = XWindowOf(win_->GraphWindow().Window());
  ASSERT_NE(gid, 0u);
  Focus(gid);
  ASSERT_TRUE(Xdo("type q7"));
  ASSERT_TRUE(Xdo("key F2"));
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= 4; }));
  EXPECT_EQ(TakeQueue(), (std::vector<int>{'q', '7', 0, 60}));
  // The pointer in the graphics window is reported in its pixels.
  ASSERT_TRUE(Xdo("mousemove --window " + std::to_string(gid) + " 300 200"));
  ASSERT_TRUE(Pump([&] { return console_->Pointer().X == 300 && console_->Pointer().Y == 200; }));
  // And back in the console window, typed keys still land there.
  Focus(xid_);
  ASSERT_TRUE(Xdo("type k"));
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= 1; }));
  EXPECT_EQ(TakeQueue(), (std::vector<int>{'k'}));
  graph.CloseGraph();
}

TEST_F(CrtWinTest, AFullQueueRefusesWithABeepUntilReadEmpty) {
  ASSERT_TRUE(Xdo("type --delay 5 abcdefghijklmnop"));  // 16 characters
  ASSERT_TRUE(Pump([&] { return console_->KeyOverflow(); }, 8000));
  EXPECT_EQ(console_->KeyCount(), 15);
  EXPECT_EQ(win_->TonesStarted(), 1);
  // Reading one key does not end the refusal.
  EXPECT_EQ(console_->ReadKey(), 'a');
  ASSERT_TRUE(Xdo("type q"));
  ASSERT_TRUE(Pump([&] { return win_->TonesStarted() == 2; }, 5000));
  EXPECT_EQ(console_->KeyCount(), 14);
  std::string rest;
  while (console_->KeyCount() > 0) rest += static_cast<char>(console_->ReadKey());
  EXPECT_EQ(rest, "bcdefghijklmno");
  EXPECT_FALSE(console_->KeyOverflow());
  // Once empty, keys are taken again; an arrow needs two places, so with 14 waiting it is
  // refused.
  ASSERT_TRUE(Xdo("type --delay 5 ABCDEFGHIJKLMN"));
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() == 14; }, 8000));
  ASSERT_TRUE(Xdo("key Up"));
  ASSERT_TRUE(Pump([&] { return win_->TonesStarted() == 3; }, 5000));
  EXPECT_EQ(console_->KeyCount(), 14);
  EXPECT_TRUE(console_->KeyOverflow());
}

// Text that comes at once, pasted with Shift-Insert or from an input method, is queued
// whole in either window; typed keys keep their type-ahead of 15 (the test above).
TEST_F(CrtWinTest, PastedTextArrivesWhole) {
  const std::string path = "/home/someone/runs/2026-12-25/igg-interference/cell-1/scans/";
  ASSERT_EQ(SDL_SetClipboardText(path.c_str()), 0) << SDL_GetError();
  ASSERT_TRUE(Xdo("key shift+Insert"));
  ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= static_cast<int>(path.size()); }));
  std::vector<int> expected(path.begin(), path.end());
  EXPECT_EQ(TakeQueue(), expected);
  EXPECT_EQ(win_->TonesStarted(), 0);
  // A text-input event of several characters, in the console and in the graphics window.
  GraphUnit graph(win_->GraphWindow());
  graph.SetRefreshFlag(&win_->RefreshDue());
  int driver = 0, mode = 0;
  graph.InitGraph(driver, mode, "");
  for (SDL_Window* window : {win_->Window(), win_->GraphWindow().Window()}) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(window);
    const std::string word = path.substr(0, sizeof e.text.text - 1);
    std::copy(word.begin(), word.end(), e.text.text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(Pump([&] { return console_->KeyCount() >= static_cast<int>(word.size()); }));
    EXPECT_EQ(TakeQueue(), std::vector<int>(word.begin(), word.end()));
  }
  graph.CloseGraph();
}

// The console window has no row outside its grid: a status follows the caption in the
// window's title, and goes when it is emptied.
TEST_F(CrtWinTest, TheStatusFollowsTheCaption) {
  console_->ShowStatus("fit: iteration 3  SSR 2.0601E+00  damping 2.1975");
  Pump([] { return false; }, 100);
  EXPECT_EQ(test::WindowName(xid_), "kevo  -  fit: iteration 3  SSR 2.0601E+00  damping 2.1975");
  console_->ShowStatus("");
  Pump([] { return false; }, 100);
  EXPECT_EQ(test::WindowName(xid_), "kevo");
}

TEST_F(CrtWinTest, EscAfterTheEndClosesAndTheCaptionSaysFinished) {
  console_->Write("last line\r\n");
  EXPECT_EQ(test::WindowName(xid_), "kevo");
  const auto start = std::chrono::steady_clock::now();
  {
    Background esc("sleep 0.5; xdotool key Escape");
    console_->WaitForClose("kevo");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(400)) << "the window waited for the operator";
  EXPECT_EQ(console_->KeyCount(), 0) << "the Esc that closes is not queued";
  EXPECT_EQ(win_->Caption(), "kevo: finished");
  EXPECT_EQ(test::WindowName(xid_), "kevo: finished");
  EXPECT_EQ(console_->GetScreen().RowTrimmed(0), "last line");
}

TEST_F(CrtWinTest, CtrlCCancelsAndTheWindowStaysUntilClosed) {
  Background ctrl_c("sleep 0.3; xdotool key ctrl+c");
  try {
    console_->ReadKey();
    FAIL() << "Ctrl-C did not end the run";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 1);
  }
  EXPECT_EQ(console_->GetScreen().RowTrimmed(0), "^C");
  // The window stays until it is closed (here by its close button).
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test::RequestClose(xid_);
  });
  console_->WaitForClose("kevo");
  closer.join();
  EXPECT_EQ(test::WindowName(xid_), "kevo: cancelled by user");
}

TEST_F(CrtWinTest, ClosingTheWindowWhileAQuestionWaitsEndsAtOnce) {
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test::RequestClose(xid_);
  });
  int code = -1;
  try {
    console_->ReadKey();
  } catch (const ProgramExit& e) {
    code = e.Code;
  }
  closer.join();
  EXPECT_EQ(code, 1);
  // What is written while the end unwinds does not end the run a second time (the close
  // brings a quit event as well).
  EXPECT_NO_THROW(console_->Write("written on the way out"));
  // No further wait: the end of the run returns without any key.
  const auto start = std::chrono::steady_clock::now();
  console_->WaitForClose("kevo");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(CrtWinTest, AClickOnANameInTheListPicksIt) {
  const std::vector<std::string> names = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON",
                                          "ZETA",  "ETA",  "THETA", "IOTA"};
  FileChoice choice;
  // The seventh name is in the second list row (screen row 3), second column; the click
  // is held a moment, as a hand does.
  const int x = 16 * win_->CharWidth + 3 * win_->CharWidth;
  const int y = 2 * win_->CharHeight + win_->CharHeight / 2;
  Background click("sleep 0.5; xdotool mousemove --window " + std::to_string(xid_) + " " +
                   std::to_string(x) + " " + std::to_string(y) +
                   " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1");
  // Should the click be lost, an Enter ends the list instead of a wait without end.
  Background fallback("sleep 6; xdotool key Return");
  const std::string picked = NameList(*console_, names, choice, "Directory : ");
  fallback.Kill();
  EXPECT_EQ(picked, "ETA");
  EXPECT_TRUE(choice.PickedByMouse);
  EXPECT_EQ(choice.PickedColumn, 2);
}

TEST_F(CrtWinTest, TheGridShowsItsColoursInRunsOfOneAttribute) {
  console_->TextColor(14);
  console_->Write("Yellow text");
  console_->TextColor(15);
  console_->TextBackground(5);
  console_->Write(" on magenta ");
  console_->TextBackground(0);
  console_->GotoXY(1, 25);
  console_->TextColor(10);
  console_->Write("bottom row");
  console_->KeyPressed();
  const test::Picture pic = test::CaptureWindow(xid_);
  ASSERT_EQ(pic.Width, win_->ClientWidth());
  ASSERT_EQ(pic.Height, win_->ClientHeight());
  EXPECT_EQ(pic.Width, 80 * win_->CharWidth - 1);
  EXPECT_EQ(pic.Height, 25 * win_->CharHeight);
  const int cw = win_->CharWidth, ch = win_->CharHeight;
  // Row 1, columns 1-11: yellow ink on black, nothing else.
  EXPECT_GT(pic.Count(0, 0, 11 * cw, ch, Rgb(14)), 11 * 4);
  EXPECT_EQ(pic.Others(0, 0, 11 * cw, ch, Rgb(14), Rgb(0)), 0);
  // Columns 12-23: white ink on a magenta background that fills the cells.
  EXPECT_GT(pic.Count(11 * cw, 0, 23 * cw, ch, Rgb(15)), 8 * 4);
  EXPECT_EQ(pic.Others(11 * cw, 0, 23 * cw, ch, Rgb(15), Rgb(5)), 0);
  EXPECT_EQ(pic.At(11 * cw, 0), Rgb(5)) << "the blank before 'on' has the background";
  // The rest of row 1 and the rows between are black.
  EXPECT_EQ(pic.Others(23 * cw, 0, pic.Width, 24 * ch, Rgb(0), Rgb(0)), 0);
  // Row 25: light green.
  EXPECT_GT(pic.Count(0, 24 * ch, 10 * cw, 25 * ch, Rgb(10)), 10 * 4);
  EXPECT_EQ(pic.Others(0, 24 * ch, 10 * cw, 25 * ch - 2, Rgb(10), Rgb(0)), 0);
}

TEST_F(CrtWinTest, AfterABurstOfScrolledLinesTheLastOnesShow) {
  // Line i holds (i mod 37) + 1 letters, so the inked cells of a row tell which line it is.
  console_->TextColor(11);
  for (int i = 1; i <= 90; ++i) console_->WriteLn(std::string(i % 37 + 1, 'X'));
  console_->KeyPressed();  // the program looks for input: everything is shown
  const test::Picture pic = test::CaptureWindow(xid_);
  ASSERT_EQ(pic.Width, win_->ClientWidth());
  const int cw = win_->CharWidth, ch = win_->CharHeight;
  auto inked_cells = [&](int row) {
    int cells = 0;
    for (int col = 0; col < 80; ++col)
      cells += pic.Count(col * cw, row * ch, (col + 1) * cw, (row + 1) * ch - 2, Rgb(11)) > 0;
    return cells;
  };
  // Rows 1-24 hold lines 67-90; row 25 is the empty row after the last line end.
  for (int row = 0; row < 24; ++row) EXPECT_EQ(inked_cells(row), (67 + row) % 37 + 1) << row;
  EXPECT_EQ(inked_cells(24), 0);
  // The caret is an underline of the cursor cell (column 1, row 25): its pixels inverted.
  EXPECT_EQ(pic.At(1, 25 * ch - 1), Rgb(15));
  EXPECT_EQ(pic.At(1, 25 * ch - 3), Rgb(0));
  EXPECT_EQ(pic.At(cw + 1, 25 * ch - 1), Rgb(0)) << "the caret covers one cell";
}

TEST_F(CrtWinTest, ThePointerOnTheBottomOrTopRowScrollsALongList) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {  // 30 list rows, 22 shown
    std::string n = std::to_string(i);
    names.push_back("N" + std::string(3 - n.size(), '0') + n);
  }
  const std::string window = std::to_string(xid_);
  const int bottom_y = 23 * win_->CharHeight + win_->CharHeight / 2;  // row 24
  const int top_y = win_->CharHeight / 2;                             // row 1
  struct Case {
    std::string Moves;
    std::string Row2;  // what screen row 2 starts with when the list ends
  };
  const Case cases[] = {
      // Held on row 24, the list scrolls down to its end: list row 9 is shown first.
      {"xdotool mousemove --window " + window + " 40 " + std::to_string(bottom_y) + "; sleep 3",
       "N040"},
      // Then on row 1 it scrolls back to the start.
      {"xdotool mousemove --window " + window + " 40 " + std::to_string(bottom_y) +
           "; sleep 3; xdotool mousemove --window " + window + " 40 " + std::to_string(top_y) +
           "; sleep 3",
       "N000"},
  };
  // The pointer is held long enough for the list to reach its end even on a loaded machine:
  // the scroll stops there, so a longer hold cannot change what is shown.
  for (const Case& c : cases) {
    console_->ClrScr();
    FileChoice choice;
    Background driver("sleep 0.3; " + c.Moves + "; xdotool key Return");
    EXPECT_EQ(NameList(*console_, names, choice, "Directory : "), "") << c.Moves;
    EXPECT_EQ(console_->GetScreen().RowTrimmed(1).substr(0, 4), c.Row2) << c.Moves;
    EXPECT_FALSE(choice.PickedByMouse);
  }
}

}  // namespace
}  // namespace kevo
