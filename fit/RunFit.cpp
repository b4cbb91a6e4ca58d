/*
 * Connects a sedimentation model to the general damped least-squares iteration. RulesFor
 * translates the model kind into sign, floor and collapse rules; RunFit combines them with a pass
 * over the run's data, and Evaluate makes one such pass without fitting. Both work on the same
 * tables, so StoreNoise copies the noise of whichever ran last.
 */
#include "fit/RunFit.h"

#include <algorithm>

namespace kevo {

ParameterRules RulesFor(ModelKind kind, int components, double bottom_radius, double amax) {
  ParameterRules r;
  r.MayBeNegative.fill(false);
  r.AllowNegative(BaselinePosition);
  switch (LayoutOf(kind)) {
    case Layout::LayoutB:
      r.AllowNegative(ConcentrationDependencePosition);
      break;
    case Layout::LayoutC:
      r.AllowNegative(RotationPosition);
      r.FloorPosition = BottomPosition;
      r.FloorValue = bottom_radius;
      break;
    case Layout::LayoutA:
      break;
  }
  // A negative count gives no components, and one above the kind's maximum is cut to it.
  r.ComponentCount = std::clamp(components, 0, MaxComponentsOf(kind));
  for (int c = 1; c <= r.ComponentCount; ++c) {
    const ComponentSlots slots = SlotsOf(kind, c);
    r.Components[c - 1] = {slots.Amplitude, slots.S, slots.D};
  }
  r.AMax = amax;
  return r;
}

SedimentationFit::SedimentationFit(int threads) : pool_(threads) {}

void SedimentationFit::RunFit(const RunData& run, ModelInputs& inputs, ParameterVector& p,
                              double amax, const FitSettings& settings, FitResult& result,
                              FitObserver* observer) {
  // On resume the state's own free list stays in force, not the one in p. This is settled before
  // Prepare, which takes the free count.
  if (!settings.Resume) state_.SetFreeList(p.FreeList());
  tables_.Prepare(run, state_.FreeCount());
  SedimentationPass pass(run, inputs, p, settings, tables_, pool_);
  const ParameterRules rules = RulesFor(p.Kind, p.Components(), run.BottomRadius, amax);
  RunDampedFit(state_, p.Values(), rules, pass, settings, result, observer);
  // Components that collapsed in the fit left the free list.
  p.SetFree(state_.FreeList());
}

long double SedimentationFit::Evaluate(const RunData& run, ModelInputs& inputs, ParameterVector& p,
                                       const FitSettings& settings, FitObserver* observer) {
  tables_.Prepare(run, p.NFree);
  SedimentationPass pass(run, inputs, p, settings, tables_, pool_);
  // These sums are local and dropped on return, so state_ keeps the last fit's equations for a
  // later resume.
  NormalEquations eq;
  return pass.Evaluate(p.Values(), p.FreeList(), eq, true, observer);
}

void SedimentationFit::StoreNoise(RunData& run) const {
  for (int i = 1; i <= MaxPoints; ++i) run.TINoise[i] = tables_.Noise.TINoise[i];
  for (int s = 1; s <= run.ScanCount; ++s) run.Scan(s).RINoise = tables_.Noise.RINoise[s];
}

}  // namespace kevo
