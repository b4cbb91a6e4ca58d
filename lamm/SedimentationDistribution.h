// The c(s) distribution: the measured scans as a sum of finite-element Lamm solutions of
// species on a grid of s values, their D tied to s by one friction ratio, the amounts found by
// non-negative least squares with Tikhonov-Phillips (second difference) regularisation whose
// strength is chosen for a confidence level by F statistics. The friction ratio is fitted by
// an outer loop on the rmsd, and so, when asked, is the meniscus. TI and RI noise are eliminated
// algebraically (the data and every kernel are projected on the complement of the offsets) when
// asked.
//
// The kernels of the grid are tasks of the caller's task runner, each kernel independently, so
// the result is the same on any number of threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lamm/LammFast.h"
#include "models/ExactProfiles.h"

namespace kevo::lamm {

// The measured points: radius, time (in the time of the reference speed), value, and the
// scan and the radial position each belongs to (0-based; the radial position names points of
// equal radius in different scans, for the TI offsets).
struct DistributionData {
  std::vector<SamplePoint> Points;
  std::vector<double> Values;
  std::vector<int> Scan;
  std::vector<int> Radial;
  int Scans = 0;
  int RadialPositions = 0;
  double Meniscus = 0.0, Bottom = 0.0;
  double ReferenceOmega2 = 0.0;  // rad^2/s^2: s in Svedberg = rate x 1e13 / omega^2
};

struct DistributionSettings {
  double SMin = 0.1;  // Svedberg
  double SMax = 20.0;
  int Count = 100;
  double Confidence = 0.68;  // of the F statistics that set the regularisation
  double FrictionStart = 1.2;
  bool FitFriction = true;
  bool FitMeniscus = false;  // within 0.02 cm of the data's meniscus, below the first point
  bool EliminateTi = false;
  bool EliminateRi = false;
  // D = UnitFrictionConstant x (f/f0)^-1.5 / sqrt(s omega^2) (s omega^2 in 1/s): the
  // constant of the fixed-friction relation at f/f0 = 1 for the solvent and vbar.
  double UnitFrictionConstant = 0.0;
  ExactTaskRunner Tasks;  // runs the kernels (empty: one after another)
};

struct DistributionPeakSummary {
  double SFrom = 0.0, STo = 0.0;  // Svedberg
  double WeightAverageS = 0.0;
  double Area = 0.0;      // signal units
  double Fraction = 0.0;  // of the whole area
};

struct DistributionResult {
  std::vector<double> S;       // Svedberg
  std::vector<double> C;       // c(s), signal per Svedberg
  std::vector<double> Amount;  // signal of each grid species
  double FrictionRatio = 0.0;
  double Meniscus = 0.0;  // cm: the data's, or the fitted one
  double Rmsd = 0.0;      // of the regularised fit
  double UnregularisedRmsd = 0.0;
  double Regularisation = 0.0;  // alpha (relative to the mean diagonal)
  double Baseline = 0.0;        // without RI elimination
  std::vector<double> Ti, Ri;   // eliminated offsets, when asked
  std::vector<DistributionPeakSummary> Peaks;
  bool Stopped = false;  // the progress callback asked to stop
};

// Progress: a line of text; returning true stops the computation (the result so far is
// returned with `Stopped` set).
using DistributionProgress = std::function<bool(const std::string&)>;

// Throws std::invalid_argument for settings or data that cannot be used.
DistributionResult ComputeSedimentationDistribution(const DistributionData& data,
                                                    const DistributionSettings& settings,
                                                    const DistributionProgress& progress = {});

// The peaks of a distribution: runs of the curve separated by zeros or by minima below a
// third of the smaller neighbouring maximum; peaks of less than 0.5 % of the area are dropped.
std::vector<DistributionPeakSummary> DistributionPeaks(const std::vector<double>& s,
                                                       const std::vector<double>& amount);

// Upper quantile of the F distribution with (p, q) degrees of freedom at probability P
// (Wilson-Hilferty for the chi-square parts).
double FQuantile(int p, long q, double probability);

}  // namespace kevo::lamm
