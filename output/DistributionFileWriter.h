// The distribution file (".FHT", see data/DistributionFile.h) written beside the scans or in
// the output folder, whole or not at all (a temporary file beside it, renamed over an old one).
#pragma once

#include <optional>
#include <string>

#include "data/Distribution.h"
#include "data/DistributionFile.h"
#include "data/RunData.h"

namespace kevo {

// FormatDistributionFile into DistributionFilePath(folder, scan_file_name, ...). Returns the
// error message or nullopt.
std::optional<std::string> WriteDistributionFile(const std::string& folder,
                                                 const std::string& scan_file_name,
                                                 const RunData& run,
                                                 const DistributionProfile& profile, double volume,
                                                 const DistributionModel* model = nullptr);

// The file again after a fit of model N or C whose components came from the marked peaks
// (state.MultiComponent), with the buoyancy product of component 1 as the volume value and
// the fitted model correcting a time-derivative distribution. Nothing is written for other
// models, without the flag or without a distribution. Returns the error message, or nullopt
// when the file was written or there was nothing to write.
std::optional<std::string> WriteDistributionFileAfterFit(
    const std::string& folder, const std::string& scan_file_name, const RunData& run,
    const DistributionState& state, const DistributionModel& model, double buoyancy_product);

}  // namespace kevo
