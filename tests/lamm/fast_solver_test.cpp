// The fast Lamm solver: convergence under refinement, agreement with the reference solver,
// the exact plateau, mass of the synthetic boundary start, and its derivatives against central
// differences of the same discrete scheme.
#include "lamm/LammFast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo::lamm {
namespace {

struct RunCase {
  const char* Name;
  double Rpm, S, D;
  std::optional<double> Synthetic;
  int Scans;
  double SecondsPerCm;
  double Tolerance;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.Name; }

// Scans every 300 s from 600 s, a point every 0.003 cm from the meniscus to the bottom.
std::vector<SamplePoint> RunPoints(const RunCase& c) {
  std::vector<SamplePoint> points;
  for (int k = 0; k < c.Scans; ++k)
    for (int p = 0; p < 434; ++p) {
      const double r = 5.9 + 0.003 * p;
      points.push_back({r, 600.0 + 300.0 * k + c.SecondsPerCm * (r - 5.9)});
    }
  return points;
}

Species SpeciesOf(const RunCase& c) { return {c.S * 1e-13 * Omega2(c.Rpm), c.D}; }

std::vector<double> Fast(const RunCase& c, const std::vector<SamplePoint>& points, int refine) {
  const Cell cell{5.9, 7.2, c.Synthetic};
  const Species sp = SpeciesOf(c);
  const std::vector<std::size_t> order = TimeOrder(points);
  const FastGrid grid = MakeFastGrid(cell, {&sp, 1}, points[order.back()].Time, refine);
  SpeciesSolution out;
  SolveSpecies(cell, sp, sp, grid, points, order, Sensitivities::None, out);
  return out.Value;
}

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

class FastSolver : public ::testing::TestWithParam<RunCase> {};

// Differences between successive refinements fall by about 4 when every spacing and step
// halves, and the default grid is already within 1.5e-4 of the loading of the finer ones (1e-4
// for the typical run).
TEST_P(FastSolver, ConvergesAtSecondOrder) {
  const std::vector<SamplePoint> points = RunPoints(GetParam());
  const std::vector<double> u1 = Fast(GetParam(), points, 1);
  const std::vector<double> u2 = Fast(GetParam(), points, 2);
  const std::vector<double> u4 = Fast(GetParam(), points, 4);
  const double d12 = LargestDifference(u1, u2), d24 = LargestDifference(u2, u4);
  ASSERT_GT(d24, 0.0);
  const double order = std::log2(d12 / d24);
  EXPECT_GT(order, 1.6) << "d12 " << d12 << " d24 " << d24;
  EXPECT_LT(order, 2.6) << "d12 " << d12 << " d24 " << d24;
  EXPECT_LT(d12 * 4.0 / 3.0, GetParam().Tolerance) << "estimated error of the default grid";
}

// The reference solver (a much finer grid, graded by other rules) gives the same run above the
// bottom layer (where its own grid is not fine enough for 1e-4).
TEST_P(FastSolver, AgreesWithTheReferenceSolver) {
  const RunCase& c = GetParam();
  const std::vector<SamplePoint> points = RunPoints(c);
  CellCase cell;
  cell.Rpm = c.Rpm;
  cell.Meniscus = 5.9;
  cell.Bottom = 7.2;
  cell.Components = {{1.0, c.S, c.D}};
  cell.SyntheticBoundary = c.Synthetic;
  const std::vector<double> reference = SolveAt(cell, points);
  const std::vector<double> fast = Fast(c, points, 1);
  double largest = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i].Radius < 7.1) largest = std::max(largest, std::abs(fast[i] - reference[i]));
  EXPECT_LT(largest, 1.5e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FastSolver,
    ::testing::Values(RunCase{"Typical", 42000, 4.3, 6.1e-7, std::nullopt, 12, 0.0, 1e-4},
                      RunCase{"ScannerDelay", 42000, 4.3, 6.1e-7, std::nullopt, 12, 60.0, 1e-4},
                      RunCase{"SyntheticBoundary", 42000, 4.3, 6.1e-7, 6.3, 12, 0.0, 1e-4},
                      RunCase{"Dimer", 50000, 6.6, 4.8e-7, std::nullopt, 12, 0.0, 1.5e-4}),
    [](const auto& info) { return std::string(info.param.Name); });

// In the plateau the concentration falls by radial dilution alone, exp(-2 v t), for any D.
TEST(FastSolverPlateau, FallsByRadialDilution) {
  const RunCase c{"", 42000, 4.3, 6.1e-7, std::nullopt, 20, 0.0, 0.0};
  const Species sp = SpeciesOf(c);
  std::vector<SamplePoint> points;
  for (double t : {900.0, 3000.0, 6000.0}) points.push_back({6.95, t});
  const std::vector<double> u = Fast(c, points, 1);
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_CLOSE(u[i], std::exp(-2.0 * sp.Rate * points[i].Time), 2e-5) << points[i].Time;
}

