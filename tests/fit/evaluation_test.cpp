// The evaluation pass and the sedimentation fit on small simulated runs made with the real
// model functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "data/RunData.h"
#include "fit/Evaluation.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"
#include "models/VectorModels.h"
#include "tests/util/SimulatedRun.h"
#include "tests/util/test_util.h"

// Allocation counter of this binary (allocation_counter.cpp).
extern std::atomic<bool> g_count_allocations;
extern std::atomic<long> g_allocations;

namespace kevo {
namespace {

constexpr double kRpm = 50000.0;

// True parameters of a one-component model C run: amplitude, ScaledS of 4.3 S, baseline,
// meniscus, D = 6e-7 cm^2/s.
ParameterVector TrueParameters() {
  ParameterVector p = MakeParameterVector(ModelKind::C, 1);
  const double omega2 = Omega2FromRpm(kRpm);
  p[1] = 1.0;
  p[2] = ScaledSFromSvedberg(4.3, omega2);
  p[3] = 0.05;
  p[4] = 6.2;
  p[5] = 6e-7;
  return p;
}

struct Simulation {
  RunData Run;
  ModelInputs Inputs;
  std::vector<double> Ti;  // TI offset added per grid index (index i - 1)
  std::vector<double> Ri;  // RI offset added per scan (index s - 1)
};

// The model at points first..last of a scan as a pass evaluates it (the scan at once).
std::vector<ModelOutput> ScanOutputs(const ModelInputs& in, const ParameterVector& p, int s,
                                     const DataSet& d, int first, int last, ScanState& st) {
  std::vector<ModelOutput> out(static_cast<std::size_t>(last - first + 1));
  ConcentrationScan(in, p, s,
                    std::span<const double>(&d.Radius[static_cast<std::size_t>(first)], out.size()),
                    NoPreviousRadius, st, out);
  return out;
}

// A run of `scans` scans of `points` points on the grid 6.25 + 0.005 (i - 1) cm, valued by the
// model at `truth`, plus TI and RI offsets and a deterministic scatter when asked.
Simulation Simulate(int scans, int points, const ParameterVector& truth, bool with_ti, bool with_ri,
                    double scatter) {
  Simulation sim;
  for (int i = 0; i < points; ++i)
    sim.Ti.push_back(with_ti ? 0.02 * std::sin(0.7 * i) + 0.01 : 0.0);
  for (int s = 1; s <= scans; ++s) sim.Ri.push_back(with_ri ? 0.03 * std::cos(1.3 * s) : 0.0);
  test::SimulatedRunSpec spec;
  spec.Scans = scans;
  spec.Points = points;
  spec.Rpm = kRpm;
  spec.Radius = [](int i) { return 6.25 + 0.005 * (i - 1); };
  spec.Seconds = [](int s) { return 600.0 + 400.0 * s; };
  spec.PointOffset = [&sim](int i) { return sim.Ti[i - 1]; };
  spec.ScanOffset = [&sim](int s) { return sim.Ri[s - 1]; };
  spec.Scatter = scatter;
  spec.Seed = 12345;
  test::SimulateRun(spec, truth, sim.Run, sim.Inputs);
  return sim;
}

// A one-component model N run: meniscus 6.2, bottom 7.2, no rotation term.
ParameterVector TrueParametersN() {
  ParameterVector p = MakeParameterVector(ModelKind::N, 1);
  p[1] = 1.0;
  p[2] = ScaledSFromSvedberg(4.3, Omega2FromRpm(kRpm));
  p[3] = 0.05;
  p[4] = 6.2;
  p[5] = 7.2;
  p[6] = 0.0;
  p[7] = 6e-7;
  return p;
}

// Model N with four components: the first at the simulated truth, three of higher s and
// smaller D beside it.
ParameterVector FourComponentsN() {
  ParameterVector four = MakeParameterVector(ModelKind::N, 4);
  for (int k = 1; k <= 7; ++k) four[k] = TrueParametersN()[k];
  for (int c = 2; c <= 4; ++c) {
    const ComponentSlots slots = SlotsOf(ModelKind::N, c);
    four[slots.Amplitude] = 0.2;
    four[slots.S] = four[2] * (1.0 + 0.5 * c);
    four[slots.D] = 6e-7 / c;
  }
  return four;
}

// Model value at a point of a scan, evaluated along the scan as the pass does.
std::vector<double> ModelValues(const Simulation& sim, ParameterVector p, int s) {
  ModelInputs inputs = sim.Inputs;
  ApplyDiffusionModes(inputs, p);
  ScanState st;
  st.BeginScan(false);
  const DataSet& d = sim.Run.Scan(s);
  std::vector<double> values;
  for (const ModelOutput& out : ScanOutputs(inputs, p, s, d, d.FirstPoint, d.LastPoint, st))
    values.push_back(out.Value);
  return values;
}

FitSettings Noise(bool ti, bool ri) {
  FitSettings s;
  s.EliminateTI = ti;
  s.EliminateRI = ri;
  return s;
}

ParameterVector Perturbed(const ParameterVector& truth) {
  ParameterVector p = truth;
  p[1] *= 1.05;
  p[2] *= 0.97;
  p[3] += 0.01;
  p[5] *= 1.2;
  p.SetFree({1, 2, 3, 5});
  return p;
}

TEST(EvaluationPass, NoNoiseEliminationFittedValueIsModelValue) {
  Simulation sim = Simulate(3, 40, TrueParameters(), true, true, 0.0);
  SedimentationFit fit(2);
  ParameterVector p = Perturbed(TrueParameters());
  fit.Evaluate(sim.Run, sim.Inputs, p, Noise(false, false), nullptr);
  const FitTables& t = fit.Tables();
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(t.Noise.RINoise[static_cast<std::size_t>(s)], 0.0);
    const std::vector<double> model = ModelValues(sim, p, s);
    for (int i = 1; i <= 40; ++i) {
      EXPECT_EQ(t.Noise.TINoise[static_cast<std::size_t>(i)], 0.0);
      EXPECT_CLOSE(t.FittedValue(s, i), model[static_cast<std::size_t>(i - 1)], 1e-12);
    }
  }
}

TEST(EvaluationPass, SingleScanWithTiLeavesNoResidual) {
  Simulation sim = Simulate(1, 30, TrueParameters(), false, false, 0.01);
  SedimentationFit fit(2);
  ParameterVector p = Perturbed(TrueParameters());
  const long double ssr = fit.Evaluate(sim.Run, sim.Inputs, p, Noise(true, false), nullptr);
  EXPECT_LT(ssr, 1e-28L);
  for (int i = 1; i <= 30; ++i)
    EXPECT_CLOSE(fit.Tables().FittedValue(1, i), sim.Run.Scan(1).Value[i], 1e-14);
}

TEST(EvaluationPass, RiLeavesZeroMeanResidualPerScan) {
  for (bool ti : {false, true}) {
    Simulation sim = Simulate(4, 25, TrueParameters(), true, true, 0.01);
    SedimentationFit fit(3);
    ParameterVector p = Perturbed(TrueParameters());
    fit.Evaluate(sim.Run, sim.Inputs, p, Noise(ti, true), nullptr);
    for (int s = 1; s <= 4; ++s) {
      double sum = 0.0;
      for (int i = 1; i <= 25; ++i)
        sum += sim.Run.Scan(s).Value[i] - fit.Tables().FittedValue(s, i);
      EXPECT_LT(std::fabs(sum / 25), 1e-14) << "ti=" << ti << " scan " << s;
    }
  }
}

// Data made of the model plus a TI pattern and RI offsets are described exactly by the
// model at the true parameters once both kinds of noise are removed; TI absorbs the mean RI.
TEST(EvaluationPass, TiAndRiRecoverTheAddedNoise) {
  Simulation sim = Simulate(5, 30, TrueParameters(), true, true, 0.0);
  SedimentationFit fit(2);
  ParameterVector p = TrueParameters();
  p.SetFree({1, 2, 3, 5});
  const long double ssr = fit.Evaluate(sim.Run, sim.Inputs, p, Noise(true, true), nullptr);
  EXPECT_LT(ssr, 1e-24L);
  double mean_ri = 0.0;
  for (double r : sim.Ri) mean_ri += r / 5;
  for (int s = 1; s <= 5; ++s)
    EXPECT_CLOSE_ABS(fit.Tables().Noise.RINoise[s], sim.Ri[s - 1] - mean_ri, 1e-9, 1e-13);
  for (int i = 1; i <= 30; ++i)
    EXPECT_CLOSE_ABS(fit.Tables().Noise.TINoise[i], sim.Ti[i - 1] + mean_ri, 1e-9, 1e-13);
}

// The normal-equation vector is minus half the gradient of the noise-eliminated sum of
// squares and its matrix half the second derivative, in every noise case. Checked for the amplitude
// and the baseline, whose model derivatives are exact (the model is linear in them): the baseline
// is absorbed entirely by either kind of noise, the amplitude's derivative is corrected by the
// noise means.
TEST(EvaluationPass, NormalVectorIsGradientOfEliminatedSumOfSquares) {
  Simulation sim = Simulate(4, 30, TrueParameters(), true, true, 0.02);
  const ParameterVector start = Perturbed(TrueParameters());
  WorkerPool pool(2);
  for (int mode = 0; mode < 4; ++mode) {
    const FitSettings settings = Noise(mode & 1, mode & 2);
    ParameterVector p = start;
    ModelInputs inputs = sim.Inputs;
    FitTables tables;
    tables.Prepare(sim.Run, p.NFree);
    NormalEquations eq;
    SedimentationPass pass(sim.Run, inputs, p, settings, tables, pool);
    pass.EvaluateAll(eq, nullptr);
    const double scale = std::fabs(static_cast<double>(eq.NormalVector[0]));
    for (int k : {0, 2}) {  // free slots of positions 1 and 3
      const int pos = p.FreeIndex[k];
      const double h = 1e-4;
      ParameterVector q = start;
      NormalEquations e2;
      SedimentationPass shifted(sim.Run, inputs, q, settings, tables, pool);
      q[pos] = start[pos] + h;
      const long double up = shifted.EvaluateAll(e2, nullptr);
      q[pos] = start[pos] - h;
      const long double down = shifted.EvaluateAll(e2, nullptr);
      const double gradient = static_cast<double>((up - down) / (2 * h));
      EXPECT_CLOSE_ABS(-2.0 * static_cast<double>(eq.NormalVector[k]), gradient, 1e-7, 1e-9 * scale)
          << "mode " << mode << " position " << pos;
      if (pos == 3 && mode != 0) {
        EXPECT_LT(std::fabs(static_cast<double>(eq.NormalVector[k])), 1e-12 * scale);
      }
    }
    // The sum of squares is quadratic in amplitude and baseline, so the matrix entries of
    // the two are half its second differences.
    auto ssr_at = [&](double da, double db) {
      ParameterVector q = start;
      q[1] += da;
      q[3] += db;
      NormalEquations e2;
      SedimentationPass shifted(sim.Run, inputs, q, settings, tables, pool);
      return static_cast<double>(shifted.EvaluateAll(e2, nullptr));
    };
    const double h = 0.01;
    const double s0 = ssr_at(0, 0);
    const double n11 = (ssr_at(h, 0) - 2 * s0 + ssr_at(-h, 0)) / (2 * h * h);
    const double n33 = (ssr_at(0, h) - 2 * s0 + ssr_at(0, -h)) / (2 * h * h);
    const double n13 =
        (ssr_at(h, h) - ssr_at(h, -h) - ssr_at(-h, h) + ssr_at(-h, -h)) / (8 * h * h);
    const double nscale = static_cast<double>(eq.N(0, 0));
    EXPECT_CLOSE_ABS(eq.N(0, 0), n11, 1e-6, 1e-9 * nscale) << "mode " << mode;
    EXPECT_CLOSE_ABS(eq.N(2, 2), n33, 1e-6, 1e-9 * nscale) << "mode " << mode;
    EXPECT_CLOSE_ABS(eq.N(0, 2), n13, 1e-6, 1e-9 * nscale) << "mode " << mode;
  }
}

TEST(EvaluationPass, GridIndexWithoutCoveringScanKeepsZeroTi) {
  Simulation sim = Simulate(2, 20, TrueParameters(), false, false, 0.01);
  for (int s = 1; s <= 2; ++s) sim.Run.Scan(s).FirstPoint = 6;  // indices 1..5 not fitted
  SedimentationFit fit(2);
  ParameterVector p = Perturbed(TrueParameters());
  const long double ssr = fit.Evaluate(sim.Run, sim.Inputs, p, Noise(true, true), nullptr);
  EXPECT_TRUE(std::isfinite(static_cast<double>(ssr)));
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(fit.Tables().Noise.TINoise[i], 0.0);
    EXPECT_FALSE(fit.Tables().Holds(1, i));
    EXPECT_EQ(fit.Tables().FittedValue(1, i), 0.0);
  }
  EXPECT_FALSE(fit.Tables().Holds(3, 6));  // not a scan of the window
  for (int i = 6; i <= 20; ++i) EXPECT_TRUE(std::isfinite(fit.Tables().Noise.TINoise[i]));
}

