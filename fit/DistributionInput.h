// The fitted points of a run's window as the c(s) distribution reads them: radius, the time of
// the scanner at that radius in the time of the reference speed, value, scan and grid index.
#pragma once

#include "data/RunData.h"
#include "lamm/SedimentationDistribution.h"

namespace kevo {

// meniscus and bottom: the radii of the cell (the fit's or the operator's marks).
lamm::DistributionData DistributionDataOf(const RunData& run, double meniscus, double bottom);

}  // namespace kevo
