// The fit set-up dialogue on runs loaded from simulated scan series: defaults, the show-data
// exit, fixed parameters in their display units, the diffusion modes, the noise removals,
// the repeated model, the start-value estimation against the simulation's truth.
#include "app/FitSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "results/Derived.h"
#include "tests/app/fitsetup_loader.h"

namespace kevo {
namespace {

using test::LoadedRun;
using test::ScriptedConsole;

// The exact simulation: 4.3 S, D 6.1e-7 cm^2/s, c0 0.8, 42000 rpm, meniscus 5.9 cm.
const test::RadialMarks kExactMarks{5.9, 7.19, 5.95, 7.15};

struct Fixture {
  LoadedRun loaded;
  AnalysisState st;
  explicit Fixture(const char* series = "sim/exact", bool interpolate = false) {
    test::LoadFixtureRun(loaded, series, kExactMarks, interpolate);
    test::BeginFixtureAnalysis(loaded, st);
  }
  RunData& run() { return loaded.run; }
  SetupResult Setup(ScriptedConsole& c, SetupEntry entry = SetupEntry::SlitSpeed) {
    return RunFitSetup(c.console, loaded.run, loaded.prep, st, entry);
  }
};

using test::Has;

// Slit speed 0 (no scanner delay), iterations, damping, the three solvent constants.
std::string Head(const std::string& iterations) {
  return "0{Enter}" + iterations + "{Enter}{Enter}{Enter}{Enter}{Enter}";
}

TEST(FitSetup, EnterGives200IterationsAndZeroShowsTheData) {
  {
    Fixture f;
    // A wrong key and an arrow key (0 and 72, the code of "H") at the model menu ask again.
    ScriptedConsole c(Head("") + "nx{Up}N0{Enter}");
    EXPECT_EQ(f.Setup(c), SetupResult::Fit);
    EXPECT_EQ(f.st.Model, ModelKind::N);
    EXPECT_EQ(f.st.Settings.MaxIterations, 200);
    EXPECT_TRUE(f.st.FitExists);
    EXPECT_EQ(c.script_frontend.Remaining(), 0u);
    // The default is written where the empty answer stood.
    EXPECT_TRUE(Has(c.transcript,
                    "max. number of iterations  (200=default)               :  "
                    "\r\n200\r\n"));
    EXPECT_EQ(f.st.Params.NFree, 7);
  }
  {
    Fixture f;
    ScriptedConsole c("0{Enter}0{Enter}");
    EXPECT_EQ(f.Setup(c), SetupResult::ShowData);
    EXPECT_FALSE(f.st.FitExists);
    EXPECT_EQ(c.script_frontend.Remaining(), 0u);
    // No damping question: the set-up ended at the iteration limit.
    EXPECT_FALSE(Has(c.transcript, "starting damping"));
    // The largest value of the window became the limit near the bottom.
    EXPECT_EQ(f.run().MaxValueNearBottom, ComputeWindowStatistics(f.run()).MaxValue);
  }
}

TEST(FitSetup, TheDampingAnsweredStartsTheFitOfANewModel) {
  Fixture f;
  ScriptedConsole c("0{Enter}{Enter}2{Enter}{Enter}{Enter}{Enter}nN0{Enter}");
  ASSERT_EQ(f.Setup(c), SetupResult::Fit);
  EXPECT_EQ(f.st.Settings.Damping, 2.0);
  // Entered at the noise questions (options K and M): new start values begin with 5.
  f.st.Settings.Damping = 0.3;
  ScriptedConsole k("nC0{Enter}");
  ASSERT_EQ(f.Setup(k, SetupEntry::Noise), SetupResult::Fit);
  EXPECT_EQ(f.st.Settings.Damping, 5.0);
}

TEST(FitSetup, FixedValuesInTheirDisplayUnits) {
  struct Case {
    const char* fixed;  // count and numbers
    const char* values;
    const char* prompt;  // the question of the first fixed value
  } cases[] = {
      {"1{Enter}2{Enter}", "4.5{Enter}", "2. Svedberg coeff. "},
      {"1{Enter}7{Enter}", "6.2{Enter}", "7. diff.coeff.or Molmass "},
      {"1{Enter}4{Enter}", "5.91{Enter}", "4. meniscus radius  5.9000E+00 : "},
      {"2{Enter}2 7{Enter}", "4.5{Enter}6.2{Enter}", "2. Svedberg coeff. "},
  };
  for (const auto& k : cases) {
    Fixture f;
    const double w = f.run().ReferenceOmega2;
    ScriptedConsole c(Head("") + "nN" + k.fixed + k.values);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.fixed;
    EXPECT_EQ(c.script_frontend.Remaining(), 0u) << k.fixed;
    EXPECT_TRUE(Has(c.transcript, k.prompt)) << k.fixed;
    const ParameterVector& p = f.st.Params;
    const std::string fixed = k.fixed;
    if (fixed.find('2') != std::string::npos && fixed != "1{Enter}4{Enter}") {
      // 4.5 Svedberg stored as s x omega^2.
      EXPECT_CLOSE(p[2], 4.5e-13 * w, 1e-12);
      EXPECT_FALSE(p.IsFree(2));
      EXPECT_CLOSE(f.st.StartValues[2], 4.5e-13 * w, 1e-12);
    }
    if (fixed.find('7') != std::string::npos) {
      // 6.2 read in 1e-7 cm^2/s: a diffusion coefficient, D stays as typed.
      EXPECT_CLOSE(p[7], 6.2e-7, 1e-12);
      EXPECT_FALSE(f.st.Relations[1].FixedMolarMass);
      EXPECT_FALSE(f.st.Relations[1].FixedFrictionRatio);
      EXPECT_FALSE(p.IsFree(7));
    }
    if (fixed == "1{Enter}4{Enter}") {
      EXPECT_EQ(f.run().Meniscus, 5.91);
      EXPECT_EQ(p[4], 5.91);
    }
    EXPECT_EQ(p.NFree, 7 - (fixed[0] - '0'));
  }
}

TEST(FitSetup, MolarMassAndFrictionRatioTieDToS) {
  // The set-up computes the relations with the results' derivations: the same numbers to the
  // last bit.
  struct Case {
    const char* answers;  // value of parameter 7, then the mode questions
    bool mass, friction;
    double typed_mass;      // g/mol
    double friction_ratio;  // 0: s kept
  } cases[] = {
      {"66000{Enter}n", true, false, 66000.0, 0.0},
      {"66000{Enter}y1.2{Enter}", true, false, 66000.0, 1.2},
      {"0{Enter}1.3{Enter}", false, true, 0.0, 1.3},
      {"0{Enter}{Enter}", false, true, 0.0, 1.0},
  };
  for (const auto& k : cases) {
    Fixture f;
    ScriptedConsole c(Head("") + "nN1{Enter}7{Enter}" + k.answers);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.answers;
    EXPECT_EQ(c.script_frontend.Remaining(), 0u) << k.answers;
    const ParameterVector& p = f.st.Params;
    const ComponentRelation& rel = f.st.Relations[1];
    const RunConditions cond{f.run().Temperature, f.run().ReferenceOmega2};
    const double phi = f.st.Solvent.Phi(1), vbar = f.st.Solvent.Vbar(1);
    const double eta = f.st.Solvent.Viscosity;
    EXPECT_EQ(rel.FixedMolarMass, k.mass) << k.answers;
    EXPECT_EQ(rel.FixedFrictionRatio, k.friction) << k.answers;
    EXPECT_FALSE(p.IsFree(7));
    if (k.mass) {
      const double scaled = k.typed_mass * 1e-7;  // above 2e-5: a molar mass
      EXPECT_EQ(rel.K, *MassRelationConstant(scaled, phi, cond));
      if (k.friction_ratio > 0.0) {
        EXPECT_EQ(p[2], *SFromFrictionRatio(scaled, k.friction_ratio, phi, vbar, eta, cond));
      }
      EXPECT_EQ(p[7], rel.K * p[2]);
      EXPECT_TRUE(
          Has(c.transcript, "1. Input of friction ratio to calculate 1. s-value  (Y/N) : "));
    } else {
      EXPECT_EQ(rel.K, *FrictionRelationConstant(k.friction_ratio, phi, vbar, eta, cond));
      EXPECT_EQ(p[7], rel.K / std::sqrt(p[2]));
      EXPECT_TRUE(Has(c.transcript, "1.Friction ratio  : "));
      EXPECT_TRUE(f.st.FrictionRatioAsked);
    }
  }
}

TEST(FitSetup, NoiseRemovalFixesTheBaseLineAndTheRotationTerm) {
  struct Case {
    const char* noise;
    bool interpolate;
    int free;
    bool p3, p6;
  } cases[] = {
      {"n", false, 7, true, true},
      {"y", false, 6, false, true},   // RI: parameter 3 fixed though not listed
      {"nn", true, 7, true, true},    // TI offered for interpolated new files
      {"ny", true, 5, false, false},  // TI: 3 and 6
      {"jy", true, 5, false, false},  // J counts as Y
  };
  for (const auto& k : cases) {
    Fixture f("sim/exact", k.interpolate);
    ScriptedConsole c(Head("") + k.noise + "N0{Enter}");
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.noise;
    EXPECT_EQ(c.script_frontend.Remaining(), 0u) << k.noise;
    EXPECT_EQ(f.st.Params.NFree, k.free) << k.noise;
    EXPECT_EQ(f.st.Params.IsFree(3), k.p3) << k.noise;
    EXPECT_EQ(f.st.Params.IsFree(6), k.p6) << k.noise;
    EXPECT_EQ(Has(c.transcript, "Eliminate time independent   (TI) noise"), k.interpolate);
  }
}

TEST(FitSetup, TheSameModelAgainAsksForTheStartValues) {
  const char kQuestion[] =
      "The until now (E)stimated parameters as start values or (N)ew ones  (E/N) : ";
  Fixture f;
  ScriptedConsole first(Head("") + "nN0{Enter}");
  ASSERT_EQ(f.Setup(first), SetupResult::Fit);
  EXPECT_FALSE(Has(first.transcript, kQuestion));
  const double estimated_s = f.st.Params[2];
  f.st.PreviousModel = 'N';  // the fit starts
  f.st.Params[2] = 2.0 * estimated_s;

  // E keeps the vector as the fit left it.
  ScriptedConsole keep("{Enter}{Enter}{Enter}{Enter}{Enter}nNE0{Enter}");
  ASSERT_EQ(f.Setup(keep, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_TRUE(Has(keep.transcript, std::string(kQuestion) + "E\r\n"));
  EXPECT_EQ(f.st.Params[2], 2.0 * estimated_s);

  // N estimates again; a wrong key is asked again.
  ScriptedConsole fresh("{Enter}{Enter}{Enter}{Enter}{Enter}nNxN0{Enter}");
  ASSERT_EQ(f.Setup(fresh, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_EQ(fresh.script_frontend.Remaining(), 0u);
  EXPECT_EQ(f.st.Params[2], estimated_s);

  // Another model does not ask.
  ScriptedConsole other("{Enter}{Enter}{Enter}{Enter}{Enter}nC0{Enter}");
  ASSERT_EQ(f.Setup(other, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_FALSE(Has(other.transcript, kQuestion));
  EXPECT_EQ(f.st.Params.Npar, 5);
}

TEST(FitSetup, FixedParameterCountsAboveTheModelAreAskedAgain) {
  const char kCount[] = "how many parameters shall not to be estimate         :  ";
  struct Case {
    const char* keys;
    int asked;
    int free;
  } cases[] = {
      {"8{Enter}0{Enter}", 2, 7},                         // more than the 7 parameters of N
      {"x{Enter}{Enter}1{Enter}5{Enter}{Enter}", 3, 6},   // wrong first character, empty
      {"1{Enter}9{Enter}1{Enter}6{Enter}{Enter}", 2, 6},  // a number above 7: both again
  };
  for (const auto& k : cases) {
    Fixture f;
    ScriptedConsole c(Head("") + "nN" + k.keys);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.keys;
    EXPECT_EQ(c.script_frontend.Remaining(), 0u) << k.keys;
    int asked = 0;
    for (std::size_t at = c.transcript.find(kCount); at != std::string::npos;
         at = c.transcript.find(kCount, at + 1))
      ++asked;
    EXPECT_EQ(asked, k.asked) << k.keys;
    EXPECT_EQ(f.st.Params.NFree, k.free) << k.keys;
  }
}

TEST(FitSetup, StartValuesFromTheDataMatchTheSimulation) {
  Fixture f;
  const RunData& run = f.run();
  EstimationInputs in;
  in.Kind = ModelKind::N;
  const StartEstimate e = EstimateStartValues(run, in);
  // The plateau of the sector cell dilutes as c0 exp(-2 s w t): the mean over the first
  // N/2 + 1 = 6 scans of the 10, times 1.025.
  const double c0 = 0.8, s_scaled = 8.3181025892e-06;
  double mean = 0.0;
  for (int s = 1; s <= 6; ++s) mean += c0 * std::exp(-2.0 * s_scaled * run.Scan(s).ScanTime);
  mean /= 6.0;
  EXPECT_CLOSE(e.MeanPlateau, mean, 0.005);
  EXPECT_CLOSE(e.Amplitude, 1.025 * mean, 0.005);
  EXPECT_EQ(e.AMax, e.Amplitude);
  // s from the half-height radius of the middle scan: within 5 % of 4.3 S.
  EXPECT_CLOSE(SvedbergFromScaledS(e.ScaledS, run.ReferenceOmega2), 4.3, 0.05);
  // D of a friction ratio of 1.84 for this s: the order of the true 6.1e-7.
  EXPECT_GT(e.D, 2e-7);
  EXPECT_LT(e.D, 1.2e-6);
}

TEST(FitSetup, TheFitFromTheEstimatedStartReachesTheTruth) {
  Fixture f;
  ScriptedConsole c(Head("") + "nN0{Enter}");
  ASSERT_EQ(f.Setup(c), SetupResult::Fit);
  FillScanInputs(f.run(), f.st.Inputs);
  f.st.Inputs.ReferenceRadius = f.st.ReferenceRadius;
  const FitPointTotals totals = CountFitPoints(f.run());
  f.st.Result.NPoints = totals.Points;
  f.st.Result.DataSumSquares = totals.SumSquares;
  f.st.Fit->RunFit(f.run(), f.st.Inputs, f.st.Params, f.st.AMax, f.st.Settings, f.st.Result,
                   nullptr);
  EXPECT_CLOSE(SvedbergFromScaledS(f.st.Params[2], f.run().ReferenceOmega2), 4.3, 0.005);
  EXPECT_CLOSE(f.st.Params[7], 6.1e-7, 0.02);
  EXPECT_CLOSE(f.st.Params[4], 5.9, 0.001);
}

}  // namespace
}  // namespace kevo
