/*
 * Checks the text console's input and output: the key queue and its limits, break and exit paths,
 * scripted input, pointer, wait hooks, line reading and writing. Some tests push keys straight
 * into a Console over a CountingFrontend, which counts tones; others use ScriptedConsole, where a
 * console draws keys from a parsed script and records a transcript. Exits are seen as a thrown
 * ProgramExit whose Code and Quick fields are compared. Order matters inside a test, since each
 * read or poll changes the queue or advances the script.
 */
#include "Crt/Console.h"

#include <gtest/gtest.h>

#include "tests/Crt/crt_test_util.h"

namespace kevo {
namespace {

using test::CountingFrontend;
using test::ScriptedConsole;

// Of 16 keys, 15 are kept; the last sets the overflow flag and sounds the tone. The flag, not the
// free room, decides refusal: with 14 keys left 'z' is still turned away with a second tone.
TEST(KeyQueue, SixteenthKeyIsRefusedUntilTheQueueWasReadEmpty) {
  CountingFrontend fe;
  Console c(fe);
  for (int i = 0; i < 16; ++i) c.EnqueueChar(static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(c.KeyCount(), 15);
  EXPECT_TRUE(c.KeyOverflow());
  EXPECT_EQ(fe.Tones, 1);
  EXPECT_EQ(fe.LastHertz, 1000);
  EXPECT_EQ(c.ReadKey(), 'a');
  c.EnqueueChar('z');  // room again, but refused until the queue is empty
  EXPECT_EQ(c.KeyCount(), 14);
  EXPECT_EQ(fe.Tones, 2);
  // Reads 'b' to 'o', the 14 keys left. Taking the last one clears the flag, so the next 'z' is
  // queued without a third tone.
  for (int i = 1; i < 15; ++i) EXPECT_EQ(c.ReadKey(), 'a' + i);
  EXPECT_FALSE(c.KeyOverflow());
  c.EnqueueChar('z');
  EXPECT_EQ(c.KeyCount(), 1);
  EXPECT_EQ(fe.Tones, 2);
}

// Pasted text is queued whole, beyond the type-ahead of typed keys, which keeps its 15.
TEST(KeyQueue, PastedTextArrivesWholeTypedKeysKeepTheirLimit) {
  const std::string path = "/home/someone/runs/2026-12-25/igg-interference/cell-1/scans/";
  // The cases below need a text longer than the 15 typed keys and long enough for a 31-byte text
  // event.
  ASSERT_GE(path.size(), 60u);
  struct Case {
    std::string Pasted;
    std::string Queued;
  } cases[] = {
      {path, path},
      {"a\r\nb\nc\rd", "a\rb\rc\rd"},  // every line end is one Enter
      {"x\ty\x03\x1b\x7fz", "x yz"},   // tab a blank; Ctrl-C, Esc, Delete dropped
      {std::string(5000, 'p'), std::string(Console::kPasteLimit, 'p')},
  };
  for (const auto& c : cases) {
    CountingFrontend fe;
    Console console(fe);
    console.EnqueuePasted(c.Pasted);
    std::string got;
    while (console.KeyCount() > 0) got += static_cast<char>(console.ReadKey());
    EXPECT_EQ(got, c.Queued) << c.Pasted.substr(0, 20);
    // Only the 5000-byte paste is cut, and the cut sounds one tone however many bytes are dropped.
    EXPECT_EQ(fe.Tones, c.Pasted.size() > Console::kPasteLimit ? 1 : 0);
  }
  // After a paste of more than 15 bytes a typed key waits for room as before.
  CountingFrontend fe;
  Console console(fe);
  console.EnqueuePasted(path);
  console.EnqueueChar('k');
  EXPECT_EQ(console.KeyCount(), static_cast<int>(path.size()));
  EXPECT_EQ(fe.Tones, 1);
  // A text event of one character is a typed key; of more, pasted text.
  Console typed(fe);
  for (int i = 0; i < 20; ++i) typed.EnqueueText("t");
  EXPECT_EQ(typed.KeyCount(), 15);
  Console input_method(fe);
  input_method.EnqueueText(path.substr(0, 31));
  EXPECT_EQ(input_method.KeyCount(), 31);
  EXPECT_EQ(input_method.ReadKey(), '/');
}

// An extended key is queued as two bytes or not at all. After 13 keys it fills the queue to
// exactly 15 without overflow; after 14 only one place is left, so the count stays 14 and the key
// is refused whole.
TEST(KeyQueue, ExtendedKeyNeedsTwoPlaces) {
  CountingFrontend fe;
  Console c(fe);
  for (int i = 0; i < 13; ++i) c.EnqueueChar('x');
  c.EnqueueKey(kKeyUp);
  EXPECT_EQ(c.KeyCount(), 15);
  EXPECT_FALSE(c.KeyOverflow());
  c.FlushKeys();
  for (int i = 0; i < 14; ++i) c.EnqueueChar('x');
  c.EnqueueKey(kKeyUp);
  EXPECT_EQ(c.KeyCount(), 14);
  EXPECT_TRUE(c.KeyOverflow());
  EXPECT_EQ(fe.Tones, 1);
}

TEST(KeyQueue, ExtendedKeyReadsAsZeroThenCodeAndStoresShift) {
  CountingFrontend fe;
  Console c(fe);
  c.EnqueueKey(kKeyF11, kShiftBit);
  // Shift is already reported before any read, so the state is taken when the key is queued.
  EXPECT_TRUE(c.ShiftHeld());
  EXPECT_EQ(c.ReadKey(), 0);
  EXPECT_EQ(c.ReadKey(), 133);
}

// The exit is thrown by the read that reaches the break, so the keys before it are still
// delivered. ReadKey does not echo them, which leaves "^C" alone on the screen and in the
// transcript.
TEST(Break, CtrlCAndBreakEndWithCodeOne) {
  for (const char* script : {"ab{Ctrl-C}", "ab{Break}"}) {
    ScriptedConsole s(script);
    EXPECT_EQ(s.TextConsole.ReadKey(), 'a');
    EXPECT_EQ(s.TextConsole.ReadKey(), 'b');
    try {
      s.TextConsole.ReadKey();
      FAIL() << "no exit for " << script;
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.Code, 1);
    }
    EXPECT_TRUE(s.TextConsole.Cancelled());
    EXPECT_EQ(s.Transcript, "^C\r\n");
    EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "^C");
  }
}

TEST(Break, CtrlCIsAnOrdinaryKeyWithoutCheckBreak) {
  CountingFrontend fe;
  Console c(fe);
  c.SetCheckBreak(false);
  c.EnqueueChar(3);
  EXPECT_EQ(c.ReadKey(), 3);
}

TEST(EndOfRun, EscIsAKeyDuringTheRunAndClosesAfterIt) {
  CountingFrontend fe;
  Console c(fe);
  c.EnqueueChar(27);
  EXPECT_EQ(c.ReadKey(), 27);
  c.WaitForClose("kevo");
  EXPECT_TRUE(c.Finished());
  // After the wait for closing, Esc no longer enters the queue, so the count stays 0.
  c.EnqueueChar(27);
  EXPECT_EQ(c.KeyCount(), 0);
}

TEST(EndOfRun, ClosingTheWindowCancels) {
  CountingFrontend fe;
  Console c(fe);
  try {
    c.CloseRequested();
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 1);
    EXPECT_TRUE(e.Quick);
  }
  EXPECT_TRUE(c.Cancelled());
}

