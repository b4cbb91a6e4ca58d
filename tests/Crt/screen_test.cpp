/*
 * Checks the text screen, a grid of 80 columns and 25 rows with a cursor and a current attribute.
 * The tests write strings, move the cursor or change colours, then read back cells, trimmed rows
 * and the cursor. Cursor positions count from 1, but At and RowTrimmed count from 0, so cursor row
 * 25 is RowTrimmed(24).
 */
#include "Crt/Screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kevo {
namespace {

// Each axis is clamped on its own: 81,0 becomes 80,1.
TEST(Screen, GotoXYClampsToTheGrid) {
  struct Case {
    int X, Y, Col, Row;
  } cases[] = {{0, 0, 1, 1}, {200, 200, 80, 25}, {5, 7, 5, 7}, {-3, 30, 1, 25}, {81, 0, 80, 1}};
  for (const auto& c : cases) {
    Screen s;
    s.GotoXY(c.X, c.Y);
    EXPECT_EQ(s.WhereX(), c.Col) << c.X << "," << c.Y;
    EXPECT_EQ(s.WhereY(), c.Row) << c.X << "," << c.Y;
  }
}

TEST(Screen, TextColorKeepsBackgroundAndSetsBlinkAbove15) {
  Screen s;
  s.TextBackground(9);  // only bits 0-2 count: blue
  EXPECT_EQ(AttrBackground(s.TextAttr()), 1);
  // 20 is 16 + 4: the low four bits give foreground 4, and the 16 turns blink on.
  s.TextColor(20);
  EXPECT_EQ(AttrForeground(s.TextAttr()), 4);
  EXPECT_TRUE(AttrBlink(s.TextAttr()));
  EXPECT_EQ(AttrBackground(s.TextAttr()), 1);
  s.TextColor(14);  // bit 7 of 14 is clear: blink goes
  // Background 1 is in the high half of the byte and foreground 14 in the low half.
  EXPECT_EQ(s.TextAttr(), 0x1E);
  s.TextColor(4);
  s.HighVideo();
  // High video adds 8 to the foreground, 4 + 8 = 12.
  EXPECT_EQ(AttrForeground(s.TextAttr()), 12);
  s.NormVideo();
  EXPECT_EQ(s.TextAttr(), 0x07);
}

TEST(Screen, EightyCharactersWrapAtOnce) {
  Screen s;
  s.Write(std::string(80, 'a'));
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("\r\n");  // the line end after a full row leaves an empty row
  EXPECT_EQ(s.WhereY(), 3);
  EXPECT_EQ(s.RowTrimmed(1), "");

  Screen t;
  t.Write(std::string(80, 'a') + "b");
  EXPECT_EQ(t.RowTrimmed(1), "b");
  EXPECT_EQ(t.WhereX(), 2);
  EXPECT_EQ(t.WhereY(), 2);
}

TEST(Screen, FullLastRowScrolls) {
  Screen s;
  s.Write("top");
  s.GotoXY(1, 25);
  s.Write(std::string(80, 'z'));
  EXPECT_EQ(s.WhereY(), 25);
  EXPECT_EQ(s.WhereX(), 1);
  // Filling the last cell wraps at once, and the wrap scrolls, so the full row is already one row
  // higher.
  EXPECT_EQ(s.RowTrimmed(23), std::string(80, 'z'));
  EXPECT_EQ(s.RowTrimmed(24), "");
  EXPECT_NE(s.RowTrimmed(0), "top");  // the top row scrolled away
}

TEST(Screen, ScrollingBlanksTheNewRowInTheCurrentAttribute) {
  Screen s;
  // The last line gets no line end, because that would scroll before the background colour is set.
  for (int i = 1; i <= 25; ++i) s.Write("L" + std::to_string(i) + (i < 25 ? "\r\n" : ""));
  s.TextBackground(color::kBlue);
  s.Write("\r\n");
  EXPECT_EQ(s.RowTrimmed(0), "L2");
  EXPECT_EQ(s.RowTrimmed(23), "L25");
  // 0x17 is the blue background with the foreground 7 still in force.
  EXPECT_EQ(s.At(10, 24), (Cell{' ', 0x17}));
  EXPECT_EQ(s.WhereY(), 25);
  // One scroll has moved the start of the ring by one row.
  EXPECT_EQ(s.FirstRow(), 1);
}

TEST(Screen, ControlBytes) {
  Screen s;
  s.TextColor(color::kYellow);
  s.Write("abcd\b");
  EXPECT_EQ(s.RowTrimmed(0), "abc");
  EXPECT_EQ(s.At(3, 0).Attr, 0x0E);  // the blanked cell keeps its attribute
  EXPECT_EQ(s.WhereX(), 4);
  s.Write("\r\b");  // backspace in column 1 does nothing
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.RowTrimmed(0), "abc");
  s.Write("xy\n");  // line feed keeps the column
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("\a");  // the bell prints nothing
  EXPECT_EQ(s.WhereX(), 3);
  s.Write(std::string(1, '\x01'));  // other control bytes are stored
  EXPECT_EQ(s.At(2, 1).Ch, 1);
}

TEST(Screen, DelLineMovesRowsUpThroughTheRing) {
  Screen s;
  // 30 line ends from row 1 would lead to row 31, so the screen scrolls six times and R6 becomes
  // the top row.
  for (int i = 1; i <= 30; ++i) s.Write("\r\nR" + std::to_string(i));  // ring has turned
  // Rows now show R6 .. R30.
  ASSERT_EQ(s.RowTrimmed(0), "R6");
  s.GotoXY(7, 3);
  s.TextBackground(color::kRed);
  // Row 3 holds R8. It goes, R9 takes its place, and the new bottom row is blank in the current
  // attribute, red behind 7.
  s.DelLine();
  EXPECT_EQ(s.RowTrimmed(1), "R7");
  EXPECT_EQ(s.RowTrimmed(2), "R9");
  EXPECT_EQ(s.RowTrimmed(23), "R30");
  EXPECT_EQ(s.At(0, 24), (Cell{' ', 0x47}));
  EXPECT_EQ(s.WhereX(), 7);
  EXPECT_EQ(s.WhereY(), 3);
}

TEST(Screen, ClrScrAndText) {
  Screen s;
  s.Write("hello   ");
  s.TextBackground(color::kGreen);
  s.ClrScr();
  EXPECT_EQ(s.At(79, 24), (Cell{' ', 0x27}));
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 1);
  s.Write("hi  \r\n\r\n  x");
  // Trailing blanks are cut from each row but empty rows keep their line end: three rows here and
  // 22 from the loop make 25.
  std::string expected = "hi\r\n\r\n  x\r\n";
  for (int i = 3; i < 25; ++i) expected += "\r\n";
  EXPECT_EQ(s.ToText(), expected);
}

}  // namespace
}  // namespace kevo
