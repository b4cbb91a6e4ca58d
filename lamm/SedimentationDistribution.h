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
  std::vector<SamplePoint> points;
  std::vector<double> values;
  std::vector<int> scan;
  std::vector<int> radial;
  int scans = 0;
  int radial_positions = 0;
  double meniscus = 0.0, bottom = 0.0;
  double reference_omega2 = 0.0;  // rad^2/s^2: s in Svedberg = rate x 1e13 / omega^2
};

struct DistributionSettings {
  double s_min = 0.1;  // Svedberg
  double s_max = 20.0;
  int count = 100;
  double confidence = 0.68;  // of the F statistics that set the regularisation
  double friction_start = 1.2;
  bool fit_friction = true;
  bool fit_meniscus = false;  // within 0.02 cm of the data's meniscus, below the first point
  bool eliminate_ti = false;
  bool eliminate_ri = false;
  // D = unit_friction_constant x (f/f0)^-1.5 / sqrt(s omega^2) (s omega^2 in 1/s): the
  // constant of the fixed-friction relation at f/f0 = 1 for the solvent and vbar.
  double unit_friction_constant = 0.0;
  ExactTaskRunner tasks;  // runs the kernels (empty: one after another)
};

struct DistributionPeakSummary {
  double s_from = 0.0, s_to = 0.0;  // Svedberg
  double weight_average_s = 0.0;
  double area = 0.0;      // signal units
  double fraction = 0.0;  // of the whole area
};

struct DistributionResult {
  std::vector<double> s;       // Svedberg
  std::vector<double> c;       // c(s), signal per Svedberg
  std::vector<double> amount;  // signal of each grid species
  double friction_ratio = 0.0;
  double meniscus = 0.0;  // cm: the data's, or the fitted one
  double rmsd = 0.0;      // of the regularised fit
  double unregularised_rmsd = 0.0;
  double regularisation = 0.0;  // alpha (relative to the mean diagonal)
  double baseline = 0.0;        // without RI elimination
  std::vector<double> ti, ri;   // eliminated offsets, when asked
  std::vector<DistributionPeakSummary> peaks;
  bool stopped = false;  // the progress callback asked to stop
};

// Progress: a line of text; returning true stops the computation (the result so far is
// returned with `stopped` set).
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
