// The whole chain on simulated runs with known truth (finite-element solutions of the Lamm
// equation written by kevo-sim): loading, preparation, start values from the data, the fit of
// models N, C, H, P and R with and without noise removal, and the derived molar mass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "results/Derived.h"
#include "results/Solvent.h"
#include "tests/util/test_util.h"
#include "tests/validation/chain.h"

namespace kevo::validation {
namespace {

// One line per fit for the validation notes (docs/validation.md).
void Report(const std::string& what, const RunData& run, const FitRun& f) {
  std::printf(
      "[validation] %s: %d scans, %ld points, %d iterations (%d rejected), rmsd %.5g, "
      "%.2f s;",
      what.c_str(), static_cast<int>(f.ScanRms.size()), f.Result.NPoints, f.Result.Iterations,
      f.Result.Faulted, f.Result.Rmsd, f.Seconds);
  for (int c = 1; c <= f.P.Components(); ++c) {
    const ComponentSlots k = SlotsOf(f.P.Kind, c);
    std::printf(" [A %.5g s %.5g S D %.5g]", f.P[k.Amplitude],
                SvedbergFromScaledS(f.P[k.S], run.ReferenceOmega2), f.P[k.D]);
  }
  std::printf(" P4 %.5f\n", f.P[4]);
}

// A fit that ran into the test's iteration guard did not converge.
void ExpectConverged(const FitRun& f) {
  EXPECT_LT(f.Result.Iterations, 200) << "the fit did not meet a finish test";
  EXPECT_TRUE(Converged(f.Result.Termination));
}

// ---- One component, no noise: models N and C against the Lamm solution ----

TEST(SimulatedRun, OneComponentModelsRecoverTheTrueValuesOfTheLammSolution) {
  const Truth truth = TruthOf("sim/exact");
  ASSERT_EQ(truth.Components.size(), 1u);
  struct Case {
    ModelKind Kind;
    double End;  // last fitted radius; model C has no bottom boundary, so it stays clear of it
  };
  for (const Case c : {Case{ModelKind::N, 7.1}, Case{ModelKind::C, 7.0}}) {
    SCOPED_TRACE(ModelLetter(c.Kind));
    const RunData run =
        LoadRun({Fixture("sim/exact"), ".RA1", 'N', 1, 0.0, {5.9, 5.92, c.End, truth.Bottom}});
    ASSERT_EQ(run.ScanCount, 10);
    const StartValues sv = StartFromData(run, c.Kind, false, {});
    const FitRun f = Fit(run, sv.P, sv.AMax, false, false, 2);
    Report(std::string("exact, model ") + ModelLetter(c.Kind), run, f);
    ExpectConverged(f);
    const TruthComponent& t = truth.Components[0];
    // Noise-free data: what is left is the approximation of the model, well below 1e-4 of
    // the signal (the noise of a real absorbance scan is some 0.003 OD).
    EXPECT_LT(f.Result.Rmsd, 1e-4 * t.C / 0.8);
    EXPECT_CLOSE(Svedberg(f, 1, run.ReferenceOmega2), t.S, 0.003);
    EXPECT_CLOSE(f.P[DIndex(c.Kind)], t.D, 0.02);
    EXPECT_CLOSE(f.P[1], t.C, 0.005);
    EXPECT_NEAR(f.P[4], truth.Meniscus, 0.002);
    if (c.Kind == ModelKind::N) {
      EXPECT_NEAR(f.P[5], truth.Bottom, 0.01);
    }
  }
}

// ---- Two components: start values from the distribution, fitted by model N ----

TEST(SimulatedRun, TwoComponentModelNRecoversBothSpecies) {
  struct Case {
    const char* Folder;
    const char* Ext;
    char Source;
    double ScanTimePerCm;  // the scanner delay of the simulated absorbance optics
    RadialMarks Marks;
    int DistributionScan;  // window position whose distribution the operator marks
    double Noise;          // sigma of the simulated noise
  };
  const Case cases[] = {
      {"sample", ".RA1", 'N', 40.0, {5.9, 5.92, 7.1, 7.2}, 12, 0.004},
      {"sim/interference", ".IP1", 'I', 0.0, {6.1, 6.12, 7.15, 7.15}, 6, 0.005},
  };
  std::vector<double> z2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Folder);
    const Truth truth = TruthOf(c.Folder);
    ASSERT_EQ(truth.Components.size(), 2u);
    const RunData run = LoadRun({Fixture(c.Folder), c.Ext, c.Source, 1, c.ScanTimePerCm, c.Marks});
    const StartValues sv = StartFromData(run, ModelKind::N, false, {});
    const ParameterVector start =
        ComponentsFromDistribution(run, ModelKind::N, sv, {1.0, 1.5}, {}, c.DistributionScan);
    const FitRun f = Fit(run, start, sv.AMax, false, false, 2);
    Report(std::string(c.Folder) + ", model N, 2 components", run, f);
    ExpectConverged(f);
    // The residuals are the simulated noise: not larger (a poor fit), not much smaller (a fit
    // of the noise).
    EXPECT_GT(f.Result.Rmsd, 0.9 * c.Noise);
    EXPECT_LT(f.Result.Rmsd, 1.1 * c.Noise);
    const double w = run.ReferenceOmega2;
    // The minor species carries an eighth of the signal: its values are the less certain.
    const double tol_s[] = {0.005, 0.015}, tol_d[] = {0.03, 0.08}, tol_a[] = {0.02, 0.06};
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(k);
      const TruthComponent& t = truth.Components[static_cast<std::size_t>(k - 1)];
      const ComponentSlots slot = SlotsOf(ModelKind::N, k);
      EXPECT_CLOSE(Svedberg(f, k, w), t.S, tol_s[k - 1]);
      EXPECT_CLOSE(f.P[slot.D], t.D, tol_d[k - 1]);
      EXPECT_CLOSE(f.P[slot.Amplitude], t.C, tol_a[k - 1]);
    }
    EXPECT_NEAR(f.P[4], truth.Meniscus, 0.002);
    // The standard deviations describe the actual errors: z = (fitted - true) / sd.
    for (int k = 1; k <= 2; ++k) {
      const TruthComponent& t = truth.Components[static_cast<std::size_t>(k - 1)];
      const ComponentSlots slot = SlotsOf(ModelKind::N, k);
      const double truth_at[3] = {t.C, ScaledSFromSvedberg(t.S, w), t.D};
      const int at[3] = {slot.Amplitude, slot.S, slot.D};
      for (int q = 0; q < 3; ++q) {
        const double sd = StdDevOf(f, at[q]);
        ASSERT_GT(sd, 0.0);
        z2.push_back(std::pow((f.P[at[q]] - truth_at[q]) / sd, 2));
      }
    }
  }
  // Twelve z values of a correct error estimate: their mean square lies near 1; a deviation
  // scaled wrongly by a factor of three or more leaves this range.
  double mean_z2 = 0;
  for (double z : z2) mean_z2 += z / static_cast<double>(z2.size());
  EXPECT_GT(mean_z2, 0.1);
  EXPECT_LT(mean_z2, 4.0);
}

