// Results that cannot be right: after every fit the run, the fitted parameters and the fit
// statistics are checked against what the data allow. Each finding is one short sentence; the
// report puts them, in red, before everything else. The values themselves are still reported.
#pragma once

#include <string>
#include <vector>

#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"
#include "models/Catalogue.h"

namespace kevo {

// The scatter of the data themselves over the fit ranges of the window.
struct DataScatter {
  // The root mean square of the second differences of neighbouring values, scaled to the
  // noise of one value (a smooth boundary contributes next to nothing).
  double Noise = 0.0;
  double Range = 0.0;  // largest less smallest value
};
// Zero for both when fewer than three points are fitted.
DataScatter MeasureDataScatter(const RunData& run);

// An rmsd above this many times the noise of the data and above this fraction of their range
// is not a fit of the data (a model that only misses the shape of noise-free data by a little
// stays below the second bound).
inline constexpr double kRmsdNoiseFactor = 10.0;
inline constexpr double kRmsdRangeFraction = 0.05;
// Data whose range is at most this many times their noise hold no boundary.
inline constexpr double kFlatDataNoiseFactor = 3.0;

// The findings for a fit of p with result, or none:
//  - the fit ended without progress or could not start (its end reason);
//  - a parameter or standard deviation that is not a finite number;
//  - the meniscus or bottom more than a millimetre outside the radii of the loaded data;
//  - a non-positive amplitude, s or D of a component in the fit;
//  - a standard deviation of s or D larger than the value;
//  - data that do not change beyond their noise (constant data);
//  - an rmsd far above the noise of the data and a sizeable part of their range.
std::vector<std::string> ResultWarnings(const RunData& run, const ParameterVector& p,
                                        const FitResult& result);

// The line that carries one finding in the report and on the console.
std::string WarningLine(const std::string& finding);

}  // namespace kevo