// A cell without sedimentation stays as it was loaded; a synthetic boundary keeps its amount.
TEST(FastSolverMass, DiffusionAloneKeepsTheAmount) {
  const Cell cell{5.9, 7.2, 6.4};
  const Species sp{0.0, 6e-7};
  std::vector<SamplePoint> points;
  const double step = 0.0005;
  for (double r = 5.9; r <= 7.2 + 1e-9; r += step) points.push_back({r, 5000.0});
  const std::vector<std::size_t> order = TimeOrder(points);
  SpeciesSolution out;
  SolveSpecies(cell, sp, sp, MakeFastGrid(cell, {&sp, 1}, 5000.0), points, order,
               Sensitivities::None, out);
  double amount = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    amount +=
        0.5 * step * (out.Value[i] * points[i].Radius + out.Value[i - 1] * points[i - 1].Radius);
  EXPECT_CLOSE(amount, (7.2 * 7.2 - 6.4 * 6.4) / 2.0, 1e-4);
  // The boundary really spread: 0.1 cm above it there is solute, 0.1 cm below it solvent.
  const std::size_t at = static_cast<std::size_t>(std::lround((6.4 - 5.9) / step));
  EXPECT_GT(out.Value[at - 200], 0.01);
  EXPECT_LT(out.Value[at - 200], 0.3);
  EXPECT_GT(out.Value[at + 200], 0.7);
}

// The sensitivities are the derivatives of the computed values: central differences of the
// same grid and shape functions agree with them.
TEST(FastSolverDerivatives, MatchCentralDifferences) {
  const Cell cell{5.9, 7.2, {}};
  const Species sp{4.3e-13 * Omega2(42000), 6.1e-7};
  std::vector<SamplePoint> points;
  for (double t : {1200.0, 4000.0})
    for (double r = 5.92; r < 7.2; r += 0.02) points.push_back({r, t});
  const std::vector<std::size_t> order = TimeOrder(points);
  const FastGrid grid = MakeFastGrid(cell, {&sp, 1}, 4000.0);
  SpeciesSolution exact;
  SolveSpecies(cell, sp, sp, grid, points, order, Sensitivities::RateAndDiffusion, exact);
  auto at = [&](Species s) {
    SpeciesSolution o;
    SolveSpecies(cell, s, sp, grid, points, order, Sensitivities::None, o);
    return o.Value;
  };
  const double hv = sp.Rate * 1e-4, hd = sp.Diffusion * 1e-4;
  const std::vector<double> vp = at({sp.Rate + hv, sp.Diffusion});
  const std::vector<double> vm = at({sp.Rate - hv, sp.Diffusion});
  const std::vector<double> dp = at({sp.Rate, sp.Diffusion + hd});
  const std::vector<double> dm = at({sp.Rate, sp.Diffusion - hd});
  double largest_v = 0.0, largest_d = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    largest_v = std::max(largest_v, std::abs(exact.ByRate[i]));
    largest_d = std::max(largest_d, std::abs(exact.ByDiffusion[i]));
  }
  ASSERT_GT(largest_v, 0.0);
  ASSERT_GT(largest_d, 0.0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(exact.ByRate[i], (vp[i] - vm[i]) / (2.0 * hv), 1e-5 * largest_v) << i;
    EXPECT_NEAR(exact.ByDiffusion[i], (dp[i] - dm[i]) / (2.0 * hd), 1e-5 * largest_d) << i;
  }
}

// Species solved side by side on one grid give each the values of its own solution on that
// grid, to the bit, in a full group of four and in a last group of two; with a synthetic
// boundary and with the scanner's time per point.
TEST(FastSolverSet, GivesEachSpeciesItsOwnSolution) {
  const double w = Omega2(50000);
  const std::vector<Species> species{{0.5e-13 * w, 2e-6},   {3e-13 * w, 7e-7},
                                     {4.3e-13 * w, 6.1e-7}, {6.6e-13 * w, 4.8e-7},
                                     {12e-13 * w, 3.5e-7},  {20e-13 * w, 2.8e-7}};
  for (const std::optional<double> synthetic : {std::optional<double>{}, std::optional(6.3)}) {
    SCOPED_TRACE(synthetic ? "synthetic boundary" : "uniform loading");
    const Cell cell{5.9, 7.2, synthetic};
    const RunCase c{"", 50000, 0.0, 0.0, synthetic, 10, 30.0, 0.0};
    const std::vector<SamplePoint> points = RunPoints(c);
    const std::vector<std::size_t> order = TimeOrder(points);
    const FastGrid grid = MakeFastGrid(cell, species, points[order.back()].Time, 0.5);
    std::vector<std::vector<double>> together;
    SolveSpeciesSet(cell, species, grid, points, order, together);
    ASSERT_EQ(together.size(), species.size());
    for (std::size_t k = 0; k < species.size(); ++k) {
      SpeciesSolution alone;
      SolveSpecies(cell, species[k], species[k], grid, points, order, Sensitivities::None, alone);
      ASSERT_EQ(together[k].size(), points.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < points.size(); ++i)
        if (together[k][i] != alone.Value[i]) ++differing;
      EXPECT_EQ(differing, 0u) << "species " << k;
      // Each species its own: the boundaries stand apart.
      if (k > 0) {
        EXPECT_NE(together[k][points.size() / 2], together[k - 1][points.size() / 2]);
      }
    }
  }
}

