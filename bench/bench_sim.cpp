// kevo-sim: cost of one simulated run (solution at every point of every scan).
#include <benchmark/benchmark.h>

#include <vector>

#include "lamm/LammSolver.h"

namespace {

using kevo::lamm::CellCase;
using kevo::lamm::SamplePoint;

// scans x points of a run at 50000 rpm, a 4.3 S and a 6.7 S component.
void BM_SimulateRun(benchmark::State& state) {
  CellCase cell;
  cell.Rpm = 50000;
  cell.Meniscus = 5.9;
  cell.Bottom = 7.2;
  cell.Components = {{0.7, 4.3, 5.9e-7}, {0.1, 6.7, 4.65e-7}};
  const int scans = static_cast<int>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  std::vector<SamplePoint> sample;
  for (int k = 0; k < scans; ++k)
    for (int p = 0; p < points; ++p)
      sample.push_back({5.9 + 1.3 * p / (points - 1), 600.0 + 480.0 * k});
  for (auto _ : state) benchmark::DoNotOptimize(kevo::lamm::SolveAt(cell, sample));
  state.SetItemsProcessed(state.iterations() * scans * points);
}
BENCHMARK(BM_SimulateRun)->Args({25, 434})->Args({100, 1850})->Unit(benchmark::kMillisecond);

}  // namespace
