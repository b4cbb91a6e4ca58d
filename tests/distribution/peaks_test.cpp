// Peaks marked on the distribution: order, heights, the width estimate of D with its
// fall-backs, and the start components of models N and C.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "data/Distribution.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

constexpr double kW = 2.7415567780803774e7;  // omega^2 at 50000 rpm
constexpr double kT = 3000.0;                // middle time, s

// A radial-derivative profile over 1 cm from the meniscus at 6.0 cm whose ordinate is a sum
// of Gaussians in radius: (height, s in Svedberg, sigma in cm) each.
struct Bump {
  double Height, S, Sigma;
};
DistributionProfile GaussProfile(const std::vector<Bump>& bumps, double step = 0.0005) {
  const int n = static_cast<int>(1.0 / step);
  DistributionProfile prof;
  prof.Method = DistributionMethod::Radial;
  prof.Meniscus = 6.0;
  prof.Omega2 = kW;
  prof.MiddleTime = kT;
  prof.PlateauPoint = n;
  prof.Radius.resize(n);
  prof.Value.resize(n);
  prof.Ordinate.resize(n);
  for (int p = 1; p <= n; ++p) {
    const double r = 6.0 + step * (p - 1);
    prof.Radius[p] = r;
    prof.Value[p] = 1.0;
    double g = 0;
    for (const Bump& b : bumps) {
      const double rb = prof.RadiusOf(b.S);
      g += b.Height * std::exp(-(r - rb) * (r - rb) / (2 * b.Sigma * b.Sigma));
    }
    prof.Ordinate[p] = g;
  }
  prof.Corrected = prof.Ordinate;
  return prof;
}

std::vector<DistributionPeak> Marked(const DistributionProfile& prof, std::vector<double> s) {
  PeakMarks m;
  for (std::size_t i = 0; i < s.size(); ++i) m.Mark(static_cast<int>(i) + 1, s[i]);
  std::vector<DistributionPeak> peaks = PeaksFromMarks(m);
  ComputePeakHeights(prof, peaks, 0.0);
  return peaks;
}