// The derivatives by meniscus and bottom are those of the computed values too: central
// differences of solutions on the same grid (its node fractions) with either radius moved agree
// with them, for a uniform loading and a synthetic boundary, with the scanner's time per point,
// and at a point on the bottom itself the difference towards a larger bottom.
TEST(FastSolverDerivatives, ByMeniscusAndBottomMatchCentralDifferences) {
  for (const std::optional<double> synthetic : {std::optional<double>{}, std::optional(6.3)}) {
    SCOPED_TRACE(synthetic ? "synthetic boundary" : "uniform loading");
    const Cell cell{5.9, 7.2, synthetic};
    const Species sp{4.3e-13 * Omega2(42000), 6.1e-7};
    std::vector<SamplePoint> points;
    for (double t : {1200.0, 4000.0, 9000.0}) {
      for (double r = 5.905; r < 7.2; r += 0.005) points.push_back({r, t + 30.0 * (r - 5.9)});
      points.push_back({7.2, t});
    }
    const std::vector<std::size_t> order = TimeOrder(points);
    const FastGrid grid = MakeFastGrid(cell, {&sp, 1}, 9500.0);
    SpeciesSolution exact;
    SolveSpecies(cell, sp, sp, grid, points, order, Sensitivities::All, exact);
    ASSERT_EQ(exact.ByMeniscus.size(), points.size());
    ASSERT_EQ(exact.ByBottom.size(), points.size());
    SpeciesSolution plain;
    SolveSpecies(cell, sp, sp, grid, points, order, Sensitivities::None, plain);
    EXPECT_EQ(plain.Value, exact.Value);
    auto at = [&](double meniscus, double bottom) {
      SpeciesSolution o;
      SolveSpecies({cell.Meniscus + meniscus, cell.Bottom + bottom, synthetic}, sp, sp, grid,
                   points, order, Sensitivities::None, o);
      return o.Value;
    };
    const double h = 1e-5;
    const std::vector<double> mp = at(h, 0.0), mm = at(-h, 0.0);
    const std::vector<double> bp = at(0.0, h), bm = at(0.0, -h), bp2 = at(0.0, 2.0 * h);
    double largest_m = 0.0, largest_b = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      largest_m = std::max(largest_m, std::abs(exact.ByMeniscus[i]));
      largest_b = std::max(largest_b, std::abs(exact.ByBottom[i]));
    }
    ASSERT_GT(largest_m, 1.0);
    ASSERT_GT(largest_b, 1.0);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(exact.ByMeniscus[i], (mp[i] - mm[i]) / (2.0 * h), 1e-5 * largest_m)
          << points[i].Radius << " " << points[i].Time;
      // Within 2 h of the bottom the second-order difference towards a larger bottom.
      const double by_bottom = points[i].Radius < 7.2 - 2.0 * h
                                   ? (bp[i] - bm[i]) / (2.0 * h)
                                   : (4.0 * bp[i] - bp2[i] - 3.0 * exact.Value[i]) / (2.0 * h);
      EXPECT_NEAR(exact.ByBottom[i], by_bottom, 1e-5 * largest_b)
          << points[i].Radius << " " << points[i].Time;
    }
  }
}

TEST(FastSolverGrid, RejectsCasesItCannotSolve) {
  const Species good{8e-6, 6e-7};
  EXPECT_THROW(MakeFastGrid({5.9, 7.2, {}}, {}, 1000.0), std::invalid_argument);
  EXPECT_THROW(MakeFastGrid({7.2, 5.9, {}}, {&good, 1}, 1000.0), std::invalid_argument);
  EXPECT_THROW(MakeFastGrid({5.9, 7.2, 7.5}, {&good, 1}, 1000.0), std::invalid_argument);
  const Species no_d{8e-6, 0.0}, negative{-1e-6, 6e-7}, tiny{1e-3, 1e-14};
  EXPECT_THROW(MakeFastGrid({5.9, 7.2, {}}, {&no_d, 1}, 1000.0), std::invalid_argument);
  EXPECT_THROW(MakeFastGrid({5.9, 7.2, {}}, {&negative, 1}, 1000.0), std::invalid_argument);
  EXPECT_THROW(MakeFastGrid({5.9, 7.2, {}}, {&tiny, 1}, 1000.0), std::invalid_argument);
}

}  // namespace
}  // namespace kevo::lamm