// The normal equations assembled from a full table of derivatives: the corrected derivative
// J - T_i - R_s of every point formed in extended precision (T_i the mean over the scans at
// grid index i, R_s the scan's mean of J - T_i), its products summed in extended precision per
// scan and the scans in list order. The noise offsets and residuals are formed as the pass
// forms them (the TI offset a mean in double), so the sum of squares is the pass's bits.
struct TableSums {
  long double Ssr = 0.0L;
  std::vector<long double> Vector, Matrix;
};
TableSums TableAssembly(const Simulation& sim, ParameterVector p, const FitSettings& settings) {
  ModelInputs inputs = sim.Inputs;
  inputs.ValidityFactor = 1.0;
  ApplyDiffusionModes(inputs, p);
  const RunData& run = sim.Run;
  const int nfree = p.NFree;
  std::vector<int> list;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) list.push_back(run.ScanOrder[k]);
  int grid = 0;
  for (int s : list) grid = std::max(grid, run.Scan(s).LastPoint);
  // raw[s][i], deriv[s][i * nfree + k] by scan number and grid index.
  std::vector<std::vector<double>> raw(MaxScans + 1, std::vector<double>(grid + 1, 0.0));
  std::vector<std::vector<double>> deriv(MaxScans + 1);
  for (int s : list) {
    const DataSet& d = run.Scan(s);
    deriv[s].assign(static_cast<std::size_t>((grid + 1) * nfree), 0.0);
    ScanState st;
    ComputeBottomCoefficients(inputs, p, s, st);
    st.BeginScan(true);
    const std::vector<ModelOutput> outs =
        ScanOutputs(inputs, p, s, d, d.FirstPoint, d.LastPoint, st);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const ModelOutput& out = outs[static_cast<std::size_t>(i - d.FirstPoint)];
      raw[s][i] = d.Value[i] - out.Value;
      for (int k = 0; k < nfree; ++k) deriv[s][i * nfree + k] = out.Grad[p.FreeIndex[k]];
    }
  }
  const bool ti = settings.EliminateTI, ri = settings.EliminateRI;
  std::vector<double> tin(grid + 1, 0.0);
  std::vector<long double> tim((grid + 1) * nfree, 0.0L);
  if (ti)
    for (int i = 1; i <= grid; ++i) {
      int count = 0;
      for (int s : list) {
        if (i < run.Scan(s).FirstPoint || i > run.Scan(s).LastPoint) continue;
        ++count;
        tin[i] += raw[s][i];
        for (int k = 0; k < nfree; ++k) tim[i * nfree + k] += deriv[s][i * nfree + k];
      }
      if (count == 0) continue;
      tin[i] /= count;
      for (int k = 0; k < nfree; ++k) tim[i * nfree + k] /= count;
    }
  TableSums sums;
  sums.Vector.assign(nfree, 0.0L);
  sums.Matrix.assign(nfree * (nfree + 1) / 2, 0.0L);
  for (int s : list) {
    const DataSet& d = run.Scan(s);
    const int n = d.LastPoint - d.FirstPoint + 1;
    double rin = 0.0;
    std::vector<long double> rm(nfree, 0.0L);
    if (ri) {
      long double sum = 0.0L;
      for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
        sum += raw[s][i] - tin[i];
        for (int k = 0; k < nfree; ++k) rm[k] += deriv[s][i * nfree + k] - tim[i * nfree + k];
      }
      rin = static_cast<double>(sum / n);
      for (int k = 0; k < nfree; ++k) rm[k] /= n;
    }
    long double ssr = 0.0L;
    std::vector<long double> vec(nfree, 0.0L), mat(sums.Matrix.size(), 0.0L), row(nfree);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const double y = d.Value[i];
      const double model = y - raw[s][i];
      double fitted = model;
      if (ti && ri)
        fitted = model + rin + tin[i];
      else if (ti)
        fitted = model + tin[i];
      else if (ri)
        fitted = model + rin;
      for (int k = 0; k < nfree; ++k) row[k] = deriv[s][i * nfree + k] - tim[i * nfree + k] - rm[k];
      const long double r = static_cast<long double>(y) - fitted;
      ssr += r * r;
      int q = 0;
      for (int k = 0; k < nfree; ++k) {
        vec[k] += r * row[k];
        for (int l = k; l < nfree; ++l) mat[q++] += row[k] * row[l];
      }
    }
    sums.Ssr += ssr;
    for (int k = 0; k < nfree; ++k) sums.Vector[k] += vec[k];
    for (std::size_t q = 0; q < mat.size(); ++q) sums.Matrix[q] += mat[q];
  }
  return sums;
}