// ---- TI and RI noise ----

TEST(SimulatedRun, NoiseRemovalRecoversTheParametersAndTheTrueOffsets) {
  const Truth truth = TruthOf("sim/ti-ri");
  ASSERT_EQ(truth.RI.size(), 10u);
  ASSERT_FALSE(truth.TI.empty());
  const RunData run = LoadRun({Fixture("sim/ti-ri"), ".RA1", 'N', 1, 0.0, {6.0, 6.02, 7.1, 7.2}});
  const StartValues sv = StartFromData(run, ModelKind::N, true, {});
  const FitRun f = Fit(run, sv.P, sv.AMax, true, true, 2);
  const FitRun plain = Fit(run, sv.P, sv.AMax, false, false, 2);
  Report("ti-ri, model N, TI+RI removed", run, f);
  Report("ti-ri, model N, no noise removal", run, plain);
  ExpectConverged(f);
  const TruthComponent& t = truth.Components[0];
  const double sigma = 0.003;
  // TI removal takes one value per radius from 10 scans: the residual variance loses 1/10.
  EXPECT_GT(f.Result.Rmsd, 0.85 * sigma);
  EXPECT_LT(f.Result.Rmsd, 1.05 * sigma);
  EXPECT_GT(plain.Result.Rmsd, 3.0 * f.Result.Rmsd);  // the offsets dominate without removal
  EXPECT_CLOSE(Svedberg(f, 1, run.ReferenceOmega2), t.S, 0.005);
  EXPECT_CLOSE(f.P[7], t.D, 0.04);
  EXPECT_CLOSE(f.P[1], t.C, 0.01);
  EXPECT_NEAR(f.P[4], truth.Meniscus, 0.002);

  // The offsets: a constant may pass between TI and RI (and the baseline, held at 0, is in
  // them), so each is compared about its mean, and the sum of the means with the truth's.
  const int n = run.Scan(1).LastPoint;
  double ti_fit_mean = 0, ti_true_mean = 0;
  std::vector<double> ti_true;
  for (int i = 1; i <= n; ++i) {
    const double r = run.Scan(1).Radius[static_cast<std::size_t>(i)];
    const auto at = std::find_if(truth.TI.begin(), truth.TI.end(),
                                 [&](const auto& e) { return std::fabs(e.first - r) < 1e-6; });
    ASSERT_NE(at, truth.TI.end()) << r;
    ti_true.push_back(at->second);
    ti_true_mean += at->second / n;
    ti_fit_mean += f.Noise.TINoise[static_cast<std::size_t>(i)] / n;
  }
  double ti_err2 = 0, ti_true2 = 0;
  for (int i = 1; i <= n; ++i) {
    const double e = (f.Noise.TINoise[static_cast<std::size_t>(i)] - ti_fit_mean) -
                     (ti_true[static_cast<std::size_t>(i - 1)] - ti_true_mean);
    ti_err2 += e * e / n;
    ti_true2 += std::pow(ti_true[static_cast<std::size_t>(i - 1)] - ti_true_mean, 2) / n;
  }
  // Each TI value is the mean of 10 residuals of sigma 0.003: an error of about 0.001 against
  // offsets of 0.01.
  EXPECT_LT(std::sqrt(ti_err2), 0.0015);
  EXPECT_GT(std::sqrt(ti_true2), 0.008);
  double ri_fit_mean = 0, ri_true_mean = 0;
  for (int s = 1; s <= 10; ++s) {
    ri_fit_mean += f.Noise.RINoise[static_cast<std::size_t>(s)] / 10;
    ri_true_mean += truth.RI[static_cast<std::size_t>(s - 1)] / 10;
  }
  for (int s = 1; s <= 10; ++s) {
    // Each RI value is the mean of some 220 residuals, less the TI shares.
    EXPECT_NEAR(f.Noise.RINoise[static_cast<std::size_t>(s)] - ri_fit_mean,
                truth.RI[static_cast<std::size_t>(s - 1)] - ri_true_mean, 0.001)
        << "scan " << s;
  }
  EXPECT_NEAR(ti_fit_mean + ri_fit_mean, truth.Baseline + ti_true_mean + ri_true_mean, 0.003);
}

