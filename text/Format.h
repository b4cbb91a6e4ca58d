// The number-to-text forms every output of the program uses (console, report, files).
// Pure functions: no state, no locale, deterministic.
#pragma once

#include <string>

namespace kevo {

// Integer right-aligned in `width` columns (wider numbers take the room they need).
std::string FormatInt(long long n, int width = 0);

// Real in fixed-point with `decimals` decimals (0: no decimal point), rounded half away
// from zero, right-aligned in `width` columns (more if needed). Magnitudes of 1e36 and
// more are written in the scientific form of that width instead.
std::string FormatFixed(double x, int width, int decimals);

// Real without a width: scientific form of 23 characters: a blank or minus sign, one
// digit, a point, 14 digits, "E", the exponent's sign and four exponent digits.
std::string FormatSci(double x);

// Scientific form with a width: width - 8 significant digits (at least 2, at most 18),
// right-aligned in `width` columns (more if needed).
std::string FormatSci(double x, int width);

// Exponent form with `decimals` decimals and the shortest exponent of at least two digits,
// without blanks, rounded half away from zero like the other forms: 1.235E+04, -3E+05,
// 1.0E+123.
std::string FormatExponent(double x, int decimals);

// n right-aligned in two characters, a leading blank becoming "0" (7 gives "07").
std::string TwoDigitStr(long long n);
// n in decimal, nothing added.
std::string IntStr(long long n);
// FormatFixed(x, width, decimals) with its leading blanks moved to the end.
std::string RealStrLeft(int width, int decimals, double x);
// n in decimal with "0" in front until it is `width` characters long.
std::string ZeroPadStr(long long n, int width);

// Report number form E: 11 characters, sign position, digit, point, 4 digits, "E",
// exponent sign, 2 exponent digits (12345.6 gives " 1.2346E+04").
std::string ReportE(double x);
// Compact report form K: 10 characters, sign position, digit, point, 3 digits, exponent
// sign, 2 exponent digits, one blank (12345.6 gives " 1.235+04 "); |x| < 1e-99 counts as 0.
std::string ReportK(double x);
// Width 13 with 6 decimals, leading blanks removed (1 gives "1.000000").
std::string Fixed6(double x);

}  // namespace kevo
