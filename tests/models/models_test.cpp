#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "models/Catalogue.h"
#include "models/SpecialFunctions.h"
#include "models/VectorModels.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

// One scan of a 50000 rpm run: s = 4.4 S, D = 6e-7 cm^2/s, meniscus 5.9 cm, bottom 7.2 cm.
struct Scenario {
  ModelInputs In;
  ParameterVector P;
  ScanState State;

  // Bottom coefficients from the current parameters, memory cleared, validity test off.
  void Refresh() {
    ComputeBottomCoefficients(In, P, 1, State);
    State.BeginScan(false);
  }
};

bool IsSynthetic(ModelKind k) {
  return k == ModelKind::H || k == ModelKind::P || k == ModelKind::S || k == ModelKind::R;
}

Scenario MakeRun(char letter, int components = 1, double scan_time = 3000.0) {
  Scenario run;
  const ModelKind kind = *ModelKindFromLetter(letter);
  run.In.ReferenceOmega2 = Omega2FromRpm(50000.0);
  run.In.Scans = {ScanInputs{1.0, scan_time, 5.95}};
  run.In.TimeShift = IsSynthetic(kind) ? 200.0 : 0.0;
  run.In.ReferenceRadius = 5.9;
  ParameterVector& p = run.P;
  p = MakeParameterVector(kind, components);
  const double w2 = run.In.ReferenceOmega2;
  for (int c = 1; c <= p.Components(); ++c) {
    const ComponentSlots s = SlotsOf(kind, c);
    p[s.Amplitude] = 0.8 / c;
    p[s.S] = (4.4 + 3.0 * (c - 1)) * 1e-13 * w2;
    p[s.D] = 6e-7 / (1.0 + 0.5 * (c - 1));
  }
  p[3] = 0.05;
  p[4] = 5.9;
  if (LayoutOf(kind) == Layout::LayoutB) p[5] = 0.02;
  if (LayoutOf(kind) == Layout::LayoutC) {
    p[5] = 7.2;
    p[6] = 0.01;
  }
  run.Refresh();
  return run;
}

ModelOutput Eval(const Scenario& run, const ParameterVector& p, double r,
                 double r_prev = NoPreviousRadius) {
  ScanState st = run.State;
  ModelOutput out;
  ConcentrationFunction(run.In, p, ModelPoint{1, r, r_prev}, st, out);
  return out;
}
ModelOutput Eval(const Scenario& run, double r) { return Eval(run, run.P, r); }

double Gradient(const Scenario& run, double r) {
  ModelOutput out;
  GradientFunction(run.In, run.P, ModelPoint{1, r, NoPreviousRadius}, run.State, out);
  return out.Value;
}

// Central differences with one Richardson step (error of order h^4).
double NumericDerivative(const Scenario& run, int position, double r) {
  const auto central = [&](double h) {
    ParameterVector up = run.P, down = run.P;
    up[position] += h;
    down[position] -= h;
    return (Eval(run, up, r).Value - Eval(run, down, r).Value) / (2.0 * h);
  };
  const double h = std::fabs(run.P[position]) * 2e-5;
  return (4.0 * central(h / 2.0) - central(h)) / 3.0;
}

double NumericRadialDerivative(const Scenario& run, double r) {
  const double h = 1e-6;
  return (Eval(run, r + h).Value - Eval(run, r - h).Value) / (2.0 * h);
}

// Plateau of a sector cell: radial dilution of the loading concentration.
double Plateau(const Scenario& run, double r) {
  const double tau = 2.0 * run.In.Scans[0].ScanTime * run.P[2] * run.In.Scans[0].RelativeOmega2;
  double v = run.P[1] * std::exp(-tau) + run.P[3];
  if (LayoutOf(run.P.Kind) == Layout::LayoutC) v += run.P[6] * (r - run.In.ReferenceRadius);
  return v;
}

// Positions whose written derivative is the exact partial derivative of the value.
TEST(ModelDerivatives, ExactPositionsMatchCentralDifferences) {
  struct Case {
    char Letter;
    std::vector<int> Positions;
    std::vector<double> Radii;
    int Components = 1;
  };
  const Case cases[] = {
      {'N', {1, 3, 6}, {5.98, 6.06, 6.1, 7.15}},
      {'N', {8, 11, 14}, {5.98, 6.06, 6.1, 7.15}, 4},
      {'C', {6, 9, 12}, {5.98, 6.06, 6.1}, 4},
      {'N', {5}, {7.15, 7.18}},
      {'C', {1, 3}, {5.98, 6.06, 6.1}},
      {'M', {1, 3, 5}, {5.98, 6.06, 6.1}},
      {'O', {1, 3, 5}, {5.98, 6.06, 6.1}},
      {'D', {1, 2, 3, 5}, {5.98, 6.06, 6.1}},
      {'H', {1, 3, 4}, {5.98, 6.06, 6.1}},
      // P: the S derivative is exact where z >= 0, short of the boundary's midpoint.
      {'P', {1, 2, 3, 4, 5}, {5.98, 6.06, 6.1}},
      {'S', {1, 2, 3, 5, 6}, {5.98, 6.06, 6.1}},
      {'R', {1, 2, 3, 6, 7}, {5.98, 6.06, 6.1, 7.15}},
      {'R', {5}, {7.15, 7.18}},
  };
  for (const Case& c : cases) {
    const Scenario run = MakeRun(c.Letter, c.Components);
    for (double r : c.Radii) {
      const ModelOutput out = Eval(run, r);
      for (int k : c.Positions) {
        const double numeric = NumericDerivative(run, k, r);
        // Scale: the change of the value for a relative parameter change of 1.
        const double scale = std::fabs(numeric * run.P[k]) + 1e-6 * std::fabs(out.Value);
        EXPECT_NEAR(out.Grad[k] * run.P[k], numeric * run.P[k], 1e-5 * scale)
            << c.Letter << " P" << k << " r=" << r;
      }
    }
  }
}

