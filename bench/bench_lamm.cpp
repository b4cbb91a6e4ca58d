// The fast Lamm solver the fits call: one simulation of the typical run (40 scans from 600 s
// every 300 s, 42000 rpm, 5.9-7.2 cm every 0.003 cm, 4.3 S, 6.1e-7 cm^2/s). The target is at
// most 4 ms on one core with every value within 1e-4 of the loading of a converged solution
// (the same solver on a four times finer grid and step); `max_error` reports it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lamm/LammFast.h"

namespace {

using namespace kevo::lamm;

struct TypicalRun {
  Cell cell{5.9, 7.2, {}};
  Species species{4.3e-13 * Omega2(42000.0), 6.1e-7};
  std::vector<SamplePoint> points;
  std::vector<std::size_t> order;
  std::vector<double> converged;
  TypicalRun() {
    for (int k = 0; k < 40; ++k)
      for (int p = 0; p < 434; ++p) points.push_back({5.9 + 0.003 * p, 600.0 + 300.0 * k});
    order = TimeOrder(points);
    SpeciesSolution fine;
    SolveSpecies(cell, species, species, MakeFastGrid(cell, {&species, 1}, EndTime(), 4), points,
                 order, false, fine);
    converged = fine.value;
  }
  double EndTime() const { return points[order.back()].time; }
};

const TypicalRun& Run() {
  static const TypicalRun run;
  return run;
}

void Simulate(benchmark::State& state, bool derivatives) {
  const TypicalRun& run = Run();
  SpeciesSolution out;
  FastGrid grid;
  for (auto _ : state) {
    grid = MakeFastGrid(run.cell, {&run.species, 1}, run.EndTime());
    SolveSpecies(run.cell, run.species, run.species, grid, run.points, run.order, derivatives, out);
    benchmark::DoNotOptimize(out.value.data());
  }
  double largest = 0.0;
  for (std::size_t i = 0; i < out.value.size(); ++i)
    largest = std::max(largest, std::abs(out.value[i] - run.converged[i]));
  int steps = 0;
  for (const FastGrid::Stage& s : grid.stages) steps += s.steps;
  state.counters["max_error"] = largest;
  state.counters["nodes"] = static_cast<double>(grid.fractions.size());
  state.counters["steps"] = steps;
}

void BM_LammTypicalRun(benchmark::State& state) { Simulate(state, false); }
void BM_LammTypicalRunWithDerivatives(benchmark::State& state) { Simulate(state, true); }
BENCHMARK(BM_LammTypicalRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LammTypicalRunWithDerivatives)->Unit(benchmark::kMillisecond);

}  // namespace
