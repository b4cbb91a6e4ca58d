/*
 * Checks the line editor, the number parsers and the keyed questions by running them against a
 * scripted console. Each test builds a ScriptedConsole from a string of keys, calls an input
 * function on its TextConsole, and compares the result, the screen rows or the cursor position
 * with what a user would see. The parsers work on the console's AnswerLine, which a test either
 * lets the keys fill or sets by hand before telling the parser not to read. Table-driven tests
 * give each case a console of its own, so no text or unread key carries over.
 */
#include "Crt/Input.h"

#include <gtest/gtest.h>

#include "tests/Crt/crt_test_util.h"

namespace kevo {
namespace {

using test::ScriptedConsole;

// Start is the text handed to EditLine and Keys is what is typed at it. Expected serves twice: as
// the edited string and as the trimmed first row of the screen.
struct EditCase {
  std::string Start;
  std::string Keys;
  std::string Expected;
};

TEST(EditLine, EditingKeys) {
  // A text exactly at the length limit. Typing b behind it changes nothing, while typing b at its
  // start gives b and 71 times a, so the length stays 72.
  const std::string a72(72, 'a');
  const EditCase cases[] = {
      {"abc", "{Home}{Backspace}{Enter}", "bc"},  // Backspace at the start deletes the first
      {"abc", "{Home}{Backspace}{End}x{Enter}", "bcx"},
      {"abc", "{Right}{Right}d{Enter}", "abcd"},  // Right at the end does not move
      {"abc", "{Left}{Left}X{Enter}", "aXbc"},
      {"abcd", "{Left}{Backspace}{Enter}", "abd"},
      {"abc", "{Ctrl-A}Z{Enter}", "Zabc"},
      {"abc", "{Ctrl-A}{Ctrl-E}Z{Enter}", "abcZ"},
      {"abc", "{Home}{Left}{Left}Q{Enter}", "Qabc"},      // column stays at least 1
      {"abc", "{Del}{Ins}{Up}{Tab}{Esc}{Enter}", "abc"},  // other keys are ignored
      {"", "1 2{Enter}", "1 2"},
      {a72, "b{Enter}", a72},  // 72 characters at most
      {a72, "{Home}b{Enter}", "b" + a72.substr(1)},
      {a72, "bb{Left}{Home}c{Enter}", "c" + a72.substr(1)},
  };
  for (const auto& c : cases) {
    ScriptedConsole s(c.Keys);
    std::string text = c.Start;
    EditLine(s.TextConsole, text);
    // The string and the row are compared separately, so an edit that changes one without the
    // other is caught.
    EXPECT_EQ(text, c.Expected) << c.Start << " with " << c.Keys;
    EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), c.Expected) << c.Start << " with " << c.Keys;
    // Enter must leave the cursor at the start of the next row in each case, the 72-character text
    // included.
    EXPECT_EQ(s.TextConsole.WhereX(), 1);
    EXPECT_EQ(s.TextConsole.WhereY(), 2);
  }
}

TEST(EditLine, CtrlYEmptiesTheTextAndRemovesTheRow) {
  ScriptedConsole s("{Ctrl-Y}x{Enter}");
  // Rows 1 and 3 get texts around the edited row 2: the one above must stay, the one below must
  // move up when Ctrl-Y removes the row.
  s.TextConsole.Write("question\r\n");
  s.TextConsole.GotoXY(1, 3);
  s.TextConsole.Write("below");
  s.TextConsole.GotoXY(1, 2);
  std::string text = "abc";
  EditLine(s.TextConsole, text);
  EXPECT_EQ(text, "x");
  // RowTrimmed counts rows from 0 while GotoXY counts from 1, so RowTrimmed(1) is the row that was
  // edited.
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "question");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1), "xelow");  // row 3 moved up, x typed over it
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(2), "");
}

// Empty Values stand for a refused list, which returns 0; Range is then not compared.
struct ListCase {
  const char* Keys;
  std::vector<double> Values;
  bool Range;
};