TEST(ModelDerivatives, WrittenDerivativesFollowTheValue) {
  // Where the fit's derivative formulas are approximations of the partial derivatives, they still
  // follow the value to within a few per cent of the parameter's largest effect along the scan;
  // a sign or a parameter position gone wrong gives errors of the order of that effect.
  struct Case {
    char Letter;
    int Components;
    double Tolerance;
  };
  const Case cases[] = {{'N', 4, 3e-4}, {'C', 4, 1e-3}, {'M', 1, 0.1},
                        {'O', 1, 0.15}, {'D', 1, 0.1},  {'H', 1, 0.03},
                        {'P', 1, 0.1},  {'S', 1, 0.05}, {'R', 1, 0.08}};
  for (const Case& c : cases) {
    const Scenario run = MakeRun(c.Letter, c.Components);
    for (int k = 1; k <= run.P.Npar; ++k) {
      double largest = 0.0, worst = 0.0;
      for (double r = 5.92; r < 7.19; r += 0.02) {
        const double numeric = NumericDerivative(run, k, r);
        largest = std::max(largest, std::fabs(numeric * run.P[k]));
        worst = std::max(worst, std::fabs((Eval(run, r).Grad[k] - numeric) * run.P[k]));
      }
      EXPECT_GT(largest, 0.0) << c.Letter << " P" << k;
      EXPECT_LT(worst, c.Tolerance * largest) << c.Letter << " P" << k;
    }
  }
}

TEST(ModelDerivatives, GradientFunctionsAreRadialDerivatives) {
  // N and R exclude the rotation term, so it is 0 here; the time of a point is the scan's.
  for (char letter : std::string("NCODPRHMS")) {
    Scenario run = MakeRun(letter, letter == 'N' || letter == 'C' ? 2 : 1);
    if (LayoutOf(run.P.Kind) == Layout::LayoutC) run.P[6] = 0.0;
    for (double r : {5.98, 6.03, 6.08, 6.15, 6.6}) {
      const double numeric = NumericRadialDerivative(run, r);
      EXPECT_NEAR(Gradient(run, r), numeric, 1e-5 * std::fabs(numeric) + 1e-7)
          << letter << " r=" << r;
    }
  }
  // Near the bottom the bottom sum of N and R falls steeply towards the cell bottom.
  for (char letter : std::string("NR")) {
    Scenario run = MakeRun(letter);
    run.P[6] = 0.0;
    const double numeric = NumericRadialDerivative(run, 7.17);
    EXPECT_NEAR(Gradient(run, 7.17), numeric, 1e-5 * std::fabs(numeric)) << letter;
    EXPECT_GT(numeric, 0.5) << letter;
  }
}

// Concentration from the Lamm equation by explicit finite volumes on cells of width dr between
// r0 and the bottom rb, no flux through either end. At the start the cell holds c0 beyond
// `boundary` and nothing inside it (a synthetic boundary when boundary > r0).
struct LammSolution {
  double R0 = 0.0, Dr = 0.0;
  std::vector<double> C;
  double Radius(std::size_t i) const { return R0 + (static_cast<double>(i) + 0.5) * Dr; }
};

LammSolution SolveLamm(double r0, double boundary, double rb, double s_omega2, double d, double c0,
                       double t_end, int cells) {
  LammSolution sol;
  sol.R0 = r0;
  sol.Dr = (rb - r0) / cells;
  const double dr = sol.Dr;
  std::vector<double>& c = sol.C;
  c.assign(static_cast<std::size_t>(cells), 0.0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double inner = r0 + static_cast<double>(i) * dr;
    c[i] = c0 * std::clamp((inner + dr - boundary) / dr, 0.0, 1.0);
  }
  std::vector<double> flux(c.size() + 1, 0.0);
  const int steps = static_cast<int>(std::ceil(t_end / (0.2 * dr * dr / d)));
  const double dt = t_end / steps;
  for (int k = 0; k < steps; ++k) {
    for (std::size_t i = 1; i < c.size(); ++i) {
      const double rf = r0 + static_cast<double>(i) * dr;
      flux[i] = rf * (-d * (c[i] - c[i - 1]) / dr + s_omega2 * rf * 0.5 * (c[i - 1] + c[i]));
    }
    for (std::size_t i = 0; i < c.size(); ++i)
      c[i] -= dt * (flux[i + 1] - flux[i]) / (sol.Radius(i) * dr);
  }
  return sol;
}

