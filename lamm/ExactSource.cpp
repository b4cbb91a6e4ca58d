/*
 * Turns one set of species values into model L's profiles at the radii of the scans, and keeps the
 * latest result. The points of the scans are joined into one list, solved on a grid shared by the
 * species, and cut back into scans. Profiles and Prepare both go through the same one-entry cache
 * under a mutex, so a Prepare with the same parameters leaves Profiles only a lookup.
 */
#include "lamm/ExactSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "lamm/LammFast.h"

namespace kevo::lamm {
std::shared_ptr<const ExactProfiles> ComputeExactProfiles(
    const ModelInputs& inputs, const ExactSpeciesValues& values,
    const std::vector<std::vector<double>>& radii, const ExactTaskRunner& tasks) {
  auto prof = std::make_shared<ExactProfiles>();
  prof->Species = values.Species;
  prof->S = values.S;
  prof->D = values.D;
  prof->Meniscus = values.Meniscus;
  prof->Bottom = values.Bottom;
  // Surplus radii lists or surplus scans on either side are ignored.
  const std::size_t scans = std::min(radii.size(), inputs.Scans.size());
  prof->Scans.resize(scans);
  // The points of every scan, one list, with the times of the scanner at each radius in
  // the time of the reference speed (the sedimentation of a scan keeps its omega^2 t).
  std::vector<SamplePoint> points;
  // Scan k owns points first[k] up to, but not including, first[k + 1]: scans of 3 and 2 radii
  // give 0, 3, 5.
  std::vector<std::size_t> first(scans + 1, 0);
  for (std::size_t k = 0; k < scans; ++k) {
    first[k] = points.size();
    const ScanInputs& si = inputs.Scans[k];
    prof->Scans[k].Radii = radii[k];
    for (double r : radii[k])
      points.push_back(
          {r, (si.ScanTime + (r - si.FirstRadius) * inputs.ScanTimePerCm) * si.RelativeOmega2});
  }
  first[scans] = points.size();
  const int n = values.Species;
  const auto fill = [&](int c, auto member, const std::vector<double>& v) {
    for (std::size_t k = 0; k < scans; ++k)
      (prof->Scans[k].*member)[c].assign(v.begin() + static_cast<long>(first[k]),
                                         v.begin() + static_cast<long>(first[k + 1]));
  };
  try {
    // Must precede the use of order.back(), which needs at least one point.
    if (points.empty()) return prof;
    std::vector<Species> species;
    for (int c = 0; c < n; ++c) species.push_back({values.S[c], values.D[c]});
    // The solver only steps forward in time, so it visits the points through this order; results
    // still land at each point's own index.
    const std::vector<std::size_t> order = TimeOrder(points);
    const double end_time = std::max(points[order.back()].Time, 0.0);
    const Cell cell{values.Meniscus, values.Bottom, std::nullopt};
    const FastGrid grid = MakeFastGrid(cell, species, end_time);
    // Per species two tasks, each solving the species: with its s and D derivatives, and with
    // its meniscus and bottom derivatives.
    constexpr int kSolutions = 2;
    // Each task writes only its own slot, so tasks need no lock. Task 5 is species 2 with the
    // meniscus and bottom derivatives.
    std::vector<SpeciesSolution> solved(static_cast<std::size_t>(n * kSolutions));
    std::vector<std::string> errors(solved.size());
    const std::function<void(int)> solve = [&](int task) {
      const auto i = static_cast<std::size_t>(task);
      const Species& sp = species[i / kSolutions];
      try {
        SolveSpecies(cell, sp, sp, grid, points, order,
                     i % kSolutions == 0 ? Sensitivities::RateAndDiffusion
                                         : Sensitivities::MeniscusAndBottom,
                     solved[i]);
      } catch (const std::exception& e) {
        // Kept as text so that no solver exception crosses the runner, which may use other
        // threads.
        errors[i] = e.what();
      }
    };
    // The runner must return only after every task has ended: solve refers to locals that are read
    // right below.
    if (tasks)
      tasks(static_cast<int>(solved.size()), solve);
    else
      for (int t = 0; t < static_cast<int>(solved.size()); ++t) solve(t);
    // One failed task discards the whole set: the throw lands in the outer catch, which fills NaN.
    for (const std::string& e : errors)
      if (!e.empty()) throw std::invalid_argument(e);
    for (int c = 0; c < n; ++c) {
      const SpeciesSolution* s = &solved[c * kSolutions];
      fill(c, &ExactProfiles::Scan::Value, s[0].Value);
      fill(c, &ExactProfiles::Scan::ByS, s[0].ByRate);
      fill(c, &ExactProfiles::Scan::ByD, s[0].ByDiffusion);
      fill(c, &ExactProfiles::Scan::ByMeniscus, s[1].ByMeniscus);
      fill(c, &ExactProfiles::Scan::ByBottom, s[1].ByBottom);
    }
  } catch (const std::exception&) {
    const std::vector<double> nan(points.size(), std::numeric_limits<double>::quiet_NaN());
    for (int c = 0; c < n; ++c)
      for (auto member :
           {&ExactProfiles::Scan::Value, &ExactProfiles::Scan::ByS, &ExactProfiles::Scan::ByD,
            &ExactProfiles::Scan::ByMeniscus, &ExactProfiles::Scan::ByBottom})
        fill(c, member, nan);
  }
  return prof;
}

std::shared_ptr<const ExactProfiles> LammProfileSource::Profiles(const ModelInputs& inputs,
                                                                 const ParameterVector& p) const {
  const ExactSpeciesValues v = ExactValuesOf(inputs, p);
  // Held during the solve too, so a second caller with equal values waits and then shares the
  // result. The match covers species values and cell radii, not scan times, so one source belongs
  // to one run.
  std::lock_guard<std::mutex> lock(mutex_);
  if (last_ && last_->Matches(v.Species, v.S, v.D, v.Meniscus, v.Bottom)) return last_;
  last_ = ComputeExactProfiles(inputs, v, radii_);
  return last_;
}

void LammProfileSource::Prepare(const ModelInputs& inputs, const ParameterVector& p,
                                const ExactTaskRunner& tasks) const {
  const ExactSpeciesValues v = ExactValuesOf(inputs, p);
  std::lock_guard<std::mutex> lock(mutex_);
  if (last_ && last_->Matches(v.Species, v.S, v.D, v.Meniscus, v.Bottom)) return;
  last_ = ComputeExactProfiles(inputs, v, radii_, tasks);
}

}  // namespace kevo::lamm
