// The fit status on the graphics window: which parameters it shows, in which units and
// colours, and the numbers of the status line.
#include "app/AnalysisStatus.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/Format.h"

namespace kevo {
namespace {

TEST(FitStatus, ParametersOfEveryLayoutInTheirDisplayUnits) {
  const double w = 2.7415567780800e7;  // 50000 rpm
  struct Case {
    ModelKind Kind;
    int Npar;
    int FirstLine, SecondLine;  // pieces
  } cases[] = {
      {ModelKind::N, 10, 7, 3},  // amplitude, s, positions 3 to 6, D; component 2
      {ModelKind::C, 5, 5, 0},   // amplitude, s, base line, meniscus, D
      {ModelKind::M, 6, 6, 0},   // amplitude, s, base line, meniscus, k, D
  };
  for (const auto& c : cases) {
    std::vector<double> p(static_cast<std::size_t>(c.Npar), 0.25);
    const ComponentSlots one = SlotsOf(c.Kind, 1);
    p[static_cast<std::size_t>(one.S - 1)] = 4.3e-13 * w;
    p[static_cast<std::size_t>(one.D - 1)] = 6.1e-7;
    const auto lines = StatusParameterLines(c.Kind, c.Npar, p, w);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(static_cast<int>(lines[0].size()), c.FirstLine);
    EXPECT_EQ(static_cast<int>(lines[1].size()), c.SecondLine);
    // s in Svedberg in light magenta, D in 1e-7 cm^2/s in light green with no separator.
    EXPECT_EQ(lines[0][1], (StatusPiece{13, " 4.30000 "}));
    EXPECT_EQ(lines[0].back(), (StatusPiece{10, " 6.10000"}));
    EXPECT_EQ(lines[0][0], (StatusPiece{15, " 0.25000 "}));
  }
}

TEST(FitStatus, StatusLineNumbers) {
  const auto n = StatusNumbers(12345.6, -0.0000003, 1e-3, 2e-5, 5.0);
  ASSERT_EQ(n.size(), 6u);
  EXPECT_EQ(n[0], (StatusPiece{14, " 1.2346E+04 "}));
  EXPECT_EQ(n[1], (StatusPiece{14, "-3.0000E-07 "}));
  EXPECT_EQ(n[3], (StatusPiece{13, " 1.0000E-04 "}));
  EXPECT_EQ(n[5], (StatusPiece{14, " 5.0000E+00"}));
}

}  // namespace
}  // namespace kevo