// One component loaded at c0 = 1, 3000 s at 50000 rpm, D = 6e-7; no time shift.
Scenario PrepareForLamm(char letter) {
  Scenario run = MakeRun(letter);
  run.In.TimeShift = 0.0;
  run.P[1] = 1.0;
  run.P[3] = 0.0;
  run.P[DIndex(run.P.Kind)] = 6e-7;
  if (LayoutOf(run.P.Kind) == Layout::LayoutB) run.P[5] = 0.0;  // no concentration dependence
  if (LayoutOf(run.P.Kind) == Layout::LayoutC) run.P[6] = 0.0;
  run.Refresh();
  return run;
}

// The tolerances are the accuracy of each approximate solution (relative to c0, or near the
// bottom to the local value); the finite volumes themselves agree to about 1e-4.
struct LammCase {
  char Letter;
  double Tolerance;
  double LastRadius;  // beyond it the model has no bottom boundary
};

void ExpectFollowsLamm(const LammCase& c, const LammSolution& lamm, double first_radius) {
  const Scenario run = PrepareForLamm(c.Letter);
  for (std::size_t i = 5; i < lamm.C.size(); i += 10) {
    const double r = lamm.Radius(i);
    if (r < first_radius) continue;
    if (r > c.LastRadius) break;
    const double expected = lamm.C[i];
    EXPECT_NEAR(Eval(run, r).Value, expected, c.Tolerance * std::max(1.0, expected))
        << c.Letter << " r=" << r;
  }
}

TEST(ModelValues, SectorCellModelsFollowTheLammEquation) {
  const Scenario base = MakeRun('N');
  const LammSolution lamm =
      SolveLamm(5.9, 5.9, 7.2, base.P[2], 6e-7, 1.0, base.In.Scans[0].ScanTime, 1300);
  const LammCase cases[] = {{'N', 1e-3, 7.1}, {'N', 5e-3, 7.2}, {'C', 1e-3, 7.0},
                            {'M', 1e-3, 7.0}, {'D', 5e-3, 7.0}, {'O', 2e-2, 7.0}};
  for (const LammCase& c : cases) ExpectFollowsLamm(c, lamm, 5.9);
}

TEST(ModelValues, SyntheticBoundaryModelsFollowTheLammEquation) {
  // The boundary is layered at 5.9 cm at time 0 with solvent above it.
  const Scenario base = MakeRun('H');
  const LammSolution lamm =
      SolveLamm(5.5, 5.9, 7.2, base.P[2], 6e-7, 1.0, base.In.Scans[0].ScanTime, 1700);
  const LammCase cases[] = {{'H', 1e-3, 7.0}, {'S', 1e-3, 7.0}, {'P', 1e-2, 7.0}, {'R', 5e-3, 7.2}};
  for (const LammCase& c : cases) ExpectFollowsLamm(c, lamm, 5.95);
}

TEST(ModelN, PlateauLimitWithDiffusionAtTheFloor) {
  for (char letter : std::string("NR")) {
    Scenario run = MakeRun(letter);
    run.P[7] = 1e-10;  // epsilon below the floor
    run.Refresh();
    for (double r : {6.5, 6.8}) {
      EXPECT_CLOSE(Eval(run, r).Value, Plateau(run, r), 1e-9) << letter << " r=" << r;
    }
  }
}

TEST(ModelN, BottomSumRaisesTheValueNearTheBottom) {
  for (char letter : std::string("NR")) {
    const Scenario run = MakeRun(letter);
    const double plateau = Plateau(run, 7.19);
    const ModelOutput near_bottom = Eval(run, 7.19);
    EXPECT_GT(near_bottom.Value, plateau + 0.05) << letter;
    EXPECT_LT(near_bottom.Grad[5], -1.0) << letter;
    // Moving the bottom inwards raises the value: d c / d P5 agrees in sign and size.
    EXPECT_NEAR(near_bottom.Grad[5], NumericDerivative(run, 5, 7.19),
                1e-4 * std::fabs(near_bottom.Grad[5]))
        << letter;
  }
}

