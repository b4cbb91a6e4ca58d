// The fit set-up dialogue: slit speed, iteration limit, damping, solvent constants, noise
// switches, model, component constants, diffusion time, start values, fixed parameters with
// their values and the diffusion modes that tie D to s.
#pragma once

#include <string>
#include <vector>

#include "Crt/Console.h"
#include "app/Analysis.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "models/Catalogue.h"
#include "results/StartEstimate.h"

namespace kevo {

// Where the set-up starts: the option menu re-enters it at these questions.
enum class SetupEntry {
  SlitSpeed,       // the whole sequence (first fit; options H, S, A)
  IterationLimit,  // option W
  Noise,           // options K, M
  ParameterList,   // option L
};

enum class SetupResult {
  Fit,       // the parameters are chosen: run the fit
  ShowData,  // 0 iterations: no fit, the data are shown
};

// Runs the set-up from `entry` to its end.
SetupResult RunFitSetup(Console& console, RunData& run, const PreparationState& prep,
                        AnalysisState& state, SetupEntry entry);

// The start of model L from a fit of model N of as many components: the fitted values as they
// stand (the two models share the parameter layout), nothing free. From a fit of N the exact
// solution starts beside its own minimum instead of the distribution's guesses, which may lead
// its iteration into another.
ParameterVector ModelLStartFromModelN(const ParameterVector& fitted_n);

// The name of parameter `position` of the model as the set-up lists it ("2. Svedberg coeff.").
std::string ParameterName(ModelKind kind, int position);
// The lines of the parameter list of the model for the number of components.
std::vector<std::string> ParameterListLines(ModelKind kind, int components);

}  // namespace kevo
