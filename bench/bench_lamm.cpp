// The fast Lamm solver the fits call: one simulation of the typical run (40 scans from 600 s
// every 300 s, 42000 rpm, 5.9-7.2 cm every 0.003 cm, 4.3 S, 6.1e-7 cm^2/s). The target is at
// most 4 ms on one core with every value within 1e-4 of the loading of a converged solution
// (the same solver on a four times finer grid and step); `max_error` reports it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "fit/WorkerPool.h"
#include "lamm/LammFast.h"

namespace {

using namespace kevo::lamm;

struct TypicalRun {
  Cell Geometry{5.9, 7.2, {}};
  Species OneSpecies{4.3e-13 * Omega2(42000.0), 6.1e-7};
  std::vector<SamplePoint> Points;
  std::vector<std::size_t> Order;
  std::vector<double> Converged;
  TypicalRun() {
    for (int k = 0; k < 40; ++k)
      for (int p = 0; p < 434; ++p) Points.push_back({5.9 + 0.003 * p, 600.0 + 300.0 * k});
    Order = TimeOrder(Points);
    SpeciesSolution fine;
    SolveSpecies(Geometry, OneSpecies, OneSpecies,
                 MakeFastGrid(Geometry, {&OneSpecies, 1}, EndTime(), 4), Points, Order,
                 Sensitivities::None, fine);
    Converged = fine.Value;
  }
  double EndTime() const { return Points[Order.back()].Time; }
};

const TypicalRun& Run() {
  static const TypicalRun run;
  return run;
}

void Simulate(benchmark::State& state, Sensitivities derivatives) {
  const TypicalRun& run = Run();
  SpeciesSolution out;
  FastGrid grid;
  for (auto _ : state) {
    grid = MakeFastGrid(run.Geometry, {&run.OneSpecies, 1}, run.EndTime());
    SolveSpecies(run.Geometry, run.OneSpecies, run.OneSpecies, grid, run.Points, run.Order,
                 derivatives, out);
    benchmark::DoNotOptimize(out.Value.data());
  }
  double largest = 0.0;
  for (std::size_t i = 0; i < out.Value.size(); ++i)
    largest = std::max(largest, std::abs(out.Value[i] - run.Converged[i]));
  int steps = 0;
  for (const FastGrid::Stage& s : grid.Stages) steps += s.Steps;
  state.counters["max_error"] = largest;
  state.counters["nodes"] = static_cast<double>(grid.Fractions.size());
  state.counters["steps"] = steps;
}

void BM_LammTypicalRun(benchmark::State& state) { Simulate(state, Sensitivities::None); }
void BM_LammTypicalRunWithDerivatives(benchmark::State& state) {
  Simulate(state, Sensitivities::RateAndDiffusion);
}
void BM_LammTypicalRunWithAllDerivatives(benchmark::State& state) {
  Simulate(state, Sensitivities::All);
}
BENCHMARK(BM_LammTypicalRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LammTypicalRunWithDerivatives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LammTypicalRunWithAllDerivatives)->Unit(benchmark::kMillisecond);

}  // namespace

// c(s) of a 40-scan run of a 4.3 S + 6.6 S mixture (noise 0.005, the kevo-sim reference
// solution), 100 s values from 0.1 to 20 S, the friction ratio fitted, on 2 threads. The
// target is under 2 s.
#include "lamm/SedimentationDistribution.h"
#include "tools/Simulation.h"

namespace {

void BM_SedimentationDistributionTwoSpecies(benchmark::State& state) {
  using namespace kevo;
  static const lamm::DistributionData data = [] {
    sim::SimOptions o;
    o.Cell.Rpm = 42000.0;
    o.Cell.Meniscus = 5.9;
    o.Cell.Bottom = 7.2;
    o.Cell.Components = {{0.5, 4.3, 6.1e-7}, {0.3, 6.6, 6.1e-7 * std::sqrt(4.3 / 6.6)}};
    o.Scans = 40;
    o.GivenStep = 0.003;
    const sim::SimSeries s = sim::BuildSeries(o);
    lamm::DistributionData d;
    d.Meniscus = 5.9;
    d.Bottom = 7.2;
    d.ReferenceOmega2 = lamm::Omega2(42000.0);
    d.Scans = o.Scans;
    for (int k = 0; k < o.Scans; ++k) {
      int position = 0;
      for (std::size_t i = 0; i < s.Radii.size(); ++i) {
        if (s.Radii[i] < 5.92 || s.Radii[i] > 7.1) continue;
        d.Points.push_back({s.Radii[i], s.Scans[static_cast<std::size_t>(k)].Time});
        d.Values.push_back(s.Scans[static_cast<std::size_t>(k)].Values[i]);
        d.Scan.push_back(k);
        d.Radial.push_back(position++);
      }
      d.RadialPositions = position;
    }
    return d;
  }();
  lamm::DistributionSettings st;
  st.UnitFrictionConstant =
      6.1e-7 * std::sqrt(4.3e-13 * lamm::Omega2(42000.0)) * std::pow(1.3, 1.5);
  WorkerPool pool(static_cast<int>(state.range(0)));
  st.Tasks = TaskRunnerOf(pool);
  lamm::DistributionResult r;
  for (auto _ : state) r = lamm::ComputeSedimentationDistribution(data, st);
  state.counters["peaks"] = static_cast<double>(r.Peaks.size());
  state.counters["friction_ratio"] = r.FrictionRatio;
}
BENCHMARK(BM_SedimentationDistributionTwoSpecies)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The solver's part of one iteration of model L on the typical run: the profiles of one species
// with their derivatives by s, D, meniscus and bottom at every point of the 40 scans.
#include "lamm/ExactSource.h"

namespace {

void BM_ModelLIterationTypicalRun(benchmark::State& state) {
  using namespace kevo;
  ModelInputs inputs;
  inputs.ReferenceOmega2 = lamm::Omega2(42000.0);
  std::vector<std::vector<double>> radii(40);
  for (int k = 0; k < 40; ++k) {
    inputs.Scans.push_back({1.0, 600.0 + 300.0 * k, 5.9});
    for (int p = 0; p < 434; ++p) radii[static_cast<std::size_t>(k)].push_back(5.9 + 0.003 * p);
  }
  ExactSpeciesValues v;
  v.Species = 1;
  v.S[0] = 4.3e-13 * inputs.ReferenceOmega2;
  v.D[0] = 6.1e-7;
  v.Meniscus = 5.9;
  v.Bottom = 7.2;
  // Argument: workers of the pool the solutions run on (0: one after another on this thread).
  std::optional<WorkerPool> pool;
  ExactTaskRunner tasks;
  if (state.range(0) > 0) tasks = TaskRunnerOf(pool.emplace(static_cast<int>(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(lamm::ComputeExactProfiles(inputs, v, radii, tasks));
}
BENCHMARK(BM_ModelLIterationTypicalRun)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
