#include "frontends/TerminalFrontend.h"

#include <gtest/gtest.h>

#include "Crt/Console.h"

namespace kevo {
namespace {

TerminalKey C(std::uint8_t c) { return {TerminalKey::Kind::kChar, c, 0, 0, 0}; }
TerminalKey K(std::uint8_t c, unsigned shift = 0) {
  return {TerminalKey::Kind::kKey, c, shift, 0, 0};
}
TerminalKey P(bool begin) {
  TerminalKey k;
  k.Type = begin ? TerminalKey::Kind::kPasteBegin : TerminalKey::Kind::kPasteEnd;
  return k;
}
TerminalKey M(unsigned bits, int column, int row) {
  return {TerminalKey::Kind::kMouse, 0, bits, column, row};
}

TEST(DecodeTerminalInput, KeysOfCommonTerminals) {
  struct Case {
    std::string Bytes;
    std::vector<TerminalKey> Keys;
  } cases[] = {
      {"a\r\t", {C('a'), C(13), C(9)}},
      {"\x7f\x08", {C(8), C(8)}},  // both Backspace forms
      {"\x03", {C(3)}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {K(72), K(80), K(77), K(75)}},
      {"\x1bOA\x1bOH\x1bOF", {K(72), K(71), K(79)}},
      {"\x1b[1;2A\x1b[1;5D", {K(72, kShiftBit), K(75, kCtrlBit)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {K(71), K(79), K(71), K(79)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {K(82), K(83), K(73), K(81)}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
       {K(59), K(62), K(63), K(68), K(133), K(134)}},
      {"\xc3\xa9\xc2\xb0\xe2\x82\xac", {C(0xE9), C(0xB0), C(0x80)}},  // UTF-8 to 1252
      {"\xe2\x86\x92x", {C('x')}},  // a character without a 1252 byte is dropped
      {"\x1bx", {C(27), C('x')}},
      {"\x1b[<0;12;3M\x1b[<0;12;3m", {M(kLeftButtonBit, 12, 3), M(0, 12, 3)}},
      {"\x1b[<6;1;25M", {M(kShiftBit | kRightButtonBit, 1, 25)}},
      {"\x1b[<32;40;2M", {M(kLeftButtonBit, 40, 2)}},                 // a drag with the left button
      {"\x1b[200~ab\x1b[201~", {P(true), C('a'), C('b'), P(false)}},  // bracketed paste
  };
  for (const auto& c : cases) {
    std::string pending = c.Bytes;
    EXPECT_EQ(DecodeTerminalInput(pending, false), c.Keys) << c.Bytes;
    EXPECT_TRUE(pending.empty());
  }
}

TEST(DecodeTerminalInput, UnfinishedSequenceWaitsUnlessFlushed) {
  std::string pending = "a\x1b";
  EXPECT_EQ(DecodeTerminalInput(pending, false), (std::vector<TerminalKey>{C('a')}));
  EXPECT_EQ(pending, "\x1b");
  pending += "[";
  EXPECT_TRUE(DecodeTerminalInput(pending, false).empty());
  pending += "B";
  EXPECT_EQ(DecodeTerminalInput(pending, false), (std::vector<TerminalKey>{K(80)}));
  pending = "\x1b";
  EXPECT_EQ(DecodeTerminalInput(pending, true), (std::vector<TerminalKey>{C(27)}));
  pending = "\xc3";
  EXPECT_TRUE(DecodeTerminalInput(pending, false).empty());
  EXPECT_EQ(pending, "\xc3");
}

// Parameters beyond the largest number a terminal sends make the sequence unknown: it gives
// no key, whatever the number would read as cut to an int (4294967496 as 200, the start of a
// paste; 4294967308 as column 12), and the keys after it are read as usual.
TEST(DecodeTerminalInput, NumbersTooLargeForAnyKeyDropTheSequence) {
  struct Case {
    std::string Bytes;
    std::vector<TerminalKey> Keys;
  } cases[] = {
      {"\x1b[99999999999999~a", {C('a')}},
      {"\x1b[4294967496~a", {C('a')}},
      {"\x1b[1;4294967298Ab", {C('b')}},
      {"\x1b[<0;4294967308;3M\x1b[<0;12;3m", {M(0, 12, 3)}},
      {"\x1b[65536~\x1b[65535~\x1b[024~", {K(134)}},  // the limit itself is no key either
  };
  for (const auto& c : cases) {
    std::string pending = c.Bytes;
    EXPECT_EQ(DecodeTerminalInput(pending, false), c.Keys) << c.Bytes;
    EXPECT_TRUE(pending.empty()) << c.Bytes;
  }
}

TEST(TerminalOutput, ColoursAndCharacters) {
  EXPECT_EQ(AttrToSgr(0x1E), "\x1b[0;93;44m");  // yellow on blue
  EXPECT_EQ(AttrToSgr(0x07), "\x1b[0;37;40m");  // light grey on black
  EXPECT_EQ(AttrToSgr(0x4C), "\x1b[0;91;41m");  // light red on red
  EXPECT_EQ(AttrToSgr(0x8D), "\x1b[0;95;40m");  // blink drawn like any foreground
  EXPECT_EQ(AttrToSgr(0x63), "\x1b[0;36;43m");  // cyan on brown
  EXPECT_EQ(CellGlyph(0xB0), "\xc2\xb0");
  EXPECT_EQ(CellGlyph(0xB5), "\xc2\xb5");
  EXPECT_EQ(CellGlyph(0x80), "\xe2\x82\xac");
  EXPECT_EQ(CellGlyph('A'), "A");
  EXPECT_EQ(CellGlyph(0), " ");
  // The bytes without a character in the code page show the replacement character.
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(CellGlyph(static_cast<std::uint8_t>(b)), "\xef\xbf\xbd") << b;
}

// Each half block takes the colour of most of its pixels other than black, so a line of one
// pixel shows; the colours are the nearest of the 16.
TEST(HalfBlockCells, ThinLinesAndTheNearestColours) {
  const std::uint32_t yellow = 0xFFFF00, red = 0xFF0000, grey = 0xC0C0C0;
  // 8 x 8 pixels in 2 x 2 cells: each cell 4 pixels wide, each half 2 rows high.
  std::vector<std::uint32_t> px(64, 0);
  auto set = [&](int x, int y, std::uint32_t c) { px[static_cast<std::size_t>(y * 8 + x)] = c; };
  set(1, 0, yellow);                                // one pixel: top of cell (0,0)
  for (int x = 4; x < 8; ++x) set(x, 3, red);       // a line: bottom of cell (1,0)
  set(5, 3, yellow);                                // outvoted by red
  for (int y = 4; y < 8; ++y) set(0, y, 0xFE0101);  // near red: both halves of cell (0,1)
  set(6, 6, grey);
  const PictureView view{8, 8, px.data()};
  const std::vector<HalfBlockCell> cells = HalfBlockCells(view, 2, 2);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], (HalfBlockCell{14, 0}));
  EXPECT_EQ(cells[1], (HalfBlockCell{0, 12}));
  EXPECT_EQ(cells[2], (HalfBlockCell{12, 12}));
  EXPECT_EQ(cells[3], (HalfBlockCell{0, 7}));
  // More cells than pixels still covers every cell; no picture gives none.
  EXPECT_EQ(HalfBlockCells(view, 20, 20).size(), 400u);
  EXPECT_TRUE(HalfBlockCells(PictureView{}, 10, 10).empty());
}

}  // namespace
}  // namespace kevo