// A minus at position 2, 3 or 4 of the answer splits it into a range: in 123-200 it stands at
// position 4 and gives 123 and 200. One bad token refuses the whole list, so "7 1E" gives nothing,
// not even the 7.
TEST(ReadNumberList, RangesSignsAndBadTokens) {
  const ListCase cases[] = {
      {"3-7{Enter}", {3, 7}, true},
      {"12-15{Enter}", {12, 15}, true},
      {"123-200{Enter}", {123, 200}, true},
      {"-3 4{Enter}", {-3, 4}, false},  // a leading minus is a sign
      {"1 -5{Enter}", {1, 5}, true},    // minus at position 3 reads as a range
      {"1,5{Enter}", {}, false},
      {"2 A 4{Enter}", {}, false},
      {"1234-2000{Enter}", {}, false},    // the minus at position 5 stays in the token
      {"1.5e3{Enter}", {1.5, 3}, false},  // lower-case e separates
      {"1.5E3 +2 .5{Enter}", {1500, 2, 0.5}, false},
      {"7 1E{Enter}", {}, false},
      {"{Enter}5{Enter}", {5}, false},  // an empty answer is asked again
  };
  for (const auto& c : cases) {
    ScriptedConsole s(c.Keys);
    std::vector<double> values;
    // Starts as the opposite of the expected value, so a call that forgets to set the flag fails
    // the test.
    bool range = !c.Range;
    int n = ReadNumberList(s.TextConsole, values, true, &range);
    EXPECT_EQ(n, static_cast<int>(c.Values.size())) << c.Keys;
    if (n > 0) {
      EXPECT_EQ(values, c.Values) << c.Keys;
      EXPECT_EQ(range, c.Range) << c.Keys;
    }
  }
}

TEST(ReadNumberList, WithoutReadingUsesAnswerLineAsItStands) {
  ScriptedConsole s("");
  std::vector<double> values;
  // Starts as true so that the check for false shows the call has written it, even though the list
  // is refused.
  bool range = true;
  s.TextConsole.AnswerLine() = "3-7";
  EXPECT_EQ(ReadNumberList(s.TextConsole, values, false, &range), 0);  // 3-7 is one bad token
  EXPECT_FALSE(range);
  s.TextConsole.AnswerLine() = "4 5.25";
  EXPECT_EQ(ReadNumberList(s.TextConsole, values, false, &range), 2);
  // Both calls share this vector, and the comparison allows nothing from the refused first call to
  // remain in it.
  EXPECT_EQ(values, (std::vector<double>{4, 5.25}));
}

// Wanted is the number of values the caller asks for, while the size of Values is the number it
// gets; the two may differ.
struct ValueCase {
  const char* Line;
  bool Repair;
  int Wanted;
  std::vector<double> Values;
};

// With repair, a sign inside a token starts an exponent: 2.5-4 becomes 0.00025 and 6+2 becomes
// 600. Without it 2.5-4 is a bad token and counts as 0. Lines are taken whole: with 3 values
// wanted, "1 2" gives 2, then 4, and 4 is returned.
TEST(ParseValueLine, ExponentRepairAndCounting) {
  const ValueCase cases[] = {
      {"2.5-4", true, 1, {2.5e-4}},
      {"-2.5", true, 1, {-2.5}},  // a leading sign is never an exponent
      {"1.5-3 2", true, 2, {1.5e-3, 2}},
      {"1E-3 6+2", true, 2, {1e-3, 6e2}},
      {"3-", true, 1, {0}},  // the last character is not looked at; a bad token counts
      {"2.5-4", false, 1, {0}},
      {"1 2", false, 3, {1, 2, 1, 2}},  // the same text again, appended
      {"", true, 2, {}},
      {"xyz", false, 2, {}},  // no token at all: no endless reading
  };
  for (const auto& c : cases) {
    ScriptedConsole s("");
    s.TextConsole.AnswerLine() = c.Line;
    std::vector<double> values;
    // Reading is off and the script is empty, so the parser can only go over the stored answer
    // line again when values are lacking.
    int n = ParseValueLine(s.TextConsole, values, false, c.Repair, c.Wanted);
    EXPECT_EQ(n, static_cast<int>(c.Values.size())) << c.Line;
    // A fatal check, because the loop below indexes c.Values with the size of values.
    ASSERT_EQ(values.size(), c.Values.size()) << c.Line;
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_DOUBLE_EQ(values[i], c.Values[i]) << c.Line << " value " << i;
  }
}

