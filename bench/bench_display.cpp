// The fit display on the off-screen graphics window (1024 x 768): measured points, fitted
// curves from the tables of the last pass, residual bands and the fitted TI and RI noise.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "Crt/Console.h"
#include "Crt/Frontend.h"
#include "Graph/GraphFrontEnd.h"
#include "Graph/GraphUnit.h"
#include "bench/bench_support.h"
#include "display/FitDisplay.h"
#include "fit/RunFit.h"

namespace kevo {
namespace {

struct DisplayBench {
  NullFrontend Null;
  Console TextConsole{Null};
  OffscreenFrontEnd Front{1024, 768};
  GraphUnit Graph{Front};
  DisplayState State;
};

// Arguments: 0 the typical run (120 x 1800), 1 the full-size run (700 x 2800); the view
// (0 concentration, 1 radial gradient); 1 to draw every picture afresh (the kept curve values
// dropped before each), 0 to draw again at unchanged parameters; the workers the curves are
// evaluated on (0: the fit's, one per core).
void BM_ShowFit(benchmark::State& state) {
  const bench::SimulatedSize& size = state.range(0) == 0 ? bench::kTypicalSize : bench::kFullSize;
  bench::SimulatedSeries(size);  // written before the memory is measured
  bench::ResetPeakResident();
  auto f = bench::LoadForFit(bench::SimulatedFiles(size));
  SedimentationFit fit;
  const FitSettings settings = bench::NoiseRemoval();
  fit.Evaluate(f->Run, f->Inputs, f->P, settings, nullptr);
  fit.StoreNoise(f->Run);

  FitPicture pic;
  pic.Run = &f->Run;
  pic.Params = &f->P;
  pic.Model = &f->Inputs;
  pic.Tables = &fit.Tables();
  pic.TINoiseFitted = pic.RINoiseFitted = true;
  std::optional<WorkerPool> own;
  pic.Pool = state.range(3) == 0 ? &fit.Pool() : &own.emplace(static_cast<int>(state.range(3)));
  const bool afresh = state.range(2) != 0;
  DisplayChoices choices;
  choices.FitMade = true;
  const FitView view = state.range(1) == 0 ? FitView::Concentration : FitView::Gradient;

  auto d = std::make_unique<DisplayBench>();
  SetupDisplay(d->Graph, d->TextConsole, d->State);
  const double cpu_before = bench::ProcessCpuMs();
  for (auto _ : state) {
    if (afresh) d->State.Curves = CurveCache{};
    ShowFit(d->Graph, d->TextConsole, d->State, pic, view, TraceVariant::First, choices);
    benchmark::ClobberMemory();
  }
  state.counters["cpu_ms"] =
      (bench::ProcessCpuMs() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["scans"] = f->Run.ScanCount;
  state.counters["peak_MB"] = bench::PeakResidentMB();
  state.SetLabel(std::string(size.Name) +
                 (view == FitView::Concentration ? " values" : " gradient") +
                 (afresh ? ", afresh, " : ", kept curves, ") +
                 std::to_string(pic.Pool->ThreadCount()) + " workers");
}
BENCHMARK(BM_ShowFit)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0}})
    ->ArgsProduct({{1}, {0, 1}, {1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The fitted curves a fit draws after each pass at full size: the last pass's curves erased
// (exclusive-or) and the new ones formed from the tables and drawn.
void BM_PassCurves(benchmark::State& state) {
  bench::SimulatedSeries(bench::kFullSize);
  auto f = bench::LoadForFit(bench::SimulatedFiles(bench::kFullSize));
  SedimentationFit fit;
  fit.Evaluate(f->Run, f->Inputs, f->P, bench::NoiseRemoval(), nullptr);
  FitPicture pic;
  pic.Run = &f->Run;
  pic.Params = &f->P;
  pic.Model = &f->Inputs;
  pic.Tables = &fit.Tables();
  DisplayChoices choices;
  auto d = std::make_unique<DisplayBench>();
  SetupDisplay(d->Graph, d->TextConsole, d->State);
  ComputeConcentrationScaling(d->State, pic, choices);
  PassCurves shown;
  DrawPassCurves(d->Graph, d->State, f->Run, fit.Tables(), shown, false);
  const double cpu_before = bench::ProcessCpuMs();
  for (auto _ : state) {
    DrawPassCurves(d->Graph, d->State, f->Run, fit.Tables(), shown, true);
    benchmark::ClobberMemory();
  }
  state.counters["cpu_ms"] =
      (bench::ProcessCpuMs() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["scans"] = static_cast<double>(shown.Scans.size());
}
BENCHMARK(BM_PassCurves)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
