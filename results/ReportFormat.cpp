#include "results/ReportFormat.h"

#include <cmath>

#include "text/Format.h"

namespace kevo::report {

std::string FormE(double value) {
  if (!std::isfinite(value)) return UndefinedField;
  // The standard form with a four-digit exponent: " 1.2346E+0004".
  const std::string wide = FormatSci(value, 13);
  const std::size_t e = wide.find('E');
  if (e == std::string::npos || wide.compare(e + 2, 2, "00") == 0) return ReportE(value);
  // A three-digit exponent: one decimal less, so the field keeps its 11 characters.
  std::string text = FormatSci(value, 12);
  text.erase(text.find('E') + 2, 1);
  return text;
}

std::string FormE(const std::optional<double>& value) {
  return value ? FormE(*value) : std::string(UndefinedField);
}

std::string FormF(double value, int width, int decimals) {
  if (!std::isfinite(value)) {
    std::string text = "undefined";
    if (static_cast<int>(text.size()) < width)
      text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
  }
  return FormatFixed(value, width, decimals);
}

std::string FormI(long long value, int width) { return FormatInt(value, width); }

std::string FormL(double value, int width, int decimals) {
  if (!std::isfinite(value)) return FormF(value, width, decimals);
  return RealStrLeft(width, decimals, value);
}

}  // namespace kevo::report