// The largest differences of the pass's normal equations from the extended assembly: of the
// vector relative to its largest entry, of the matrix relative to sqrt(N_kk N_ll).
struct SumsDifference {
  double Vector = 0.0, Matrix = 0.0;
};
SumsDifference DifferenceOf(const NormalEquations& eq, const TableSums& expected) {
  const int n = eq.NFREE;
  long double vmax = 0.0L;
  for (int k = 0; k < n; ++k) vmax = std::max(vmax, std::fabs(expected.Vector[k]));
  SumsDifference d;
  for (int k = 0; k < n; ++k) {
    if (vmax > 0.0L)
      d.Vector = std::max(
          d.Vector, static_cast<double>(std::fabs(eq.NormalVector[k] - expected.Vector[k]) / vmax));
    for (int l = k; l < n; ++l) {
      const long double scale =
          std::sqrt(expected.Matrix[PackedIndex(n, k, k)] * expected.Matrix[PackedIndex(n, l, l)]);
      const long double diff = std::fabs(eq.N(k, l) - expected.Matrix[PackedIndex(n, k, l)]);
      if (scale > 0.0L) d.Matrix = std::max(d.Matrix, static_cast<double>(diff / scale));
    }
  }
  return d;
}

// The sums of the pass (products formed in double a block of points at a time, the blocks and
// scans added in extended precision) against the extended assembly from a table, in every
// noise case, on runs whose scans cover different grid ranges: the sum of squares is the same
// bits, the normal equations agree to rounding, and derivatives the noise absorbs entirely
// (the baseline; with TI the rotation term r - r_ref) stay exactly 0.
TEST(EvaluationPass, StreamedSumsMatchTheTableAssembly) {
  struct Case {
    const char* Name;
    ParameterVector Truth;
    std::vector<int> Free;
    int Scans, Points;
    double Tolerance;  // relative to sqrt(N_kk N_ll) and to the vector's largest entry
  };
  const ParameterVector four = FourComponentsN();
  std::vector<int> all(16);
  for (int k = 1; k <= 16; ++k) all[k - 1] = k;
  const Case cases[] = {
      {"C, four free", Perturbed(TrueParameters()), {1, 2, 3, 5}, 7, 60, 1e-14},
      {"N, four components, all free", four, all, 12, 150, 1e-14},
  };
  WorkerPool pool(3);
  for (const Case& c : cases) {
    Simulation sim = Simulate(c.Scans, c.Points, c.Truth, true, true, 0.01);
    for (int s = 1; s <= c.Scans; ++s) {  // ragged fit ranges
      sim.Run.Scan(s).FirstPoint = 1 + (s * 7) % 5;
      sim.Run.Scan(s).LastPoint = c.Points - (s * 3) % 4;
    }
    for (int mode = 0; mode < 4; ++mode) {
      const FitSettings settings = Noise(mode & 1, mode & 2);
      ParameterVector p = c.Truth;
      for (int k = 1; k <= p.Npar; ++k)
        if (k != 3 && k != 6) p[k] *= 1.02;
      p.SetFree(c.Free);
      const TableSums expected = TableAssembly(sim, p, settings);
      ModelInputs inputs = sim.Inputs;
      FitTables tables;
      tables.Prepare(sim.Run, p.NFree);
      NormalEquations eq;
      SedimentationPass pass(sim.Run, inputs, p, settings, tables, pool);
      const long double ssr = pass.EvaluateAll(eq, nullptr);
      const int n = p.NFree;
      SCOPED_TRACE(std::string(c.Name) + ", mode " + std::to_string(mode));
      EXPECT_EQ(ssr, expected.Ssr);
      if (settings.EliminateTI)
        for (int k = 0; k < n; ++k) {
          const int pos = p.FreeIndex[k];
          if (pos != 3 && pos != 6) continue;
          EXPECT_EQ(eq.NormalVector[k], 0.0L) << pos;
          for (int l = 0; l < n; ++l)
            EXPECT_EQ(eq.NormalMatrix[PackedIndex(n, std::min(k, l), std::max(k, l))], 0.0L)
                << pos << ", " << l;
        }
      const SumsDifference d = DifferenceOf(eq, expected);
      EXPECT_LE(d.Vector, c.Tolerance);
      EXPECT_LE(d.Matrix, c.Tolerance);
    }
  }
}

