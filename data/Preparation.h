// Repairs and trims of the loaded scans, done in place in RunData: gap interpolation, the
// 3000 rpm reference file, the last bottom point, outlier correction, the bottom radius and
// maximal-value trims and the window of scans. Nothing here asks or writes: the dialogue
// (app/PreparationQuestions.h) asks the operator and shows what these computations return.
#pragma once

#include <optional>
#include <string_view>

#include <vector>

#include "data/RunData.h"
#include "models/Catalogue.h"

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

// Absorbance runs, after the 3000 rpm scan was stored as scan 1: the plateau line of that
// scan into PlateauAbsorbance and PlateauSlope (returned as well).
PlateauLine SetReferencePlateau(const RunData& run, PreparationState& prep);

// The loading concentration (mg/ml) the operator confirmed or gave: LoadingConcentration and
// ConcentrationDivisor (plateau absorbance per concentration). A concentration of 0 cannot
// convert absorbance into concentration: both are then 1.
void SetLoadingConcentration(PreparationState& prep, double concentration);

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

// One point the outlier correction replaced.
struct OutlierCorrection {
  int Pass = 0;  // 1 or 2
  int Scan = 0;
  int Point = 0;
  double Radius = 0.0;
  double Before = 0.0, After = 0.0;  // the value read and the value put in its place
};
struct OutlierCorrections {
  int Passes = 0;                         // passes over the scans (0: the correction did not run)
  int Scans = 0;                          // scans looked at in each pass
  std::vector<OutlierCorrection> Points;  // in the order they were made
};

// Replaces outlying points of every scan (two passes). reference_radius is the start radius
// of the loaded data (the smallest first radius of the scans).
OutlierCorrections CorrectOutliers(RunData& run, double reference_radius);

// Slope c1 + 2 c2 R + 3 c3 R^2 at R = radius of point `to` of the least-squares cubic
// value = c0 + c1 r + c2 r^2 + c3 r^3 through points from..to (the slope search of the
// outlier correction).
double CubicSlopeAtEnd(const DataSet& scan, int from, int to);

// The preparation at the end of loading, by the load options: the last bottom point when
// it or the outlier correction was asked for, then the outlier correction.
OutlierCorrections PrepareLoadedScans(RunData& run);

// ---- Radial and value limits ----

// For every scan: LastPoint = LoadedPoints, then lowered while its radius exceeds
// BottomRadius; then, when MaxValueNearBottom > 1e-10, lowered past values above it (after
// removal of the noise); finally the window is recounted. The caller resets the fit's
// iteration counter.
void BottomRadiusTrim(RunData& run);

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
  // The fitted parameters; all 0 before a fit.
  ParameterVector Parameters;
  // Model functions for the proposal; null when the model is not N or R (no proposal).
  const MaxValueModel* Model = nullptr;
};

struct MaxValueOutcome {
  std::optional<double> Proposal;   // the proposal written, fit form only
  long double SumOfSquares = 0.0L;  // of the values less noise over the window's fit ranges
  long NPoints = 0;                 // number of those points
};

// The maximal value near the bottom, before its question: the value of the last point of
// the window's last scan (less noise), then the bottom trim, then the proposal (fit form
// with a model).
struct MaxValueQuestion {
  double LastSetValue = 0.0;
  std::optional<double> Proposal;
};
MaxValueQuestion PrepareMaxValue(RunData& run, const MaxValueContext& ctx);

// After the question: the value trim with the limit MaxValueNearBottom + P3, the recount,
// and the sums over the window (Proposal stays empty).
MaxValueOutcome CutAtMaxValue(RunData& run, const MaxValueContext& ctx);

// The proposal alone (the fit form with a model): nullopt without a model.
std::optional<double> MaxValueProposal(const RunData& run, const MaxValueContext& ctx);

// ---- End of loading ----

// The end of loading up to the window questions: the value offset of interference data,
// PrepareLoadedScans, the window tables, the window statistics with MaxValueNearBottom,
// FirstRadius, InitialFirstRadius, LastRadius, FitEndRadius and BottomRadius. Returns the
// largest value of the window.
struct PreparedWindow {
  double LargestValue = 0.0;
  OutlierCorrections Corrections;
};
PreparedWindow PrepareWindow(RunData& run);

struct LoadingSummary {
  // The largest value of the window at the end of loading (before the maximal-value
  // dialogue); the fit form of the dialogue shows it as the largest value of the run.
  double LargestValue = 0.0;
  MaxValueOutcome MaxValue;
};

}  // namespace kevo
