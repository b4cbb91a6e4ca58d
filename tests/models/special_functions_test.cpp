#include <gtest/gtest.h>

#include <cmath>

#include "models/SpecialFunctions.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

long double ReferenceScaledErfc(long double x) { return std::exp(x * x) * std::erfc(x); }

TEST(ScaledErfc, AtZeroIsTheRecurrenceValue) {
  // Thirty levels of the recurrence at x = 0 fall short of 1 by 8.3e-12.
  EXPECT_NEAR(static_cast<double>(ScaledErfc(0.0L)), 0.99999999999171, 5e-15);
}

TEST(ScaledErfc, RecurrenceAccurateBelowBranchPoint) {
  for (long double x = 0.0L; x < 4.29L; x += 0.01L) {
    EXPECT_CLOSE(ScaledErfc(x), ReferenceScaledErfc(x), 1e-9L) << "x = " << static_cast<double>(x);
  }
}

TEST(ScaledErfc, BranchesMeetAtBranchPoint) {
  const long double below = ScaledErfc(std::nextafter(4.29L, 0.0L));
  const long double at = ScaledErfc(4.29L);
  EXPECT_CLOSE(below, at, 1e-9L);
  EXPECT_CLOSE(at, ReferenceScaledErfc(4.29L), 1e-9L);
}

TEST(ScaledErfc, ContinuedFractionForLargeArguments) {
  // erfcl stays representable in extended precision up to x of about 106.
  for (long double x : {4.5L, 6.0L, 10.0L, 30.0L, 100.0L}) {
    EXPECT_CLOSE(ScaledErfc(x), ReferenceScaledErfc(x), 1e-9L) << static_cast<double>(x);
  }
  // Far out the first level dominates: 1/(sqrt(pi) x) (1 - 1/(2x^2)).
  EXPECT_CLOSE(ScaledErfc(500.0L), 0.564189583547756L / 500.0L, 3e-6L);
}

// The slope's value is ScaledErfc to the bit, and the slope itself is 2 x v - 2 / sqrt(pi)
// within the digits that difference loses; far out, where it keeps only a few digits, the
// slope follows the asymptotic -1 / (sqrt(pi) x^2) (1 - 3 / (2 x^2) + 15 / (4 x^4)).
TEST(ScaledErfc, SlopeWithoutCancellation) {
  for (long double x = 0.0L; x < 60.0L; x += 0.37L) {
    const ScaledErfcSlope s = ScaledErfcWithSlope(x);
    EXPECT_EQ(s.Value, ScaledErfc(x)) << static_cast<double>(x);
    const long double naive = 2.0L * x * s.Value - 2.0L * kScaledErfcInvSqrtPi;
    EXPECT_NEAR(static_cast<double>(s.Slope), static_cast<double>(naive),
                2e-18 * static_cast<double>(1.0L + x * x))
        << static_cast<double>(x);
  }
  for (const long double x : {1e5L, 1e6L, 1e7L}) {
    const long double asymptotic =
        -kScaledErfcInvSqrtPi / (x * x) * (1.0L - 1.5L / (x * x) + 3.75L / (x * x * x * x));
    EXPECT_CLOSE(ScaledErfcWithSlope(x).Slope, asymptotic, 1e-17L) << static_cast<double>(x);
    // The plain difference has lost most digits there.
    const long double naive = 2.0L * x * ScaledErfc(x) - 2.0L * kScaledErfcInvSqrtPi;
    EXPECT_GT(std::fabs(static_cast<double>((naive - asymptotic) / asymptotic)), 1e-12)
        << static_cast<double>(x);
  }
}

TEST(ErfcWithCutoff, MatchesErfcOnBothSides) {
  for (long double u : {-5.0L, -1.5L, -0.2L, 0.0L, 0.3L, 2.0L, 8.0L}) {
    const ErfcPair e = ErfcWithCutoff(u, 106.5L);
    EXPECT_CLOSE(e.Erfc, std::erfc(u), 1e-9L) << static_cast<double>(u);
    EXPECT_CLOSE(e.Gauss, std::exp(-u * u), 1e-15L) << static_cast<double>(u);
  }
}

TEST(ErfcWithCutoff, GaussFactorIsZeroBeyondCutoff) {
  const ErfcPair far_negative = ErfcWithCutoff(-107.0L, 106.5L);
  EXPECT_EQ(far_negative.Gauss, 0.0L);
  EXPECT_EQ(far_negative.Erfc, 2.0L);
  EXPECT_EQ(ErfcWithCutoff(21.0L, 20.0L).Erfc, 0.0L);
  EXPECT_GT(ErfcWithCutoff(21.0L, 106.5L).Erfc, 0.0L);
}

// offset + amplitude exp(-ln2 (ln c)^2 / (ln a)^2), the closed form of the peak.
double ClosedFormPeak(double x, double x0, double w, double a, double amplitude, double offset) {
  const double c = (x - x0) * (a * a - 1.0) / a / w + 1.0;
  const double lc = std::log(c);
  const double la = std::log(a);
  return offset + amplitude * std::exp(-std::log(2.0) * lc * lc / (la * la));
}

TEST(LogNormalPeak, InstancesAtTheirPeaks) {
  EXPECT_CLOSE(BottomCoefficientA(0.0025395), 0.2713 - 0.091, 1e-12);
  EXPECT_CLOSE(BottomCoefficientB(0.0123361), 9.107 + 2.4917, 1e-12);
  EXPECT_CLOSE(ValidityScale(6.3114), 0.7826 + 0.335, 1e-12);
}

TEST(LogNormalPeak, OffPeakMatchesClosedForm) {
  for (double eps : {0.0005, 0.001, 0.003, 0.02, 0.1}) {
    EXPECT_CLOSE(BottomCoefficientA(eps),
                 ClosedFormPeak(1000 * eps, 2.5395, 644.0832, 293.5413, 0.2713, -0.091), 1e-10)
        << eps;
    EXPECT_CLOSE(BottomCoefficientB(eps),
                 ClosedFormPeak(1000 * eps, 12.3361, 83.76, 7.1814, 9.107, 2.4917), 1e-10)
        << eps;
  }
  for (double rm : {5.9, 6.0, 7.1})
    EXPECT_CLOSE(ValidityScale(rm), ClosedFormPeak(rm, 6.3114, 0.751, 2.1309, 0.7826, 0.335), 1e-10)
        << rm;
  // Half maximum where ln c = ln a: c = a.
  const double a = 2.1309, w = 0.751, x0 = 6.3114;
  const double x_half = x0 + (a - 1.0) * a * w / (a * a - 1.0);
  EXPECT_CLOSE(ValidityScale(x_half), 0.335 + 0.7826 / 2, 1e-12);
}

TEST(LogNormalPeak, FarBelowTheLeftEdgeGivesTheOffset) {
  // c < 1e-300 is floored; the peak term vanishes.
  const double v = LogNormalPeak(-1e6, 2.5395, 644.0832, 293.5413, 0.2713, -0.091);
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_CLOSE(v, -0.091, 1e-12);
  EXPECT_CLOSE(BottomCoefficientB(-1.0), 2.4917, 1e-12);
}

}  // namespace
}  // namespace kevo