// At the full number of scans (700 scans of 130 points, model N with four components, all 16
// parameters free, TI and RI noise and scatter, scans from the early boundary to the depleted
// cell) the pass's shifted derivatives K = J - J_ref and the TI and RI terms it subtracts must
// not cost digits by cancellation: with the first scan as every index's reference the
// amplitudes' sums of K K^T are 500 times the corrected ones and the matrix is off by 3e-13;
// with the middle scan the normal equations agree with the extended assembly to rounding.
TEST(EvaluationPass, NoLossByCancellationAtTheFullNumberOfScans) {
  const ParameterVector four = FourComponentsN();
  Simulation sim = Simulate(MaxScans, 130, four, true, true, 0.01);
  ParameterVector p = four;
  for (int k = 1; k <= p.Npar; ++k)
    if (k != 3 && k != 6) p[k] *= 1.02;
  std::vector<int> all(16);
  for (int k = 1; k <= 16; ++k) all[k - 1] = k;
  p.SetFree(all);
  const FitSettings settings = Noise(true, true);
  const TableSums expected = TableAssembly(sim, p, settings);
  WorkerPool pool(4);
  FitTables tables;
  tables.Prepare(sim.Run, p.NFree);
  NormalEquations eq;
  ModelInputs inputs = sim.Inputs;
  SedimentationPass pass(sim.Run, inputs, p, settings, tables, pool);
  EXPECT_EQ(pass.EvaluateAll(eq, nullptr), expected.Ssr);
  const SumsDifference d = DifferenceOf(eq, expected);
  EXPECT_LE(d.Vector, 1e-14);
  EXPECT_LE(d.Matrix, 1e-14);
}

