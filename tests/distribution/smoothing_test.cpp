// The 53-point smoothing and derivative with their end rules, and the plateau search.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "data/Distribution.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

std::vector<double> Poly(int n, double c0, double c1, double c2, double c3) {
  std::vector<double> y;
  for (int i = 1; i <= n; ++i) y.push_back(c0 + c1 * i + c2 * i * i + c3 * i * i * i);
  return y;
}

double Mean(const std::vector<double>& y, int from, int to) {  // 1-based, inclusive
  double s = 0;
  for (int i = from; i <= to; ++i) s += y[static_cast<std::size_t>(i - 1)];
  return s / (to - from + 1);
}

TEST(Smoothing, InteriorKeepsCubicsEndsTakeSymmetricMeans) {
  const int n = 120;
  const std::vector<double> y = Poly(n, 2.0, 3.0, -0.2, 0.001);
  std::vector<double> s = y;
  SmoothOnce(s);
  // A quadratic Savitzky-Golay filter reproduces polynomials up to the third degree.
  for (int i = 27; i <= n - 26; ++i) EXPECT_CLOSE(s[i - 1], y[i - 1], 1e-12) << i;
  // Within 26 points of an end: the mean of the 2i - 1 points centred on point i.
  for (int i = 1; i <= 26; ++i) {
    EXPECT_CLOSE(s[i - 1], Mean(y, 1, 2 * i - 1), 1e-12) << i;
    EXPECT_CLOSE(s[n - i], Mean(y, n + 2 - 2 * i, n), 1e-12) << i;
  }
  EXPECT_DOUBLE_EQ(s[0], y[0]);
  EXPECT_DOUBLE_EQ(s[n - 1], y[n - 1]);
}

TEST(Smoothing, RepeatedPassesKeepStraightLines) {
  const int n = 300;
  std::vector<double> line = Poly(n, 1.0, 0.01, 0, 0);
  std::vector<double> s = line;
  Smooth(s, DistributionSmoothingPasses);
  for (int i = 0; i < n; ++i) EXPECT_CLOSE(s[i], line[i], 1e-12) << i;
}

TEST(Derivative, ExactForQuadraticsUpToTheEnds) {
  for (int n : {30, 200}) {
    SCOPED_TRACE(n);
    const std::vector<double> y = Poly(n, 4.0, -3.0, 0.5, 0);
    const std::vector<double> d = Derivative(y);
    ASSERT_EQ(static_cast<int>(d.size()), n);
    for (int i = 2; i < n; ++i) EXPECT_NEAR(d[i - 1], i - 3.0, 1e-9) << i;
    // The end points have no symmetric window: 0, not a division by zero.
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[n - 1], 0.0);
  }
}

// A boundary near 6.15 cm and beyond it a straight plateau of the given slope per cm, on a
// grid of 0.001 cm from 6.0 cm; long enough that the ringing of the smoothed boundary has died
// out where the plateau is looked for.
std::vector<double> BoundaryScan(double slope, int n = 1400) {
  std::vector<double> y;
  for (int p = 1; p <= n; ++p) {
    const double r = 6.0 + 0.001 * (p - 1);
    y.push_back(2.0 * (1 + std::erf((r - 6.15) / 0.03)) + slope * (r - 6.5));
  }
  return y;
}

TEST(Plateau, SlopeLimits) {
  struct Case {
    double Slope;
    bool Found;
  };
  const Case cases[] = {{0.01, true}, {0.025, true}, {0.04, false}, {-0.01, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Slope);
    const std::vector<double> y = BoundaryScan(c.Slope);
    const auto u = FindScanPlateau(y, 0.001);
    ASSERT_EQ(u.has_value(), c.Found);
    // A straight plateau stays straight under the smoothing: the first point tried is taken.
    if (c.Found) {
      EXPECT_EQ(*u, 1400 - 6);
    }
  }
}

RunData ScansOf(const std::vector<std::vector<double>>& values) {
  RunData run;
  ResetRun(run);
  for (const auto& v : values) {
    std::vector<double> r;
    for (std::size_t p = 0; p < v.size(); ++p) r.push_back(6.0 + 0.001 * p);
    ScanHeader h;
    h.Rpm = 50000;
    h.Omega2t = Omega2FromRpm(50000) * 1000.0 * (run.ScanCount + 1);
    EXPECT_TRUE(StoreScan(run, run.ScanCount + 1, r, v, h, "P 1 20.0"));
  }
  SetRelativeOmegaAndOrder(run);
  return run;
}

TEST(Plateau, SearchTakesTheLatestScanWithAPlateau) {
  // Scans 1 and 2 have a plateau, 3 and 4 none.
  RunData run =
      ScansOf({BoundaryScan(0.01), BoundaryScan(0.01), BoundaryScan(0.1), BoundaryScan(0.1)});
  PlateauSearch s = SearchPlateau(run, 4, 0.001);
  EXPECT_TRUE(s.Found);
  EXPECT_EQ(s.LastPosition, 2);
  EXPECT_EQ(s.PlateauPoint, 1394);

  // Scan 1 is the window start and is not searched: without a plateau in 2..4 the search
  // ends at the window start.
  run = ScansOf({BoundaryScan(0.01), BoundaryScan(0.1), BoundaryScan(0.1)});
  s = SearchPlateau(run, 3, 0.001);
  EXPECT_FALSE(s.Found);
  EXPECT_EQ(s.LastPosition, 1);
  EXPECT_EQ(s.PlateauPoint, (1400 - 6) / 2);
}

}  // namespace
}  // namespace kevo
