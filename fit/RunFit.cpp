#include "fit/RunFit.h"

#include <algorithm>
#include <vector>

namespace kevo {

ParameterRules RulesFor(ModelKind kind, int components, double bottom_radius, double amax) {
  ParameterRules r;
  r.MayBeNegative.fill(false);
  r.MayBeNegative[3 - 1] = true;
  switch (LayoutOf(kind)) {
    case Layout::LayoutB:
      r.MayBeNegative[5 - 1] = true;
      break;
    case Layout::LayoutC:
      r.MayBeNegative[6 - 1] = true;
      r.FloorPosition = 5;
      r.FloorValue = bottom_radius;
      break;
    case Layout::LayoutA:
      break;
  }
  r.ComponentCount = std::clamp(components, 0, MaxComponentsOf(kind));
  for (int c = 1; c <= r.ComponentCount; ++c) {
    const ComponentSlots slots = SlotsOf(kind, c);
    r.Components[static_cast<std::size_t>(c - 1)] = {slots.Amplitude, slots.S, slots.D};
  }
  r.AMax = amax;
  return r;
}

SedimentationFit::SedimentationFit(int threads) : pool_(threads) {}

void SedimentationFit::RunFit(const RunData& run, ModelInputs& inputs, ParameterVector& p,
                              double amax, const FitSettings& settings, FitResult& result,
                              FitObserver* observer) {
  if (!settings.Resume) {
    std::vector<int> free;
    for (int k = 1; k <= p.NFree; ++k) free.push_back(p.FreeIndex[static_cast<std::size_t>(k)]);
    state_.SetFreeList(free);
  }
  tables_.Prepare(run, state_.FreeCount());
  SedimentationPass pass(run, inputs, p, settings, tables_, pool_);
  std::array<double, ModelMaxParameters> params{};
  for (int k = 1; k <= ModelMaxParameters; ++k) params[static_cast<std::size_t>(k - 1)] = p[k];
  const ParameterRules rules = RulesFor(p.Kind, p.Components(), run.BottomRadius, amax);
  RunDampedFit(state_, params, rules, pass, settings, result, observer);
  for (int k = 1; k <= ModelMaxParameters; ++k) p[k] = params[static_cast<std::size_t>(k - 1)];
  p.FreeIndex.fill(0);
  p.NFree = state_.FreeCount();
  for (int k = 0; k < p.NFree; ++k)
    p.FreeIndex[static_cast<std::size_t>(k + 1)] = state_.FreeIndex[static_cast<std::size_t>(k)];
}

long double SedimentationFit::Evaluate(const RunData& run, ModelInputs& inputs, ParameterVector& p,
                                       const FitSettings& settings, FitObserver* observer) {
  tables_.Prepare(run, p.NFree);
  SedimentationPass pass(run, inputs, p, settings, tables_, pool_);
  NormalEquations eq;
  std::array<double, ModelMaxParameters> params{};
  for (int k = 1; k <= ModelMaxParameters; ++k) params[static_cast<std::size_t>(k - 1)] = p[k];
  std::vector<int> free;
  for (int k = 1; k <= p.NFree; ++k) free.push_back(p.FreeIndex[static_cast<std::size_t>(k)]);
  const long double ssr = pass.Evaluate(params, free, eq, true, observer);
  for (int k = 1; k <= ModelMaxParameters; ++k) p[k] = params[static_cast<std::size_t>(k - 1)];
  return ssr;
}

void SedimentationFit::StoreNoise(RunData& run) const {
  for (int i = 1; i <= MaxPoints; ++i)
    run.TINoise[static_cast<std::size_t>(i)] = tables_.Noise.TINoise[static_cast<std::size_t>(i)];
  for (int s = 1; s <= run.ScanCount; ++s)
    run.Scan(s).RINoise = tables_.Noise.RINoise[static_cast<std::size_t>(s)];
}

}  // namespace kevo
