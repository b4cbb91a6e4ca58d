#include "text/Format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace kevo {
namespace {

std::string PadLeft(std::string text, int width) {
  if (width > 0 && static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// Whether x lies exactly halfway between two multiples of 10^-k (k may be negative), so
// that rounding must decide the tie. Exact: x = m * 2^e with an integer m.
bool IsDecimalTie(double x, int k) {
  if (x == 0 || !std::isfinite(x)) return false;
  int exp2 = 0;
  double frac = std::frexp(std::fabs(x), &exp2);
  auto m = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  int e = exp2 - 53;
  // 2 * x * 10^k must be an odd integer.
  if (k < 0) {
    int j = -k;
    if (j > 22) return false;  // 5^23 exceeds every 53-bit mantissa
    std::uint64_t p = 1;
    for (int i = 0; i < j; ++i) p *= 5;
    if (m % p != 0) return false;
    m /= p;
    e -= j;  // x * 10^k = m * 2^(e) after removing 5^j and 2^j
  } else {
    if (k > 400) return false;
    e += k;  // 10^k = 5^k * 2^k; 5^k is odd and does not change oddness
  }
  int t = e + 1;  // 2 * x * 10^k = m * 5^k * 2^t
  if (t > 0) return false;
  int shift = -t;
  if (shift >= 64) return false;
  if (shift > 0 && (m & ((std::uint64_t{1} << shift) - 1)) != 0) return false;
  return ((m >> shift) & 1u) == 1u;
}

// Moves an exact tie a hair away from zero, so that the (exact, ties-to-even) conversion
// rounds it away from zero.
double AwayFromZeroOnTie(double x, int k) {
  if (IsDecimalTie(x, k)) return std::nextafter(x, std::copysign(HUGE_VAL, x));
  return x;
}

std::string NonFinite(double x) {
  if (std::isnan(x)) return "NAN";
  return x > 0 ? "+INF" : "-INF";
}

// Scientific digits: sign position, one digit, point, digits-1 digits, "E", sign and four
// exponent digits.
// x made ready for an exponent form of `digits` significant digits: an exact tie at the last
// kept digit is moved a hair away from zero, and -0 becomes 0.
double ForExponentForm(double x, int digits) {
  if (x == 0) return 0.0;  // no "-0"
  int e10 = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  // The decimal exponent may be one off near powers of ten; the tie test only needs the
  // place of the last kept digit, so try the neighbours too.
  double y = x;
  for (int de = -1; de <= 1 && y == x; ++de) y = AwayFromZeroOnTie(x, digits - 1 - (e10 + de));
  return y;
}

std::string Scientific(double x, int digits) {
  if (!std::isfinite(x)) return NonFinite(x);
  const double y = ForExponentForm(x, digits);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, y);
  std::string s = buf;
  std::size_t epos = s.find('e');
  std::string mant = s.substr(0, epos);
  int exp = std::atoi(s.c_str() + epos + 1);
  std::string out;
  if (mant[0] == '-') {
    out = "-";
    mant.erase(0, 1);
  } else {
    out = " ";
  }
  if (digits == 1) mant += ".";  // never used below 2 digits, kept for completeness
  out += mant;
  char ebuf[16];
  std::snprintf(ebuf, sizeof ebuf, "E%c%04d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  out += ebuf;
  return out;
}

}  // namespace

std::string FormatInt(long long n, int width) { return PadLeft(std::to_string(n), width); }

std::string FormatFixed(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(x)) return PadLeft(NonFinite(x), width);
  if (std::fabs(x) >= 1e36) return FormatSci(x, width);
  if (x == 0) x = 0;
  double y = AwayFromZeroOnTie(x, decimals);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", decimals > 60 ? 60 : decimals, y);
  return PadLeft(buf, width);
}

std::string FormatSci(double x) { return Scientific(x, 15); }

std::string FormatSci(double x, int width) {
  int digits = width - 8;
  if (digits < 2) digits = 2;
  if (digits > 18) digits = 18;
  return PadLeft(Scientific(x, digits), width);
}

std::string FormatExponent(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 40) decimals = 40;
  if (!std::isfinite(x)) return NonFinite(x);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", decimals, ForExponentForm(x, decimals + 1));
  return buf;
}

std::string TwoDigitStr(long long n) {
  std::string s = FormatInt(n, 2);
  if (s[0] == ' ') s[0] = '0';
  return s;
}

std::string IntStr(long long n) { return std::to_string(n); }

std::string RealStrLeft(int width, int decimals, double x) {
  std::string s = FormatFixed(x, width, decimals);
  std::size_t lead = s.find_first_not_of(' ');
  if (lead == std::string::npos || lead == 0) return s;
  return s.substr(lead) + std::string(lead, ' ');
}

std::string ZeroPadStr(long long n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string ReportE(double x) {
  std::string s = FormatSci(x, 13);
  if (s.size() < 4 || s.find('E') == std::string::npos) return s;
  s.erase(s.size() - 4, 2);
  return s;
}

std::string ReportK(double x) {
  if (std::fabs(x) < 1e-99) x = 0;
  std::string s = FormatSci(x, 12);
  std::size_t epos = s.find('E');
  if (epos == std::string::npos) return s + " ";
  s.erase(s.size() - 4, 2);
  s.erase(epos, 1);
  return s + " ";
}

std::string Fixed6(double x) {
  std::string s = FormatFixed(x, 13, 6);
  return s.substr(s.find_first_not_of(' ') == std::string::npos ? 0 : s.find_first_not_of(' '));
}

}  // namespace kevo
