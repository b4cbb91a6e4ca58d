#include "data/DataText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kevo::datatext {

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> ToNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // Correctly rounded like strtod, without a copy of the text; strtod itself where from_chars
  // gives up (a value beyond the range of doubles: strtod gives 0 or a subnormal for a tiny
  // one, inf for a huge one).
  const std::string_view digits_part = t.front() == '+' ? t.substr(1) : t;
  double v = 0.0;
  const auto [end, ec] =
      std::from_chars(digits_part.data(), digits_part.data() + digits_part.size(), v);
  if (ec != std::errc() || end != digits_part.data() + digits_part.size()) {
    const std::string s(t);
    v = std::strtod(s.c_str(), nullptr);
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long> ToInteger(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size() || t.size() > 10) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!IsDigit(t[k])) return std::nullopt;
  return std::strtol(std::string(t).c_str(), nullptr, 10);
}

std::optional<std::vector<double>> NumberList(std::string_view line) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 43 || c > 69) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && static_cast<unsigned char>(line[j]) >= 43 &&
           static_cast<unsigned char>(line[j]) <= 69)
      ++j;
    const auto v = ToNumber(line.substr(i, j - i));
    if (!v) return std::nullopt;
    out.push_back(*v);
    i = j;
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace kevo::datatext