FitResult FitFrom(Simulation& sim, ParameterVector& p, const FitSettings& settings, int threads) {
  SedimentationFit fit(threads);
  FitResult result;
  const FitPointTotals totals = CountFitPoints(sim.Run);
  result.NPoints = totals.Points;
  result.DataSumSquares = totals.SumSquares;
  FitSettings s = settings;
  s.IterationLimit = 300;
  fit.RunFit(sim.Run, sim.Inputs, p, 1.025, s, result, nullptr);
  return result;
}

TEST(SedimentationFit, RecoversTrueParametersWithNoiseRemoved) {
  Simulation sim = Simulate(6, 60, TrueParameters(), true, true, 0.0);
  ParameterVector p = Perturbed(TrueParameters());
  const FitResult r = FitFrom(sim, p, Noise(true, true), 2);
  const ParameterVector truth = TrueParameters();
  EXPECT_CLOSE(p[1], truth[1], 1e-6);
  EXPECT_CLOSE(p[2], truth[2], 1e-6);
  EXPECT_CLOSE(p[5], truth[5], 1e-5);
  EXPECT_LT(r.Rmsd, 1e-6);
  EXPECT_GT(r.Iterations, 0);
}

TEST(SedimentationFit, BitIdenticalOnAnyNumberOfThreads) {
  Simulation sim = Simulate(9, 80, TrueParameters(), true, true, 0.01);
  std::vector<ParameterVector> fitted;
  std::vector<FitResult> results;
  for (int threads : {1, 2, 7}) {
    ParameterVector p = Perturbed(TrueParameters());
    results.push_back(FitFrom(sim, p, Noise(true, true), threads));
    fitted.push_back(p);
  }
  for (std::size_t k = 1; k < fitted.size(); ++k) {
    EXPECT_EQ(fitted[k].P, fitted[0].P) << k;
    EXPECT_EQ(results[k].SSR, results[0].SSR) << k;
    EXPECT_EQ(results[k].StdDev, results[0].StdDev) << k;
    EXPECT_EQ(results[k].Iterations, results[0].Iterations) << k;
  }
}