TEST(EndOfRun, HaltNowIsQuick) {
  CountingFrontend fe;
  Console c(fe);
  try {
    c.HaltNow(0);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
    EXPECT_TRUE(e.Quick);
  }
  EXPECT_TRUE(c.QuickExit());
}

// Code 3 tells a script that ran out apart from a break, which ends with code 1.
TEST(Script, EndWhileWaitingIsExitCodeThree) {
  ScriptedConsole s("a");
  EXPECT_EQ(s.TextConsole.ReadKey(), 'a');
  try {
    s.TextConsole.ReadKey();
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 3);
  }
}

// With the second argument true, a used-up script passes the wait on to the presenter, which types
// 'q', instead of ending the program.
TEST(Script, ThenInteractiveHandsOverToTheFrontEnd) {
  ScriptedConsole s("a", true);
  s.Presenter.Typed = "q";
  EXPECT_EQ(s.TextConsole.ReadKey(), 'a');
  EXPECT_EQ(s.TextConsole.ReadKey(), 'q');
  EXPECT_TRUE(s.Script.Handed());
}

TEST(Script, BusyPollSeesOnlyBusyEvents) {
  ScriptedConsole s("x{Busy I}{Busy J}");
  EXPECT_FALSE(s.TextConsole.KeyPressedWhileBusy());  // x is not for a computation
  EXPECT_EQ(s.TextConsole.ReadKey(), 'x');
  // With x gone the next event is a busy one. The poll reports it without consuming it, as the
  // following read still returns 'I'.
  EXPECT_TRUE(s.TextConsole.KeyPressedWhileBusy());
  EXPECT_EQ(s.TextConsole.ReadKey(), 'I');
  EXPECT_EQ(s.TextConsole.ReadKey(), 'J');            // an ordinary read takes a busy key as plain
  EXPECT_FALSE(s.TextConsole.KeyPressedWhileBusy());  // script used up: the poll just says no
}

