// The distribution file (".FHT"): the distribution radial point by radial point with the run
// values that turn radii into s values (radial range, temperature, a volume value, the group
// of scans, the mean time, the meniscus and the reference omega^2).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/Distribution.h"
#include "data/RunData.h"
#include "models/Catalogue.h"

namespace kevo {

// The fitted model whose components correct a time-derivative distribution: model N, or model
// C, whose components are then evaluated as model N with the bottom at HighCut.
struct DistributionModel {
  const ModelInputs* Inputs = nullptr;
  const ParameterVector* Params = nullptr;
};

// The file name for the current scan file name: the folder and the file's number and
// extension dropped (old series: the last 4 characters; numbered files: the extension and
// up to number_digits digits before it), then ".FHT". A name with nothing left (numbered files
// named by their number alone) takes the name of the folder that holds them.
std::string DistributionFileName(std::string_view scan_file_name, char data_source,
                                 int number_digits = 5);

// Smallest and largest ordinate over the exported points (the display's ordinate range).
struct DistributionRange {
  double VMin = 1e34;
  double VMax = -1e34;
};
DistributionRange ExportedOrdinateRange(const DistributionProfile& profile);

// The whole text of the file, lines ending in CR LF. The exported points run from
// profile.FirstShownPoint() to the plateau point; the radii are those of the middle scan.
// Time-derivative method: each ordinate is lowered by the plateau term of the fitted model
// (nothing when `model` is null).
std::string FormatDistributionFile(const RunData& run, const DistributionProfile& profile,
                                   double volume, const DistributionModel* model = nullptr);

// folder / DistributionFileName(scan_file_name, data_source), the folder's separator added
// when it has none at its end; the name alone for an empty folder.
std::string DistributionFilePath(const std::string& folder, std::string_view scan_file_name,
                                 char data_source);

}  // namespace kevo
