// The whole chain on two real interference runs: bovine serum albumin (monomer with dimer and
// some trimer) and an IgG. Every fourth scan is fitted to keep the tests short; the full
// series are fitted by KEVO_VALIDATION_STEP=1 (docs/validation.md lists both).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fit/DistributionInput.h"
#include "fit/WorkerPool.h"
#include "results/Derived.h"
#include "results/Solvent.h"
#include "tests/util/test_util.h"
#include "tests/validation/chain.h"

namespace kevo::validation {
namespace {

int FileStep() {
  const char* step = std::getenv("KEVO_VALIDATION_STEP");
  return step != nullptr && std::atoi(step) > 0 ? std::atoi(step) : 4;
}

void Report(const std::string& what, const RunData& run, const FitRun& f) {
  std::printf(
      "[validation] %s: %d scans, %ld points, %d iterations (%d rejected), rmsd %.5g, "
      "%.2f s;",
      what.c_str(), run.ScanCount, f.Result.NPoints, f.Result.Iterations, f.Result.Faulted,
      f.Result.Rmsd, f.Seconds);
  for (int c = 1; c <= f.P.Components(); ++c) {
    const ComponentSlots k = SlotsOf(f.P.Kind, c);
    std::printf(" [A %.4g s %.4g S D %.4g]", f.P[k.Amplitude],
                SvedbergFromScaledS(f.P[k.S], run.ReferenceOmega2), f.P[k.D]);
  }
  std::printf(" P4 %.4f\n", f.P[4]);
}

void ExpectConverged(const FitRun& f) {
  EXPECT_LT(f.Result.Iterations, 200) << "the fit did not meet a finish test";
  EXPECT_LE(f.Result.Faulted, 2);
}

struct Species {
  double Amplitude = 0.0, S = 0.0, D = 0.0;
};
std::vector<Species> SpeciesOf(const FitRun& f, double w) {
  std::vector<Species> out;
  for (int c = 1; c <= f.P.Components(); ++c) {
    const ComponentSlots k = SlotsOf(f.P.Kind, c);
    out.push_back({f.P[k.Amplitude], SvedbergFromScaledS(f.P[k.S], w), f.P[k.D]});
  }
  return out;
}

// ---- BSA ----

// Meniscus near 6.23 cm; the fit runs from 6.25 cm, beyond the meniscus artefact (the
// meniscus mark is put there: interference scans are kept from the mark on), to 7.15 cm.
RunData LoadBsa() {
  return LoadRun({(test::SharedDataDir() / "real/bsa-interference").string(),
                  ".IP4",
                  'I',
                  FileStep(),
                  0.0,
                  {6.25, 6.25, 7.15, 7.15}});
}

TEST(RealRun, BsaOneComponentModelsNAndCAgree) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  const RunData run = LoadBsa();
  const double w = run.ReferenceOmega2;
  const StartValues sn = StartFromData(run, ModelKind::N, true, {});
  const StartValues sc = StartFromData(run, ModelKind::C, true, {});
  const FitRun n = Fit(run, sn.P, sn.AMax, true, true, 0);
  const FitRun c = Fit(run, sc.P, sc.AMax, true, true, 0);
  Report("bsa, model N, 1 component", run, n);
  Report("bsa, model C, 1 component", run, c);
  ExpectConverged(n);
  ExpectConverged(c);
  // One species for a mixture: s is a weight average between monomer and dimer, and the
  // residuals show the misfit (several times the published 0.0045).
  const double s = SvedbergFromScaledS(n.P[2], w);
  EXPECT_GT(s, 4.3);
  EXPECT_LT(s, 5.2);
  EXPECT_GT(n.Result.Rmsd, 0.01);
  // The boundary stays clear of the bottom: the two models see the same data the same way.
  EXPECT_CLOSE(SvedbergFromScaledS(c.P[2], w), s, 0.005);
  EXPECT_NEAR(c.P[4], n.P[4], 0.002);
  EXPECT_NEAR(n.P[4], 6.23, 0.01);
}

TEST(RealRun, BsaMonomerDimerAndTrimerByModelsNAndL) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  const RunData run = LoadBsa();
  const double w = run.ReferenceOmega2;
  // Model L: the same species from the finite-element solution, started as the program starts
  // it after the fit of N, from N's fitted values.
  ParameterVector fitted_n;
  for (const ModelKind kind : {ModelKind::N, ModelKind::L}) {
    SCOPED_TRACE(ModelLetter(kind));
    const StartValues sv = StartFromData(run, kind, true, {});
    // The distribution of the middle of the run, marked at its peak (the monomer), at a
    // fragment below it and at the dimer and trimer positions above it.
    const ParameterVector start =
        kind == ModelKind::N
            ? ComponentsFromDistribution(run, kind, sv, {0.6, 1.0, 1.5, 2.0}, {}, run.WindowEnd / 2)
            : ModelLStartFromModelN(fitted_n);
    const FitRun f = Fit(run, start, sv.AMax, true, true, 0);
    if (kind == ModelKind::N) fitted_n = f.P;
    Report(std::string("bsa, model ") + ModelLetter(kind) + ", 4 components", run, f);
    ExpectConverged(f);
    // Published: rmsd of a good fit about 0.0045 fringes; both models reach 0.0040 on every
    // fourth scan (0.0053 is the minimum of a degenerate species, where L ended from the
    // distribution's start).
    EXPECT_LT(f.Result.Rmsd, 0.0042);
    EXPECT_GT(f.Result.Rmsd, 0.003);
    EXPECT_NEAR(f.P[4], 6.23, 0.01);
    const std::vector<Species> sp = SpeciesOf(f, w);
    // The species that sediment (above 2 S); the main one is the largest.
    double total = 0;
    const Species* main = nullptr;
    for (const Species& x : sp) {
      if (x.S < 2.0) continue;
      total += x.Amplitude;
      if (main == nullptr || x.Amplitude > main->Amplitude) main = &x;
    }
    ASSERT_NE(main, nullptr);
    // Published: monomer near 4.3 S (s20,w), 11-12 % dimer near 6.7 S.
    EXPECT_GT(main->S, 4.2);
    EXPECT_LT(main->S, 4.7);
    EXPECT_GT(main->Amplitude / total, 0.7);
    const Species* dimer = nullptr;
    for (const Species& x : sp)
      if (x.S > 1.35 * main->S && x.S < 1.7 * main->S) dimer = &x;
    ASSERT_NE(dimer, nullptr) << "no species at the dimer position";
    EXPECT_GT(dimer->Amplitude / total, 0.07);
    EXPECT_LT(dimer->Amplitude / total, 0.17);
    std::printf("[validation] bsa, model %c: monomer %.4g S %.1f %%, dimer %.4g S %.1f %%\n",
                ModelLetter(kind), main->S, 100 * main->Amplitude / total, dimer->S,
                100 * dimer->Amplitude / total);
  }
}