// The flush drops only 'a', which the poll had moved into the queue. The read then takes 'b' from
// the script and leaves one event, 'c'.
TEST(Script, FlushKeysTakesNothingFromTheScript) {
  ScriptedConsole s("abc");
  EXPECT_TRUE(s.TextConsole.KeyPressed());  // takes a into the queue
  s.TextConsole.FlushKeys();
  EXPECT_EQ(s.TextConsole.KeyCount(), 0);
  EXPECT_EQ(s.TextConsole.ReadKey(), 'b');
  EXPECT_EQ(s.Script.Remaining(), 1u);
}

// Each KeyPressed is one look and takes one script event: the move, then the click, then x. The
// button stays down between looks and is released by the look that reaches x.
TEST(Script, MouseHoldsTheButtonUntilTheNextLook) {
  ScriptedConsole s("{Mouse 100 200}{Click 3 2}x");
  EXPECT_FALSE(s.TextConsole.KeyPressed());
  EXPECT_EQ(s.TextConsole.GetPointerX(), 100);
  EXPECT_EQ(s.TextConsole.GetPointerY(), 200);
  EXPECT_EQ(s.TextConsole.GetPointerButtons(), 1);
  EXPECT_EQ(s.TextConsole.GetPointerButtons(), 1);  // reading the pointer is no look
  EXPECT_FALSE(s.TextConsole.KeyPressed());
  // A click lands in the middle of console cell column 3, row 2 (cells of 8 x 16).
  EXPECT_EQ(s.TextConsole.GetPointerX(), 2 * 8 + 4);
  EXPECT_EQ(s.TextConsole.GetPointerY() / 16 + 1, 2);
  EXPECT_EQ(s.TextConsole.GetPointerButtons(), 1);
  EXPECT_TRUE(s.TextConsole.KeyPressed());
  EXPECT_EQ(s.TextConsole.GetPointerButtons(), 0);
}

