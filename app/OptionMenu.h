// The option menu shown after every fit or display of the data: refits, changes of the window
// and the radial limits, display choices, output files, printing, restart and finish.
#pragma once

#include <vector>

#include "Crt/Console.h"
#include "app/Analysis.h"
#include "app/FitSetup.h"
#include "data/Preparation.h"
#include "data/RunData.h"

namespace kevo {

// Runs the menu until the operator finishes (E, F) or restarts (N, F).
AnalysisEnd RunOptionMenu(Console& console, RunData& run, const PreparationState& prep,
                          AnalysisState& state, AnalysisOutputs& outputs);

// The set-up from `entry`, then the fit and results, or the display of the data when the
// set-up asked for no iterations.
void SetupAndFit(Console& console, RunData& run, const PreparationState& prep, AnalysisState& state,
                 AnalysisOutputs& outputs, SetupEntry entry);

// Option Q (and the key C of the distribution dialogue): the c(s) distribution with its
// questions (each taken by Enter), its progress, its peaks and file, then its curve on which
// the marked peaks become the components of models N, C and L.
void SedimentationDistributionOption(Console& console, const RunData& run, AnalysisState& state,
                                     AnalysisOutputs& outputs);

// Option A: removes window positions from the scan order. `numbers` are positions before any
// removal of this answer; a range (first two numbers) is limited to WindowStart + 1 ..
// WindowEnd - 1. Positions outside the window are left alone. Returns the number removed.
int OmitScans(RunData& run, const std::vector<double>& numbers, bool range);

// Option O: every scan back in the window in load order; with `also_cut` the cut points are
// restored too.
void RestoreAllScans(RunData& run, bool also_cut);

// Option M: FirstPoint of every scan = its first point whose radius is not below FirstRadius.
void ApplyStartRadius(RunData& run);

// Option F: the damping a continued fit starts with.
double ContinuedDamping(double final_damping);

}  // namespace kevo
