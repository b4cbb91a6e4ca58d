// Coefficients at the standard conditions of water at 20 degrees C and the amplitude shares,
// checked against the correction written in the buoyant-density form
//   s20,w = s (eta / eta20,w) (rho_p - rho20,w) / (rho_p - rho),  rho_p = 1 / vbar,
// with water at 20 degrees C of 0.99823 g/cm^3 and 1.0020 cP.
#include "results/Standard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

constexpr double kRho20 = 0.99823;
constexpr double kEta20 = 1.0020;

TEST(Standard, CorrectionOfSAndD) {
  struct Case {
    double S, D, Vbar, Rho, Eta, T;
  } cases[] = {
      {4.3, 6.1e-7, 0.736, 1.0, 1.0086, 20.0},      // the sample run's solvent
      {4.5, 5.9e-7, 0.733, 1.00534, 1.0195, 19.9},  // serum albumin in PBS
      {6.6, 4.0e-7, 0.73, 1.0051, 1.585, 4.0},      // a cold run
      {2.0, 9.0e-7, 0.60, 1.2, 1.3, 37.0},          // dense, warm
      {-1.5, 3.0e-7, 1.2, 1.0, 1.0, 25.0},          // floating (vbar rho > 1)
  };
  for (const auto& c : cases) {
    const StandardCoefficients got = StandardCoefficientsOf(c.S, c.D, c.Vbar, c.Rho, c.Eta, c.T);
    const double rho_p = 1.0 / c.Vbar;
    const double s20 = c.S * (c.Eta / kEta20) * (rho_p - kRho20) / (rho_p - c.Rho);
    const double d20 = c.D * (293.15 / (c.T + 273.15)) * (c.Eta / kEta20);
    ASSERT_TRUE(got.S20w && got.D20w) << c.S;
    EXPECT_CLOSE(*got.S20w, s20, 1e-12);
    EXPECT_CLOSE(*got.D20w, d20, 1e-12);
    EXPECT_FALSE(got.Share);
  }
  // In water at 20 degrees C nothing changes.
  const StandardCoefficients same =
      StandardCoefficientsOf(4.3, 6.1e-7, 0.736, kRho20, kEta20, 20.0);
  EXPECT_CLOSE(*same.S20w, 4.3, 1e-15);
  EXPECT_CLOSE(*same.D20w, 6.1e-7, 1e-15);
  // A solvent as dense as the particle: no s20,w; a temperature below absolute zero: no D20,w.
  EXPECT_FALSE(StandardCoefficientsOf(4.3, 6.1e-7, 0.8, 1.25, 1.0, 20.0).S20w);
  EXPECT_TRUE(StandardCoefficientsOf(4.3, 6.1e-7, 0.8, 1.25, 1.0, 20.0).D20w);
  EXPECT_FALSE(StandardCoefficientsOf(4.3, 6.1e-7, 0.7, 1.0, 1.0, -300.0).D20w);
}

TEST(Standard, AmplitudeShares) {
  struct Case {
    std::vector<double> Amplitudes;
    std::vector<double> Shares;  // empty: none can be given
  } cases[] = {
      {{2.0, 1.5}, {100.0 * 2.0 / 3.5, 100.0 * 1.5 / 3.5}},
      {{0.3, 0.3, 0.3, 0.1}, {30.0, 30.0, 30.0, 10.0}},
      {{1.0}, {100.0}},
      {{1.0, -1.0}, {}},
      {{0.0, 0.0}, {}},
  };
  for (const auto& c : cases) {
    const auto got = AmplitudeShares(c.Amplitudes);
    ASSERT_EQ(got.size(), c.Amplitudes.size());
    double total = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (c.Shares.empty()) {
        EXPECT_FALSE(got[i]);
        continue;
      }
      ASSERT_TRUE(got[i]);
      EXPECT_CLOSE(*got[i], c.Shares[i], 1e-14);
      total += *got[i];
    }
    if (!c.Shares.empty()) {
      EXPECT_CLOSE(total, 100.0, 1e-14);
    }
  }
}

// From fitted parameters: s from ScaledS, the component's own partial specific volume, the
// share only in a fit of several components.
TEST(Standard, ComponentsOfFittedParameters) {
  const double omega2 = std::pow(50000.0 * 3.14159265358979 / 30.0, 2);
  ParameterVector p;
  p.Kind = ModelKind::N;
  p.Npar = 10;  // two components
  const ComponentSlots one = SlotsOf(ModelKind::N, 1), two = SlotsOf(ModelKind::N, 2);
  p[one.Amplitude] = 0.6;
  p[one.S] = 4.3e-13 * omega2;
  p[one.D] = 6.1e-7;
  p[two.Amplitude] = 0.2;
  p[two.S] = 6.7e-13 * omega2;
  p[two.D] = 4.8e-7;
  ASSERT_EQ(p.Components(), 2);
  SolventConstants solvent;
  solvent.PartialSpecificVolume = {0.736, 0.74, 0.736, 0.736};
  solvent.Density = 1.005;
  solvent.Viscosity = 1.02;
  solvent.UpdateBuoyancy();
  const RunConditions run{22.0, omega2};
  const StandardCoefficients a = ComponentStandard(p, 1, solvent, run);
  const StandardCoefficients b = ComponentStandard(p, 2, solvent, run);
  const StandardCoefficients a_alone =
      StandardCoefficientsOf(4.3, 6.1e-7, 0.736, 1.005, 1.02, 22.0);
  const StandardCoefficients b_alone = StandardCoefficientsOf(6.7, 4.8e-7, 0.74, 1.005, 1.02, 22.0);
  EXPECT_CLOSE(*a.S20w, *a_alone.S20w, 1e-12);
  EXPECT_CLOSE(*b.S20w, *b_alone.S20w, 1e-12);
  EXPECT_CLOSE(*b.D20w, *b_alone.D20w, 1e-12);
  EXPECT_CLOSE(*a.Share, 75.0, 1e-12);
  EXPECT_CLOSE(*b.Share, 25.0, 1e-12);
  p.Npar = 7;  // one component: no share
  EXPECT_FALSE(ComponentStandard(p, 1, solvent, run).Share);
  EXPECT_FALSE(ComponentStandard(p, 1, solvent, RunConditions{20.0, 0.0}).S20w);
}

}  // namespace
}  // namespace kevo