TEST(ModelN, FourComponentsSumTheirTerms) {
  Scenario run = MakeRun('N', 4);
  ASSERT_EQ(run.P.Npar, 16);
  const double r = 6.12;
  const ModelOutput all = Eval(run, r);
  double sum_value = run.P[3] + run.P[6] * (r - run.In.ReferenceRadius);
  double sum4 = 0.0, sum5 = 0.0;
  for (int c = 1; c <= 4; ++c) {
    // The same component alone in a one-component vector.
    Scenario single = MakeRun('N', 1);
    const ComponentSlots s = SlotsOf(ModelKind::N, c);
    single.P[1] = run.P[s.Amplitude];
    single.P[2] = run.P[s.S];
    single.P[7] = run.P[s.D];
    single.P[3] = 0.0;
    single.P[6] = 0.0;
    single.Refresh();
    const double alone = Eval(single, r).Value;
    EXPECT_CLOSE(all.Contribution[c], alone, 1e-12) << c;
    sum_value += alone;
    const ModelOutput one = Eval(single, r);
    EXPECT_CLOSE(all.Grad[s.Amplitude], one.Grad[1], 1e-12) << c;
    sum4 += one.Grad[4];
    sum5 += one.Grad[5];
  }
  EXPECT_CLOSE(all.Value, sum_value, 1e-12);
  EXPECT_CLOSE(all.Grad[4], sum4, 1e-10);
  EXPECT_NEAR(all.Grad[5], sum5, 1e-10 * std::fabs(all.Grad[4]));
}

// The terms a scan's state keeps between points give the values and derivatives of a point
// evaluated with a fresh state, bit for bit: along a scan, with the slit's travel timed (a
// time per point), and when the parameters change between points without a new scan.
TEST(ModelN, KeptTimeTermsGiveTheSameBitsAsAFreshState) {
  for (const double per_cm : {0.0, 40.0}) {
    Scenario run = MakeRun('N', 3);
    run.In.ScanTimePerCm = per_cm;
    run.Refresh();
    ScanState kept = run.State;
    double previous = NoPreviousRadius;
    for (int i = 0; i < 60; ++i) {
      const double r = 5.92 + 0.022 * i;
      if (i == 30) run.P[SlotsOf(ModelKind::N, 2).S] *= 1.01;  // a step of the fit
      ModelOutput out;
      ConcentrationFunction(run.In, run.P, ModelPoint{1, r, previous}, kept, out);
      ScanState fresh;
      ComputeBottomCoefficients(run.In, run.P, 1, fresh);
      fresh.BeginScan(false);
      fresh.BottomA = kept.BottomA;  // as the scan's state holds them
      fresh.BottomB = kept.BottomB;
      ModelOutput expected;
      ConcentrationFunction(run.In, run.P, ModelPoint{1, r, previous}, fresh, expected);
      EXPECT_EQ(out.Value, expected.Value) << "r " << r << ", per cm " << per_cm;
      EXPECT_EQ(out.Grad, expected.Grad) << "r " << r << ", per cm " << per_cm;
      previous = r;
    }
  }
}

TEST(ModelN, SeparatePartsSplitMeniscusAndBottom) {
  Scenario run = MakeRun('N', 2);
  const double r = 7.17;
  const ModelOutput whole = Eval(run, r);
  run.In.SeparateBoundaryParts = true;
  const ModelOutput parts = Eval(run, r);
  EXPECT_CLOSE(parts.Value + parts.BottomPart + run.P[3] + run.P[6] * (r - 5.9), whole.Value,
               1e-12);
  EXPECT_GT(parts.BottomPart, 0.01);
}

TEST(ModelC, EqualsTheMeniscusPartOfModelN) {
  Scenario n = MakeRun('N', 2);
  n.In.SeparateBoundaryParts = true;
  Scenario c = MakeRun('C', 2);
  for (int comp = 1; comp <= 2; ++comp) {
    const ComponentSlots sn = SlotsOf(ModelKind::N, comp), sc = SlotsOf(ModelKind::C, comp);
    c.P[sc.Amplitude] = n.P[sn.Amplitude];
    c.P[sc.S] = n.P[sn.S];
    c.P[sc.D] = n.P[sn.D];
  }
  for (double r : {5.95, 6.05, 6.1, 6.4, 7.1}) {
    EXPECT_CLOSE(Eval(n, r).Value, Eval(c, r).Value - c.P[3], 1e-12) << r;
  }
}

// erfc(u1) of the meniscus boundary, from its argument.
double MeniscusBoundaryErfc(const Scenario& run, double r) {
  const double t = run.In.Scans[0].ScanTime;
  const double w = run.P[2];
  const double eps = 2.0 * run.P[DIndex(run.P.Kind)] / w / (run.P[4] * run.P[4]);
  const double e = std::exp(2.0 * w * t), h = std::sqrt(e);
  const double x = r / run.P[4] - 1.0;
  const double u1 = (eps / 4 * (1 / h - h) + (h - x - 1)) / std::sqrt((e - 1) * eps);
  return std::erfc(u1);
}

