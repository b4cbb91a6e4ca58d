// Special functions shared by the models: the scaled complementary error function, erfc built
// from it with a cut-off, and the log-normal peak family.
#pragma once

namespace kevo {

// 1 / sqrt(pi) as ScaledErfc forms it.
inline constexpr long double kScaledErfcInvSqrtPi = 0.564189583547756L;

// exp(x^2) erfc(x) for x >= 0 (callers pass the absolute value of their argument).
long double ScaledErfc(long double x);

// ScaledErfc and its slope 2 x ScaledErfc(x) - 2 kScaledErfcInvSqrtPi, the latter formed from
// the algorithm's own last step where that difference would cancel (large x, where the slope
// is about -1 / (sqrt(pi) x^2)). Value is ScaledErfc(x) to the bit.
struct ScaledErfcSlope {
  long double Value = 0.0L;
  long double Slope = 0.0L;
};
ScaledErfcSlope ScaledErfcWithSlope(long double x);

// erfc(u) and exp(-u^2) of an argument, exp(-u^2) set to 0 beyond |u| > cutoff.
struct ErfcPair {
  long double Erfc = 0.0L;
  long double Gauss = 0.0L;
  long double Scaled = 0.0L;  // ScaledErfc(|u|); 0 beyond the cut-off (Gauss is 0 there)
  long double U = 0.0L;       // the argument
};
ErfcPair ErfcWithCutoff(long double u, long double cutoff);

// offset + amplitude exp(-ln2 (ln c)^2 / (ln a)^2), c = (x - x0)(a^2 - 1)/a/w + 1 floored at
// 1e-300; all intermediate values doubles.
double LogNormalPeak(double x, double x0, double w, double a, double amplitude, double offset);

double BottomCoefficientA(double epsilon);
double BottomCoefficientB(double epsilon);
double ValidityScale(double meniscus);

}  // namespace kevo
