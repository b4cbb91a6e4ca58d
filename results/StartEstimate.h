// The start values of a fit estimated from the data: the plateau from cubics near the end of
// the first scans, s from the half-height radius of a reference scan, D of a friction ratio
// of 1.84. When that estimate cannot be right (a plateau that is not positive or lost in the
// noise, s at its floor, no half-height radius inside the fit range, an amplitude far from
// the range of the data), the boundary estimate from differences of scans takes its place
// (data/BoundaryEstimate.h).
#pragma once

#include <string>
#include <vector>

#include "data/RunData.h"
#include "models/Catalogue.h"

namespace kevo {

// What the start-value estimation takes besides the run.
struct EstimationInputs {
  ModelKind Kind = ModelKind::N;
  bool EliminateTI = false;
  bool ContourSubtracted = false;  // the interference 3000 rpm contour was subtracted
  double Vbar1 = 0.736;            // partial specific volume of component 1
  double Density = 1.0;
};

struct StartEstimate {
  double Amplitude = 0.0;    // first amplitude
  double AMax = 0.0;         // 1.025 x the mean plateau
  double MeanPlateau = 0.0;  // without the factor 1.025
  double ScaledS = 0.0;      // s x ReferenceOmega2
  double Baseline = 0.0;
  double D = 0.0;  // cm^2/s
  double DisplayOffset = 0.0;
  int ReferenceScan = 0;
  double BoundaryRadius = 0.0;
};

// The start values estimated from the data: plateau from cubics near the end of the first
// scans, s from the half-height radius of a reference scan, D of a friction ratio of 1.84.
StartEstimate EstimateStartValues(const RunData& run, const EstimationInputs& in);

// The D start value of a friction ratio of 1.84 for the s start value scaled_s.
double StartDiffusion(const RunData& run, const EstimationInputs& in, double scaled_s);

// Writes an estimate into a parameter vector of its model (amplitude, s, base line,
// meniscus, bottom radius for N and R, D of component 1).
void ApplyStartEstimate(const RunData& run, const StartEstimate& e, ParameterVector& p);

// The stationary point of the least-squares cubic through points from..to of a scan, found by
// three Newton steps from the radius of point `start`, and the cubic's value there.
double CubicPlateau(const DataSet& scan, int from, int to, int start,
                    const std::vector<double>* baseline);

// Why the estimate e cannot be right, or empty when it is plausible.
std::string ImplausibleStart(const RunData& run, const StartEstimate& e);

// Replaces the amplitude, AMax, s and D of e by the boundary estimate; false (e unchanged)
// when the scans show no boundary clear enough or its s is below the floor of the estimate.
bool ApplyBoundaryFallback(const RunData& run, const EstimationInputs& in, StartEstimate& e);

}  // namespace kevo