// ---- IgG ----

RunData LoadIgg() {
  return LoadRun({(test::SharedDataDir() / "real/igg-interference").string(),
                  ".IP1",
                  'I',
                  FileStep(),
                  0.0,
                  {6.09, 6.09, 7.1, 7.1}});
}

// Start values typed by the operator: the estimate from the data meets the 0.3 S floor on
// this run, whose time-independent slope (some 0.45 fringes across the cell) exceeds the
// signal (0.3 fringes).
ParameterVector IggStart(const RunData& run, ModelKind kind) {
  ParameterVector p = StartFromData(run, kind, true, {}).P;
  p[1] = 0.3;
  p[2] = ScaledSFromSvedberg(6.5, run.ReferenceOmega2);
  p[DIndex(kind)] = 4e-7;
  return p;
}

TEST(RealRun, IggMainSpeciesByModelsNCAndL) {
  KEVO_REQUIRE_SHARED_DATA("real/igg-interference");
  const RunData run = LoadIgg();
  const double w = run.ReferenceOmega2;
  struct Case {
    ModelKind Kind;
    double RmsdLimit;
  };
  // Published: 6.6 S uncorrected (68 % interval 6.57 to 6.62 S), f/f0 about 1.6, rmsd about
  // 0.0026. Model C has no bottom boundary and the last scans reach it: it fits less well.
  for (const Case c :
       {Case{ModelKind::N, 0.0035}, Case{ModelKind::C, 0.006}, Case{ModelKind::L, 0.0035}}) {
    SCOPED_TRACE(ModelLetter(c.Kind));
    const FitRun f = Fit(run, IggStart(run, c.Kind), 0.3 * 1.025, true, true, 0);
    Report(std::string("igg, model ") + ModelLetter(c.Kind) + ", 1 component", run, f);
    ExpectConverged(f);
    EXPECT_LT(f.Result.Rmsd, c.RmsdLimit);
    EXPECT_NEAR(f.P[4], 6.075, 0.01);
    const double s = SvedbergFromScaledS(f.P[2], w);
    EXPECT_GT(s, 6.45);
    EXPECT_LT(s, 6.75);
    if (c.Kind != ModelKind::N) continue;
    ComponentInput in;
    in.ScaledS = f.P[2];
    in.D = f.P[7];
    in.Phi = in.Vbar = DefaultPartialSpecificVolume;
    const DerivedQuantities q =
        DeriveComponent(in, {run.Temperature, w}, WaterViscosity(run.Temperature));
    ASSERT_TRUE(q.MolarMass && q.FrictionRatio);
    // An IgG: about 150 kg/mol, an elongated molecule.
    EXPECT_GT(*q.MolarMass, 1.3e5);
    EXPECT_LT(*q.MolarMass, 1.7e5);
    EXPECT_GT(*q.FrictionRatio, 1.4);
    EXPECT_LT(*q.FrictionRatio, 1.8);
    std::printf("[validation] igg, model N: M %.4g g/mol, f/f0 %.3g\n", *q.MolarMass,
                *q.FrictionRatio);
  }
}

