// Speed of the evaluation pass and of whole fits on simulated runs of small, typical and full
// size, and the memory the process holds at full size (700 scans x 2800 points, 16 free
// parameters; the target is below 600 MB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/RunData.h"
#include "fit/Evaluation.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"

namespace kevo {
namespace {

constexpr double kBenchRpm = 50000.0;

// Model N with `components` components: 4.3, 6.7, 9 and 11 S.
ParameterVector BenchParameters(int components) {
  ParameterVector p = MakeParameterVector(ModelKind::N, components);
  const double omega2 = Omega2FromRpm(kBenchRpm);
  const double svedberg[4] = {4.3, 6.7, 9.0, 11.0};
  for (int c = 1; c <= components; ++c) {
    const ComponentSlots slots = SlotsOf(ModelKind::N, c);
    p[slots.Amplitude] = c == 1 ? 1.0 : 0.2;
    p[slots.S] = ScaledSFromSvedberg(svedberg[c - 1], omega2);
    p[slots.D] = 6e-7 / c;
  }
  p[3] = 0.02;
  p[4] = 6.1;
  p[5] = 7.25;
  p[6] = 0.0;
  return p;
}

struct BenchRun {
  RunData run;
  ModelInputs inputs;
};

std::unique_ptr<BenchRun> MakeRun(int scans, int points, const ParameterVector& truth) {
  auto sim = std::make_unique<BenchRun>();
  RunData& run = sim->run;
  run.ReferenceOmega2 = Omega2FromRpm(kBenchRpm);
  std::vector<double> radii(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) radii[static_cast<std::size_t>(i)] = 6.15 + 1.05 * i / points;
  std::vector<double> zeros(static_cast<std::size_t>(points), 0.0);
  for (int s = 1; s <= scans; ++s) {
    ScanHeader h;
    h.Rpm = kBenchRpm;
    h.Omega2t = (300.0 + 7000.0 * s / scans) * run.ReferenceOmega2;
    StoreScan(run, s, radii, zeros, h, "bench");
  }
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  run.Meniscus = truth[4];
  run.BottomRadius = radii.back();
  FillScanInputs(run, sim->inputs);
  sim->inputs.ReferenceRadius = truth[4];
  ParameterVector p = truth;
  ApplyDiffusionModes(sim->inputs, p);
  unsigned state = 1;
  for (int s = 1; s <= scans; ++s) {
    ScanState st;
    ComputeBottomCoefficients(sim->inputs, p, s, st);
    st.BeginScan(false);
    ModelOutput out;
    ModelPoint pt{s, 0.0, NoPreviousRadius};
    DataSet& d = run.Scan(s);
    for (int i = 1; i <= points; ++i) {
      pt.PreviousRadius = i == 1 ? NoPreviousRadius : pt.Radius;
      pt.Radius = d.Radius[static_cast<std::size_t>(i)];
      ConcentrationFunction(sim->inputs, p, pt, st, out);
      state = state * 1664525u + 1013904223u;
      const double scatter = 0.005 * ((state >> 8) / 16777216.0 - 0.5);
      d.Value[static_cast<std::size_t>(i)] = out.Value + 0.01 * std::sin(0.05 * i) + scatter;
    }
  }
  return sim;
}

// Every position free except, below 16 parameters, bottom and rotation.
ParameterVector StartFrom(const ParameterVector& truth) {
  ParameterVector p = truth;
  std::vector<int> free;
  for (int k = 1; k <= p.Npar; ++k) {
    if ((k == 5 || k == 6) && p.Npar < 16) continue;
    free.push_back(k);
    if (k != 3 && k != 4) p[k] *= 1.03;
  }
  p.SetFree(free);
  return p;
}

// Peak resident memory of the process, MB.
double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0.0;
}

FitSettings NoiseSettings() {
  FitSettings s;
  s.EliminateTI = true;
  s.EliminateRI = true;
  return s;
}

// One evaluation pass. Arguments: scans, points, components.
void BM_EvaluationPass(benchmark::State& state) {
  const ParameterVector truth = BenchParameters(static_cast<int>(state.range(2)));
  auto sim = MakeRun(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), truth);
  ParameterVector p = StartFrom(truth);
  WorkerPool pool;
  FitTables tables;
  tables.Prepare(sim->run, p.NFree);
  const FitSettings settings = NoiseSettings();
  SedimentationPass pass(sim->run, sim->inputs, p, settings, tables, pool);
  NormalEquations eq;
  for (auto _ : state) benchmark::DoNotOptimize(pass.EvaluateAll(eq, nullptr));
  state.counters["points"] = static_cast<double>(state.range(0) * state.range(1));
  state.counters["free"] = p.NFree;
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_EvaluationPass)
    ->Args({20, 300, 1})
    ->Args({100, 1500, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluationPass)->Args({700, 2800, 4})->Iterations(3)->Unit(benchmark::kMillisecond);

// A whole fit from a start 3 % off. Arguments: scans, points, components.
void BM_WholeFit(benchmark::State& state) {
  const ParameterVector truth = BenchParameters(static_cast<int>(state.range(2)));
  auto sim = MakeRun(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), truth);
  SedimentationFit fit;
  const FitPointTotals totals = CountFitPoints(sim->run);
  int iterations = 0;
  for (auto _ : state) {
    ParameterVector p = StartFrom(truth);
    FitResult result;
    result.NPoints = totals.Points;
    result.DataSumSquares = totals.SumSquares;
    FitSettings settings = NoiseSettings();
    settings.IterationLimit = 200;
    fit.RunFit(sim->run, sim->inputs, p, 1.025, settings, result, nullptr);
    iterations = result.Iterations;
    benchmark::DoNotOptimize(result.SSR);
  }
  state.counters["fit_iterations"] = iterations;
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_WholeFit)->Args({20, 300, 1})->Args({100, 1500, 2})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
