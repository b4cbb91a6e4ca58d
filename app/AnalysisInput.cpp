/*
 * Questions are asked in a loop that ends with an accepted number or with nullopt, which tells the
 * caller to keep its default. Single keys are read separately, with letters folded to upper case.
 */
#include "app/AnalysisInput.h"

#include <cctype>
#include <vector>

#include "Crt/Input.h"

namespace kevo {

namespace {

// Reads line[0] without a length test, so the caller must handle an empty line first, as AskNumber
// does.
bool StartsAsRequired(const std::string& line, AnswerStart start) {
  const char c = line[0];
  switch (start) {
    case AnswerStart::Digit:
      return c >= '0' && c <= '9';
    case AnswerStart::NonZero:
      return c >= '1' && c <= '9';
    case AnswerStart::ZeroPoint:
      return line.size() >= 2 && c == '0' && line[1] == '.';
    case AnswerStart::Any:
      return true;
  }
  return false;
}

}  // namespace

std::optional<double> AskNumber(Console& console, std::string_view question,
                                std::string_view default_text, AnswerStart start,
                                bool keep_on_bad) {
  for (;;) {
    console.Write(question);
    const int column = console.WhereX();
    const std::string line = console.ReadAnswerLine();
    if (line.empty()) {
      WriteDefaultInPlace(console, column, default_text);
      return std::nullopt;
    }
    std::vector<double> values;
    // Both tests are needed: "5x" passes the Digit start and is left to the token parser. Of
    // several numbers the first counts.
    if (StartsAsRequired(line, start) && ParseNumberTokens(line, values, false, false) &&
        !values.empty())
      return values.front();
    if (keep_on_bad) return std::nullopt;
    RemoveAnsweredRow(console);
  }
}

int ReadPlainKey(Console& console) {
  const int key = console.ReadKey();
  if (key == 0) {
    console.ReadKey();
    return 0;
  }
  return std::toupper(key);
}

}  // namespace kevo
