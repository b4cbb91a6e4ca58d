// The radii and values at which the reader, the preparation and the display of a run draw
// their lines, each named once.
#pragma once

namespace kevo {

// cm: the largest radius a cell reaches in the rotor; no radius chosen on the display lies
// beyond it, and the outlier correction measures its outer zone against it.
inline constexpr double kCellBottomRadius = 7.3;

// cm: the search of the first file for the drop of the values at the meniscus ends here,
// well inside the solution column.
inline constexpr double kMeniscusSearchEnd = 7.0;

// A value at least this far below the one before it (and below half of it) is the drop at
// the meniscus: the lower radius limit lies 0.1 cm in front of it.
inline constexpr double kMeniscusDrop = 0.15;

// cm: beyond this radius the light passes the cell's bottom, so a value below
// kLowestValueNearBottom or above the run's upper value limit ends the data of a file.
inline constexpr double kBottomZoneRadius = 7.25;
inline constexpr double kLowestValueNearBottom = -0.6;

// cm: two consecutive radii closer than this are one radius written twice; the file is not
// a scan.
inline constexpr double kSameRadius = 0.000001;

// Absorbance values that sum to less than this hold no sample: the file is skipped.
inline constexpr long double kLeastAbsorbanceSum = 1e-8L;

}  // namespace kevo