TEST(ModelM, WithoutConcentrationDependenceReflectionEqualsModelC) {
  // With k = 0, M = moving boundary + C's reflection terms; model S with t0 = 0 and k = 0
  // is that same moving boundary alone.
  Scenario m = MakeRun('M');
  m.P[5] = 0.0;
  Scenario s = MakeRun('S');
  s.In.TimeShift = 0.0;
  s.P = m.P;
  s.P.Kind = ModelKind::S;
  const Scenario c = MakeRun('C');
  for (double r : {5.96, 6.03, 6.08, 6.2}) {
    const double reflection = Eval(m, r).Value - Eval(s, r).Value;
    const double a_prime = c.P[1] / 2.0 / std::exp(2.0 * c.P[2] * c.In.Scans[0].ScanTime);
    const double c_reflection = Eval(c, r).Value - c.P[3] - a_prime * MeniscusBoundaryErfc(c, r);
    EXPECT_NEAR(reflection, c_reflection, 1e-10) << r;
  }
}

TEST(ModelS, ConcentrationParameterDerivativeAtZero) {
  Scenario s = MakeRun('S');
  s.P[5] = 0.0;
  const double r = 6.05;
  const double h = 1e-4;
  ParameterVector up = s.P, down = s.P;
  up[5] = h;
  down[5] = -h;
  const double numeric = (Eval(s, up, r).Value - Eval(s, down, r).Value) / (2 * h);
  const double analytic = Eval(s, r).Grad[5];
  EXPECT_GT(std::fabs(analytic), 1e-3);
  EXPECT_NEAR(analytic, numeric, 1e-5 * std::fabs(numeric));
}

TEST(ModelO, FarBeyondTheBoundaryIsThePlateau) {
  const Scenario o = MakeRun('O');
  for (double r : {6.6, 7.0}) EXPECT_CLOSE(Eval(o, r).Value, Plateau(o, r), 1e-9) << r;
}

TEST(ModelTime, SlitTravelShiftsThePointTime) {
  // With a slit time, a point is evaluated as if its scan were taken later by the slit's travel
  // from the scan's first radius (model O: from 5 cm plus a ten-thousandth of that radius).
  const double per_cm = 12.0, r = 6.07;
  for (char letter : std::string("NCMDHSRO")) {
    Scenario slit = MakeRun(letter);
    slit.In.ScanTimePerCm = per_cm;
    Scenario shifted = MakeRun(letter);
    const double first = shifted.In.Scans[0].FirstRadius;
    const double travel = letter == 'O' ? r - 5.0 - 0.0001 * first : r - first;
    shifted.In.Scans[0].ScanTime += travel * per_cm;
    EXPECT_CLOSE(Eval(slit, r).Value, Eval(shifted, r).Value, 1e-13) << letter;
    EXPECT_GT(std::fabs(Eval(slit, r).Value - Eval(MakeRun(letter), r).Value), 1e-4) << letter;
  }
}

TEST(ModelTime, ModelPIgnoresTheSlitTime) {
  Scenario slit = MakeRun('P');
  slit.In.ScanTimePerCm = 12.0;
  const Scenario plain = MakeRun('P');
  for (double r : {5.99, 6.07, 6.3}) {
    const ModelOutput a = Eval(slit, r), b = Eval(plain, r);
    EXPECT_EQ(a.Value, b.Value) << r;
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(a.Grad[k], b.Grad[k]) << r << " P" << k;
  }
}

TEST(ModelSpeed, ScanAtAnotherSpeedSedimentsWithItsOmega) {
  for (char letter : std::string("NCD")) {
    Scenario fast = MakeRun(letter);
    fast.In.Scans[0].RelativeOmega2 = 1.5;
    fast.Refresh();
    Scenario equivalent = MakeRun(letter);
    equivalent.P[2] *= 1.5;
    equivalent.Refresh();
    for (double r : {6.0, 6.1, 7.18})
      EXPECT_CLOSE(Eval(fast, r).Value, Eval(equivalent, r).Value, 1e-12) << letter << r;
  }
}

TEST(DiffusionModes, FixedMolarMassChainTerm) {
  // D = K S: the derivative by S is the total derivative, D following S. Models D and P have
  // exact S and D derivatives, so the chain term is checked against central differences.
  for (char letter : std::string("DP")) {
    Scenario run = MakeRun(letter);
    const double k = 6e-7 / run.P[2];
    run.In.Relations[1] = {true, false, k};
    run.P[5] = 1.0;  // stale: the model computes D itself
    const double r = 6.06;
    const ModelOutput out = Eval(run, r);
    EXPECT_NEAR(out.Grad[2], NumericDerivative(run, 2, r), 1e-5 * std::fabs(out.Grad[2])) << letter;
    ApplyDiffusionModes(run.In, run.P);
    EXPECT_CLOSE(run.P[5], k * run.P[2], 1e-15);
    // The same value as with D free at K S.
    Scenario free_run = MakeRun(letter);
    free_run.P[5] = run.P[5];
    EXPECT_CLOSE(Eval(free_run, r).Value, out.Value, 1e-12) << letter;
    EXPECT_GT(std::fabs(out.Grad[2] - Eval(free_run, r).Grad[2]), 1e-3 * std::fabs(out.Grad[2]));
  }
}