TEST(ParseValueLine, ReadsTheLineAgainUntilEnoughCame) {
  ScriptedConsole s(" 2{Enter}");
  // The 1 already in the answer line appears on the screen with the typed " 2" behind it, so one
  // Enter is enough to deliver both values.
  s.TextConsole.AnswerLine() = "1";
  std::vector<double> values;
  EXPECT_EQ(ParseValueLine(s.TextConsole, values, true, false, 2), 2);
  EXPECT_EQ(values, (std::vector<double>{1, 2}));
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "1 2");
}

TEST(Questions, OneKeyQuestionAsksAgainInPlace) {
  ScriptedConsole s("x{Left}n");
  s.TextConsole.Write("first\r\n");
  // The x and the Left key are not in the accepted set and leave no trace on the screen; n is
  // accepted and comes back as the upper-case N of the set.
  char k = AskKey(s.TextConsole, "Which (N/O) : ", "NO\r");
  EXPECT_EQ(k, 'N');
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "first");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1), "Which (N/O) :");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(2), "");
  ScriptedConsole e("{Enter}");
  EXPECT_EQ(AskKey(e.TextConsole, "? ", "NO\r"), '\r');
}

// Only y in either case means yes. The row shows the decision, not the key: j and Enter both
// appear as N.
TEST(Questions, YesNo) {
  struct Case {
    const char* Keys;
    bool Yes;
    const char* Row;
  } cases[] = {{"y", true, "Go (Y/N) : Y"},
               {"Y", true, "Go (Y/N) : Y"},
               {"j", false, "Go (Y/N) : N"},
               {"{Enter}", false, "Go (Y/N) : N"}};
  for (const auto& c : cases) {
    ScriptedConsole s(c.Keys);
    EXPECT_EQ(AskYesNo(s.TextConsole, "Go (Y/N) : "), c.Yes) << c.Keys;
    EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), c.Row);
    EXPECT_EQ(s.TextConsole.WhereY(), 2);
  }
}

TEST(Questions, OneOfTwoLetters) {
  // The first letter in either case chooses it; every other key, an extended key included
  // (taken whole, so the next question does not see its code), the second.
  struct Case {
    const char* Keys;
    char Chosen;
    const char* Row;
  } cases[] = {{"r", 'R', "Way (R/T) : R"},
               {"R", 'R', "Way (R/T) : R"},
               {"t", 'T', "Way (R/T) : T"},
               {"x", 'T', "Way (R/T) : T"},
               {"{Up}r", 'T', "Way (R/T) : T"}};
  for (const auto& c : cases) {
    // The z marks what is left in the script. After a plain key it must be the next key read;
    // after {Up}r it must be the r, which shows that both codes of the Up key were taken.
    ScriptedConsole s(std::string(c.Keys) + "z");
    EXPECT_EQ(AskOneOfTwo(s.TextConsole, "Way (R/T) : ", 'R', 'T'), c.Chosen) << c.Keys;
    EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), c.Row);
    EXPECT_EQ(s.TextConsole.WhereY(), 2);
    EXPECT_EQ(s.TextConsole.ReadKey(), c.Keys[0] == '{' ? 'r' : 'z') << c.Keys;
  }
}

TEST(Questions, DefaultWrittenWhereTheAnswerStood) {
  ScriptedConsole s("{Enter}");
  s.TextConsole.Write("Number of the cell :  ");
  EXPECT_EQ(s.TextConsole.ReadAnswerLine(), "");
  // The prompt is 22 characters long, so the answer stood in column 23. Enter has already moved
  // the cursor to row 2, and it must be there again after the default is written into row 1.
  WriteDefaultInPlace(s.TextConsole, 23, "1");
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(0), "Number of the cell :  1");
  EXPECT_EQ(s.TextConsole.WhereY(), 2);
  s.TextConsole.Write("bad answer\r\n");
  // The message has left the cursor in row 3; removing the row above brings it back to row 2,
  // where the next text takes the message's place.
  RemoveAnsweredRow(s.TextConsole);
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1), "");
  EXPECT_EQ(s.TextConsole.WhereY(), 2);
}

}  // namespace
}  // namespace kevo
