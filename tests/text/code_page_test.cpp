#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kevo {
namespace {

// Every byte of the range 0x80..0x9F with the character it stands for; the five bytes the
// code page leaves free have none and are drawn as the replacement character.
TEST(CodePage, TheHighBytesAndTheirCharacters) {
  const char32_t expected[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  for (int b = 0x80; b < 0xA0; ++b) {
    EXPECT_EQ(Cp1252ToUnicode(static_cast<std::uint8_t>(b)), expected[b - 0x80]) << b;
    // Each character that has a byte maps back to it; the free bytes are reached by none.
    const int back = UnicodeToCp1252(expected[b - 0x80]);
    EXPECT_EQ(back, expected[b - 0x80] == 0xFFFD ? -1 : b) << b;
  }
  for (int b : {0x00, 0x41, 0x7F, 0xA0, 0xB0, 0xB5, 0xB7, 0xD6, 0xFF}) {
    EXPECT_EQ(Cp1252ToUnicode(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b)) << b;
    EXPECT_EQ(UnicodeToCp1252(static_cast<char32_t>(b)), b) << b;
  }
  // The C1 control characters have no byte either.
  for (char32_t c : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du, 0x85u}) EXPECT_EQ(UnicodeToCp1252(c), -1);
}

TEST(CodePage, BytesAsUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {"Az", "Az"},
      {"\xb0", "\u00b0"},
      {"\xb5\xb7", "\u00b5\u00b7"},
      {"\xd6", "\u00d6"},
      {"\x80", "\u20ac"},
      {"\x9f", "\u0178"},
      {"\x96", "\u2013"},
      {"\x81\x8d\x8f\x90\x9d", "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Cp1252ToUtf8(in), out) << in;
}

TEST(CodePage, TypedUtf8AsBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\u00b0\u00b5\u00d6", "a\xb0\xb5\xd6"},
      {"\u20ac\u2013", "\x80\x96"},
      {"\u4e2d!", "!"},            // no byte for it: dropped
      {"x\xc3", "x"},              // cut short
      {"\x80y", "y"},              // a stray continuation byte
      {"\u0081\u009d|", "|"},      // C1 controls have no byte
      {"\xf0\x9f\x99\x82=", "="},  // four bytes, outside the code page
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf8ToCp1252(in), out) << in;
}

}  // namespace
}  // namespace kevo
