/*
 * Turns what the operator types into edited text, lists of numbers or single letters. The number
 * readers work on the console's AnswerLine, which EditLine fills and ParseNumberTokens cuts into
 * tokens for ConvertDecimal; because that text stays with the console, a reader called with
 * read_line false can take up a line left there earlier. The one-key questions bypass the line and
 * read keys directly. The last two helpers step back one row, so they must be called while the
 * cursor is still on the row just below the answer.
 */
#include "Crt/Input.h"
#include "text/KeyCodes.h"

#include <algorithm>
#include <charconv>

namespace kevo {
namespace {

// The range also takes in the comma, slash, colon and A to D, so "1,2" is one token that fails to
// convert, not two numbers. A small e lies outside it and separates: "1e5" gives 1 and 5.
bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 43 && u <= 69;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Inserts an E before the first sign from the token's second to its last-but-one character
// when it holds no capital E (1.5-3 becomes 1.5E-3).
std::string RepairExponent(std::string token) {
  if (token.find('E') != std::string::npos || token.size() < 3) return token;
  // Starting at 1 leaves a leading sign alone: "-2-3" becomes "-2E-3". Stopping before the last
  // character means a trailing sign gets no E.
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    if (token[i] == '+' || token[i] == '-') {
      token.insert(i, 1, 'E');
      break;
    }
  }
  return token;
}

}  // namespace

char Upper(std::uint8_t key) {
  if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
  return static_cast<char>(key);
}