TEST(DiffusionModes, FixedFrictionRatioChainTerm) {
  for (char letter : std::string("DP")) {
    Scenario run = MakeRun(letter);
    const double k = 6e-7 * std::sqrt(run.P[2]);
    run.In.Relations[1] = {false, true, k};
    const double r = 6.06;
    const ModelOutput out = Eval(run, r);
    EXPECT_NEAR(out.Grad[2], NumericDerivative(run, 2, r), 1e-5 * std::fabs(out.Grad[2])) << letter;
  }
}

TEST(DiffusionModes, GradientFunctionsReadStoredDExceptLaterMassComponents) {
  // Components 2 to 4 of N and C in the fixed-molar-mass mode compute D = S K themselves;
  // component 1 reads its D position as the pass before left it.
  for (char letter : std::string("NC")) {
    Scenario fixed = MakeRun(letter, 2);
    const ComponentSlots s1 = SlotsOf(fixed.P.Kind, 1), s2 = SlotsOf(fixed.P.Kind, 2);
    const double k1 = fixed.P[s1.D] / fixed.P[s1.S], k2 = fixed.P[s2.D] / fixed.P[s2.S];
    fixed.In.Relations[2] = {true, false, k2};
    fixed.P[s2.D] = 1e-9;  // stale
    const Scenario free_run = MakeRun(letter, 2);
    const double r = 6.08;
    EXPECT_CLOSE(Gradient(fixed, r), Gradient(free_run, r), 1e-12) << letter;

    Scenario first = MakeRun(letter, 2);
    first.In.Relations[1] = {true, false, k1};
    first.P[s1.D] = 3e-7;  // stored value is used as it stands
    Scenario stored = MakeRun(letter, 2);
    stored.P[s1.D] = 3e-7;
    EXPECT_EQ(Gradient(first, r), Gradient(stored, r)) << letter;
    EXPECT_GT(std::fabs(Gradient(first, r) - Gradient(free_run, r)), 1e-3) << letter;
  }
}

TEST(DiffusionModes, FixedMolarMassOfOneComponentLeavesTheOtherAlone) {
  Scenario fixed = MakeRun('C', 2);
  const double k2 = fixed.P[8] / fixed.P[7];
  fixed.In.Relations[2] = {true, false, k2};
  const Scenario free_run = MakeRun('C', 2);
  const double r = 6.1;
  const ModelOutput a = Eval(fixed, r), b = Eval(free_run, r);
  EXPECT_CLOSE(a.Value, b.Value, 1e-12);
  for (int k : {1, 2, 3, 4, 5, 6, 8}) EXPECT_CLOSE(a.Grad[k], b.Grad[k], 1e-10) << k;
  EXPECT_CLOSE(a.Grad[7], b.Grad[7] + k2 * b.Grad[8], 1e-10);
}

TEST(Validity, FirstQualifyingPointOfAScanOnly) {
  Scenario run = MakeRun('N');
  run.In.ValidityFactor = ValidityScale(run.P[4]);
  ScanState st = run.State;
  st.BeginScan(true);
  ModelOutput out;
  double prev = NoPreviousRadius;
  // Inside the boundary (x <= h - 1 at 5.9 e^(tau/2), about 6.05 cm) nothing qualifies.
  for (double r = 5.92; r < 6.0; r += 0.01) {
    ConcentrationFunction(run.In, run.P, ModelPoint{1, r, prev}, st, out);
    prev = r;
  }
  EXPECT_FALSE(st.HasValidity);
  EXPECT_TRUE(st.ValidityEnabled);
  for (double r = 6.0; r < 7.19; r += 0.01) {
    ConcentrationFunction(run.In, run.P, ModelPoint{1, r, prev}, st, out);
    prev = r;
  }
  EXPECT_TRUE(st.HasValidity);
  EXPECT_FALSE(st.ValidityEnabled);
  EXPECT_TRUE(std::isfinite(st.ValidityValue));

  // Switched off (the Archibald evaluations, a display): no value.
  ScanState off = run.State;
  off.BeginScan(false);
  prev = NoPreviousRadius;
  for (double r = 6.0; r < 7.19; r += 0.01) {
    ConcentrationFunction(run.In, run.P, ModelPoint{1, r, prev}, off, out);
    prev = r;
  }
  EXPECT_FALSE(off.HasValidity);
}

