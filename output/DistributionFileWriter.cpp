/*
 * Formats a distribution and writes the text in one step to a path formed from the folder, the
 * scan file's name and the run's data source. The entry for use after a fit only decides whether
 * there is something to write, then goes through the plain one.
 */
#include "output/DistributionFileWriter.h"

#include "files/WholeFile.h"

namespace kevo {

std::optional<std::string> WriteDistributionFile(const std::string& folder,
                                                 const std::string& scan_file_name,
                                                 const RunData& run,
                                                 const DistributionProfile& profile, double volume,
                                                 const DistributionModel* model) {
  const std::string path = DistributionFilePath(folder, scan_file_name, run.DataSource);
  // An empty string from the writer means success.
  std::string failure = WriteFileWhole(path, FormatDistributionFile(run, profile, volume, model));
  if (failure.empty()) return std::nullopt;
  return failure;
}

std::optional<std::string> WriteDistributionFileAfterFit(
    const std::string& folder, const std::string& scan_file_name, const RunData& run,
    const DistributionState& state, const DistributionModel& model, double buoyancy_product) {
  if (!state.MultiComponent || !state.Profile || !model.Params) return std::nullopt;
  // Kinds N, C and L pass; others count as nothing to write, which the caller cannot tell from a
  // successful write.
  if (model.Params->Kind != ModelKind::N && model.Params->Kind != ModelKind::C &&
      model.Params->Kind != ModelKind::L)
    return std::nullopt;
  return WriteDistributionFile(folder, scan_file_name, run, *state.Profile, buoyancy_product,
                               &model);
}

}  // namespace kevo
