#include "text/Format.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace kevo {
namespace {

struct FixedCase {
  double X;
  int Width;
  int Decimals;
  const char* Expected;
};

TEST(FormatFixed, RoundsAndAlignsInTheField) {
  const FixedCase cases[] = {
      {3.14159, 8, 4, "  3.1416"},
      {-3.14159, 8, 4, " -3.1416"},
      {123.456, 1, 0, "123"},  // wider than the field: takes the room it needs
      {2.5, 3, 0, "  3"},      // an exact tie rounds away from zero
      {-2.5, 0, 0, "-3"},
      {0.125, 5, 2, " 0.13"},   // 0.125 is exact in binary: a tie
      {1.005, 6, 2, "  1.00"},  // 1.005 is stored just below 1.005: no tie
      {0.0, 6, 3, " 0.000"},
      {-0.0, 6, 3, " 0.000"},
      {1e20, 0, 0, "100000000000000000000"},  // exact in binary
      {1e36, 13, 2, " 1.0000E+0036"},         // from 1e36 on: the scientific form of the width
      {-4.2e40, 13, 2, "-4.2000E+0040"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.X, c.Width, c.Decimals), c.Expected)
        << c.X << " width " << c.Width << " decimals " << c.Decimals;
}

TEST(FormatSci, TwentyThreeCharactersWithoutWidth) {
  EXPECT_EQ(FormatSci(12345.6), " 1.23456000000000E+0004");
  EXPECT_EQ(FormatSci(-0.0000003), "-3.00000000000000E-0007");
  EXPECT_EQ(FormatSci(0.0), " 0.00000000000000E+0000");
  EXPECT_EQ(FormatSci(1.0 / 3.0).size(), 23u);
}

TEST(FormatSci, WidthGivesWidthMinusEightDigits) {
  const FixedCase cases[] = {
      {12345.6, 13, 0, " 1.2346E+0004"},
      {12345.6, 12, 0, " 1.235E+0004"},
      {12345.6, 5, 0, " 1.2E+0004"},  // at least two significant digits
      {1.25, 10, 0, " 1.3E+0000"},    // exact tie at the last digit: away from zero
      {9.99995, 13, 0, " 1.0000E+0001"},
      {-1.0, 30, 0, "    -1.00000000000000000E+0000"},  // at most 18 digits, then blanks
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSci(c.X, c.Width), c.Expected) << c.X;
}

TEST(FormatExponent, ShortestExponentAndTiesAwayFromZero) {
  const std::tuple<double, int, const char*> cases[] = {
      {12345.6, 3, "1.235E+04"},
      {-2e300, 0, "-2E+300"},
      {2.5e5, 0, "3E+05"},
      {-1.25e7, 1, "-1.3E+07"},
      {0.125, 1, "1.3E-01"},
      {1.005, 2, "1.00E+00"},
      {0.0, 2, "0.00E+00"},
      {-0.0, 1, "0.0E+00"},
      {1e123, 1, "1.0E+123"},
      {9.96, 1, "1.0E+01"},
      {std::numeric_limits<double>::infinity(), 2, "+INF"},
  };
  for (const auto& [x, decimals, text] : cases) EXPECT_EQ(FormatExponent(x, decimals), text) << x;
}

TEST(FormatInt, RightAlignedAndWidened) {
  EXPECT_EQ(FormatInt(42, 5), "   42");
  EXPECT_EQ(FormatInt(-7, 3), " -7");
  EXPECT_EQ(FormatInt(123456, 3), "123456");
  EXPECT_EQ(IntStr(-15), "-15");
}

TEST(SmallForms, TwoDigitZeroPadAndLeftReal) {
  EXPECT_EQ(TwoDigitStr(5), "05");
  EXPECT_EQ(TwoDigitStr(0), "00");
  EXPECT_EQ(TwoDigitStr(10), "10");
  EXPECT_EQ(TwoDigitStr(123), "123");
  EXPECT_EQ(ZeroPadStr(42, 5), "00042");
  EXPECT_EQ(ZeroPadStr(123456, 3), "123456");
  EXPECT_EQ(RealStrLeft(8, 3, 1.5), "1.500   ");
  EXPECT_EQ(RealStrLeft(8, 3, -1.5), "-1.500  ");
  EXPECT_EQ(RealStrLeft(3, 3, 1.5), "1.500");
}

TEST(ReportForms, EKAndFixed6) {
  EXPECT_EQ(ReportE(12345.6), " 1.2346E+04");
  EXPECT_EQ(ReportE(-0.0000003), "-3.0000E-07");
  EXPECT_EQ(ReportE(0.0), " 0.0000E+00");
  EXPECT_EQ(ReportK(12345.6), " 1.235+04 ");
  EXPECT_EQ(ReportK(-2.5e-5), "-2.500-05 ");
  EXPECT_EQ(ReportK(3e-100), " 0.000+00 ");  // below 1e-99 counts as 0
  EXPECT_EQ(Fixed6(1.0), "1.000000");
  EXPECT_EQ(Fixed6(-20.0), "-20.000000");
  EXPECT_EQ(Fixed6(1234567.1234567), "1234567.123457");
}

}  // namespace
}  // namespace kevo
