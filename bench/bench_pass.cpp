// The evaluation pass at the two sizes a comparison of speed uses, with the thread count as
// argument: the typical pass (simulated in memory, 40 scans x 384 fitted points, model N with
// one component, all 7 parameters free, no noise removal) and its peak resident size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "fit/RunFit.h"

namespace kevo {
namespace {

constexpr double kTypicalRpm = 50000.0;

struct TypicalRun {
  RunData run;
  ModelInputs inputs;
  ParameterVector p;
};

// 40 scans of 384 points from 6.15 cm, model N with one component (4.3 S, D 6e-7), bottom
// 7.2 cm, a small sine and scatter over the model values; the fit starts 3 % off.
std::unique_ptr<TypicalRun> MakeTypicalRun() {
  constexpr int kScans = 40, kPoints = 384;
  auto t = std::make_unique<TypicalRun>();
  RunData& run = t->run;
  run.ReferenceOmega2 = Omega2FromRpm(kTypicalRpm);
  ParameterVector truth = MakeParameterVector(ModelKind::N, 1);
  truth[1] = 1.0;
  truth[2] = ScaledSFromSvedberg(4.3, run.ReferenceOmega2);
  truth[3] = 0.02;
  truth[4] = 6.1;
  truth[5] = 7.2;
  truth[6] = 0.0;
  truth[7] = 6e-7;
  std::vector<double> radii(kPoints), zeros(kPoints, 0.0);
  for (int i = 0; i < kPoints; ++i) radii[static_cast<std::size_t>(i)] = 6.15 + 1.0 * i / kPoints;
  for (int s = 1; s <= kScans; ++s) {
    ScanHeader h;
    h.Rpm = kTypicalRpm;
    h.Omega2t = (300.0 + 7000.0 * s / kScans) * run.ReferenceOmega2;
    StoreScan(run, s, radii, zeros, h, "bench");
  }
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  run.Meniscus = truth[4];
  run.BottomRadius = truth[5];
  FillScanInputs(run, t->inputs);
  t->inputs.ReferenceRadius = truth[4];
  ApplyDiffusionModes(t->inputs, truth);
  unsigned seed = 7;
  for (int s = 1; s <= kScans; ++s) {
    ScanState st;
    ComputeBottomCoefficients(t->inputs, truth, s, st);
    st.BeginScan(false);
    ModelOutput out;
    ModelPoint pt{s, 0.0, NoPreviousRadius};
    DataSet& d = run.Scan(s);
    for (int i = 1; i <= kPoints; ++i) {
      pt.PreviousRadius = i == 1 ? NoPreviousRadius : pt.Radius;
      pt.Radius = d.Radius[static_cast<std::size_t>(i)];
      ConcentrationFunction(t->inputs, truth, pt, st, out);
      seed = seed * 1664525u + 1013904223u;
      const double scatter = 0.005 * ((seed >> 8) / 16777216.0 - 0.5);
      d.Value[static_cast<std::size_t>(i)] = out.Value + 0.01 * std::sin(0.05 * i) + scatter;
    }
  }
  t->p = truth;
  std::vector<int> free;
  for (int k = 1; k <= t->p.Npar; ++k) {
    free.push_back(k);
    if (k != 3 && k != 6) t->p[k] *= 1.03;
  }
  t->p.SetFree(free);
  return t;
}

// One pass of the typical run. Argument: worker threads (0: all cores).
void BM_TypicalPass(benchmark::State& state) {
  bench::ResetPeakResident();
  auto t = MakeTypicalRun();
  SedimentationFit fit(static_cast<int>(state.range(0)));
  const FitSettings settings;  // no noise removal
  for (auto _ : state)
    benchmark::DoNotOptimize(fit.Evaluate(t->run, t->inputs, t->p, settings, nullptr));
  state.counters["threads"] = fit.ThreadCount();
  state.counters["free"] = t->p.NFree;
  state.counters["points"] = static_cast<double>(CountFitPoints(t->run).Points);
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
