// Derived hydrodynamic quantities checked against physics the formulas must obey (Svedberg
// equation, Stokes-Einstein, sphere volumes, round trips of the fixed-mode relations) and
// against tabulated water viscosities.
#include <gtest/gtest.h>

#include <cmath>

#include "results/Derived.h"
#include "results/ReportFormat.h"
#include "results/Solvent.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

constexpr double kPi = 3.14159265358979323846;

RunConditions Run40k(double temperature = 20.0) {
  const double omega = kPi * 40000.0 / 30.0;
  return {temperature, omega * omega};
}

// A BSA-like component: s = 4.3 S, D = 6.0e-7 cm^2/s, vbar 0.734 in water.
ComponentInput Bsa(const RunConditions& run) {
  ComponentInput c;
  c.ScaledS = 4.3e-13 * run.ReferenceOmega2;
  c.D = 6.0e-7;
  c.Vbar = 0.734;
  c.Phi = 0.734;
  return c;
}

TEST(WaterViscosity, MatchesTabulatedValues) {
  // Reference viscosities of water (cP); the correlation is good to about half a percent.
  struct Case {
    double T, Eta;
  };
  for (const Case& c : {Case{0, 1.792}, Case{4, 1.567}, Case{25, 0.890}, Case{37, 0.692}}) {
    SCOPED_TRACE(c.T);
    EXPECT_CLOSE(WaterViscosity(c.T), c.Eta, 0.006);
    EXPECT_CLOSE(fluidityOfWater(c.T) * WaterViscosity(c.T), 1.0, 1e-15);
  }
  // The correlation's own value at 20 degrees C: fluidity 0.99149, viscosity 1.00859.
  EXPECT_CLOSE(fluidityOfWater(20.0), 0.991485, 2e-6);
}

TEST(SolventConstants, DefaultsAndBuoyancyProducts) {
  SolventConstants s;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(s.Vbar(j), 0.736);
    EXPECT_EQ(s.Phi(j), 0.736);
  }
  EXPECT_EQ(s.Density, 1.0);
  s.Density = 1.2;
  s.PartialSpecificVolume[2] = 0.5;
  s.UpdateBuoyancy();
  EXPECT_CLOSE(s.Phi(3), 0.6, 1e-15);
  EXPECT_CLOSE(s.Phi(1), 0.736 * 1.2, 1e-15);
}

TEST(DerivedQuantities, FreeComponentFollowsSvedbergAndStokesEinstein) {
  const RunConditions run = Run40k();
  const ComponentInput c = Bsa(run);
  const double eta = WaterViscosity(20.0);
  const DerivedQuantities q = DeriveComponent(c, run, eta);
  const double tk = 293.15;

  // M = s R T / (D (1 - vbar rho)) with s in seconds: about 66 kDa for these values.
  ASSERT_TRUE(q.MolarMass);
  EXPECT_CLOSE(*q.MolarMass, 4.3e-13 * 8.3166e7 * tk / (6.0e-7 * (1 - 0.734)), 1e-12);
  EXPECT_NEAR(*q.MolarMass, 65686.0, 1.0);
  // Stokes-Einstein radius: k T / (6 pi eta D), eta in poise: about 3.55 nm.
  ASSERT_TRUE(q.StokesRadius);
  EXPECT_CLOSE(*q.StokesRadius, 1.3804e-16 * tk / (6 * kPi * eta * 0.01 * 6.0e-7), 1e-12);
  // Anhydrous sphere: 4/3 pi R0^3 N_A = vbar M.
  ASSERT_TRUE(q.AnhydrousRadius);
  const double r0 = *q.AnhydrousRadius;
  EXPECT_CLOSE(4.0 / 3.0 * kPi * r0 * r0 * r0 * 6.0247e23, 0.734 * *q.MolarMass, 1e-12);
  // Excluded volume of a sphere is four times its volume: 16/3 pi R^3 N_A / M, in L/g.
  const double rs = *q.StokesRadius;
  EXPECT_CLOSE(*q.ExcludedVolume, 16.0 / 3.0 * kPi * rs * rs * rs * 6.0247e20 / *q.MolarMass,
               1e-12);
  // ... so the anhydrous sphere's is 4 vbar / 1000, and the hydration 250 ve - vbar.
  EXPECT_CLOSE(*q.AnhydrousExcludedVolume, 0.004 * 0.734, 1e-12);
  EXPECT_CLOSE(*q.HydrationVolume, 250.0 * *q.ExcludedVolume - 0.734, 1e-11);
  EXPECT_CLOSE(*q.ShellThickness, rs - r0, 1e-12);
  // The friction ratio is Rs / R0 (up to k differing from R / N_A in the fifth digit).
  EXPECT_CLOSE(*q.FrictionRatio, rs / r0, 3e-5);
  EXPECT_NEAR(*q.FrictionRatio, 1.327, 0.001);
}

