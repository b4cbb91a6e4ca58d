#include "models/SpecialFunctions.h"

#include <cmath>
#include <cstdint>

namespace kevo {

namespace {

// Nearest integer, ties to even, of a value in 0..65535.
std::uint16_t RoundToEven(long double v) {
  const long double f = std::floor(v);
  auto n = static_cast<std::uint16_t>(f);
  const long double frac = v - f;
  if (frac > 0.5L || (frac == 0.5L && (n & 1u) != 0)) ++n;
  return n;
}
}  // namespace

namespace {
// The continued fraction above 4.29 (also NaN): kScaledErfcInvSqrtPi / t with t = x + 0.5 / tp;
// *tp_out gets tp.
long double ContinuedFraction(long double x, long double* tp_out) {
  long double t = x + 4.0L / x;
  t = x + 3.5L / t;
  t = x + 3.0L / t;
  t = x + 2.5L / t;
  t = x + 2.0L / t;
  t = x + 1.5L / t;
  t = x + 1.0L / t;
  *tp_out = t;
  t = x + 0.5L / t;
  return kScaledErfcInvSqrtPi / t;
}

// Gautschi's recurrence for the complex error function on the imaginary axis, below 4.29:
// c (r s + 1) / (xh + r); *slope_out (if given) gets 2 x v - 2 c as
// 2 c (x r s + (x - xh) - r) / (xh + r), the same without the difference of 2 x v and 2 c.
[[gnu::noinline]] long double Recurrence(long double x, long double* slope_out) {
  const long double h = 1.6L - 0.372960372960373L * x;
  const long double h2 = h + h;
  const long double xh = h + x;
  const long double g = 1.0L / h2;
  const std::uint16_t n_top = RoundToEven(30.0L - 5.36130536130536L * x);
  const std::uint16_t nu = RoundToEven(30.0L - 4.8951048951049L * x);
  long double r = 0.5L / xh;
  long double s = 0.0L;
  if (nu > n_top) {
    for (int n = nu; n >= n_top + 1; --n) r = 0.5L / (xh + n * r);
  }
  long double lambda = 1.0L;
  for (int i = 1; i <= static_cast<int>(n_top) - 1; ++i) lambda *= h2;
  for (int n = n_top; n >= 4; --n) {
    r = 0.5L / (xh + n * r);
    s = r * (lambda + s);
    lambda *= g;
  }
  r = 0.5L / (xh + 3.0L * r);
  s = r * (lambda + s) + h2;
  r = 0.5L / (xh + 2.0L * r);
  const long double v = (r * s + 1.0L) * kScaledErfcInvSqrtPi / (xh + r);
  if (slope_out != nullptr)
    *slope_out = 2.0L * kScaledErfcInvSqrtPi * (x * r * s + (x - xh) - r) / (xh + r);
  return v;
}
}  // namespace

long double ScaledErfc(long double x) {
  long double tp = 0.0L;
  if (!(x < 4.29L)) return ContinuedFraction(x, &tp);  // also NaN
  return Recurrence(x, nullptr);
}

ScaledErfcSlope ScaledErfcWithSlope(long double x) {
  ScaledErfcSlope s;
  if (x < 4.29L) {
    s.Value = Recurrence(x, &s.Slope);
    return s;
  }
  // v = c / t and t - x = 0.5 / tp, so 2 x v - 2 c = -2 c (t - x) / t = -v / tp.
  long double tp = 0.0L;
  s.Value = ContinuedFraction(x, &tp);
  s.Slope = -s.Value / tp;
  return s;
}

ErfcPair ErfcWithCutoff(long double u, long double cutoff) {
  ErfcPair result;
  result.U = u;
  const long double au = std::fabs(u);
  if (au > cutoff) {
    // The Gaussian factor is dropped, so erfc is 0 or 2 whatever the scaled value.
    result.Erfc = u >= 0.0L ? 0.0L : 2.0L;
    result.Scaled = 0.0L;
    return result;
  }
  result.Scaled = ScaledErfc(au);
  result.Gauss = std::exp(-u * u);
  const long double ew = result.Gauss * result.Scaled;
  result.Erfc = u >= 0.0L ? ew : 2.0L - ew;
  return result;
}

double LogNormalPeak(double x, double x0, double w, double a, double amplitude, double offset) {
  const double d = x - x0;
  const double q2 = a * a - 1.0;
  double c = d * q2 / a / w + 1.0;
  const double l = std::log(a);
  if (c < 1e-300) c = 1e-300;
  const double k = std::log(2.0) / (l * l);
  const double lc = std::log(c);
  const double z = (k * lc - 1.0) * lc;
  return amplitude * std::exp(-z) / c + offset;
}

double BottomCoefficientA(double epsilon) {
  return LogNormalPeak(1000.0 * epsilon, 2.5395, 644.0832, 293.5413, 0.2713, -0.091);
}

double BottomCoefficientB(double epsilon) {
  return LogNormalPeak(1000.0 * epsilon, 12.3361, 83.76, 7.1814, 9.107, 2.4917);
}

double ValidityScale(double meniscus) {
  return LogNormalPeak(meniscus, 6.3114, 0.751, 2.1309, 0.7826, 0.335);
}

}  // namespace kevo
