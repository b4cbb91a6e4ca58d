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

// The name of parameter `position` of the model as the set-up lists it ("2. Svedberg coeff.").
std::string ParameterName(ModelKind kind, int position);
// The lines of the parameter list of the model for the number of components.
std::vector<std::string> ParameterListLines(ModelKind kind, int components);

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

}  // namespace kevo