TEST(DerivedQuantities, MolarMassDeviationPerMode) {
  const RunConditions run = Run40k();
  ComponentInput c = Bsa(run);
  c.SigmaScaledS = 0.01 * c.ScaledS;  // 1 % in s
  c.SigmaD = 0.02 * c.D;              // 2 % in D
  const double eta = 1.0;
  const double m = *DeriveComponent(c, run, eta).MolarMass;
  // Free: the relative errors add in quadrature.
  EXPECT_CLOSE(*DeriveComponent(c, run, eta).MolarMassStdDev, m * std::sqrt(1e-4 + 4e-4), 1e-12);

  // Fixed friction ratio: M grows as s'^1.5, so sigma(M)/M = 1.5 sigma(s')/s'.
  ComponentInput f = c;
  f.FixedFrictionRatio = true;
  f.K = *frictionRelationConstant(1.3, f.Phi, f.Vbar, eta, run);
  f.D = f.K / std::sqrt(f.ScaledS);
  const DerivedQuantities qf = DeriveComponent(f, run, eta);
  EXPECT_CLOSE(*qf.MolarMassStdDev, *qf.MolarMass * 1.5 * 0.01, 1e-12);

  // Fixed molar mass: none, also when both flags are set.
  ComponentInput fm = f;
  fm.FixedMolarMass = true;
  EXPECT_EQ(*DeriveComponent(fm, run, eta).MolarMassStdDev, 0.0);
}

TEST(Relations, FixedMolarMassReproducesTheMass) {
  const RunConditions run = Run40k(25.0);
  const double mass = 150000.0;
  const double phi = 0.73 * 1.01;
  const auto k = massRelationConstant(mass * 1e-7, phi, run);
  ASSERT_TRUE(k);
  ComponentInput c;
  c.FixedMolarMass = true;
  c.ScaledS = 7e-13 * run.ReferenceOmega2;
  c.D = *k * c.ScaledS;
  c.Phi = phi;
  c.Vbar = 0.73;
  c.K = *k;
  EXPECT_CLOSE(*DeriveComponent(c, run, 0.9).MolarMass, mass, 1e-12);
  // The D of a fixed mass follows s: its deviation is K sigma(s').
  c.SigmaScaledS = 3e-8;
  EXPECT_CLOSE(*DependentDiffusionStdDev(c), *k * 3e-8, 1e-15);
}

TEST(Relations, FixedFrictionRatioReproducesTheRatio) {
  const RunConditions run = Run40k(20.0);
  const double eta = WaterViscosity(20.0);
  for (double ratio : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(ratio);
    ComponentInput c;
    c.FixedFrictionRatio = true;
    c.Vbar = 0.72;
    c.Phi = 0.72 * 1.005;
    c.ScaledS = 5e-13 * run.ReferenceOmega2;
    c.K = *frictionRelationConstant(ratio, c.Phi, c.Vbar, eta, run);
    c.D = c.K / std::sqrt(c.ScaledS);
    EXPECT_CLOSE(*DeriveComponent(c, run, eta).FrictionRatio, ratio, 1e-12);
    // sigma(D) = |dD/ds'| sigma(s') = 0.5 K s'^-1.5 sigma(s').
    c.SigmaScaledS = 1e-3 * c.ScaledS;
    EXPECT_CLOSE(*DependentDiffusionStdDev(c), 0.5e-3 * c.D, 1e-12);
  }
}