TEST(ModelPass, ScansOnSeveralThreadsGiveTheSameResults) {
  // Each scan has its own state; the shared inputs and parameters are only read.
  Scenario run = MakeRun('N', 3);
  for (int j = 2; j <= 8; ++j) run.In.Scans.push_back(ScanInputs{1.0, 1500.0 + 600.0 * j, 5.95});
  run.In.ValidityFactor = ValidityScale(run.P[4]);
  const auto pass = [&](int scan, std::vector<double>& values, ScanState& st) {
    ComputeBottomCoefficients(run.In, run.P, scan, st);
    st.BeginScan(true);
    double prev = NoPreviousRadius;
    ModelOutput out;
    for (double r = 5.92; r < 7.19; r += 0.005) {
      ConcentrationFunction(run.In, run.P, ModelPoint{scan, r, prev}, st, out);
      values.push_back(out.Value);
      for (int k = 1; k <= run.P.Npar; ++k) values.push_back(out.Grad[k]);
      prev = r;
    }
  };
  const int scans = static_cast<int>(run.In.Scans.size());
  std::vector<std::vector<double>> serial(scans), parallel(scans);
  std::vector<ScanState> serial_states(scans), parallel_states(scans);
  for (int j = 1; j <= scans; ++j) pass(j, serial[j - 1], serial_states[j - 1]);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int j = 1 + w; j <= scans; j += 4) pass(j, parallel[j - 1], parallel_states[j - 1]);
    });
  for (std::thread& t : workers) t.join();
  ValidityResult a, b;
  for (int j = 1; j <= scans; ++j) {
    EXPECT_EQ(serial[j - 1], parallel[j - 1]) << j;
    a.Add(j, serial_states[j - 1]);
    b.Add(j, parallel_states[j - 1]);
  }
  EXPECT_EQ(a.Measure, b.Measure);
  EXPECT_EQ(a.Scan, b.Scan);
}

TEST(Dispatch, UnknownLetterEvaluatesNothing) {
  Scenario run = MakeRun('C');
  run.P.Kind = static_cast<ModelKind>('Z');
  ModelOutput out;
  out.Value = 123.0;
  ScanState st = run.State;
  ConcentrationFunction(run.In, run.P, ModelPoint{1, 6.0, NoPreviousRadius}, st, out);
  GradientFunction(run.In, run.P, ModelPoint{1, 6.0, NoPreviousRadius}, st, out);
  EXPECT_EQ(out.Value, 123.0);
}

TEST(Validity, ValueFromTheBottomSumAtTheFirstQualifyingPoint) {
  // The split outputs give A' M and A' Bt; the test value is the rise of the bottom sum per cm,
  // weighted by (35 eps + 1) / ValidityScale, at the first point beyond r_m h whose meniscus
  // sum changes no more than 1.0001 times the bottom sum.
  Scenario run = MakeRun('N');
  run.In.SeparateBoundaryParts = true;
  run.In.ValidityFactor = ValidityScale(run.P[4]);
  const double t = run.In.Scans[0].ScanTime;
  const double tau = 2.0 * t * run.P[2];
  const double a_prime = 0.5 * run.P[1] / std::exp(tau);
  const double h = std::exp(tau / 2.0);
  const double eps = 2.0 * run.P[7] / run.P[2] / (run.P[4] * run.P[4]);
  ScanState st = run.State;
  st.BeginScan(true);
  double prev_r = NoPreviousRadius, prev_m = 0.0, prev_bt = 0.0;
  bool found = false;
  double expected = 0.0;
  // Near the bottom, where the bottom sum changes far more than the meniscus sum.
  for (double r = 7.1; r < 7.19; r += 0.004) {
    ModelOutput out;
    ConcentrationFunction(run.In, run.P, ModelPoint{1, r, prev_r}, st, out);
    const double m = out.Value / a_prime, bt = out.BottomPart / a_prime;
    if (!found && (m - prev_m) / (bt - prev_bt) <= 1.0001 && r / run.P[4] - 1.0 > h - 1.0) {
      found = true;
      expected = (bt - prev_bt) * 0.21 / (r - prev_r) * (35.0 * eps + 1.0) / run.In.ValidityFactor;
    }
    prev_r = r;
    prev_m = m;
    prev_bt = bt;
  }
  ASSERT_TRUE(found);
  ASSERT_TRUE(st.HasValidity);
  EXPECT_GT(expected, 1e-6);
  EXPECT_CLOSE(st.ValidityValue, expected, 1e-9);
}

TEST(MaxGradient, LargestGradientOverTheChosenScans) {
  Scenario run = MakeRun('C');
  run.In.Scans = {ScanInputs{1.0, 1500.0, 5.95}, ScanInputs{1.0, 3000.0, 5.95},
                  ScanInputs{1.0, 6000.0, 5.95}};
  const GradientGrid grid{5.95, 0.002, 400};
  const std::vector<int> list = {1, 2, 3};
  // The boundary spreads with time, so the earliest scan is the steepest. (The gradient of each
  // scan along the grid as the program forms it, the scan at once.)
  auto peak = [&](int scan) {
    std::vector<double> radii;
    for (int i = 0; i <= grid.Count; ++i) radii.push_back(grid.Origin + i * grid.Step);
    std::vector<ModelOutput> outs(radii.size());
    GradientScan(run.In, run.P, scan, radii, run.State, outs);
    double best = 0.0;
    for (const ModelOutput& out : outs) best = std::max(best, out.Value);
    return best;
  };
  EXPECT_GT(peak(1), peak(2));
  EXPECT_EQ(MaxGradient(run.In, run.P, list, 0, 0, 1, grid), peak(1));
  EXPECT_EQ(MaxGradient(run.In, run.P, list, 1, 0, 1, grid), peak(2));
  EXPECT_EQ(MaxGradient(run.In, run.P, list, 0, 0, 2, grid), peak(1));
  EXPECT_EQ(MaxGradient(run.In, run.P, list, 2, 0, 1, grid), peak(3));
}

