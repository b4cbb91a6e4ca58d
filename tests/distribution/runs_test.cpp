// The distribution of whole runs: the simulated two-component interference run of the
// fixtures (true s 4.0 and 9.0 S) and the real BSA interference series (monomer near 4.3 S,
// dimer near 6.7 S); the marked peaks of the simulated run become a two-component fit of
// model N.
#include <gtest/gtest.h>

#include <cmath>

#include "data/Distribution.h"
#include "fit/RunFit.h"
#include "tests/distribution/distribution_run.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

const RunData& SimRun() {
  static const RunData run = test::LoadInterferenceSeries(
      test::FixturePath("distribution/two-component").string(), ".IP1", {6.0, 6.02, 7.15, 7.17});
  return run;
}

DistributionProfile Distribution(const RunData& run, DistributionMethod method, int count) {
  const int spacing = method == DistributionMethod::Radial ? 0 : 1;
  const PlateauSearch pl = SearchPlateau(run, run.WindowEnd, DistributionStep(run));
  EXPECT_TRUE(pl.Found);
  const DistributionGroup g{std::max(pl.LastPosition - count - spacing, 1), count, spacing};
  return ComputeDistribution(run, method, g, pl.PlateauPoint);
}

TEST(SimulatedRun, TwoPeaksAtTheTrueSValues) {
  const RunData& run = SimRun();
  ASSERT_EQ(run.ScanCount, 8);
  struct Case {
    DistributionMethod method;
    double tolerance;  // relative, the method's resolution on this run
  };
  for (const Case& c :
       {Case{DistributionMethod::Radial, 0.02}, Case{DistributionMethod::Time, 0.06}}) {
    SCOPED_TRACE(c.method == DistributionMethod::Radial ? "radial" : "time");
    const DistributionProfile prof = Distribution(run, c.method, 0);
    // The boundaries of both components lie inside the profile.
    EXPECT_GT(prof.Radius[prof.PlateauPoint], prof.RadiusOf(9.0) + 0.1);
    const std::vector<double> s = test::TallestPeaks(prof, 2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0], 4.0, 4.0 * c.tolerance);
    EXPECT_NEAR(s[1], 9.0, 9.0 * c.tolerance);
  }
}

TEST(SimulatedRun, MarkedPeaksBecomeAConvergedTwoComponentFitOfModelN) {
  const RunData& run = SimRun();
  DistributionProfile prof = Distribution(run, DistributionMethod::Radial, 0);
  std::vector<DistributionPeak> peaks = PeaksFromMarks(test::MarkTallest(prof, 2));
  ComputePeakHeights(prof, peaks, 0.0);
  const WidthEstimate est = EstimateDistributionDiffusion(prof, peaks, true);
  ASSERT_TRUE(est.Diffusion.has_value());
  ASSERT_TRUE(est.FromWidth);
  // The width gives D within a factor of three of the truth (6e-7 and 4e-7).
  EXPECT_GT(*est.Diffusion, 1.3e-7);
  EXPECT_LT(*est.Diffusion, 1.8e-6);
  SetPeakFractions(peaks);
  // Loading concentrations 2.0 and 1.5: the slower component has the larger share.
  EXPECT_GT(peaks[0].Fraction, peaks[1].Fraction);

  PeakSolvent sol;
  sol.Temperature = run.Temperature;
  sol.Viscosity = 1.002;
  for (int c = 1; c <= 4; ++c) sol.Vbar[c] = sol.VbarRho[c] = 0.736;
  // The first amplitude as the plateau of the first scan gives it.
  const DataSet& first = run.Scan(1);
  double plateau = 0;
  const int from = first.LastPoint * 3 / 4, to = first.LastPoint * 5 / 6;
  for (int p = from; p <= to; ++p) plateau += first.Value[p];
  plateau /= (to - from + 1);
  const std::vector<ComponentStart> starts = ComponentsFromPeaks(
      peaks, 1.025 * plateau, run.ReferenceOmega2, sol, *est.Diffusion, est.AnalysedPeak);
  ASSERT_EQ(starts.size(), 2u);

  ParameterVector p = MakeParameterVector(ModelKind::N, 2);
  SetComponentStarts(p, starts);
  p[3] = 0.0;
  p[4] = run.Meniscus;
  p[5] = 7.2;  // the cell bottom
  p[6] = 0.0;
  p.SetFree({1, 2, 3, 7, 8, 9, 10});
  ModelInputs inputs;
  FillScanInputs(run, inputs);
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  inputs.ReferenceRadius = run.Meniscus;
  SedimentationFit fit(2);
  FitResult result;
  const FitPointTotals totals = CountFitPoints(run);
  result.NPoints = totals.Points;
  result.DataSumSquares = totals.SumSquares;
  FitSettings settings;
  settings.IterationLimit = 200;
  fit.RunFit(run, inputs, p, 1.025 * plateau, settings, result, nullptr);
  EXPECT_LT(result.Iterations, settings.IterationLimit);
  // Noise of 0.005 fringes.
  EXPECT_LT(result.Rmsd, 0.0065);
  const double w = run.ReferenceOmega2;
  EXPECT_NEAR(SvedbergFromScaledS(p[2], w), 4.0, 0.04);
  EXPECT_NEAR(SvedbergFromScaledS(p[9], w), 9.0, 0.09);
  EXPECT_CLOSE(p[7], 6e-7, 0.1);
  EXPECT_CLOSE(p[10], 4e-7, 0.1);
  EXPECT_NEAR(p[1] / (p[1] + p[8]), 2.0 / 3.5, 0.03);
}

// The distribution takes the points up to the end mark, here at the upper radius of the data.
TEST(RealRun, BsaMonomerAndDimer) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  const RunData run = test::LoadInterferenceSeries(
      (test::SharedDataDir() / "real/bsa-interference").string(), ".IP4", {6.23, 6.25, 7.18, 7.18});
  ASSERT_EQ(run.ScanCount, 129);
  const DistributionProfile prof = Distribution(run, DistributionMethod::Radial, 0);
  const std::vector<double> s = test::TallestPeaks(prof, 2);
  ASSERT_EQ(s.size(), 2u);
  // The monomer is the tallest peak; a second peak stands at the dimer.
  EXPECT_EQ(test::TallestPeaks(prof, 1)[0], s[0]);
  EXPECT_NEAR(s[0], 4.3, 0.3);
  EXPECT_NEAR(s[1], 6.7, 0.5);
}

}  // namespace
}  // namespace kevo
