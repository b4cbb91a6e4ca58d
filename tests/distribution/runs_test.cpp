// The distribution of whole runs: the simulated two-component interference run of the
// fixtures (true s 4.0 and 9.0 S) and the real BSA interference series (monomer near 4.3 S,
// dimer near 6.7 S); the marked peaks of the simulated run become a two-component fit of
// model N.
#include <gtest/gtest.h>

#include <cmath>

#include "data/BoundaryEstimate.h"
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
    DistributionMethod Method;
    double Tolerance;  // relative, the method's resolution on this run
  };
  for (const Case& c :
       {Case{DistributionMethod::Radial, 0.02}, Case{DistributionMethod::Time, 0.06}}) {
    SCOPED_TRACE(c.Method == DistributionMethod::Radial ? "radial" : "time");
    const DistributionProfile prof = Distribution(run, c.Method, 0);
    // The boundaries of both components lie inside the profile.
    EXPECT_GT(prof.Radius[prof.PlateauPoint], prof.RadiusOf(9.0) + 0.1);
    const std::vector<double> s = test::TallestPeaks(prof, 2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0], 4.0, 4.0 * c.Tolerance);
    EXPECT_NEAR(s[1], 9.0, 9.0 * c.Tolerance);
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

// The boundary estimate from differences of scans does not see an offset per scan or a
// time-independent profile, however large: the simulated interference run (4.3 S with 3.0
// fringes, 6.7 S with 0.4) with offsets of up to 2.6 fringes and a time-independent slope of
// 0.6 fringes plus ripples gives the same s and amplitude as without them.
TEST(BoundaryEstimate, OffsetsAndTimeIndependentProfileCancel) {
  const RunData clean = test::LoadInterferenceSeries(test::FixturePath("sim/interference").string(),
                                                     ".IP1", {6.1, 6.13, 7.15, 7.19});
  ASSERT_EQ(clean.ScanCount, 8);
  struct Case {
    const char* What;
    double Offset, Slope, Ripple;
  } cases[] = {
      {"clean", 0.0, 0.0, 0.0},
      {"offsets", 1.3, 0.0, 0.0},
      {"time-independent profile", 0.0, 0.6, 0.05},
      {"both", 1.3, 0.6, 0.05},
  };
  const BoundaryEstimate reference = EstimateFromScanDifferences(clean);
  ASSERT_TRUE(reference.Found);
  const double w = clean.ReferenceOmega2;
  // The main boundary: between the two species' s, near the larger amplitude's.
  EXPECT_GT(SvedbergFromScaledS(reference.ScaledS, w), 4.1);
  EXPECT_LT(SvedbergFromScaledS(reference.ScaledS, w), 4.9);
  EXPECT_GT(reference.Amplitude, 2.7);
  EXPECT_LT(reference.Amplitude, 3.6);
  EXPECT_GE(reference.ScansUsed, 3);
  for (const Case& c : cases) {
    RunData run = clean;
    for (int s = 1; s <= run.ScanCount; ++s) {
      DataSet& d = run.Scan(s);
      const double offset = c.Offset * (s % 3);
      for (int i = 1; i <= d.PointCount(); ++i) {
        const double r = d.Radius[static_cast<std::size_t>(i)];
        d.Value[static_cast<std::size_t>(i)] +=
            offset + c.Slope * (r - 6.1) / 1.1 + c.Ripple * std::sin(400.0 * r);
      }
    }
    const BoundaryEstimate e = EstimateFromScanDifferences(run);
    ASSERT_TRUE(e.Found) << c.What;
    EXPECT_CLOSE(e.ScaledS, reference.ScaledS, 1e-6) << c.What;
    EXPECT_CLOSE(e.Amplitude, reference.Amplitude, 1e-6) << c.What;
  }
  // Constant scans show no boundary.
  RunData flat = clean;
  for (int s = 1; s <= flat.ScanCount; ++s)
    for (int i = 1; i <= flat.Scan(s).PointCount(); ++i)
      flat.Scan(s).Value[static_cast<std::size_t>(i)] = 0.5 * s;
  EXPECT_FALSE(EstimateFromScanDifferences(flat).Found);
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