// Runs of more scans than the pass has chunks put several scans in a chunk: the pass's sums,
// noise and fitted values are still the same bits on 1, 2 and 15 threads, in every noise case.
TEST(EvaluationPass, ChunksOfSeveralScansGiveTheSameBitsOnAnyNumberOfThreads) {
  Simulation sim = Simulate(130, 40, TrueParameters(), true, true, 0.01);
  for (int s = 1; s <= 130; ++s) sim.Run.Scan(s).FirstPoint = 1 + s % 3;  // ragged ranges
  for (int mode = 1; mode < 4; ++mode) {
    const FitSettings settings = Noise(mode & 1, mode & 2);
    std::vector<NormalEquations> eqs;
    std::vector<long double> ssrs;
    std::vector<std::vector<double>> fitted;
    for (int threads : {1, 2, 15}) {
      WorkerPool pool(threads);
      ParameterVector p = Perturbed(TrueParameters());
      ModelInputs inputs = sim.Inputs;
      FitTables tables;
      tables.Prepare(sim.Run, p.NFree);
      NormalEquations eq;
      SedimentationPass pass(sim.Run, inputs, p, settings, tables, pool);
      ssrs.push_back(pass.EvaluateAll(eq, nullptr));
      eqs.push_back(eq);
      std::vector<double> values;
      for (int s = 1; s <= 130; ++s) {
        for (int i = 1; i <= 40; ++i) values.push_back(tables.FittedValue(s, i));
        values.push_back(tables.Noise.RINoise[s]);
      }
      for (int i = 1; i <= 40; ++i) values.push_back(tables.Noise.TINoise[i]);
      fitted.push_back(values);
    }
    for (std::size_t k = 1; k < eqs.size(); ++k) {
      EXPECT_EQ(ssrs[k], ssrs[0]) << "mode " << mode;
      EXPECT_EQ(eqs[k].NormalMatrix, eqs[0].NormalMatrix) << "mode " << mode;
      EXPECT_EQ(eqs[k].NormalVector, eqs[0].NormalVector) << "mode " << mode;
      EXPECT_EQ(fitted[k], fitted[0]) << "mode " << mode;
    }
  }
}

