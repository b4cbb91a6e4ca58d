// Model L (the finite-element solution of the Lamm equation) through the whole chain on the
// simulated runs: loading, start values from the data, the damped least-squares fit with the
// solver's sensitivities, noise removal, and standard deviations that cover the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/util/test_util.h"
#include "tests/validation/chain.h"
#include "tools/Simulation.h"

namespace kevo::validation {
namespace {

void Report(const std::string& what, const RunData& run, const FitRun& f) {
  std::printf("[validation] %s: %d iterations, rmsd %.5g, %.2f s;", what.c_str(),
              f.Result.Iterations, f.Result.Rmsd, f.Seconds);
  for (int c = 1; c <= f.P.Components(); ++c) {
    const ComponentSlots k = SlotsOf(f.P.Kind, c);
    std::printf(" [A %.5g s %.6g S D %.6g]", f.P[k.Amplitude],
                SvedbergFromScaledS(f.P[k.S], run.ReferenceOmega2), f.P[k.D]);
  }
  std::printf(" P4 %.5f P5 %.5f\n", f.P[4], f.P[5]);
}

// Noise-free run: what the approximate models leave (some 0.3 % in s, 2 % in D) is gone.
TEST(ExactModel, RecoversTheTrueValuesOfANoiseFreeRun) {
  const Truth truth = TruthOf("sim/exact");
  const RunData run =
      LoadRun({Fixture("sim/exact"), ".RA1", 'N', 1, 0.0, {5.9, 5.92, 7.15, truth.Bottom}});
  const StartValues sv = StartFromData(run, ModelKind::L, false, {});
  const FitRun f = Fit(run, sv.P, sv.AMax, false, false, 2);
  Report("exact, model L", run, f);
  EXPECT_LT(f.Result.Iterations, 200);
  EXPECT_TRUE(Converged(f.Result.Termination));
  const TruthComponent& t = truth.Components[0];
  EXPECT_LT(f.Result.Rmsd, 2e-5);
  EXPECT_CLOSE(Svedberg(f, 1, run.ReferenceOmega2), t.S, 0.0005);
  EXPECT_CLOSE(f.P[7], t.D, 0.003);
  EXPECT_CLOSE(f.P[1], t.C, 0.001);
  EXPECT_NEAR(f.P[4], truth.Meniscus, 2e-4);
  EXPECT_NEAR(f.P[5], truth.Bottom, 2e-3);
}

// Two species from the marked distribution, noise and the scanner delay of the absorbance
// optics: both recovered, and the standard deviations cover the truth.
TEST(ExactModel, TwoSpeciesFromTheDistributionWithTheirDeviations) {
  const Truth truth = TruthOf("sample");
  ASSERT_EQ(truth.Components.size(), 2u);
  const RunData run = LoadRun({Fixture("sample"), ".RA1", 'N', 1, 40.0, {5.9, 5.92, 7.1, 7.2}});
  const StartValues sv = StartFromData(run, ModelKind::L, false, {});
  const ParameterVector start =
      ComponentsFromDistribution(run, ModelKind::L, sv, {1.0, 1.5}, {}, 12);
  ASSERT_EQ(start.Components(), 2);
  const FitRun f = Fit(run, start, sv.AMax, false, false, 2);
  Report("sample, model L, 2 components", run, f);
  EXPECT_TRUE(Converged(f.Result.Termination));
  EXPECT_GT(f.Result.Rmsd, 0.95 * 0.004);
  EXPECT_LT(f.Result.Rmsd, 1.05 * 0.004);
  const double w = run.ReferenceOmega2;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const TruthComponent& t = truth.Components[static_cast<std::size_t>(k - 1)];
    const ComponentSlots slot = SlotsOf(ModelKind::L, k);
    const double truth_at[3] = {t.C, ScaledSFromSvedberg(t.S, w), t.D};
    const int at[3] = {slot.Amplitude, slot.S, slot.D};
    for (int q = 0; q < 3; ++q) {
      const double sd = StdDevOf(f, at[q]);
      ASSERT_GT(sd, 0.0);
      EXPECT_LT(std::abs(f.P[at[q]] - truth_at[q]), 3.0 * sd) << "position " << at[q];
    }
  }
  EXPECT_CLOSE(Svedberg(f, 1, w), truth.Components[0].S, 0.002);
  EXPECT_CLOSE(f.P[SlotsOf(ModelKind::L, 1).D], truth.Components[0].D, 0.01);
}

// The Lamm solutions of a pass run on the fit's workers: the fit is the same bits on one and
// on several.
TEST(ExactModel, FitIsBitIdenticalOnOneAndSeveralThreads) {
  const RunData run = LoadRun({Fixture("sample"), ".RA1", 'N', 1, 40.0, {5.9, 5.92, 7.1, 7.2}});
  const StartValues sv = StartFromData(run, ModelKind::L, false, {});
  const ParameterVector start =
      ComponentsFromDistribution(run, ModelKind::L, sv, {1.0, 1.5}, {}, 12);
  const FitRun one = Fit(run, start, sv.AMax, true, false, 1);
  EXPECT_TRUE(SameBits(one, Fit(run, start, sv.AMax, true, false, 5)));
  EXPECT_TRUE(Converged(one.Result.Termination));
}

// Noise replicates of a BSA-like run (kevo-sim's reference solver, 20 seeds): the fitted s and
// D of model L lie within two standard deviations of the truth in at least 90 % of them, and
// their mean errors are far below the deviations.
TEST(ExactModel, StandardDeviationsCoverTheTruthOverNoiseReplicates) {
  constexpr int kReplicates = 20;
  int s_covered = 0, d_covered = 0;
  double s_bias = 0.0, d_bias = 0.0;
  for (int seed = 1; seed <= kReplicates; ++seed) {
    SCOPED_TRACE(seed);
    test::TempDir dir;
    sim::SimOptions o;
    o.Out = dir.Path() / "run";
    o.Cell.Rpm = 50000;
    o.Cell.Meniscus = 5.9;
    o.Cell.Bottom = 7.2;
    o.Cell.Components = {{0.8, 4.3, 6.1e-7}};
    o.Scans = 20;
    o.First = 600;
    o.Every = 450;
    o.Noise = 0.005;
    o.Seed = static_cast<std::uint64_t>(seed);
    o.GivenStep = 0.003;
    sim::WriteSeries(sim::BuildSeries(o));
    const RunData run = LoadRun({o.Out.string(), ".RA1", 'N', 1, 0.0, {5.9, 5.92, 7.1, 7.2}});
    const StartValues sv = StartFromData(run, ModelKind::L, false, {});
    const FitRun f = Fit(run, sv.P, sv.AMax, false, false, 2);
    ASSERT_TRUE(Converged(f.Result.Termination));
    const double w = run.ReferenceOmega2;
    const double ds = (f.P[2] - ScaledSFromSvedberg(4.3, w)) / StdDevOf(f, 2);
    const double dd = (f.P[7] - 6.1e-7) / StdDevOf(f, 7);
    s_covered += std::abs(ds) <= 2.0;
    d_covered += std::abs(dd) <= 2.0;
    s_bias += ds / kReplicates;
    d_bias += dd / kReplicates;
  }
  std::printf("[validation] L replicates: s covered %d, D covered %d of %d; mean z s %.3f D %.3f\n",
              s_covered, d_covered, kReplicates, s_bias, d_bias);
  EXPECT_GE(s_covered, 18);
  EXPECT_GE(d_covered, 18);
  // Twenty unbiased z values have a mean within +-0.7 (3 / sqrt 20) of 0.
  EXPECT_LT(std::abs(s_bias), 0.7);
  EXPECT_LT(std::abs(d_bias), 0.7);
}

}  // namespace
}  // namespace kevo::validation
