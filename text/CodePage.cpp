/*
 * Converts text between Windows-1252 bytes and UTF-8, with a single code point as the step between
 * the two. Outward, a byte is looked up and its code point encoded; inward, a sequence is decoded
 * and its code point searched for in the same table, so both directions agree. That table is
 * constant and the only shared data, so calls may come in any order.
 */
#include "text/CodePage.h"

namespace kevo {
namespace {

// The characters of the bytes 0x80..0x9F; 0 where the code page has none.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t Cp1252ToUnicode(std::uint8_t byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char32_t c = kHigh[byte - 0x80];
  return c != 0 ? c : kNoCharacter;
}

int UnicodeToCp1252(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
    return static_cast<int>(code_point);
  // Code points 0x80 to 0x9F also get here and match no entry, so they give -1; 0x20AC matches
  // entry 0 and gives 0x80.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == code_point) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // For example, 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char b : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<std::uint8_t>(b)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i++]);
    char32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      continue;  // a stray continuation byte
    }
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++i) {
      // On a break, i stays at the offending byte, so the outer loop reads it afresh as a lead: C3
      // 41 loses C3 but keeps "A".
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    if (!ok) continue;
    const int byte = UnicodeToCp1252(c);
    if (byte >= 0) out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace kevo