// Model N: the pass gives the validity measure of the scans combined in list order, and a fit
// from a perturbed start finds the true parameters.
TEST(SedimentationFit, ModelNValidityAndFit) {
  const ParameterVector truth = TrueParametersN();
  Simulation sim = Simulate(5, 180, truth, true, true, 0.0);  // 6.25 to 7.145 cm
  sim.Run.BottomRadius = 7.1;
  ParameterVector p = truth;
  p[1] *= 1.04;
  p[2] *= 0.98;
  p[7] *= 1.15;
  p.SetFree({1, 2, 3, 7});
  SedimentationFit fit(3);
  ParameterVector q = p;
  fit.Evaluate(sim.Run, sim.Inputs, q, Noise(true, true), nullptr);
  ValidityResult expected;
  for (int s = 1; s <= 5; ++s) {
    ModelInputs inputs = sim.Inputs;
    inputs.ValidityFactor = 1.0;
    ScanState st;
    ComputeBottomCoefficients(inputs, q, s, st);
    st.BeginScan(true);
    ScanOutputs(inputs, q, s, sim.Run.Scan(s), 1, 180, st);
    expected.Add(s, st);
  }
  EXPECT_GT(expected.Measure, 0.0);
  EXPECT_EQ(fit.Tables().Validity.Measure, expected.Measure);
  EXPECT_EQ(fit.Tables().Validity.Scan, expected.Scan);

  const FitResult r = FitFrom(sim, p, Noise(true, true), 3);
  EXPECT_CLOSE(p[2], truth[2], 1e-6);
  EXPECT_CLOSE(p[7], truth[7], 1e-5);
  EXPECT_GE(p[5], sim.Run.BottomRadius);
  EXPECT_LT(r.Rmsd, 1e-6);
}

