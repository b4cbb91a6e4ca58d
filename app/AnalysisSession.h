// The analysis of the loaded run in the program's Session: its graphics window, display
// state and printer serve as the analysis outputs.
#pragma once

#include "app/Analysis.h"
#include "app/Session.h"

namespace kevo {

// From the end of loading to the end of the option menu; returns Restart for the run
// dialogue to start again.
AnalysisEnd RunSessionAnalysis(Session& session, AnalysisState& state);

}  // namespace kevo
