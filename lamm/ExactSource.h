// The source of model L's profiles: the fast Lamm solver at the radii of every scan of a run.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "models/Catalogue.h"

namespace kevo::lamm {

// The profiles of one set of parameters at the given radii (radii[scan - 1], ascending).
// Values that the solver cannot take (S or D not positive, meniscus not below the bottom, a
// grid beyond its limit) give profiles of NaN, which a fit rejects like any failed step.
// The derivatives by meniscus and bottom are those of the solver's scheme on the grid of these
// values (its nodes are fractions of the cell, so the values are smooth in both radii). The
// solutions (two per species: with the s and D derivatives, with the meniscus and bottom
// derivatives) are tasks of `tasks`: the profiles do not depend on how they run.
std::shared_ptr<const ExactProfiles> ComputeExactProfiles(
    const ModelInputs& inputs, const ExactSpeciesValues& values,
    const std::vector<std::vector<double>>& radii, const ExactTaskRunner& tasks = {});

// Keeps the profiles of the parameters asked last; thread-safe.
class LammProfileSource : public ExactSolutionSource {
 public:
  explicit LammProfileSource(std::vector<std::vector<double>> radii) : radii_(std::move(radii)) {}
  std::shared_ptr<const ExactProfiles> Profiles(const ModelInputs& inputs,
                                                const ParameterVector& p) const override;
  void Prepare(const ModelInputs& inputs, const ParameterVector& p,
               const ExactTaskRunner& tasks) const override;

 private:
  std::vector<std::vector<double>> radii_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const ExactProfiles> last_;
};

}  // namespace kevo::lamm
