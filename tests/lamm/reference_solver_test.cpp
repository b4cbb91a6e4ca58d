// The Lamm-equation solver against exact properties of the sector cell: conservation of
// mass, second-order convergence, radial dilution of the plateau, the transport of the
// boundary and the zero-diffusion limit of the boundary position.
#include "lamm/LammSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo::lamm {
namespace {

CellCase Cell(double rpm, double s, double d, std::optional<double> synthetic = std::nullopt) {
  CellCase cell;
  cell.Rpm = rpm;
  cell.Meniscus = 5.9;
  cell.Bottom = 7.2;
  cell.Components = {{1.0, s, d}};
  cell.SyntheticBoundary = synthetic;
  return cell;
}

double SedimentationRate(const CellCase& cell, double s) { return s * 1e-13 * Omega2(cell.Rpm); }

struct MassCase {
  const char* Name;
  CellCase Cell;
  double End;  // s
};
void PrintTo(const MassCase& c, std::ostream* os) { *os << c.Name; }

class MassConservation : public ::testing::TestWithParam<MassCase> {};

TEST_P(MassConservation, TotalAmountStaysTheLoadedAmount) {
  const CellCase& cell = GetParam().Cell;
  const SolverGrid grid = MakeGrid(cell);
  ComponentSolver solver(cell, cell.Components[0], grid);
  const double rm = cell.SyntheticBoundary.value_or(cell.Meniscus);
  // Loaded amount: the integral of r c dr of the initial profile.
  const long double loaded =
      cell.Components[0].Concentration * (cell.Bottom * cell.Bottom - rm * rm) / 2.0L;
  EXPECT_CLOSE(solver.Mass(), loaded, 1e-9);
  for (int step = 1; solver.Time() < GetParam().End; ++step) {
    solver.Step();
    if (step % 500 == 0) {
      EXPECT_CLOSE(solver.Mass(), loaded, 1e-6) << "at " << solver.Time();
    }
  }
  EXPECT_CLOSE(solver.Mass(), loaded, 1e-6);
  // By then the material has piled up at the bottom: the mass really moved.
  EXPECT_GT(solver.ValueAt(cell.Bottom), 3.0 * cell.Components[0].Concentration);
}

INSTANTIATE_TEST_SUITE_P(Cells, MassConservation,
                         ::testing::Values(MassCase{"Standard", Cell(42000, 4.3, 6.1e-7), 8000.0},
                                           MassCase{"SyntheticBoundary",
                                                    Cell(42000, 4.3, 6.1e-7, 6.3), 8000.0},
                                           MassCase{"FastSmallD", Cell(60000, 20.0, 2e-7), 1500.0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Differences between successive refinements fall by 4 when the spacing and the step halve.
struct OrderCase {
  const char* Name;
  CellCase Cell;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }

class Convergence : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Convergence, SecondOrderUnderRefinement) {
  const CellCase& cell = GetParam().Cell;
  std::vector<SamplePoint> points;
  for (double t : {500.0, 1000.0})
    for (double r = 5.95; r < 7.15; r += 0.01) points.push_back({r, t});
  const std::vector<double> u1 = SolveAt(cell, points, 1);
  const std::vector<double> u2 = SolveAt(cell, points, 2);
  const std::vector<double> u4 = SolveAt(cell, points, 4);
  double d12 = 0.0, d24 = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    d12 = std::max(d12, std::abs(u1[i] - u2[i]));
    d24 = std::max(d24, std::abs(u2[i] - u4[i]));
  }
  ASSERT_GT(d24, 0.0);
  const double order = std::log2(d12 / d24);
  EXPECT_GT(order, 1.7) << "d12 " << d12 << " d24 " << d24;
  EXPECT_LT(order, 2.5) << "d12 " << d12 << " d24 " << d24;
  // The default grid is already accurate to a few parts in 1e5 of the loading concentration.
  EXPECT_LT(d12, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cells, Convergence,
                         ::testing::Values(OrderCase{"Standard", Cell(42000, 4.3, 6.1e-7)},
                                           OrderCase{"SyntheticBoundary",
                                                     Cell(42000, 4.3, 6.1e-7, 6.2)},
                                           OrderCase{"Large", Cell(50000, 11.0, 3e-7)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A profile of one time on a fine radial grid.
struct Profile {
  std::vector<double> R, C;
};

std::vector<Profile> ProfilesAt(const CellCase& cell, const std::vector<double>& times,
                                double step = 0.0002) {
  std::vector<SamplePoint> points;
  std::vector<double> radii;
  for (double r = cell.Meniscus; r <= cell.Bottom; r += step) radii.push_back(r);
  for (double t : times)
    for (double r : radii) points.push_back({r, t});
  const std::vector<double> c = SolveAt(cell, points);
  std::vector<Profile> profiles;
  for (std::size_t k = 0; k < times.size(); ++k)
    profiles.push_back({radii, std::vector<double>(c.begin() + k * radii.size(),
                                                   c.begin() + (k + 1) * radii.size())});
  return profiles;
}

// Radius where the profile first rises through `level`.
double Crossing(const Profile& p, double level) {
  for (std::size_t i = 1; i < p.R.size(); ++i)
    if (p.C[i - 1] < level && p.C[i] >= level)
      return p.R[i - 1] + (level - p.C[i - 1]) / (p.C[i] - p.C[i - 1]) * (p.R[i] - p.R[i - 1]);
  return 0.0;
}

struct LimitCase {
  const char* Name;
  double S, D;
  std::optional<double> Synthetic;
  double MidpointTolerance;  // cm
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

class BoundaryAndPlateau : public ::testing::TestWithParam<LimitCase> {};

// In the plateau the concentration falls by radial dilution alone, c0 exp(-2 s w^2 t), and
// the equivalent boundary (the one a step profile of the same mass would have) moves as
// r0 exp(s w^2 t), for any D. For small D the midpoint of the boundary is there as well.
TEST_P(BoundaryAndPlateau, FollowTheSedimentationRate) {
  const LimitCase& lc = GetParam();
  const CellCase cell = Cell(42000, lc.S, lc.D, lc.Synthetic);
  const double sw2 = SedimentationRate(cell, lc.S);
  const double r0 = lc.Synthetic.value_or(cell.Meniscus);
  const std::vector<double> times{1500.0, 4000.0};
  const std::vector<Profile> profiles = ProfilesAt(cell, times);
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double t = times[k];
    const Profile& p = profiles[k];
    SCOPED_TRACE(t);
    const double boundary = r0 * std::exp(sw2 * t);
    const double rp = 0.5 * (boundary + cell.Bottom);  // well inside the plateau
    std::size_t ip = 0;
    while (p.R[ip] < rp) ++ip;
    const double plateau = std::exp(-2.0 * sw2 * t);
    EXPECT_CLOSE(p.C[ip], plateau, 1e-5);
    // Equivalent boundary from the mass between the meniscus and the plateau point.
    double integral = 0.0;
    for (std::size_t i = 1; i <= ip; ++i)
      integral += 0.5 * (p.R[i] - p.R[i - 1]) * (p.C[i] * p.R[i] + p.C[i - 1] * p.R[i - 1]);
    const double equivalent = std::sqrt(p.R[ip] * p.R[ip] - 2.0 * integral / p.C[ip]);
    EXPECT_CLOSE(equivalent, boundary, 2e-6);
    EXPECT_NEAR(Crossing(p, 0.5 * plateau), boundary, lc.MidpointTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundaryAndPlateau,
                         ::testing::Values(LimitCase{"SmallD", 4.3, 2e-8, std::nullopt, 2e-4},
                                           LimitCase{"SmallDSynthetic", 4.3, 2e-8, 6.3, 2e-4},
                                           LimitCase{"ProteinD", 4.3, 6.1e-7, std::nullopt, 2e-3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without sedimentation a uniformly filled cell stays uniform: nothing moves by itself.
TEST(LammSolver, UniformCellWithoutSedimentationStaysUniform) {
  const CellCase cell = Cell(42000, 0.0, 6e-7);
  const Profile p = ProfilesAt(cell, {3000.0}, 0.01).front();
  for (double c : p.C) EXPECT_NEAR(c, 1.0, 1e-10);
}

// Two non-interacting components add up.
TEST(LammSolver, ComponentsAreIndependent) {
  CellCase both = Cell(42000, 4.3, 6.1e-7);
  both.Components.push_back({0.5, 8.0, 4e-7});
  CellCase second = Cell(42000, 8.0, 4e-7);
  second.Components[0].Concentration = 0.5;
  std::vector<SamplePoint> points;
  for (double r = 5.95; r < 7.15; r += 0.05) points.push_back({r, 1500.0});
  const std::vector<double> sum = SolveAt(both, points);
  const std::vector<double> one = SolveAt(Cell(42000, 4.3, 6.1e-7), points);
  const std::vector<double> two = SolveAt(second, points);
  // The grids differ (each case grades its own), so they agree to the solver's accuracy.
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(sum[i], one[i] + two[i], 2e-5);
}

TEST(LammSolver, RejectsCasesItCannotSolve) {
  EXPECT_THROW(MakeGrid(Cell(42000, 4.3, 0.0)), std::invalid_argument);
  EXPECT_THROW(MakeGrid(Cell(42000, 4.3, 6e-7, 7.5)), std::invalid_argument);
  EXPECT_THROW(MakeGrid(Cell(60000, 100.0, 1e-12)), std::invalid_argument);
  CellCase inverted = Cell(42000, 4.3, 6e-7);
  inverted.Bottom = 5.0;
  EXPECT_THROW(MakeGrid(inverted), std::invalid_argument);
}

}  // namespace
}  // namespace kevo::lamm
