// The questions of the data preparation on the program's console: the loading concentration
// after the 3000 rpm file, the list of corrected outliers, the maximal value near the bottom
// and the window of scans; the computations they drive are in data/Preparation.h.
#pragma once

#include "Crt/Console.h"
#include "data/Preparation.h"
#include "data/RunData.h"

namespace kevo {

// Absorbance runs, after the 3000 rpm scan was stored as scan 1: writes title line 1, the
// plateau absorbance and slope, asks or confirms the concentration, sets PlateauAbsorbance,
// PlateauSlope, LoadingConcentration and ConcentrationDivisor, and waits for Enter.
void Process3000RpmAbsorbance(const RunData& run, PreparationState& prep, Console& con);

// The outlier correction as it went: "wait" in turning colours for every scan of each pass,
// the corrected points under their heading, and their number. file_step turns scan numbers
// into file numbers. Nothing when the correction did not run.
void WriteOutlierCorrections(Console& con, const OutlierCorrections& corrections, int file_step);

// "The last data file to fit..." and "number of starting file ...": ask, check and set
// WindowEnd / WindowStart, then recount the window.
void AskWindowEnd(RunData& run, Console& con);
void AskWindowStart(RunData& run, Console& con);

// The maximal value near the bottom: bottom trim, the proposal (fit form with a model),
// the question "Common max. absorbance ...", the value trim with the limit
// MaxValueNearBottom + P3, the recount, and the sums over the window.
MaxValueOutcome MaxValueDialogue(RunData& run, Console& con, const MaxValueContext& ctx);

// The end of loading after the relative omega squared and the scan order are set
// (SetRelativeOmegaAndOrder) and the radial limits are applied: PrepareWindow with its
// outlier list, the maximal-value dialogue in its loading form, the questions for the last
// and the first scan of the window, and the cut of the values above MaxValueNearBottom.
LoadingSummary FinishLoading(RunData& run, Console& con, int file_step);

}  // namespace kevo