// ---- Synthetic boundary ----

TEST(SimulatedRun, SyntheticBoundaryModelsRecoverTheTrueValues) {
  const Truth truth = TruthOf("sim/synthetic");
  ASSERT_GT(truth.Synthetic, 0.0);
  const TruthComponent& t = truth.Components[0];
  struct Case {
    ModelKind Kind;
    double STol;  // P takes the scan time for the whole scan and the plain ln form of
                  // Fujita's solution: the least exact of the three
  };
  for (const Case c :
       {Case{ModelKind::H, 0.006}, Case{ModelKind::P, 0.015}, Case{ModelKind::R, 0.006}}) {
    SCOPED_TRACE(ModelLetter(c.Kind));
    // The boundary is laid at 6.2 cm: its radius is the meniscus parameter of these models.
    const double high = c.Kind == ModelKind::R ? truth.Bottom : 6.6;
    const RunData run =
        LoadRun({Fixture("sim/synthetic"), ".RA1", 'N', 1, 0.0, {truth.Synthetic, 6.0, 6.6, high}});
    const StartValues sv = StartFromData(run, c.Kind, false, {});
    const FitRun f = Fit(run, sv.P, sv.AMax, false, false, 2);
    Report(std::string("synthetic, model ") + ModelLetter(c.Kind), run, f);
    ExpectConverged(f);
    EXPECT_LT(f.Result.Rmsd, 1.1 * 0.002);
    EXPECT_CLOSE(Svedberg(f, 1, run.ReferenceOmega2), t.S, c.STol);
    EXPECT_CLOSE(f.P[DIndex(c.Kind)], t.D, 0.02);
    EXPECT_CLOSE(f.P[1], t.C, 0.005);
    EXPECT_NEAR(f.P[4], truth.Synthetic, 0.002);
  }
}

