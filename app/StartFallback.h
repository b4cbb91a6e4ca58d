// When the start values estimated from the plateau and the half-height radius cannot be
// right (a plateau that is not positive or lost in the noise, s at its floor, no half-height
// radius inside the fit range, an amplitude far from the range of the data), the boundary
// estimate from differences of scans takes their place (data/BoundaryEstimate.h).
#pragma once

#include <string>

#include "app/FitSetup.h"
#include "data/RunData.h"

namespace kevo {

// Why the estimate e cannot be right, or empty when it is plausible.
std::string ImplausibleStart(const RunData& run, const StartEstimate& e);

// Replaces the amplitude, AMax, s and D of e by the boundary estimate; false (e unchanged)
// when the scans show no boundary clear enough or its s is below the floor of the estimate.
bool ApplyBoundaryFallback(const RunData& run, const EstimationInputs& in, StartEstimate& e);

}  // namespace kevo