TEST(Relations, SFromFrictionRatioGivesThatRatio) {
  const RunConditions run = Run40k(20.0);
  const double eta = 1.1;
  const double scaled_mass = 66000.0 * 1e-7;
  const double vbar = 0.734, phi = 0.734;
  const auto s = sFromFrictionRatio(scaled_mass, 1.4, phi, vbar, eta, run);
  ASSERT_TRUE(s);
  ComponentInput c;
  c.FixedMolarMass = true;
  c.Vbar = vbar;
  c.Phi = phi;
  c.ScaledS = *s;
  c.K = *massRelationConstant(scaled_mass, phi, run);
  c.D = c.K * c.ScaledS;
  const DerivedQuantities q = DeriveComponent(c, run, eta);
  EXPECT_CLOSE(*q.MolarMass, 66000.0, 1e-12);
  EXPECT_CLOSE(*q.FrictionRatio, 1.4, 1e-12);
}

TEST(DerivedQuantities, InputsThatAllowNoValueGiveEmptyFields) {
  const RunConditions run = Run40k();
  struct Case {
    const char* Name;
    double S, D, Phi, Vbar, Eta;
    bool Mass, Stokes, Friction;
  };
  const ComponentInput base = Bsa(run);
  const double s = base.ScaledS, d = base.D;
  for (const Case& k : {
           Case{"zero D", s, 0.0, 0.734, 0.734, 1.0, false, false, false},
           Case{"phi = 1", s, d, 1.0, 1.0, 1.0, false, true, false},
           Case{"zero viscosity", s, d, 0.734, 0.734, 0.0, true, false, false},
           Case{"zero s", 0.0, d, 0.734, 0.734, 1.0, true, true, false},
           Case{"zero vbar", s, d, 0.0, 0.0, 1.0, true, true, false},
           Case{"negative s", -s, d, 0.734, 0.734, 1.0, true, true, true},
       }) {
    SCOPED_TRACE(k.Name);
    ComponentInput c = base;
    c.ScaledS = k.S;
    c.D = k.D;
    c.Phi = k.Phi;
    c.Vbar = k.Vbar;
    const DerivedQuantities q = DeriveComponent(c, run, k.Eta);
    EXPECT_EQ(q.MolarMass.has_value(), k.Mass);
    EXPECT_EQ(q.StokesRadius.has_value(), k.Stokes);
    EXPECT_EQ(q.FrictionRatio.has_value(), k.Friction);
    // Whatever is present is a number.
    for (const auto& v : {q.MolarMass, q.MolarMassStdDev, q.StokesRadius, q.ExcludedVolume,
                          q.AnhydrousRadius, q.HydrationVolume, q.ShellThickness, q.FrictionRatio})
      if (v) {
        EXPECT_TRUE(std::isfinite(*v));
      }
  }
  EXPECT_FALSE(massRelationConstant(0.0066, 1.0, run));
  EXPECT_FALSE(frictionRelationConstant(0.0, 0.7, 0.7, 1.0, run));
  EXPECT_FALSE(frictionRelationConstant(1.0, 1.2, 1.0, 1.0, run));  // denser than the solute
  EXPECT_FALSE(sFromFrictionRatio(0.0066, 1.0, 0.7, 0.7, 0.0, run));
  ComponentInput f = base;
  f.FixedFrictionRatio = true;
  f.ScaledS = 0.0;
  EXPECT_FALSE(DependentDiffusionStdDev(f));
  EXPECT_FALSE(DependentDiffusionStdDev(base));  // a free D has its own deviation
}

