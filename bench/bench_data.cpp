// Loading scan series from files (reader, radial limits and the end-of-loading steps) and the
// apparent sedimentation coefficient distribution.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "data/Distribution.h"
#include "fit/WorkerPool.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using bench::SeriesFiles;

// The real series of the shared data folder with the marks an operator sets on them.
std::optional<SeriesFiles> RealFiles(const std::string& name) {
  const fs::path shared = fs::path(KEVO_BENCH_SHARED_DATA) / "real" / name;
  if (!fs::exists(shared)) return std::nullopt;
  if (name == "bsa-interference") return SeriesFiles{shared, 'I', ".IP4", 6.23, 6.25, 7.15, 7.18};
  return SeriesFiles{shared, 'I', ".IP1", 6.07, 6.09, 7.15, 7.17};
}

// threads: the workers the files are split on (0 one per core, -1 none: one file after
// another on the calling thread).
void LoadBenchmark(benchmark::State& state, const SeriesFiles& series, int threads) {
  std::optional<WorkerPool> pool;
  FileTaskRunner tasks;
  if (threads >= 0) tasks = TaskRunnerOf(pool.emplace(threads));
  bench::ResetPeakResident();
  auto run = std::make_unique<RunData>();
  long points = 0;
  const double cpu_before = bench::ProcessCpuMs();
  for (auto _ : state) {
    bench::LoadRun(series, *run, tasks);
    points = 0;
    for (int s = 1; s <= run->ScanCount; ++s) points += run->Scan(s).LoadedPoints;
    benchmark::DoNotOptimize(run->MaxValueNearBottom);
  }
  state.counters["cpu_ms"] =
      (bench::ProcessCpuMs() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["scans"] = run->ScanCount;
  state.counters["points_kept"] = static_cast<double>(points);
  state.counters["scans_per_s"] = benchmark::Counter(static_cast<double>(run->ScanCount),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = bench::PeakResidentMB();
  state.SetLabel(threads < 0 ? "one file after another"
                             : std::to_string(pool->ThreadCount()) + " workers");
}

void BM_LoadRealSeries(benchmark::State& state, const std::string& name) {
  const auto series = RealFiles(name);
  if (!series) {
    state.SkipWithError(("shared test data not found: real/" + name).c_str());
    return;
  }
  LoadBenchmark(state, *series, static_cast<int>(state.range(0)));
}
// The argument: the threads as for BM_LoadFullSizeSeries.
BENCHMARK_CAPTURE(BM_LoadRealSeries, bsa_129x1852, std::string("bsa-interference"))
    ->Arg(-1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealSeries, igg_226x1759, std::string("igg-interference"))
    ->Arg(-1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// 700 files of 2800 points (the simulated series is written once, outside the timing). The
// argument: the workers the files are split on (-1 none, 0 one per core).
void BM_LoadFullSizeSeries(benchmark::State& state) {
  LoadBenchmark(state, bench::SimulatedFiles(bench::kFullSize), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_LoadFullSizeSeries)
    ->Arg(-1)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The distribution of a group of ten scans of the typical run (120 x 1800): the plateau search
// from the last scan of the window and the smoothed profile of one method.
void BM_Distribution(benchmark::State& state) {
  auto run = std::make_unique<RunData>();
  bench::LoadRun(bench::SimulatedFiles(bench::kTypicalSize), *run);
  const auto method = state.range(0) == 0 ? DistributionMethod::Radial : DistributionMethod::Time;
  const double h = DistributionStep(*run);
  DistributionGroup group;
  group.First = run->WindowEnd / 2;
  group.AveragingCount = MaxAveragingCount;
  group.Spacing = method == DistributionMethod::Time ? 4 : 0;
  int plateau = 0;
  for (auto _ : state) {
    const PlateauSearch search = SearchPlateau(*run, group.Last(), h);
    plateau = search.PlateauPoint;
    const DistributionProfile profile = ComputeDistribution(*run, method, group, plateau);
    benchmark::DoNotOptimize(profile.Ordinate.size());
  }
  state.counters["plateau_point"] = plateau;
  state.SetLabel(method == DistributionMethod::Radial ? "radial derivative" : "time derivative");
}
BENCHMARK(BM_Distribution)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
