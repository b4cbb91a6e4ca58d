// Number questions of the analysis dialogue: the question is written, a line is read into
// the answer line, its first character is checked; an empty answer keeps the default, which
// is then written where the answer would have stood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Crt/Console.h"

namespace kevo {

enum class AnswerStart {
  Digit,      // 0..9
  NonZero,    // 1..9
  ZeroPoint,  // "0."
  Any,        // any number
};

// Asks until the answer is empty (nullopt, the default text written in place) or begins as
// required and reads as a number. With keep_on_bad a wrong answer keeps the default (the
// default text is written) instead of asking again.
std::optional<double> AskNumber(Console& console, std::string_view question,
                                std::string_view default_text, AnswerStart start,
                                bool keep_on_bad = false);

// One key, upper-cased; an extended key (0 and its code) is taken whole and gives 0.
int ReadPlainKey(Console& console);

}  // namespace kevo
