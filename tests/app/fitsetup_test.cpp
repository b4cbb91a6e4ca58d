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
  LoadedRun Loaded;
  AnalysisState St;
  explicit Fixture(const char* series = "sim/exact", bool interpolate = false) {
    test::LoadFixtureRun(Loaded, series, kExactMarks, interpolate);
    test::BeginFixtureAnalysis(Loaded, St);
  }
  RunData& Run() { return Loaded.Run; }
  SetupResult Setup(ScriptedConsole& c, SetupEntry entry = SetupEntry::SlitSpeed) {
    return RunFitSetup(c.TextConsole, Loaded.Run, Loaded.Prep, St, entry);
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
    EXPECT_EQ(f.St.Model, ModelKind::N);
    EXPECT_EQ(f.St.Settings.MaxIterations, 200);
    EXPECT_TRUE(f.St.FitExists);
    EXPECT_EQ(c.Script.Remaining(), 0u);
    // The default is written where the empty answer stood.
    EXPECT_TRUE(Has(c.Transcript,
                    "max. number of iterations  (200=default)               :  "
                    "\r\n200\r\n"));
    EXPECT_EQ(f.St.Params.NFree, 7);
  }
  {
    Fixture f;
    ScriptedConsole c("0{Enter}0{Enter}");
    EXPECT_EQ(f.Setup(c), SetupResult::ShowData);
    EXPECT_FALSE(f.St.FitExists);
    EXPECT_EQ(c.Script.Remaining(), 0u);
    // No damping question: the set-up ended at the iteration limit.
    EXPECT_FALSE(Has(c.Transcript, "starting damping"));
    // The largest value of the window became the limit near the bottom.
    EXPECT_EQ(f.Run().MaxValueNearBottom, ComputeWindowStatistics(f.Run()).MaxValue);
  }
}

TEST(FitSetup, TheDampingAnsweredStartsTheFitOfANewModel) {
  Fixture f;
  ScriptedConsole c("0{Enter}{Enter}2{Enter}{Enter}{Enter}{Enter}nN0{Enter}");
  ASSERT_EQ(f.Setup(c), SetupResult::Fit);
  EXPECT_EQ(f.St.Settings.Damping, 2.0);
  // Entered at the noise questions (options K and M): new start values begin with 5.
  f.St.Settings.Damping = 0.3;
  ScriptedConsole k("nC0{Enter}");
  ASSERT_EQ(f.Setup(k, SetupEntry::Noise), SetupResult::Fit);
  EXPECT_EQ(f.St.Settings.Damping, 5.0);
}

TEST(FitSetup, FixedValuesInTheirDisplayUnits) {
  struct Case {
    const char* Fixed;  // count and numbers
    const char* Values;
    const char* Prompt;  // the question of the first fixed value
  } cases[] = {
      {"1{Enter}2{Enter}", "4.5{Enter}", "2. Svedberg coeff. "},
      {"1{Enter}7{Enter}", "6.2{Enter}", "7. diff.coeff.or Molmass "},
      {"1{Enter}4{Enter}", "5.91{Enter}", "4. meniscus radius  5.9000E+00 : "},
      {"2{Enter}2 7{Enter}", "4.5{Enter}6.2{Enter}", "2. Svedberg coeff. "},
  };
  for (const auto& k : cases) {
    Fixture f;
    const double w = f.Run().ReferenceOmega2;
    ScriptedConsole c(Head("") + "nN" + k.Fixed + k.Values);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.Fixed;
    EXPECT_EQ(c.Script.Remaining(), 0u) << k.Fixed;
    EXPECT_TRUE(Has(c.Transcript, k.Prompt)) << k.Fixed;
    const ParameterVector& p = f.St.Params;
    const std::string fixed = k.Fixed;
    if (fixed.find('2') != std::string::npos && fixed != "1{Enter}4{Enter}") {
      // 4.5 Svedberg stored as s x omega^2.
      EXPECT_CLOSE(p[2], 4.5e-13 * w, 1e-12);
      EXPECT_FALSE(p.IsFree(2));
      EXPECT_CLOSE(f.St.StartValues[2], 4.5e-13 * w, 1e-12);
    }
    if (fixed.find('7') != std::string::npos) {
      // 6.2 read in 1e-7 cm^2/s: a diffusion coefficient, D stays as typed.
      EXPECT_CLOSE(p[7], 6.2e-7, 1e-12);
      EXPECT_FALSE(f.St.Relations[1].FixedMolarMass);
      EXPECT_FALSE(f.St.Relations[1].FixedFrictionRatio);
      EXPECT_FALSE(p.IsFree(7));
    }
    if (fixed == "1{Enter}4{Enter}") {
      EXPECT_EQ(f.Run().Meniscus, 5.91);
      EXPECT_EQ(p[4], 5.91);
    }
    EXPECT_EQ(p.NFree, 7 - (fixed[0] - '0'));
  }
}