// The tables are sized when the fit starts; a pass itself allocates nothing, on any thread,
// with both noise eliminations and the bottom coefficients of model N.
TEST(EvaluationPass, PassAllocatesNothing) {
  const ParameterVector truth = TrueParametersN();
  Simulation sim = Simulate(6, 120, truth, true, true, 0.001);
  ParameterVector p = truth;
  p.SetFree({1, 2, 3, 5, 6, 7});
  WorkerPool pool(3);
  FitTables tables;
  tables.Prepare(sim.Run, p.NFree);
  const FitSettings settings = Noise(true, true);
  SedimentationPass pass(sim.Run, sim.Inputs, p, settings, tables, pool);
  NormalEquations eq;
  const long double first = pass.EvaluateAll(eq, nullptr);
  g_allocations = 0;
  g_count_allocations = true;
  const long double second = pass.EvaluateAll(eq, nullptr);
  g_count_allocations = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(first, second);
  EXPECT_GT(second, 0.0L);
}

// The update rules of each model: which positions may turn negative, the bottom floor of the
// models with a bottom, and the components whose amplitude may collapse.
TEST(SedimentationFit, RulesOfEachModel) {
  struct Case {
    ModelKind Kind;
    int Components;
    std::vector<int> MayBeNegative;
    bool BottomFloor;
    std::vector<int> Amplitudes;
  };
  const Case cases[] = {
      {ModelKind::H, 1, {3}, false, {1}},
      {ModelKind::P, 1, {3}, false, {1}},
      {ModelKind::O, 1, {3}, false, {1}},
      {ModelKind::D, 1, {3}, false, {1}},
      {ModelKind::C, 4, {3}, false, {1, 6, 9, 12}},
      {ModelKind::S, 1, {3, 5}, false, {1}},
      {ModelKind::M, 1, {3, 5}, false, {1}},
      {ModelKind::R, 1, {3, 6}, true, {1}},
      {ModelKind::N, 4, {3, 6}, true, {1, 8, 11, 14}},
  };
  for (const Case& c : cases) {
    const ParameterRules r = RulesFor(c.Kind, c.Components, 7.1, 2.0);
    for (int p = 1; p <= 16; ++p) {
      const bool expected =
          std::find(c.MayBeNegative.begin(), c.MayBeNegative.end(), p) != c.MayBeNegative.end();
      EXPECT_EQ(r.MayBeNegative[p - 1], expected) << ModelLetter(c.Kind) << " position " << p;
    }
    EXPECT_EQ(r.FloorPosition, c.BottomFloor ? 5 : 0) << ModelLetter(c.Kind);
    EXPECT_EQ(r.FloorValue, c.BottomFloor ? 7.1 : 0.0) << ModelLetter(c.Kind);
    ASSERT_EQ(r.ComponentCount, static_cast<int>(c.Amplitudes.size())) << ModelLetter(c.Kind);
    for (int k = 0; k < r.ComponentCount; ++k)
      EXPECT_EQ(r.Components[k].Amplitude, c.Amplitudes[k]) << ModelLetter(c.Kind);
    EXPECT_EQ(r.AMax, 2.0);
  }
  // Component 2 of model N: amplitude 8, s 9, D 10.
  const ParameterRules n = RulesFor(ModelKind::N, 2, 7.1, 1.0);
  EXPECT_EQ(n.Components[1].S, 9);
  EXPECT_EQ(n.Components[1].D, 10);
}

}  // namespace
}  // namespace kevo
