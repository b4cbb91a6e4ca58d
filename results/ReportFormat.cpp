#include "results/ReportFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kevo::report {

namespace {

std::string RightAlign(std::string text, int width) {
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// Exponent form with `digits` decimals and exactly `exp_digits` exponent digits (or more when
// the exponent needs them), preceded by a blank or a minus sign.
std::string Exponent(double value, int digits, int exp_digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", digits, std::fabs(value));
  std::string text(buffer);
  const std::size_t e = text.find('E');
  std::string mantissa = text.substr(0, e);
  const char sign = text[e + 1];
  std::string exponent = text.substr(e + 2);
  while (static_cast<int>(exponent.size()) > exp_digits && exponent.front() == '0')
    exponent.erase(0, 1);
  while (static_cast<int>(exponent.size()) < exp_digits) exponent.insert(0, 1, '0');
  return std::string(1, std::signbit(value) && value != 0.0 ? '-' : ' ') + mantissa + "E" + sign +
         exponent;
}

}  // namespace

std::string FormE(double value) {
  if (!std::isfinite(value)) return UndefinedField;
  std::string text = Exponent(value, 4, 2);
  if (static_cast<int>(text.size()) > ReportNumberWidth) text = Exponent(value, 3, 3);
  return text;
}

std::string FormE(const std::optional<double>& value) {
  return value ? FormE(*value) : std::string(UndefinedField);
}

std::string FormF(double value, int width, int decimals) {
  if (!std::isfinite(value)) return RightAlign("undefined", width);
  if (std::fabs(value) >= 1e36) {
    // Like an exponent form of the field's width: width - 8 significant digits, 2..18.
    int significant = width - 8;
    if (significant < 2) significant = 2;
    if (significant > 18) significant = 18;
    return RightAlign(Exponent(value, significant - 1, 4), width);
  }
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

std::string FormI(long long value, int width) { return RightAlign(std::to_string(value), width); }

std::string FormL(double value, int width, int decimals) {
  std::string text = FormF(value, width, decimals);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos || first == 0) return text;
  return text.substr(first) + std::string(first, ' ');
}

}  // namespace kevo::report