// A long run (some 10 s optimised, minutes under the sanitizers), made on request: the second
// species is poorly determined and the iteration does not meet a finish test within the 200
// iterations of the guard (docs/validation.md shows its course).
TEST(RealRun, IggWithADimerByModelN) {
  KEVO_REQUIRE_SHARED_DATA("real/igg-interference");
  if (std::getenv("KEVO_VALIDATION_LONG") == nullptr)
    GTEST_SKIP() << "long run: set KEVO_VALIDATION_LONG=1 to make it";
  const RunData run = LoadIgg();
  const double w = run.ReferenceOmega2;
  // The one-component result and a dimer at 1.5 times its s with a twentieth of its signal.
  const FitRun one = Fit(run, IggStart(run, ModelKind::N), 0.3 * 1.025, true, true, 0);
  ParameterVector p = MakeParameterVector(ModelKind::N, 2);
  for (int k = 1; k <= 7; ++k) p[k] = one.P[k];
  p[8] = 0.05 * one.P[1];
  p[9] = 1.5 * one.P[2];
  p[10] = 0.75 * one.P[7];
  const FitRun f = Fit(run, p, 0.3 * 1.025, true, true, 0);
  Report("igg, model N, 2 components", run, f);
  EXPECT_LE(f.Result.Rmsd, one.Result.Rmsd);
  const std::vector<Species> sp = SpeciesOf(f, w);
  ASSERT_EQ(sp.size(), 2u);
  EXPECT_GT(sp[0].S, 6.3);
  EXPECT_LT(sp[0].S, 6.75);
  // Published: about 3 % dimer, 1 % trimer.
  EXPECT_GT(sp[1].S, 8.0);
  EXPECT_LT(sp[1].Amplitude / (sp[0].Amplitude + sp[1].Amplitude), 0.15);
}

// ---- The c(s) distribution ----

// c(s) with TI and RI eliminated, in the cell of a one-component fit of model N, for the
// solvent water at the run's temperature.
lamm::DistributionResult DistributionOf(const RunData& run, const FitRun& cell) {
  lamm::DistributionSettings st;
  st.EliminateTi = st.EliminateRi = true;
  WorkerPool pool(4);
  st.Tasks = TaskRunnerOf(pool);
  const double vbar = DefaultPartialSpecificVolume;
  st.UnitFrictionConstant = *frictionRelationConstant(
      1.0, vbar, vbar, WaterViscosity(run.Temperature), {run.Temperature, run.ReferenceOmega2});
  const lamm::DistributionResult r =
      lamm::ComputeSedimentationDistribution(DistributionDataOf(run, cell.P[4], cell.P[5]), st);
  std::printf("[validation] c(s): f/f0 %.3f, rmsd %.5g;", r.FrictionRatio, r.Rmsd);
  for (const auto& p : r.Peaks)
    std::printf(" [%.3g-%.3g S: s %.4g area %.4g %.1f %%]", p.SFrom, p.STo, p.WeightAverageS,
                p.Area, 100 * p.Fraction);
  std::printf("\n");
  return r;
}

// Monomer and dimer of BSA as separate peaks; the dimer's share of the signal above 2 S.
TEST(RealRun, BsaDistributionShowsMonomerAndDimer) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  const RunData run = LoadBsa();
  const StartValues sn = StartFromData(run, ModelKind::N, true, {});
  const lamm::DistributionResult r = DistributionOf(run, Fit(run, sn.P, sn.AMax, true, true, 0));
  double above2 = 0.0;
  const lamm::DistributionPeakSummary* monomer = nullptr;
  const lamm::DistributionPeakSummary* dimer = nullptr;
  for (const auto& p : r.Peaks) {
    if (p.WeightAverageS < 2.0) continue;
    above2 += p.Area;
    if (monomer == nullptr || p.Area > monomer->Area) monomer = &p;
  }
  ASSERT_NE(monomer, nullptr);
  for (const auto& p : r.Peaks)
    if (p.WeightAverageS > 6.0 && p.WeightAverageS < 7.2) dimer = &p;
  ASSERT_NE(dimer, nullptr);
  EXPECT_GT(monomer->WeightAverageS, 4.3);
  EXPECT_LT(monomer->WeightAverageS, 4.6);
  EXPECT_GT(dimer->WeightAverageS, 6.4);
  EXPECT_LT(dimer->WeightAverageS, 6.9);
  EXPECT_GT(dimer->Area / above2, 0.08);
  EXPECT_LT(dimer->Area / above2, 0.14);
}

TEST(RealRun, IggDistributionMainPeak) {
  KEVO_REQUIRE_SHARED_DATA("real/igg-interference");
  const RunData run = LoadIgg();
  const FitRun cell = Fit(run, IggStart(run, ModelKind::N), 0.3 * 1.025, true, true, 0);
  const lamm::DistributionResult r = DistributionOf(run, cell);
  const lamm::DistributionPeakSummary* main = nullptr;
  for (const auto& p : r.Peaks)
    if (main == nullptr || p.Area > main->Area) main = &p;
  ASSERT_NE(main, nullptr);
  EXPECT_GT(main->WeightAverageS, 6.5);
  EXPECT_LT(main->WeightAverageS, 6.7);
}

}  // namespace
}  // namespace kevo::validation