TEST(Peaks, FourMarkedOutOfOrderBecomeComponentsByIncreasingS) {
  PeakMarks m;
  m.Mark(1, 7.0);
  m.Mark(2, 2.0);
  m.Mark(3, 9.5);
  m.Mark(4, 4.0);
  const std::vector<DistributionPeak> peaks = PeaksFromMarks(m);
  ASSERT_EQ(peaks.size(), 4u);
  const int labels[] = {2, 4, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(peaks[i].Label, labels[i]) << i;

  PeakSolvent sol;
  sol.Viscosity = 1.0;
  for (int c = 1; c <= 4; ++c) sol.Vbar[c] = sol.VbarRho[c] = 0.73;
  std::vector<DistributionPeak> h = peaks;
  for (auto& p : h) p.Height = 1.0;
  ParameterVector pv = MakeParameterVector(ModelKind::N, 4);
  SetComponentStarts(pv, ComponentsFromPeaks(h, 2.0, kW, sol, 1.0, 1));
  const double expected[] = {2.0, 4.0, 7.0, 9.5};
  const int s_slots[] = {2, 9, 12, 15};
  for (int c = 0; c < 4; ++c) {
    EXPECT_CLOSE(pv[s_slots[c]], expected[c] * 1e-13 * kW, 1e-12) << c;
    EXPECT_CLOSE(pv[SlotsOf(ModelKind::N, c + 1).Amplitude], 0.5, 1e-12) << c;
  }
  // Model C keeps its own slots: s of components 1..4 at 2, 7, 10, 13.
  ParameterVector pc = MakeParameterVector(ModelKind::C, 4);
  SetComponentStarts(pc, ComponentsFromPeaks(h, 2.0, kW, sol, 1.0, 1));
  EXPECT_CLOSE(pc[7], 4.0e-13 * kW, 1e-12);
  EXPECT_CLOSE(pc[13], 9.5e-13 * kW, 1e-12);
}

TEST(Peaks, HeightAtTheFirstPointBeyondTheBoundary) {
  const DistributionProfile prof = GaussProfile({{2.0, 4.0, 0.02}});
  // The boundary radius of 4.0 S lies between two grid points: the point after it is taken.
  const double rb = prof.RadiusOf(4.0);
  const std::vector<DistributionPeak> peaks = Marked(prof, {4.0});
  const int j = peaks[0].PointIndex;
  EXPECT_GE(prof.Radius[j], rb);
  EXPECT_LT(prof.Radius[j - 1], rb);
  EXPECT_DOUBLE_EQ(peaks[0].Height, prof.Ordinate[j]);
  EXPECT_NEAR(peaks[0].Height, 2.0, 1e-3);

  // Time derivative: lowered by 2e-25 x value x S x q^2 / ln(r / meniscus).
  DistributionProfile t = prof;
  t.Method = DistributionMethod::Time;
  t.Value[j] = 3.0;
  std::vector<DistributionPeak> tp = PeaksFromMarks([] {
    PeakMarks m;
    m.Mark(1, 4.0);
    return m;
  }());
  ComputePeakHeights(t, tp, 5.0);
  const double r = t.Radius[j];
  const double q = kW * kT * r / 6.0;
  EXPECT_CLOSE(tp[0].Height, prof.Ordinate[j] - 2e-25 * 3.0 * 5.0 * q * q / std::log(r / 6.0),
               1e-12);
  // The first pass (fractions 0) applies no correction.
  ComputePeakHeights(t, tp, 0.0);
  EXPECT_DOUBLE_EQ(tp[0].Height, prof.Ordinate[j]);
}

TEST(WidthEstimate, GaussianPeakGivesItsWidth) {
  // For a Gaussian of width sigma the side falls just below 0.3 of the height; the second
  // walk stops at (1 + 0.3) / 2 = 0.65 of it, dr^2 = 2 sigma^2 ln(1 / 0.65), and
  // ln 2 - ln 1.3 = ln(1 / 0.65): D = sigma^2 / (3 t).
  for (double sigma : {0.01, 0.03}) {
    SCOPED_TRACE(sigma);
    const DistributionProfile prof = GaussProfile({{1.0, 5.0, sigma}}, 0.0001);
    const std::vector<DistributionPeak> peaks = Marked(prof, {5.0});
    const WidthEstimate e = EstimateDistributionDiffusion(prof, peaks, true);
    ASSERT_TRUE(e.Diffusion.has_value());
    EXPECT_TRUE(e.FromWidth);
    EXPECT_EQ(e.AnalysedPeak, 1);
    EXPECT_CLOSE(*e.Diffusion, sigma * sigma / (3 * kT), 0.05);
  }
}

TEST(WidthEstimate, WhichPeakIsAnalysedAndTheFallBacks) {
  struct Case {
    const char* What;
    std::vector<Bump> Bumps;
    std::vector<double> Marks;
    bool Key1;
    int Analysed;
    bool Stored;
    double Sigma;  // of the analysed peak; 0: the estimate 1.0 of a failed analysis; -1: a
                   // width of its own
  };
  const Case cases[] = {
      {"peak 1 below 0.75 of the tallest: the tallest",
       {{0.5, 3.0, 0.01}, {1.0, 8.0, 0.02}},
       {3.0, 8.0},
       true,
       2,
       true,
       0.02},
      {"peak 1 at 0.8 of the tallest comes first",
       {{0.8, 3.0, 0.01}, {1.0, 8.0, 0.02}},
       {3.0, 8.0},
       true,
       1,
       true,
       0.01},
      {"peak 1 first but not set with key 1: not stored",
       {{0.8, 3.0, 0.01}, {1.0, 8.0, 0.02}},
       {3.0, 8.0},
       false,
       1,
       false,
       0},
      {"peak 1 does not fall before peak 2: the tallest is the fall-back",
       {{1.0, 5.0, 0.3}, {0.3, 5.6, 0.01}},
       {5.0, 5.6},
       true,
       2,
       true,
       -1},
      {"no side falls to 0.7: 1.0", {{1.0, 5.0, 2.0}}, {5.0}, true, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const DistributionProfile prof = GaussProfile(c.Bumps);
    PeakMarks m;
    for (std::size_t i = 0; i < c.Marks.size(); ++i) m.Mark(static_cast<int>(i) + 1, c.Marks[i]);
    std::vector<DistributionPeak> peaks = PeaksFromMarks(m);
    ComputePeakHeights(prof, peaks, 0.0);
    if (c.Sigma < 0) {  // the case is one of the 0.75 rule
      ASSERT_GE(peaks[0].Height, 0.75 * peaks[1].Height);
    }
    const WidthEstimate e = EstimateDistributionDiffusion(prof, peaks, c.Key1);
    EXPECT_EQ(e.AnalysedPeak, c.Analysed);
    ASSERT_EQ(e.Diffusion.has_value(), c.Stored);
    if (!c.Stored) continue;
    if (c.Sigma < 0) {
      EXPECT_TRUE(e.FromWidth);
      EXPECT_NE(*e.Diffusion, 1.0);
    } else if (c.Sigma > 0) {
      EXPECT_CLOSE(*e.Diffusion, c.Sigma * c.Sigma / (3 * kT), 0.15);
    } else {
      EXPECT_EQ(*e.Diffusion, 1.0);
      EXPECT_FALSE(e.FromWidth);
    }
  }
}

TEST(WidthEstimate, FractionsOfTheHeights) {
  std::vector<DistributionPeak> peaks(3);
  peaks[0].Height = 1.0;
  peaks[1].Height = 3.0;
  peaks[2].Height = 4.0;
  SetPeakFractions(peaks);
  EXPECT_DOUBLE_EQ(peaks[0].Fraction, 0.125);
  EXPECT_DOUBLE_EQ(peaks[2].Fraction, 0.5);
  peaks[0].S = 2.0;
  peaks[1].S = 4.0;
  peaks[2].S = 8.0;
  EXPECT_DOUBLE_EQ(WeightedPeakS(peaks), 0.25 + 1.5 + 4.0);
  // A sum of 0 leaves the fractions.
  std::vector<DistributionPeak> flat(2);
  flat[0].Fraction = 0.3;
  SetPeakFractions(flat);
  EXPECT_EQ(flat[0].Fraction, 0.3);
}

TEST(Components, DiffusionOfFrictionRatio13AndTheCap) {
  PeakSolvent sol;
  sol.Temperature = 20.0;
  sol.Viscosity = 1.002;
  for (int c = 1; c <= 4; ++c) {
    sol.Vbar[c] = 0.736;
    sol.VbarRho[c] = 0.736;
  }
  std::vector<DistributionPeak> peaks(2);
  peaks[0].S = 4.0;
  peaks[0].Height = 3.0;
  peaks[1].S = 9.0;
  peaks[1].Height = 1.0;
  // D = kT / (6 pi eta R) with f/f0 = 1.3 in the program's units.
  auto d_of = [](double s) {
    return 1e-23 * 8.3166e7 * 293.15 / 6.0247 * std::pow(100.2, 1.5) *
           std::sqrt(0.264 / 162 / 0.736 / s / 1.3) * 3.1622e6 / std::numbers::pi / 1.3;
  };
  // Without a width estimate below it nothing is capped (1.0 before any distribution, and
  // a value of 0 must not divide).
  for (double dd : {1.0, 0.0}) {
    const auto c = ComponentsFromPeaks(peaks, 8.0, kW, sol, dd, 1);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_CLOSE(c[0].Amplitude, 6.0, 1e-12);
    EXPECT_CLOSE(c[1].Amplitude, 2.0, 1e-12);
    EXPECT_CLOSE(c[0].D, d_of(4.0), 1e-12);
    EXPECT_CLOSE(c[1].D, d_of(9.0), 1e-12);
    EXPECT_CLOSE(c[0].D / c[1].D, 1.5, 1e-12);  // D goes with 1 / sqrt(s)
  }
  // An estimate below D of the analysed peak (2) scales every D so that peak 2 gets it.
  ASSERT_GT(d_of(9.0), 2e-7);
  const auto capped = ComponentsFromPeaks(peaks, 8.0, kW, sol, 2e-7, 2);
  EXPECT_CLOSE(capped[1].D, 2e-7, 1e-12);
  EXPECT_CLOSE(capped[0].D, 3e-7, 1e-12);
  // An estimate above it leaves the values.
  EXPECT_CLOSE(ComponentsFromPeaks(peaks, 8.0, kW, sol, 2 * d_of(9.0), 2)[1].D, d_of(9.0), 1e-12);
  // Another friction ratio (that of c(s)): D goes with (f/f0)^-1.5.
  sol.FrictionRatio = 1.6;
  const auto of_16 = ComponentsFromPeaks(peaks, 8.0, kW, sol, 1.0, 1);
  EXPECT_CLOSE(of_16[0].D, d_of(4.0) * std::pow(1.3 / 1.6, 1.5), 1e-12);
  EXPECT_CLOSE(of_16[1].D, d_of(9.0) * std::pow(1.3 / 1.6, 1.5), 1e-12);
  // A peak at s <= 0 gives no component.
  peaks[0].S = 0.0;
  EXPECT_EQ(ComponentsFromPeaks(peaks, 8.0, kW, sol, 1.0, 1).size(), 1u);
}

}  // namespace
}  // namespace kevo
