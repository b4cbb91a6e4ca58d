// The sedimentation fit: the damped least-squares iteration over all fitted points of the
// window with the model's positivity, bottom-floor and component-collapse rules.
#pragma once

#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"
#include "fit/Evaluation.h"
#include "fit/WorkerPool.h"
#include "models/Catalogue.h"

namespace kevo {

// The rules of the model: positions that may become negative (baseline; S, M: also k;
// N, R: also the rotation parameter), the bottom radius floor of N and R, and the components
// whose amplitude may collapse (amax: the first amplitude's start value from the data).
ParameterRules RulesFor(ModelKind kind, int components, double bottom_radius, double amax);

class SedimentationFit {
 public:
  // threads < 1: one worker per core. Results do not depend on the number.
  explicit SedimentationFit(int threads = 0);

  // Runs the fit to its end on the window of run. The parameters and free list of p change
  // in place; result.NPoints and result.DataSumSquares must be set (CountFitPoints). With
  // settings.Resume the previous fit's normal equations, weights and free list are continued.
  void RunFit(const RunData& run, ModelInputs& inputs, ParameterVector& p, double amax,
              const FitSettings& settings, FitResult& result, FitObserver* observer);

  // One pass at p without fitting (for the tables of given parameters).
  long double Evaluate(const RunData& run, ModelInputs& inputs, ParameterVector& p,
                       const FitSettings& settings, FitObserver* observer);

  const FitTables& Tables() const { return tables_; }
  // Copies the noise terms of the last pass into the run's noise storage.
  void StoreNoise(RunData& run) const;
  const DampedFitState& State() const { return state_; }
  int ThreadCount() const { return pool_.ThreadCount(); }
  // The fit's workers, for other parallel work between fits (the display's curves).
  WorkerPool& Pool() { return pool_; }

 private:
  WorkerPool pool_;
  FitTables tables_;
  DampedFitState state_;
};

}  // namespace kevo