TEST(FitSetup, MolarMassAndFrictionRatioTieDToS) {
  // The set-up computes the relations with the results' derivations: the same numbers to the
  // last bit.
  struct Case {
    const char* Answers;  // value of parameter 7, then the mode questions
    bool Mass, Friction;
    double TypedMass;      // g/mol
    double FrictionRatio;  // 0: s kept
  } cases[] = {
      {"66000{Enter}n", true, false, 66000.0, 0.0},
      {"66000{Enter}y1.2{Enter}", true, false, 66000.0, 1.2},
      {"0{Enter}1.3{Enter}", false, true, 0.0, 1.3},
      {"0{Enter}{Enter}", false, true, 0.0, 1.0},
  };
  for (const auto& k : cases) {
    Fixture f;
    ScriptedConsole c(Head("") + "nN1{Enter}7{Enter}" + k.Answers);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.Answers;
    EXPECT_EQ(c.Script.Remaining(), 0u) << k.Answers;
    const ParameterVector& p = f.St.Params;
    const ComponentRelation& rel = f.St.Relations[1];
    const RunConditions cond{f.Run().Temperature, f.Run().ReferenceOmega2};
    const double phi = f.St.Solvent.Phi(1), vbar = f.St.Solvent.Vbar(1);
    const double eta = f.St.Solvent.Viscosity;
    EXPECT_EQ(rel.FixedMolarMass, k.Mass) << k.Answers;
    EXPECT_EQ(rel.FixedFrictionRatio, k.Friction) << k.Answers;
    EXPECT_FALSE(p.IsFree(7));
    if (k.Mass) {
      const double scaled = k.TypedMass * 1e-7;  // above 2e-5: a molar mass
      EXPECT_EQ(rel.K, *massRelationConstant(scaled, phi, cond));
      if (k.FrictionRatio > 0.0) {
        EXPECT_EQ(p[2], *sFromFrictionRatio(scaled, k.FrictionRatio, phi, vbar, eta, cond));
      }
      EXPECT_EQ(p[7], rel.K * p[2]);
      EXPECT_TRUE(
          Has(c.Transcript, "1. Input of friction ratio to calculate 1. s-value  (Y/N) : "));
    } else {
      EXPECT_EQ(rel.K, *frictionRelationConstant(k.FrictionRatio, phi, vbar, eta, cond));
      EXPECT_EQ(p[7], rel.K / std::sqrt(p[2]));
      EXPECT_TRUE(Has(c.Transcript, "1.Friction ratio  : "));
      EXPECT_TRUE(f.St.FrictionRatioAsked);
    }
  }
}

TEST(FitSetup, NoiseRemovalFixesTheBaseLineAndTheRotationTerm) {
  struct Case {
    const char* Noise;
    bool Interpolate;
    int Free;
    bool P3, P6;
  } cases[] = {
      {"n", false, 7, true, true},
      {"y", false, 6, false, true},   // RI: parameter 3 fixed though not listed
      {"nn", true, 7, true, true},    // TI offered for interpolated new files
      {"ny", true, 5, false, false},  // TI: 3 and 6
      {"jy", true, 5, false, false},  // J counts as Y
  };
  for (const auto& k : cases) {
    Fixture f("sim/exact", k.Interpolate);
    ScriptedConsole c(Head("") + k.Noise + "N0{Enter}");
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.Noise;
    EXPECT_EQ(c.Script.Remaining(), 0u) << k.Noise;
    EXPECT_EQ(f.St.Params.NFree, k.Free) << k.Noise;
    EXPECT_EQ(f.St.Params.IsFree(3), k.P3) << k.Noise;
    EXPECT_EQ(f.St.Params.IsFree(6), k.P6) << k.Noise;
    EXPECT_EQ(Has(c.Transcript, "Eliminate time independent   (TI) noise"), k.Interpolate);
  }
}