// Checks the whole grammar by hand before converting, so forms from_chars would take by itself,
// such as "inf" or a small e, are refused. `value` is written only on success.
bool ConvertDecimal(std::string_view token, double& value) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < n && IsDigit(token[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && IsDigit(token[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < n && token[i] == 'E') {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && IsDigit(token[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != n) return false;
  std::string text(token);
  std::size_t start = 0;
  bool negative = false;
  // from_chars accepts no leading plus, so the sign is taken off here and applied at the end. The
  // digit check above ensures that text[0] exists.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    start = 1;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + text.size(), v,
                                   std::chars_format::general);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  value = negative ? -v : v;
  return true;
}

bool ParseNumberTokens(std::string_view line, std::vector<double>& values, bool repair_exponent,
                       bool keep_bad) {
  bool all_good = true;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!IsTokenChar(line[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && IsTokenChar(line[i])) ++i;
    std::string token(line.substr(start, i - start));
    if (repair_exponent) token = RepairExponent(std::move(token));
    double v = 0;
    if (ConvertDecimal(token, v)) {
      values.push_back(v);
    } else {
      all_good = false;
      if (keep_bad) values.push_back(0.0);
    }
  }
  return all_good;
}

// `col` is the 1-based screen column and also the place in the text: column c stands for text[c -
// 1]. This holds only because the text is written from column 1.
void EditLine(Console& console, std::string& text) {
  constexpr std::size_t kMax = Console::kAnswerLength;
  if (text.size() > kMax) text.resize(kMax);
  console.Write(text);
  int col = static_cast<int>(text.size()) + 1;
  const int row = console.WhereY();
  bool first = true;
  for (;;) {
    std::uint8_t key = first ? console.ReadKey() : console.ReadKeyInLine();
    first = false;
    const int len = static_cast<int>(text.size());
    if (key == 0) {
      // A zero byte announces an extended key whose code follows; both must be read together, or
      // the code would be taken for a typed character.
      std::uint8_t code = console.ReadKeyInLine();
      switch (code) {
        case kKeyHome:
          col = 1;
          break;
        case kKeyEnd:
          col = len + 1;
          break;
        case kKeyLeft:
          col = col - 1;
          break;
        case kKeyRight:
          col = std::min(col + 1, len + 1);
          break;
        default:
          break;
      }
    } else if (key == 1) {
      col = 1;
    } else if (key == 5) {
      col = len + 1;
    } else if (key == kKeyBackspace) {
      col = std::max(col - 1, 1);
      console.GotoXY(col, row);
      if (col <= len) text.erase(static_cast<std::size_t>(col - 1), 1);
      // The tail is rewritten one place to the left, and the blank after it wipes the cell its
      // last character occupied. The start is limited to the text's size because substr throws
      // beyond it.
      console.Write(
          std::string_view(text).substr(std::min(static_cast<std::size_t>(col - 1), text.size())));
      console.Write(" ");
    } else if (key == ' ' || (key >= 33 && key <= 126)) {
      auto pos = static_cast<std::size_t>(col - 1);
      if (pos <= text.size() && pos < kMax) {
        text.insert(pos, 1, static_cast<char>(key));
        // Inserting into a full text pushes its last character off the end.
        if (text.size() > kMax) text.resize(kMax);
        console.GotoXY(col, row);
        console.Write(std::string_view(text).substr(pos));
      }
      col = col + 1;
    } else if (key == 25) {
      console.GotoXY(1, row);
      console.DelLine();
      text.clear();
      col = 1;
    } else if (key == kKeyEnter) {
      console.WriteLn();
      return;
    }
    // Left in column 1 gives 0 and is brought back to 1 here.
    col = std::clamp(col, 1, 79);
    console.GotoXY(col, row);
  }
}

int ReadNumberList(Console& console, std::vector<double>& values, bool read_line, bool* range) {
  std::string& line = console.AnswerLine();
  for (;;) {
    values.clear();
    if (range) *range = false;
    if (read_line) {
      line.clear();
      EditLine(console, line);
      // Index 0 is skipped, since a minus there is a sign. "2-5" becomes "2 5", giving two values
      // with the range mark set; left as it was, it would be a single token that does not convert.
      for (std::size_t pos = 1; pos <= 3 && pos < line.size(); ++pos) {
        if (line[pos] == '-') {
          if (range) *range = true;
          line[pos] = ' ';
        }
      }
    }
    if (line.empty()) {
      if (!read_line) return 0;  // nothing to read and nothing to ask: no endless loop
      continue;
    }
    if (!ParseNumberTokens(line, values, false, false)) {
      values.clear();
      return 0;
    }
    return static_cast<int>(values.size());
  }
}

int ParseValueLine(Console& console, std::vector<double>& values, bool read_line,
                   bool exponent_repair, int wanted) {
  std::string& line = console.AnswerLine();
  values.clear();
  if (line.empty()) return 0;
  for (;;) {
    // Without read_line the same numbers are appended until enough have come, and the count may
    // pass `wanted`: "1 2" with wanted 5 grows to 2, 4, then 6 values, and 6 is returned.
    const std::size_t before = values.size();
    ParseNumberTokens(line, values, exponent_repair, true);
    if (static_cast<int>(values.size()) >= wanted) break;
    if (read_line) {
      EditLine(console, line);  // the operator completes the line shown; it counts anew
      values.clear();
      if (line.empty()) break;
    } else if (values.size() == before) {
      break;  // a text without tokens would be taken again forever
    }
  }
  return static_cast<int>(values.size());
}

char AskKey(Console& console, std::string_view question, std::string_view allowed) {
  for (;;) {
    console.Write(question);
    std::uint8_t key = console.ReadKey();
    if (key == 0) {
      console.ReadKeyInLine();  // an extended key is one key, not a letter
    } else {
      // The key is upper-cased before the search, so letters in `allowed` must be capitals to be
      // matched.
      char k = Upper(key);
      if (allowed.find(k) != std::string_view::npos) return k;
    }
    console.GotoXY(1, console.WhereY());
    console.DelLine();
  }
}

char AskOneOfTwo(Console& console, std::string_view question, char first, char second) {
  console.Write(question);
  std::uint8_t key = console.ReadKey();
  // Takes the second byte of an extended key so that it does not answer the next question; the
  // zero itself then counts as `second`.
  if (key == 0) console.ReadKeyInLine();
  const char chosen = Upper(key) == first ? first : second;
  console.WriteLn(std::string(1, chosen));
  return chosen;
}

bool AskYesNo(Console& console, std::string_view question) {
  return AskOneOfTwo(console, question, 'Y', 'N') == 'Y';
}

void RemoveAnsweredRow(Console& console) {
  console.GotoXY(1, console.WhereY() - 1);
  console.DelLine();
}

// The line end returns the cursor to the row it came from, so the dialogue goes on as if the
// default had been typed.
void WriteDefaultInPlace(Console& console, int column, std::string_view text) {
  console.GotoXY(column, console.WhereY() - 1);
  console.Write(text);
  console.WriteLn();
}

}  // namespace kevo
