// What model L (the finite-element solution of the Lamm equation) reads at a point: the
// unit-loading solution of every species at the radii of every scan, with its derivatives by
// ScaledS, D, meniscus and bottom, computed for one set of those parameters by a solution
// source that the caller installs in ModelInputs (the solver lives outside the models).
//
// Amplitudes, base line and rotation parameter enter linearly and are applied per point, so
// one set of profiles serves every value of them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kevo {

struct ModelInputs;
struct ParameterVector;

inline constexpr int ExactMaxSpecies = 4;

struct ExactProfiles {
  // The parameters the profiles belong to: ScaledS and D of each species, meniscus, bottom.
  int Species = 0;
  std::array<double, ExactMaxSpecies> S{}, D{};
  double Meniscus = 0.0, Bottom = 0.0;

  struct Scan {
    std::vector<double> Radii;  // ascending
    // [species][point]
    std::array<std::vector<double>, ExactMaxSpecies> Value, ByS, ByD, ByMeniscus, ByBottom;
  };
  std::vector<Scan> Scans;  // [scan number - 1]

  // The profiles belong to these values (compared exactly).
  bool Matches(int species, const std::array<double, ExactMaxSpecies>& s,
               const std::array<double, ExactMaxSpecies>& d, double meniscus, double bottom) const;
};

// Runs task(i) for i = 0 .. count - 1 and returns when all are done, on the caller's threads;
// each task writes only its own results. An empty runner means one after another.
using ExactTaskRunner = std::function<void(int count, const std::function<void(int)>& task)>;

// Computes (and keeps) the profiles of a parameter vector. Thread-safe: calls for the same
// parameters from several threads get the same object.
class ExactSolutionSource {
 public:
  virtual ~ExactSolutionSource() = default;
  // Throws std::invalid_argument (with a message for the operator) when the Lamm equation
  // cannot be solved for these values.
  virtual std::shared_ptr<const ExactProfiles> Profiles(const ModelInputs& inputs,
                                                        const ParameterVector& p) const = 0;
  // Computes the profiles of p before the points of a pass ask for them, with the solutions
  // of the species (and of their moved cells) as tasks of `tasks`. The profiles are the same
  // as those Profiles would compute.
  virtual void Prepare(const ModelInputs& inputs, const ParameterVector& p,
                       const ExactTaskRunner& tasks) const = 0;
};

// The species values of model L that a point reads (D by the diffusion modes), for matching
// and for the sources.
struct ExactSpeciesValues {
  int Species = 0;
  std::array<double, ExactMaxSpecies> S{}, D{};
  double Meniscus = 0.0, Bottom = 0.0;
};
ExactSpeciesValues ExactValuesOf(const ModelInputs& inputs, const ParameterVector& p);

}  // namespace kevo