// ---- Threads ----

TEST(SimulatedRun, FitIsBitIdenticalOnOneAndSeveralThreads) {
  const RunData run = LoadRun({Fixture("sample"), ".RA1", 'N', 1, 40.0, {5.9, 5.92, 7.1, 7.2}});
  const StartValues sv = StartFromData(run, ModelKind::N, true, {});
  const ParameterVector start =
      ComponentsFromDistribution(run, ModelKind::N, sv, {1.0, 1.5}, {}, 12);
  const FitRun one = Fit(run, start, sv.AMax, true, true, 1);
  for (int threads : {3, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(SameBits(one, Fit(run, start, sv.AMax, true, true, threads)));
  }
}

// ---- Derived quantities ----

// The Svedberg equation and the Stokes radius with textbook constants (CODATA R and k): the
// program's own constants differ from these by less than 0.03 %.
double SvedbergMass(double s_seconds, double d, double kelvin, double phi) {
  return s_seconds * 8.314462618e7 * kelvin / (d * (1.0 - phi));
}

TEST(SimulatedRun, DerivedMolarMassFollowsTheSvedbergEquation) {
  const Truth truth = TruthOf("sim/exact");
  const TruthComponent& t = truth.Components[0];
  const double w = Omega2FromRpm(truth.Rpm);
  const double kelvin = truth.Temperature + 273.15;
  const double phi = 0.736 * 1.0;
  const double m_true = SvedbergMass(t.S * 1e-13, t.D, kelvin, phi);
  const double viscosity = WaterViscosity(truth.Temperature);
  const double stokes_true = 1.380649e-16 * kelvin / (6 * 3.14159265358979 * viscosity / 100 * t.D);
  RunConditions cond{truth.Temperature, w};

  ComponentInput exact;
  exact.ScaledS = ScaledSFromSvedberg(t.S, w);
  exact.D = t.D;
  exact.Phi = phi;
  exact.Vbar = 0.736;
  const DerivedQuantities q = DeriveComponent(exact, cond, viscosity);
  ASSERT_TRUE(q.MolarMass && q.StokesRadius);
  EXPECT_CLOSE(*q.MolarMass, m_true, 5e-4);
  EXPECT_CLOSE(*q.StokesRadius, stokes_true, 5e-4);

  // From the fit: s to 0.3 % and D to 2 % give M to about 2.5 %.
  const RunData run = LoadRun({Fixture("sim/exact"), ".RA1", 'N', 1, 0.0, {5.9, 5.92, 7.1, 7.2}});
  const StartValues sv = StartFromData(run, ModelKind::N, false, {});
  const FitRun f = Fit(run, sv.P, sv.AMax, false, false, 2);
  ComponentInput fitted = exact;
  fitted.ScaledS = f.P[2];
  fitted.D = f.P[7];
  fitted.SigmaScaledS = StdDevOf(f, 2);
  fitted.SigmaD = StdDevOf(f, 7);
  const DerivedQuantities qf = DeriveComponent(fitted, cond, viscosity);
  ASSERT_TRUE(qf.MolarMass && qf.MolarMassStdDev);
  EXPECT_CLOSE(*qf.MolarMass, m_true, 0.025);
  // Its deviation by the propagation of the relative errors of s and D.
  EXPECT_CLOSE(
      *qf.MolarMassStdDev,
      *qf.MolarMass * std::hypot(fitted.SigmaScaledS / fitted.ScaledS, fitted.SigmaD / fitted.D),
      1e-6);
  std::printf("[validation] exact, model N: M %.6g g/mol (true %.6g), sd %.3g, f/f0 %.4g\n",
              *qf.MolarMass, m_true, *qf.MolarMassStdDev, qf.FrictionRatio.value_or(0));
}

// D tied to s by a given molar mass or friction ratio (the true ones): s comes out right and
// the D the model computes is the true D.
TEST(SimulatedRun, DiffusionTiedToSByTheTrueMassOrFrictionRatio) {
  const Truth truth = TruthOf("sim/exact");
  const TruthComponent& t = truth.Components[0];
  const double kelvin = truth.Temperature + 273.15, vbar = 0.736, phi = vbar;
  const double viscosity = WaterViscosity(truth.Temperature);
  const double pi = 3.14159265358979;
  const double mass = SvedbergMass(t.S * 1e-13, t.D, kelvin, phi);
  // f / f0 of a sphere of the anhydrous volume of that mass.
  const double f = 1.380649e-16 * kelvin / t.D;
  const double r0 = std::cbrt(3 * vbar * mass / (4 * pi * 6.02214076e23));
  const double ratio = f / (6 * pi * viscosity / 100 * r0);
  const RunData run = LoadRun({Fixture("sim/exact"), ".RA1", 'N', 1, 0.0, {5.9, 5.92, 7.1, 7.2}});
  const RunConditions cond{run.Temperature, run.ReferenceOmega2};
  ComponentRelation by_mass{true, false, massRelationConstant(mass * 1e-7, phi, cond).value()};
  ComponentRelation by_ratio{false, true,
                             frictionRelationConstant(ratio, phi, vbar, viscosity, cond).value()};
  for (const ComponentRelation& rel : {by_mass, by_ratio}) {
    SCOPED_TRACE(rel.FixedMolarMass ? "molar mass" : "friction ratio");
    const StartValues sv = StartFromData(run, ModelKind::N, false, {});
    const FitRun fr = Fit(run, sv.P, sv.AMax, false, false, 2, {7}, rel);
    Report(std::string("exact, model N, D from ") +
               (rel.FixedMolarMass ? "molar mass" : "friction ratio"),
           run, fr);
    ExpectConverged(fr);
    EXPECT_FALSE(fr.P.IsFree(7));
    EXPECT_CLOSE(Svedberg(fr, 1, run.ReferenceOmega2), t.S, 0.003);
    EXPECT_CLOSE(fr.P[7], t.D, 0.005);
    EXPECT_LT(fr.Result.Rmsd, 2e-4);
  }
}

// A trial step of the fit may send s far beyond the data (poor start values on the IgG run
// do): the model must still give numbers, so that the step is judged by its sum of squares.
TEST(ModelLimits, ModelNStaysFiniteWhenTheBoundaryHasPassedTheBottom) {
  const double w = Omega2FromRpm(40000);
  ParameterVector p = MakeParameterVector(ModelKind::N, 1);
  p[1] = 0.3;
  p[2] = ScaledSFromSvedberg(400.0, w);
  p[4] = 6.08;
  p[5] = 7.6;
  p[7] = 4e-7;
  ModelInputs in;
  in.ReferenceOmega2 = w;
  in.ReferenceRadius = 6.09;
  in.Scans = {{1.0, 14000.0, 6.09}};
  ApplyDiffusionModes(in, p);
  ScanState st;
  ComputeBottomCoefficients(in, p, 1, st);
  st.BeginScan(true);
  double previous = NoPreviousRadius;
  for (double r = 6.09; r <= 7.1; r += 0.05) {
    ModelOutput out;
    ConcentrationFunction(in, p, {1, r, previous}, st, out);
    previous = r;
    // Everything has sedimented to the bottom: nothing is left above it.
    EXPECT_TRUE(std::isfinite(out.Value)) << r;
    EXPECT_LE(std::fabs(out.Value), p[1]) << r;
    for (int k = 1; k <= p.Npar; ++k) EXPECT_TRUE(std::isfinite(out.Grad[k])) << r << " " << k;
  }
}

}  // namespace
}  // namespace kevo::validation
