// The evaluation pass at the two sizes a comparison of speed uses, with the thread count as
// argument: the typical pass (simulated in memory, 40 scans x 384 fitted points, model N with
// one component, all 7 parameters free, no noise removal) and its peak resident size.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "fit/RunFit.h"

namespace kevo {
namespace {

// 40 scans of 384 points, model N with one component (4.3 S, D 6e-7), all 7 parameters free
// from a start 3 % off.
struct TypicalRun {
  std::unique_ptr<bench::BenchRun> Sim;
  ParameterVector P;
};
TypicalRun MakeTypicalRun() {
  TypicalRun t;
  const ParameterVector truth = bench::BenchParameters(1);
  t.Sim = bench::MakeRun(40, 384, truth);
  t.P = truth;
  std::vector<int> free;
  for (int k = 1; k <= t.P.Npar; ++k) {
    free.push_back(k);
    if (k != 3 && k != 6) t.P[k] *= 1.03;
  }
  t.P.SetFree(free);
  return t;
}

// One pass of the typical run. Argument: worker threads (0: all cores).
void BM_TypicalPass(benchmark::State& state) {
  bench::ResetPeakResident();
  TypicalRun t = MakeTypicalRun();
  SedimentationFit fit(static_cast<int>(state.range(0)));
  const FitSettings settings;  // no noise removal
  for (auto _ : state)
    benchmark::DoNotOptimize(fit.Evaluate(t.Sim->Run, t.Sim->Inputs, t.P, settings, nullptr));
  state.counters["threads"] = fit.ThreadCount();
  state.counters["free"] = t.P.NFree;
  state.counters["points"] = static_cast<double>(CountFitPoints(t.Sim->Run).Points);
  state.counters["peak_MB"] = bench::PeakResidentMB();
}
BENCHMARK(BM_TypicalPass)
    ->Apply(bench::ThreadArgs)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