TEST(Archibald, ExponentialEquilibriumGivesItsMass) {
  // At the meniscus no flux passes: D dc/dr = s w^2 r c, so (dc/dr) / (r c) R T / ((1 - phi) w^2)
  // is the Svedberg mass. An equilibrium profile c = exp(A (r^2 - rm^2)), A = M (1-phi) w^2 /
  // (2RT).
  const RunConditions run = Run40k(20.0);
  const double mass = 50000.0, phi = 0.73;
  const double a = mass * (1 - phi) * run.ReferenceOmega2 / (2 * 8.3166e7 * 293.15);
  ParameterVector p = MakeParameterVector(ModelKind::N, 1);
  p[3] = 0.05;  // base line
  p[4] = 6.0;
  p[5] = 7.1;
  const auto point = [&](double r) {
    ArchibaldPoint pt;
    pt.Present = true;
    const double c = std::exp(a * (r * r - 36.0));
    pt.Value = c + p[3];
    pt.Gradient = 2 * a * r * c;
    pt.Denominator = c;
    return pt;
  };
  ArchibaldEvaluation e;
  e.Meniscus = point(6.0);
  e.Bottom = point(7.1);
  ArchibaldMasses m = archibaldMasses(e, p, phi, run);
  EXPECT_CLOSE(*m.Meniscus, mass, 1e-12);
  EXPECT_CLOSE(*m.Bottom, mass, 1e-12);

  e.Bottom = ArchibaldPoint{};  // models without a bottom boundary
  EXPECT_EQ(*archibaldMasses(e, p, phi, run).Bottom, 0.0);
  e.Meniscus.Denominator = 0.0;
  EXPECT_FALSE(archibaldMasses(e, p, phi, run).Meniscus);
  e.Meniscus = point(6.0);
  EXPECT_FALSE(archibaldMasses(e, p, 1.0, run).Meniscus);  // phi = 1: no buoyancy
}

TEST(Archibald, SyntheticBoundaryModelsHaveNoMasses) {
  const RunConditions run = Run40k();
  ModelInputs inputs;
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  inputs.Scans = {ScanInputs{1.0, 1000.0, 6.0}};
  for (ModelKind kind : {ModelKind::H, ModelKind::P, ModelKind::S}) {
    ParameterVector p = MakeParameterVector(kind, 1);
    p[1] = 1.0;
    p[2] = 4e-13 * run.ReferenceOmega2;
    p[4] = 6.0;
    p[DIndex(kind)] = 6e-7;
    ScanState state;
    const ArchibaldMasses m = archibaldMasses(inputs, p, 1, state, 0.73, run);
    EXPECT_EQ(*m.Meniscus, 0.0);
    EXPECT_EQ(*m.Bottom, 0.0);
  }
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// The models obey the no-flux condition at the meniscus (and N and R at the bottom) closely
// early in a run, so their Archibald masses come near the Svedberg mass of s and D.
TEST(Archibald, ModelsGiveTheSvedbergMassEarlyInTheRun) {
  const RunConditions run = Run40k(20.0);
  const double svedberg_mass = 4.3e-13 * 8.3166e7 * 293.15 / (6e-7 * (1 - 0.736));
  for (ModelKind kind :
       {ModelKind::N, ModelKind::R, ModelKind::C, ModelKind::O, ModelKind::D, ModelKind::M}) {
    SCOPED_TRACE(ModelLetter(kind));
    ModelInputs inputs;
    inputs.ReferenceOmega2 = run.ReferenceOmega2;
    inputs.Scans = {ScanInputs{1.0, 600.0, 6.0}};
    inputs.ReferenceRadius = 6.0;
    ParameterVector p = MakeParameterVector(kind, 1);
    p[1] = 1.0;
    p[2] = 4.3e-13 * run.ReferenceOmega2;
    p[4] = 6.0;
    const bool bottom = LayoutOf(kind) == Layout::LayoutC;
    if (bottom) p[5] = 7.2;
    p[DIndex(kind)] = 6e-7;
    ScanState state;
    state.BeginScan(false);
    ComputeBottomCoefficients(inputs, p, 1, state);
    const ArchibaldMasses m = archibaldMasses(inputs, p, 1, state, 0.736, run);
    ASSERT_TRUE(m.Meniscus && m.Bottom);
    // R has no meniscus boundary: its meniscus mass means nothing.
    if (kind != ModelKind::R) {
      EXPECT_CLOSE(*m.Meniscus, svedberg_mass, 0.01);
    }
    if (bottom) {
      EXPECT_CLOSE(*m.Bottom, svedberg_mass, 0.005);
    } else {
      EXPECT_EQ(*m.Bottom, 0.0);
    }
  }
}

}  // namespace
}  // namespace kevo
