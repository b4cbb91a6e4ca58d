// The c(s) distribution on simulated runs of kevo-sim (the reference solver, noise added):
// separate peaks of a 4.3 S + 6.6 S mixture at their s with their loading, one peak for a single
// 20 S species, the friction ratio of the simulation, TI and RI offsets eliminated, the same
// result on one and on several threads.
#include "lamm/SedimentationDistribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "fit/WorkerPool.h"
#include "tests/util/test_util.h"
#include "tools/Simulation.h"

namespace kevo::lamm {
namespace {

constexpr double kRpm = 42000.0;
constexpr double kFriction = 1.3;
// D of 4.3 S at the friction ratio 1.3; other s follow D ~ 1 / sqrt(s).
double DiffusionAt(double s) { return 6.1e-7 * std::sqrt(4.3 / s); }
double UnitFrictionConstant() {
  return 6.1e-7 * std::sqrt(4.3e-13 * Omega2(kRpm)) * std::pow(kFriction, 1.5);
}

struct Simulated {
  DistributionData data;
  sim::SimSeries series;
};

Simulated Simulate(const std::vector<sim::Component>& components, int scans, double first,
                   double every, double ti, double ri, std::uint64_t seed) {
  sim::SimOptions o;
  o.cell.rpm = kRpm;
  o.cell.meniscus = 5.9;
  o.cell.bottom = 7.2;
  o.cell.components = components;
  o.scans = scans;
  o.first = first;
  o.every = every;
  o.noise = 0.005;
  o.ti = ti;
  o.ri = ri;
  o.seed = seed;
  o.step = 0.003;
  Simulated s;
  s.series = sim::BuildSeries(o);
  DistributionData& d = s.data;
  d.meniscus = 5.9;
  d.bottom = 7.2;
  d.reference_omega2 = Omega2(kRpm);
  d.scans = scans;
  d.radial_positions = 0;
  for (int k = 0; k < scans; ++k) {
    const sim::SimScan& scan = s.series.scans[static_cast<std::size_t>(k)];
    int position = 0;
    for (std::size_t i = 0; i < s.series.radii.size(); ++i) {
      const double r = s.series.radii[i];
      // The fit range of an operator: clear of the meniscus and of the bottom.
      if (r < 5.92 || r > 7.1) continue;
      d.points.push_back({r, scan.time});
      d.values.push_back(scan.values[i]);
      d.scan.push_back(k);
      d.radial.push_back(position++);
    }
    d.radial_positions = position;
  }
  return s;
}

// The kernels on the workers of pool (none: one after another on the calling thread).
DistributionSettings Settings(WorkerPool* pool) {
  DistributionSettings st;
  st.unit_friction_constant = UnitFrictionConstant();
  if (pool != nullptr) st.tasks = TaskRunnerOf(*pool);
  return st;
}

TEST(SedimentationDistribution, SeparatesAMixtureOfTwoSpecies) {
  const Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 20,
                               600.0, 300.0, 0.0, 0.0, 5);
  WorkerPool pool(4);
  const DistributionResult r = ComputeSedimentationDistribution(s.data, Settings(&pool));
  EXPECT_NEAR(r.friction_ratio, kFriction, 0.05);
  ASSERT_EQ(r.peaks.size(), 2u) << r.peaks.size();
  EXPECT_NEAR(r.peaks[0].weight_average_s, 4.3, 0.1);
  EXPECT_NEAR(r.peaks[1].weight_average_s, 6.6, 0.15);
  // Areas within 5 % of the loading (0.8) each; the shared friction ratio moves some 0.02 of
  // the signal from the faster to the slower species.
  EXPECT_NEAR(r.peaks[0].area, 0.5, 0.05 * 0.8);
  EXPECT_NEAR(r.peaks[1].area, 0.3, 0.05 * 0.8);
  EXPECT_NEAR(r.peaks[0].area + r.peaks[1].area, 0.8, 0.01);
  EXPECT_NEAR(r.rmsd, 0.005, 0.0005);
  EXPECT_GT(r.rmsd, r.unregularised_rmsd);
}

TEST(SedimentationDistribution, ALargeSingleSpeciesGivesOnePeak) {
  const Simulated s = Simulate({{0.8, 20.0, DiffusionAt(20.0)}}, 16, 300.0, 150.0, 0.0, 0.0, 9);
  WorkerPool pool(4);
  const DistributionResult r = ComputeSedimentationDistribution(s.data, Settings(&pool));
  ASSERT_EQ(r.peaks.size(), 1u);
  EXPECT_NEAR(r.peaks[0].weight_average_s, 20.0, 0.2) << r.friction_ratio;
}

// TI and RI offsets of the simulation are eliminated; the peaks stay where they were. Threads
// change nothing.
TEST(SedimentationDistribution, EliminatesNoiseAndIgnoresTheThreadCount) {
  const Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 20,
                               600.0, 300.0, 0.01, 0.02, 6);
  DistributionSettings st = Settings(nullptr);
  st.eliminate_ti = true;
  st.eliminate_ri = true;
  st.fit_friction = false;
  st.friction_start = kFriction;
  const DistributionResult one = ComputeSedimentationDistribution(s.data, st);
  WorkerPool pool(3);
  st.tasks = TaskRunnerOf(pool);
  const DistributionResult three = ComputeSedimentationDistribution(s.data, st);
  ASSERT_EQ(one.c.size(), three.c.size());
  for (std::size_t i = 0; i < one.c.size(); ++i) EXPECT_EQ(one.c[i], three.c[i]) << i;
  ASSERT_EQ(one.peaks.size(), 2u);
  EXPECT_NEAR(one.peaks[0].weight_average_s, 4.3, 0.1);
  EXPECT_NEAR(one.peaks[1].weight_average_s, 6.6, 0.15);
  EXPECT_NEAR(one.rmsd, 0.005, 0.0006);
}

