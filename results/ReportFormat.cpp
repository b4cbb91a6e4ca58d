#include "results/ReportFormat.h"

#include <cmath>
#include <cstdio>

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

namespace {

std::string RightAligned(std::string text, int width) {
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormF(double value, int width, int decimals) {
  if (!std::isfinite(value)) {
    const std::string undefined = "undefined";
    return static_cast<int>(undefined.size()) <= width
               ? RightAligned(undefined, width)
               : std::string(static_cast<std::size_t>(width), '*');
  }
  std::string text = FormatFixed(value, width, decimals);
  if (width <= 0 || static_cast<int>(text.size()) <= width) return text;
  // Too wide for its column: a star marks the overflow, followed by the value in exponent
  // form as far as the field holds it; a field too narrow for that is all stars.
  for (int d = std::min(decimals, 4); d >= 0; --d) {
    const std::string e = FormatExponent(value, d);
    if (static_cast<int>(e.size()) + 1 <= width) return RightAligned("*" + e, width);
  }
  return std::string(static_cast<std::size_t>(width), '*');
}

std::string FormI(long long value, int width) { return FormatInt(value, width); }

std::string FormL(double value, int width, int decimals) {
  if (!std::isfinite(value)) return FormF(value, width, decimals);
  return RealStrLeft(width, decimals, value);
}

}  // namespace kevo::report
