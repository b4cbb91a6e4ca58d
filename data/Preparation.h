// Repairs and trims of the loaded scans, done in place in RunData: gap interpolation, the
// 3000 rpm reference file, the last bottom point, outlier correction, the bottom radius and
// maximal-value trims and the questions for the window of scans.
//
// Questions go through DataConsole (data/DataConsole.h): the dialogue in app/ passes its
// console, and these routines write the question, read the answer, check it and ask again
// exactly as the operator sees it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "data/DataConsole.h"
#include "data/RunData.h"
#include "text/TextSink.h"

namespace kevo {

// ---- Gap interpolation (absorbance scans) ----

// Fills missing positions of the radial grid of step_units x 0.0001 cm in points
// 1..LastPoint: a gap after point j gets A points at radius(j) + k x step with values rising
// linearly towards point j+1 when the values rise, flat when they fall. The scan never grows
// beyond MaxPoints. LastPoint = LoadedPoints = the new number of points.
void InterpolateMissingPoints(DataSet& scan, int step_units);

// ---- 3000 rpm reference file ----

// Least-squares line value = a + b x radius through points 1..LastPoint of the scan;
// PlateauAbsorbance = a + b x (first + last radius) / 2, PlateauSlope = b.
struct PlateauLine {
  double Absorbance = 0.0;
  double Slope = 0.0;
};
PlateauLine FitPlateauLine(const DataSet& scan);

// The concentration written in a title line: the number starting at the digit after the
// first blank (a "~" or "=" right after a blank counts as a blank) that is followed by a
// digit and then a digit or a point. Titles of three characters or less are not searched.
std::optional<double> FindTitleConcentration(std::string_view title);

// Absorbance runs, after the 3000 rpm scan was stored as scan 1: writes title line 1, the
// plateau absorbance and slope, asks or confirms the concentration, sets PlateauAbsorbance,
// PlateauSlope, LoadingConcentration and ConcentrationDivisor, and waits for Enter.
void Process3000RpmAbsorbance(const RunData& run, PreparationState& prep, DataConsole& con);

// Interference runs, after the 3000 rpm scan was stored as scan 1: keeps its radii and its
// values lowered by their own minimum as the contour, with the contour limits.
void Store3000RpmContour(const RunData& run, PreparationState& prep);

// Interference runs, after the run is loaded: cuts every scan to its common radial range
// with the contour (points renumbered from 1, LastPoint = LoadedPoints = their number) and
// subtracts the matching contour values. Scans without a common range are left as they are.
void SubtractContour(RunData& run, PreparationState& prep);

// ---- Last bottom point and outliers ----

// The LastPoint the scan gets from the walk over its last eighth: two points before the
// first value that, still at least half the bottom maximum, drops below 82.5 % of the
// running maximum and below 90 % of the maximum before it; LastPoint itself when none does.
int LastBottomPoint(const DataSet& scan);
void CalculateLastBottomPoints(RunData& run);

// Replaces outlying points of every scan (two passes), writing the corrections to con.
// reference_radius is the start radius of the loaded data (the smallest first radius of
// the scans); file_step turns scan numbers into file numbers. Returns the number corrected.
int CorrectOutliers(RunData& run, TextSink& con, double reference_radius, int file_step);

// Slope c1 + 2 c2 R + 3 c3 R^2 at R = radius of point `to` of the least-squares cubic
// value = c0 + c1 r + c2 r^2 + c3 r^3 through points from..to (the slope search of the
// outlier correction).
double CubicSlopeAtEnd(const DataSet& scan, int from, int to);

// The preparation at the end of loading, by the load options: the last bottom point when
// it or the outlier correction was asked for, then the outlier correction.
void PrepareLoadedScans(RunData& run, TextSink& con, int file_step);

// ---- Radial and value limits ----

// For every scan: LastPoint = LoadedPoints, then lowered while its radius exceeds
// BottomRadius; then, when MaxValueNearBottom > 1e-10, lowered past values above it (after
// removal of the noise); finally the window is recounted. The caller resets the fit's
// iteration counter.
void BottomRadiusTrim(RunData& run);

// "The last data file to fit..." and "number of starting file ...": ask, check and set
// WindowEnd / WindowStart, then recount the window.
void AskWindowEnd(RunData& run, DataConsole& con);
void AskWindowStart(RunData& run, DataConsole& con);

// The model side of the maximal-value proposal (fit form, models N and R): the model's
// radial gradient and value at a scan and radius with the fitted parameters.
class MaxValueModel {
 public:
  virtual ~MaxValueModel() = default;
  virtual double RadialGradient(int scan, double radius) const = 0;
  virtual double Value(int scan, double radius) const = 0;
};

struct MaxValueContext {
  // false: the loading form; true: the fit form (option L).
  bool FitForm = false;
  // The largest value of the run shown beside the proposal.
  double RunLargestValue = 0.0;
  // Parameters P1..P16 at index 0..15 and how many the model has; all 0 before a fit.
  std::array<double, MaxParameters> Parameters{};
  int ParameterCount = 0;
  // Model functions for the proposal; null when the model is not N or R (no proposal).
  const MaxValueModel* Model = nullptr;
};

struct MaxValueOutcome {
  std::optional<double> Proposal;   // the proposal written, fit form only
  long double SumOfSquares = 0.0L;  // of the values less noise over the window's fit ranges
  long NPoints = 0;                 // number of those points
};

// The maximal value near the bottom: bottom trim, the proposal (fit form with a model),
// the question "Common max. absorbance ...", the value trim with the limit
// MaxValueNearBottom + P3, the recount, and the sums over the window.
MaxValueOutcome MaxValueDialogue(RunData& run, DataConsole& con, const MaxValueContext& ctx);

// The proposal alone (steps of the fit form): nullopt without a model.
std::optional<double> MaxValueProposal(const RunData& run, const MaxValueContext& ctx);

// ---- End of loading ----

struct LoadingSummary {
  // The largest value of the window at the end of loading (before the maximal-value
  // dialogue); the fit form of the dialogue shows it as the largest value of the run.
  double LargestValue = 0.0;
  MaxValueOutcome MaxValue;
};

// The steps after the relative omega squared and the scan order are set
// (SetRelativeOmegaAndOrder) and the radial limits are applied: the value offset of
// interference data, PrepareLoadedScans, the window tables, the window statistics with
// MaxValueNearBottom, FirstRadius, InitialFirstRadius, LastRadius, FitEndRadius and
// BottomRadius, the maximal-value dialogue in its loading form, the questions for the last
// and the first scan of the window, and the cut of the values above MaxValueNearBottom.
LoadingSummary FinishLoading(RunData& run, DataConsole& con, int file_step);

}  // namespace kevo
