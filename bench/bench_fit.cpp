// Speed of the evaluation pass and of whole fits on simulated runs of small, typical and full
// size, and the memory the process holds at full size (700 scans x 2800 points, 16 free
// parameters; the target is below 150 MB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "data/RunData.h"
#include "fit/Evaluation.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"

namespace kevo {
namespace {

using bench::BenchParameters;
using bench::BenchRun;
using bench::MakeRun;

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
  tables.Prepare(sim->Run, p.NFree);
  const FitSettings settings = NoiseSettings();
  SedimentationPass pass(sim->Run, sim->Inputs, p, settings, tables, pool);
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
  const FitPointTotals totals = CountFitPoints(sim->Run);
  int iterations = 0;
  for (auto _ : state) {
    ParameterVector p = StartFrom(truth);
    FitResult result;
    result.NPoints = totals.Points;
    result.DataSumSquares = totals.SumSquares;
    FitSettings settings = NoiseSettings();
    settings.IterationLimit = 200;
    fit.RunFit(sim->Run, sim->Inputs, p, 1.025, settings, result, nullptr);
    iterations = result.Iterations;
    benchmark::DoNotOptimize(result.SSR);
  }
  state.counters["fit_iterations"] = iterations;
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_WholeFit)->Args({20, 300, 1})->Args({100, 1500, 2})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