// The meniscus given 0.01 cm too high: fitted, it comes back to the simulation's 5.9 cm, the
// fit to the noise and the peaks to those computed with the true meniscus; left as given, the
// rmsd stays well above the noise. The friction ratio is held at the simulation's.
TEST(SedimentationDistribution, FitsAnOffsetMeniscus) {
  Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 12, 900.0,
                         450.0, 0.0, 0.0, 11);
  WorkerPool pool(4);
  DistributionSettings st = Settings(&pool);
  st.fit_friction = false;  // held at the simulation's (the key-script test fits both)
  st.friction_start = kFriction;
  const DistributionResult truth = ComputeSedimentationDistribution(s.data, st);
  s.data.meniscus = 5.91;
  const DistributionResult fixed = ComputeSedimentationDistribution(s.data, st);
  EXPECT_EQ(fixed.meniscus, 5.91);
  st.fit_meniscus = true;
  const DistributionResult fitted = ComputeSedimentationDistribution(s.data, st);
  EXPECT_NEAR(fitted.meniscus, 5.9, 0.001);
  EXPECT_NEAR(fitted.rmsd, 0.005, 0.0005);
  EXPECT_GT(fixed.rmsd, 1.5 * fitted.rmsd);
  ASSERT_EQ(fitted.peaks.size(), 2u);
  ASSERT_EQ(truth.peaks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(fitted.peaks[i].weight_average_s, truth.peaks[i].weight_average_s, 0.02) << i;
    EXPECT_NEAR(fitted.peaks[i].area, truth.peaks[i].area, 0.01) << i;
  }
  EXPECT_NEAR(fitted.peaks[1].weight_average_s, 6.6, 0.15);
}

TEST(SedimentationDistribution, FQuantileOfKnownCases) {
  // F(1, infinity) at 0.95 is 3.84 (the square of 1.96); F(100, 17000) at 0.68 is near 1.065.
  EXPECT_NEAR(FQuantile(1, 100000000, 0.95), 3.84, 0.1);
  EXPECT_NEAR(FQuantile(100, 17000, 0.68), 1.066, 0.01);
  EXPECT_NEAR(FQuantile(10, 20, 0.5), 0.966, 0.01);
}

}  // namespace
}  // namespace kevo::lamm
