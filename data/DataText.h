// Number texts and number reading of the data dialogue (fixed fields as the console writes
// them, and the decimal conversion of answer tokens).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevo::datatext {

// x fixed-point with d decimals, right-aligned in w columns (more if needed).
std::string Fixed(double x, int w, int d);
// x in the scientific form of a real written without a width: 23 characters, a blank or
// minus sign, one digit, a point, 14 digits, "E", the exponent's sign and four digits.
std::string Scientific(double x);
// n right-aligned in w columns (more if needed).
std::string Int(long n, int w);
// n in two characters, "0" in front for 0..9.
std::string TwoDigits(long n);
// n with "0" in front until it is w characters long.
std::string ZeroPad(long n, int w);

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