TEST(FitSetup, TheSameModelAgainAsksForTheStartValues) {
  const char kQuestion[] =
      "The until now (E)stimated parameters as start values or (N)ew ones  (E/N) : ";
  Fixture f;
  ScriptedConsole first(Head("") + "nN0{Enter}");
  ASSERT_EQ(f.Setup(first), SetupResult::Fit);
  EXPECT_FALSE(Has(first.Transcript, kQuestion));
  const double estimated_s = f.St.Params[2];
  f.St.PreviousModel = 'N';  // the fit starts
  f.St.Params[2] = 2.0 * estimated_s;

  // E keeps the vector as the fit left it.
  ScriptedConsole keep("{Enter}{Enter}{Enter}{Enter}{Enter}nNE0{Enter}");
  ASSERT_EQ(f.Setup(keep, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_TRUE(Has(keep.Transcript, std::string(kQuestion) + "E\r\n"));
  EXPECT_EQ(f.St.Params[2], 2.0 * estimated_s);

  // N estimates again; a wrong key is asked again.
  ScriptedConsole fresh("{Enter}{Enter}{Enter}{Enter}{Enter}nNxN0{Enter}");
  ASSERT_EQ(f.Setup(fresh, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_EQ(fresh.Script.Remaining(), 0u);
  EXPECT_EQ(f.St.Params[2], estimated_s);

  // Another model does not ask.
  ScriptedConsole other("{Enter}{Enter}{Enter}{Enter}{Enter}nC0{Enter}");
  ASSERT_EQ(f.Setup(other, SetupEntry::IterationLimit), SetupResult::Fit);
  EXPECT_FALSE(Has(other.Transcript, kQuestion));
  EXPECT_EQ(f.St.Params.Npar, 5);
}

TEST(FitSetup, FixedParameterCountsAboveTheModelAreAskedAgain) {
  const char kCount[] = "how many parameters shall not to be estimate         :  ";
  struct Case {
    const char* Keys;
    int Asked;
    int Free;
  } cases[] = {
      {"8{Enter}0{Enter}", 2, 7},                         // more than the 7 parameters of N
      {"x{Enter}{Enter}1{Enter}5{Enter}{Enter}", 3, 6},   // wrong first character, empty
      {"1{Enter}9{Enter}1{Enter}6{Enter}{Enter}", 2, 6},  // a number above 7: both again
  };
  for (const auto& k : cases) {
    Fixture f;
    ScriptedConsole c(Head("") + "nN" + k.Keys);
    ASSERT_EQ(f.Setup(c), SetupResult::Fit) << k.Keys;
    EXPECT_EQ(c.Script.Remaining(), 0u) << k.Keys;
    int asked = 0;
    for (std::size_t at = c.Transcript.find(kCount); at != std::string::npos;
         at = c.Transcript.find(kCount, at + 1))
      ++asked;
    EXPECT_EQ(asked, k.Asked) << k.Keys;
    EXPECT_EQ(f.St.Params.NFree, k.Free) << k.Keys;
  }
}

TEST(FitSetup, StartValuesFromTheDataMatchTheSimulation) {
  Fixture f;
  const RunData& run = f.Run();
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
  FillScanInputs(f.Run(), f.St.Inputs);
  f.St.Inputs.ReferenceRadius = f.St.ReferenceRadius;
  const FitPointTotals totals = CountFitPoints(f.Run());
  f.St.Result.NPoints = totals.Points;
  f.St.Result.DataSumSquares = totals.SumSquares;
  f.St.Fit->RunFit(f.Run(), f.St.Inputs, f.St.Params, f.St.AMax, f.St.Settings, f.St.Result,
                   nullptr);
  EXPECT_CLOSE(SvedbergFromScaledS(f.St.Params[2], f.Run().ReferenceOmega2), 4.3, 0.005);
  EXPECT_CLOSE(f.St.Params[7], 6.1e-7, 0.02);
  EXPECT_CLOSE(f.St.Params[4], 5.9, 0.001);
}

}  // namespace
}  // namespace kevo
