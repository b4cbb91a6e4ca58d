// One evaluation pass of a model over a window of scans: every point's value and derivatives.
#include <benchmark/benchmark.h>

#include <vector>

#include "models/Catalogue.h"
#include "models/SpecialFunctions.h"

namespace {

using namespace kevo;

struct PassSetup {
  ModelInputs In;
  ParameterVector P;
  std::vector<double> Radii;
};

// Builds the inputs outside the timing: scan j, counted from 0, is at 1200 + 90 j seconds, so 100
// scans end at 10110.
PassSetup MakeSetup(ModelKind kind, int components, int scans, int points) {
  PassSetup s;
  s.In.ReferenceOmega2 = Omega2FromRpm(50000.0);
  for (int j = 0; j < scans; ++j) s.In.Scans.push_back(ScanInputs{1.0, 1200.0 + 90.0 * j, 5.95});
  s.In.ReferenceRadius = 5.9;
  s.In.ScanTimePerCm = 5.0;
  s.P = MakeParameterVector(kind, components);
  for (int c = 1; c <= s.P.Components(); ++c) {
    const ComponentSlots slots = SlotsOf(kind, c);
    // The components differ so that none repeats another: the second gets amplitude 0.4, 7.4 S and
    // D 3e-7. The factor 1e-13 turns svedbergs into seconds before the scaling by the squared
    // angular velocity.
    s.P[slots.Amplitude] = 0.8 / c;
    s.P[slots.S] = (4.4 + 3.0 * (c - 1)) * 1e-13 * s.In.ReferenceOmega2;
    s.P[slots.D] = 6e-7 / c;
  }
  s.P[3] = 0.02;
  s.P[4] = 5.9;
  if (LayoutOf(kind) == Layout::LayoutC) {
    s.P[5] = 7.2;
    s.P[6] = 0.001;
  }
  // Ascending radii that stop short of 7.18: 1000 points give steps of 0.00126 and end at 7.17874,
  // inside the 7.2 set for LayoutC.
  for (int i = 0; i < points; ++i) s.Radii.push_back(5.92 + 1.26 * i / points);
  return s;
}

void RunPass(benchmark::State& state, ModelKind kind, int components) {
  const int scans = 100, points = 1000;
  PassSetup s = MakeSetup(kind, components, scans, points);
  ApplyDiffusionModes(s.In, s.P);
  ModelOutput out;
  for (auto _ : state) {
    double sum = 0.0;
    for (int j = 1; j <= scans; ++j) {
      // Each scan starts with a fresh state, which takes its bottom coefficients before BeginScan
      // and then serves all radii of that scan.
      ScanState st;
      ComputeBottomCoefficients(s.In, s.P, j, st);
      st.BeginScan(true);
      // The first point has no predecessor; each later one passes on the radius before it, so the
      // radii must be visited in order.
      double prev = NoPreviousRadius;
      for (double r : s.Radii) {
        ConcentrationFunction(s.In, s.P, ModelPoint{j, r, prev}, st, out);
        // Summing the value and a derivative gives the results a use, so the compiler cannot drop
        // the work.
        sum += out.Value + out.Grad[2];
        prev = r;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * scans * points);
}

void BM_ModelPass_N2(benchmark::State& state) { RunPass(state, ModelKind::N, 2); }
void BM_ModelPass_C1(benchmark::State& state) { RunPass(state, ModelKind::C, 1); }

BENCHMARK(BM_ModelPass_N2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelPass_C1)->Unit(benchmark::kMillisecond);

// One extended ScaledErfc, per call (the time of an item): arguments spread over [0, 4.29)
// (range 0, the recurrence) or [4.29, 12) (range 1, the continued fraction).
void BM_ScaledErfc(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const long double lo = large ? 4.29L : 0.0L, hi = large ? 12.0L : 4.29L;
  constexpr int n = 1024;
  std::vector<long double> x(n);
  // Midpoints of n equal cells keep the arguments off both ends of the range: for range 0 they run
  // from about 0.0021 to 4.2879, never reaching 4.29.
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = lo + (hi - lo) * (i + 0.5L) / n;
  for (auto _ : state) {
    long double sum = 0.0L;
    for (long double v : x) sum += ScaledErfc(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // The rate flag divides the calls by the elapsed time and the invert flag flips that into
  // seconds per call.
  state.counters["s_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScaledErfc)->Arg(0)->Arg(1);

}  // namespace
