/*
 * Checks the parser that turns a key script into a list of events, and the error it throws for a
 * token it can't read. Expected events are built with two small helpers and compared as whole
 * lists, while pointer events are compared field by field. Bad scripts must throw a KeyScriptError
 * that carries the line and column, both counted from 1, where the faulty token opens.
 */
#include "Crt/KeyScript.h"

#include <gtest/gtest.h>

#include "Crt/Console.h"

namespace kevo {
namespace {

using Kind = ScriptEvent::Kind;

ScriptEvent Ch(std::uint8_t c, bool busy = false) {
  ScriptEvent e;
  e.Code = c;
  e.Busy = busy;
  return e;
}
// Sets the type explicitly, which Ch leaves at its default; this keeps Key(72), the Up key, apart
// from Ch(72), the letter H.
ScriptEvent Key(std::uint8_t c, unsigned shift = 0) {
  ScriptEvent e;
  e.Type = Kind::kKey;
  e.Code = c;
  e.Shift = shift;
  return e;
}

TEST(ParseKeyScript, TokensAndCharacters) {
  struct Case {
    const char* Text;
    std::vector<ScriptEvent> Events;
  } cases[] = {
      {"ab\r\nc\n", {Ch('a'), Ch('b'), Ch('c')}},  // line ends are ignored
      {"{Enter}{Esc}{Tab}{Backspace}", {Ch(13), Ch(27), Ch(9), Ch(8)}},
      {"{Up}{Down}{Left}{Right}", {Key(72), Key(80), Key(75), Key(77)}},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}", {Key(71), Key(79), Key(73), Key(81), Key(82), Key(83)}},
      {"{F1}{F10}{F11}{F12}", {Key(59), Key(68), Key(133), Key(134)}},
      {"{Shift-Up}{Shift-Right}", {Key(72, kShiftBit), Key(77, kShiftBit)}},
      {"{Ctrl-A}{Ctrl-C}{Ctrl-Z}", {Ch(1), Ch(3), Ch(26)}},
      {"{{x}", {Ch('{'), Ch('x'), Ch('}')}},
      {"a{# a comment, {not nested}b", {Ch('a'), Ch('b')}},
      {"{Busy I}{Busy Enter}{Busy  }", {Ch('I', true), Ch(13, true), Ch(' ', true)}},
      {"\xb0", {Ch(0xB0)}},  // Windows-1252 bytes stand for themselves
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeyScript(c.Text), c.Events) << c.Text;
}

TEST(ParseKeyScript, PointerEventsAndBreak) {
  std::vector<ScriptEvent> events = ParseKeyScript("{Mouse 120 -4}{Click 80 25}{Break}");
  // Fatal, because the checks below index the three events.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Type, Kind::kMouse);
  EXPECT_EQ(events[0].X, 120);
  EXPECT_EQ(events[0].Y, -4);
  EXPECT_EQ(events[1].Type, Kind::kClick);
  EXPECT_EQ(events[1].X, 80);
  EXPECT_EQ(events[1].Y, 25);
  EXPECT_EQ(events[2].Type, Kind::kBreak);
}

// The column is that of the opening brace: {Enter} has seven characters, so the {Mouse 1} behind
// it opens in column 8. A \r\n pair counts as one line end.
TEST(ParseKeyScript, BadTokensNameLineAndColumn) {
  struct Case {
    const char* Text;
    int Line, Column;
  } cases[] = {
      {"ab\r\n  {Nope}", 2, 3}, {"{Enter}{Mouse 1}", 1, 8}, {"x\n\n{Click 0 5}", 3, 1},
      {"{Busy Nope}", 1, 1},    {"abc{Enter", 1, 4},        {"{Ctrl-1}", 1, 1},
  };
  for (const auto& c : cases) {
    try {
      ParseKeyScript(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const KeyScriptError& e) {
      EXPECT_EQ(e.Line(), c.Line) << c.Text;
      EXPECT_EQ(e.Column(), c.Column) << c.Text;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.Line)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kevo
