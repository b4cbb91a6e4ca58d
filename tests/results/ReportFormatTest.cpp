/*
 * Pins the exact text of the number formatters, since report columns line up only if padding,
 * rounding and overflow marks keep each field's width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "results/ReportFormat.h"

namespace kevo::report {
namespace {

TEST(ReportFormat, ReportNumber) {
  struct Case {
    double Value;
    const char* Text;
  };
  // Rounding can carry into the exponent: 9.99996 becomes 10.0000 and so 1.0000E+01. A three-digit
  // exponent costs one decimal, which keeps the text at 11 characters.
  for (const Case& c :
       {Case{12345.6, " 1.2346E+04"}, Case{-0.0000003, "-3.0000E-07"}, Case{0.0, " 0.0000E+00"},
        Case{1.0, " 1.0000E+00"}, Case{9.99996, " 1.0000E+01"}, Case{-6.02e23, "-6.0200E+23"},
        Case{1.5e300, " 1.500E+300"}, Case{-2.5e-123, "-2.500E-123"}}) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(FormE(c.Value), c.Text);
  }
  EXPECT_EQ(FormE(std::numeric_limits<double>::quiet_NaN()), "  undefined");
  EXPECT_EQ(FormE(std::optional<double>()), "  undefined");
  EXPECT_EQ(FormE(std::numeric_limits<double>::infinity()).size(), 11u);
}

TEST(ReportFormat, FixedIntegerLeftBoolean) {
  EXPECT_EQ(FormF(1.23456, 8, 4), "  1.2346");
  EXPECT_EQ(FormF(-1.5, 6, 1), "  -1.5");
  EXPECT_EQ(FormF(40000.0, 10, 0), "     40000");
  // Too wide for the field: a marked overflow that keeps the column.
  EXPECT_EQ(FormF(123456.0, 3, 1), "***");
  // The short form *1E+05 needs six characters, so width 7 pads it on the left, while width 3
  // above leaves room for stars only.
  EXPECT_EQ(FormF(123456.0, 7, 1), " *1E+05");
  EXPECT_EQ(FormF(1.234567e12, 10, 5), "*1.235E+12");
  for (int width = 1; width <= 13; ++width)
    EXPECT_EQ(FormF(-7.25e123, width, 4).size(), static_cast<std::size_t>(width)) << width;
  EXPECT_EQ(FormF(-2.5e30, 10, 5), "*-2.50E+30");
  // The overflow form rounds like every other number form: an exact tie away from zero.
  EXPECT_EQ(FormF(2.5e5, 6, 2), "*3E+05");
  // 1.25e7 is exact in binary, so rounding half to even would give -1.2E+07 here.
  EXPECT_EQ(FormF(-1.25e7, 9, 2), "*-1.3E+07");
  EXPECT_EQ(FormF(99999.0, 5, 0), "99999");  // exactly filled
  // The word undefined takes nine characters, so a field of 5 gets stars instead.
  EXPECT_EQ(FormF(std::nan(""), 5, 2), "*****");
  EXPECT_EQ(FormF(std::nan(""), 10, 5), " undefined");
  EXPECT_EQ(FormI(7, 3), "  7");
  // For integers the width is a minimum: all five digits stay, unlike the starred overflow of
  // FormF.
  EXPECT_EQ(FormI(12345, 2), "12345");
  EXPECT_EQ(FormI(-4), "-4");
  EXPECT_EQ(FormL(1.5, 8, 3), "1.500   ");
  EXPECT_EQ(FormL(120.0, 5, 0), "120  ");
  EXPECT_EQ(FormL(-12.0, 3, 0), "-12");
  EXPECT_EQ(FormB(true), "TRUE");
  EXPECT_EQ(FormB(false), "FALSE");
  EXPECT_EQ(FormC('J'), "J");
}

}  // namespace
}  // namespace kevo::report
