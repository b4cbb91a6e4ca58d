// Number reading of the data dialogue: the decimal conversion of answer tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::datatext {

// A whole token as a decimal number: optional sign, digits, optional fraction, optional
// exponent "E"/"e" with optional sign and digits. Nothing else is accepted.
std::optional<double> ToNumber(std::string_view token);
// The same for a whole integer answer (sign and digits only).
std::optional<long> ToInteger(std::string_view token);

// Splits a line into number tokens (runs of the characters with codes 43..69) and converts
// them; nullopt when a token does not convert.
std::optional<std::vector<double>> NumberList(std::string_view line);

// The answer without leading and trailing blanks.
std::string_view Trim(std::string_view text);

}  // namespace kevo::datatext