TEST(Pointer, ClampedToTheLimits) {
  CountingFrontend fe;
  Console c(fe);
  // Before a limit is set, both coordinates are held within -10000 to 10000.
  c.SetPointerState(-20000, 50000, kLeftButtonBit);
  EXPECT_EQ(c.GetPointerX(), -10000);
  EXPECT_EQ(c.GetPointerY(), 10000);
  c.SetPointerLimit(639, 479);
  c.SetPointerPos(700, 10);
  EXPECT_EQ(c.GetPointerX(), 639);
  EXPECT_EQ(c.GetPointerButtons(), 1);  // SetPointerPos keeps the buttons
}

TEST(WaitHooks, CalledOncePerWaitForAKeyOrALine) {
  ScriptedConsole s("ab{Enter}c");
  int calls = 0;
  s.TextConsole.AddWaitHook([&] { ++calls; });
  // The line consumes three keys, yet the hook runs once for the whole line.
  EXPECT_EQ(s.TextConsole.ReadLine(), "ab");
  EXPECT_EQ(calls, 1);
  s.TextConsole.EnqueueChar('q');
  EXPECT_EQ(s.TextConsole.ReadKey(), 'q');  // a key already waiting: no wait
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.TextConsole.ReadKey(), 'c');
  EXPECT_EQ(calls, 2);
}

TEST(ReadLine, EchoBackspaceAndLineEnd) {
  ScriptedConsole s("{Backspace}ab{Backspace}c{Enter}");
  s.TextConsole.Write("? ");
  EXPECT_EQ(s.TextConsole.ReadLine(), "ac");
  // A backspace on the empty line echoes nothing; the other one is echoed as a backspace.
  EXPECT_EQ(s.Transcript, "? ab\bc\r\n");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "? ac");
  EXPECT_EQ(s.TextConsole.WhereX(), 1);
  EXPECT_EQ(s.TextConsole.WhereY(), 2);
}

TEST(ReadLine, At126CharactersFurtherOnesAreIgnoredAnd72Kept) {
  std::string typed(130, 'k');
  // Varied letters make a cut at the wrong place visible; a run of one letter would only show a
  // wrong length.
  for (int i = 0; i < 130; ++i)
    typed[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  ScriptedConsole s(typed + "{Enter}");
  // Of the 130 letters 126 are accepted and echoed, but the answer line keeps only the first 72.
  std::string& answer = s.TextConsole.ReadAnswerLine();
  EXPECT_EQ(answer, typed.substr(0, 72));
  EXPECT_EQ(s.Transcript, typed.substr(0, 126) + "\r\n");
}

TEST(ReadLine, ExtendedKeyEntersTwoCharacters) {
  ScriptedConsole s("{Left}{Enter}");
  // The explicit length 2 is needed because the text starts with a zero byte, which would
  // otherwise end the string at once.
  EXPECT_EQ(s.TextConsole.ReadLine(), std::string("\0K", 2));
}

TEST(ReadLine, CtrlZEndsTheLineWithCheckEOF) {
  ScriptedConsole s("ab{Ctrl-Z}");
  s.TextConsole.SetCheckEOF(true);
  // The Ctrl-Z byte itself stays at the end of the returned line.
  EXPECT_EQ(s.TextConsole.ReadLine(), "ab\x1a");
  EXPECT_EQ(s.TextConsole.WhereY(), 1);  // no line end
}

TEST(Write, BellBeepsAndTranscriptKeepsEveryByte) {
  ScriptedConsole s("");
  s.TextConsole.TextColor(color::kLightCyan);
  s.TextConsole.Write("a\ab");
  EXPECT_EQ(s.Presenter.Tones, 0);  // a key-script run is silent
  EXPECT_EQ(s.Transcript, "a\ab");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "ab");
  // Column 1 holds 'b', since the bell takes no cell; 0x0B is light cyan (11) on black (0).
  EXPECT_EQ(s.TextConsole.GetScreen().At(1, 0).Attr, 0x0B);
  CountingFrontend fe;
  Console c(fe);
  c.Write("\a");
  EXPECT_EQ(fe.Tones, 1);
}

}  // namespace
}  // namespace kevo
