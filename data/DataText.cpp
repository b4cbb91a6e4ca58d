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
  // from_chars reads the numbers of this grammar and, of other tokens, only those that start
  // with "inf" or "nan" after the sign; it takes no leading "+". So once the first character
  // after the sign is a digit or the point, the token is a number exactly when from_chars
  // reads it to its end. Correctly rounded like strtod, without a copy of the text.
  const char* const begin = t.data();
  const char* const end = begin + t.size();
  const char* first = begin;
  if (first != end && (*first == '+' || *first == '-')) ++first;
  if (first == end || !(IsDigit(*first) || *first == '.')) return std::nullopt;
  const char* const from = *begin == '+' ? begin + 1 : begin;
  double v = 0.0;
  const auto [stop, ec] = std::from_chars(from, end, v);
  if (stop != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of doubles: strtod gives 0 or a subnormal for a tiny value, inf for a
    // huge one.
    const std::string s(t);
    v = std::strtod(s.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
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
