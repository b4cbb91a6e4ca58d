// The number forms of the results report: E (report number), F w.d, I w, L w.d, B and C.
// A value that cannot be shown as a number (not finite, or not computable) is written as the
// text "undefined" in its field, so the columns of the report stay in place.
#pragma once

#include <optional>
#include <string>

namespace kevo::report {

// Width of a report number (form E).
inline constexpr int ReportNumberWidth = 11;
// What a report number field holds when the value cannot be computed.
inline constexpr const char* UndefinedField = "  undefined";

// Form E: sign position, one digit, point, 4 digits, "E", exponent sign, 2 exponent digits;
// 12345.6 gives " 1.2346E+04". An exponent of three digits keeps the field at 11 characters
// by dropping the last decimal (" 1.234E+300").
std::string FormE(double value);
std::string FormE(const std::optional<double>& value);

// Form F w.d: fixed point with d decimals right-aligned in w columns; d = 0 writes no decimal
// point. A value too wide for its field is marked as an overflow, so the columns stay in
// place: a star and the value in exponent form ("*1.235E+12"), or only stars when even that
// does not fit. A value that is not finite is "undefined" where the field holds it.
std::string FormF(double value, int width, int decimals);

// Form I w: the integer right-aligned in w columns (wider when needed); width 0 is form I.
std::string FormI(long long value, int width = 0);

// Form L w.d: form F w.d with its leading blanks moved to the end.
std::string FormL(double value, int width, int decimals);

// Form B: "TRUE" or "FALSE".
inline std::string FormB(bool value) { return value ? "TRUE" : "FALSE"; }

// Form C: the stored answer letter.
inline std::string FormC(char letter) { return std::string(1, letter); }

}  // namespace kevo::report
