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
  DistributionData Data;
  sim::SimSeries Series;
};

Simulated Simulate(const std::vector<sim::Component>& components, int scans, double first,
                   double every, double ti, double ri, std::uint64_t seed) {
  sim::SimOptions o;
  o.Cell.Rpm = kRpm;
  o.Cell.Meniscus = 5.9;
  o.Cell.Bottom = 7.2;
  o.Cell.Components = components;
  o.Scans = scans;
  o.First = first;
  o.Every = every;
  o.Noise = 0.005;
  o.Ti = ti;
  o.Ri = ri;
  o.Seed = seed;
  o.GivenStep = 0.003;
  Simulated s;
  s.Series = sim::BuildSeries(o);
  DistributionData& d = s.Data;
  d.Meniscus = 5.9;
  d.Bottom = 7.2;
  d.ReferenceOmega2 = Omega2(kRpm);
  d.Scans = scans;
  d.RadialPositions = 0;
  for (int k = 0; k < scans; ++k) {
    const sim::SimScan& scan = s.Series.Scans[static_cast<std::size_t>(k)];
    int position = 0;
    for (std::size_t i = 0; i < s.Series.Radii.size(); ++i) {
      const double r = s.Series.Radii[i];
      // The fit range of an operator: clear of the meniscus and of the bottom.
      if (r < 5.92 || r > 7.1) continue;
      d.Points.push_back({r, scan.Time});
      d.Values.push_back(scan.Values[i]);
      d.Scan.push_back(k);
      d.Radial.push_back(position++);
    }
    d.RadialPositions = position;
  }
  return s;
}

// The kernels on the workers of pool (none: one after another on the calling thread).
DistributionSettings Settings(WorkerPool* pool) {
  DistributionSettings st;
  st.UnitFrictionConstant = UnitFrictionConstant();
  if (pool != nullptr) st.Tasks = TaskRunnerOf(*pool);
  return st;
}

TEST(SedimentationDistribution, SeparatesAMixtureOfTwoSpecies) {
  const Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 20,
                               600.0, 300.0, 0.0, 0.0, 5);
  WorkerPool pool(4);
  const DistributionResult r = ComputeSedimentationDistribution(s.Data, Settings(&pool));
  EXPECT_NEAR(r.FrictionRatio, kFriction, 0.05);
  ASSERT_EQ(r.Peaks.size(), 2u) << r.Peaks.size();
  EXPECT_NEAR(r.Peaks[0].WeightAverageS, 4.3, 0.1);
  EXPECT_NEAR(r.Peaks[1].WeightAverageS, 6.6, 0.15);
  // Areas within 5 % of the loading (0.8) each; the shared friction ratio moves some 0.02 of
  // the signal from the faster to the slower species.
  EXPECT_NEAR(r.Peaks[0].Area, 0.5, 0.05 * 0.8);
  EXPECT_NEAR(r.Peaks[1].Area, 0.3, 0.05 * 0.8);
  EXPECT_NEAR(r.Peaks[0].Area + r.Peaks[1].Area, 0.8, 0.01);
  EXPECT_NEAR(r.Rmsd, 0.005, 0.0005);
  EXPECT_GT(r.Rmsd, r.UnregularisedRmsd);
}

TEST(SedimentationDistribution, ALargeSingleSpeciesGivesOnePeak) {
  const Simulated s = Simulate({{0.8, 20.0, DiffusionAt(20.0)}}, 16, 300.0, 150.0, 0.0, 0.0, 9);
  WorkerPool pool(4);
  const DistributionResult r = ComputeSedimentationDistribution(s.Data, Settings(&pool));
  ASSERT_EQ(r.Peaks.size(), 1u);
  EXPECT_NEAR(r.Peaks[0].WeightAverageS, 20.0, 0.2) << r.FrictionRatio;
}

// TI and RI offsets of the simulation are eliminated; the peaks stay where they were. Threads
// change nothing.
TEST(SedimentationDistribution, EliminatesNoiseAndIgnoresTheThreadCount) {
  const Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 20,
                               600.0, 300.0, 0.01, 0.02, 6);
  DistributionSettings st = Settings(nullptr);
  st.EliminateTi = true;
  st.EliminateRi = true;
  st.FitFriction = false;
  st.FrictionStart = kFriction;
  const DistributionResult one = ComputeSedimentationDistribution(s.Data, st);
  WorkerPool pool(3);
  st.Tasks = TaskRunnerOf(pool);
  const DistributionResult three = ComputeSedimentationDistribution(s.Data, st);
  ASSERT_EQ(one.C.size(), three.C.size());
  for (std::size_t i = 0; i < one.C.size(); ++i) EXPECT_EQ(one.C[i], three.C[i]) << i;
  ASSERT_EQ(one.Peaks.size(), 2u);
  EXPECT_NEAR(one.Peaks[0].WeightAverageS, 4.3, 0.1);
  EXPECT_NEAR(one.Peaks[1].WeightAverageS, 6.6, 0.15);
  EXPECT_NEAR(one.Rmsd, 0.005, 0.0006);
}

// The meniscus given 0.01 cm too high: fitted, it comes back to the simulation's 5.9 cm, the
// fit to the noise and the peaks to those computed with the true meniscus; left as given, the
// rmsd stays well above the noise. The friction ratio is held at the simulation's.
TEST(SedimentationDistribution, FitsAnOffsetMeniscus) {
  Simulated s = Simulate({{0.5, 4.3, DiffusionAt(4.3)}, {0.3, 6.6, DiffusionAt(6.6)}}, 12, 900.0,
                         450.0, 0.0, 0.0, 11);
  WorkerPool pool(4);
  DistributionSettings st = Settings(&pool);
  st.FitFriction = false;  // held at the simulation's (the key-script test fits both)
  st.FrictionStart = kFriction;
  const DistributionResult truth = ComputeSedimentationDistribution(s.Data, st);
  s.Data.Meniscus = 5.91;
  const DistributionResult fixed = ComputeSedimentationDistribution(s.Data, st);
  EXPECT_EQ(fixed.Meniscus, 5.91);
  st.FitMeniscus = true;
  const DistributionResult fitted = ComputeSedimentationDistribution(s.Data, st);
  EXPECT_NEAR(fitted.Meniscus, 5.9, 0.001);
  EXPECT_NEAR(fitted.Rmsd, 0.005, 0.0005);
  EXPECT_GT(fixed.Rmsd, 1.5 * fitted.Rmsd);
  ASSERT_EQ(fitted.Peaks.size(), 2u);
  ASSERT_EQ(truth.Peaks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(fitted.Peaks[i].WeightAverageS, truth.Peaks[i].WeightAverageS, 0.02) << i;
    EXPECT_NEAR(fitted.Peaks[i].Area, truth.Peaks[i].Area, 0.01) << i;
  }
  EXPECT_NEAR(fitted.Peaks[1].WeightAverageS, 6.6, 0.15);
}

TEST(SedimentationDistribution, FQuantileOfKnownCases) {
  // F(1, infinity) at 0.95 is 3.84 (the square of 1.96); F(100, 17000) at 0.68 is near 1.065.
  EXPECT_NEAR(FQuantile(1, 100000000, 0.95), 3.84, 0.1);
  EXPECT_NEAR(FQuantile(100, 17000, 0.68), 1.066, 0.01);
  EXPECT_NEAR(FQuantile(10, 20, 0.5), 0.966, 0.01);
}

}  // namespace
}  // namespace kevo::lamm
