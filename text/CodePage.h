// The Windows-1252 code page: every text of the program is bytes of it. Front-ends, the
// printer and the key input map between these bytes and Unicode only here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kevo {

// What a byte without a character in the code page (0x81, 0x8D, 0x8F, 0x90, 0x9D) is drawn
// as: the Unicode replacement character.
inline constexpr char32_t kNoCharacter = 0xFFFD;

// The character of a byte (bytes below 0x80 and from 0xA0 on are their own code points).
char32_t Cp1252ToUnicode(std::uint8_t byte);

// The byte of a code point, or -1 when the code page has none.
int UnicodeToCp1252(char32_t code_point);

// Appends the UTF-8 form of a code point below 0x10000.
void AppendUtf8(std::string& out, char32_t code_point);

// Bytes as UTF-8, for drawing them.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-8 text (typed input) as bytes; characters without a byte, stray and cut-short
// sequences are dropped.
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace kevo