TEST(Archibald, EvaluatesAtMeniscusAndBottom) {
  struct Case {
    char Letter;
    bool Meniscus;
    bool Bottom;
  };
  const Case cases[] = {{'N', true, true},   {'R', true, true},   {'C', true, false},
                        {'M', true, false},  {'O', true, false},  {'D', true, false},
                        {'H', false, false}, {'P', false, false}, {'S', false, false}};
  for (const Case& c : cases) {
    const Scenario run = MakeRun(c.Letter);
    const ArchibaldEvaluation a = EvaluateArchibald(run.In, run.P, 1, run.State);
    EXPECT_EQ(a.Meniscus.Present, c.Meniscus) << c.Letter;
    EXPECT_EQ(a.Bottom.Present, c.Bottom) << c.Letter;
    if (c.Meniscus) {
      EXPECT_EQ(a.Meniscus.Value, Eval(run, run.P[4]).Value) << c.Letter;
      EXPECT_EQ(a.Meniscus.Gradient, Gradient(run, run.P[4])) << c.Letter;
    }
    if (c.Bottom) {
      EXPECT_EQ(a.Bottom.Value, Eval(run, run.P[5]).Value) << c.Letter;
      // Above the baseline and the rotation term.
      EXPECT_CLOSE(a.Bottom.Denominator, a.Bottom.Value - run.P[3] - run.P[6] * (7.2 - 5.9), 1e-15);
    }
  }
  // A meniscus cleared of material: the concentration above baseline is floored before the
  // rotation term is taken off.
  Scenario late = MakeRun('N', 1, 30000.0);
  late.P[7] = 1e-10;
  late.In.ReferenceRadius = 6.0;
  late.Refresh();
  const ArchibaldEvaluation a = EvaluateArchibald(late.In, late.P, 1, late.State);
  ASSERT_LT(a.Meniscus.Value - late.P[3], 1e-300);
  EXPECT_EQ(a.Meniscus.Denominator, 1e-300 - late.P[6] * (5.9 - 6.0));
}

TEST(Archibald, GradientWithTheDependentDOfAFixedMolarMass) {
  // The vector may come with the D of the previous S; the gradient follows the S it is given.
  for (char letter : std::string("NCO")) {
    Scenario fixed = MakeRun(letter);
    const int d = DIndex(fixed.P.Kind);
    fixed.In.Relations[1] = {true, false, 4e-7 / fixed.P[2]};
    fixed.P[d] = 6e-7;  // stale
    Scenario written = MakeRun(letter);
    written.In.Relations[1] = fixed.In.Relations[1];
    written.P[d] = 4e-7;
    const ArchibaldEvaluation a = EvaluateArchibald(fixed.In, fixed.P, 1, fixed.State);
    const ArchibaldEvaluation b = EvaluateArchibald(written.In, written.P, 1, written.State);
    EXPECT_CLOSE(a.Meniscus.Gradient, b.Meniscus.Gradient, 1e-12) << letter;
    EXPECT_CLOSE(a.Meniscus.Gradient, Gradient(written, written.P[4]), 1e-12) << letter;
    EXPECT_EQ(fixed.P[d], 6e-7);  // the caller's vector is left as it is
  }
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// Long after the boundary has passed the bottom (and with a very small epsilon) exp() of the
// reflection terms overflows while their erfc factor vanishes; the value, every derivative
// and the gradient must stay finite and the value must not exceed the loading amplitude.
class FarPastTheBottom : public ::testing::TestWithParam<char> {};

TEST_P(FarPastTheBottom, ValuesDerivativesAndGradientsStayFinite) {
  Scenario run = MakeRun(GetParam(), 1, 14000.0);
  const ComponentSlots s = SlotsOf(run.P.Kind, 1);
  run.P[s.S] = 400e-13 * run.In.ReferenceOmega2;  // a boundary speed far past the cell
  run.P[s.D] = 4e-7;
  run.Refresh();
  for (double r = 5.95; r <= 7.15; r += 0.05) {
    const ModelOutput out = Eval(run, r);
    ASSERT_TRUE(std::isfinite(out.Value)) << GetParam() << " at " << r;
    EXPECT_LE(std::fabs(out.Value - run.P[3]), 1.01 * run.P[1] + 0.1) << GetParam() << " at " << r;
    for (int k = 1; k <= run.P.Npar; ++k)
      ASSERT_TRUE(std::isfinite(out.Grad[static_cast<std::size_t>(k)]))
          << GetParam() << " derivative " << k << " at " << r;
    ASSERT_TRUE(std::isfinite(Gradient(run, r))) << GetParam() << " gradient at " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FarPastTheBottom, ::testing::Values('N', 'C', 'M', 'O', 'D', 'R'));

}  // namespace
}  // namespace kevo
