// The fast finite-element solution of the Lamm equation that the fits call,
//
//   dc/dt = (1/r) d/dr [ r D dc/dr - v r^2 c ],   v = s omega^2,
//
// in a sector cell with zero flux at the meniscus and the bottom, for one species of unit
// loading concentration at a time (non-interacting species add). Linear elements with the
// weight r (Galerkin, consistent mass) as in the reference solver, but on a grid placed where
// the solution needs it: fine where the boundary passes while it is still sharp, growing with
// the boundary's width as it travels and spreads, fine again in the layer that piles up at the
// bottom, coarse in the plateau beyond the last boundary position. Crank-Nicolson steps (after
// four implicit Euler half steps) whose length doubles in stages as the boundary widens.
//
// The derivatives by v and D come from the sensitivity equations of the discrete scheme (the
// same factorised step matrices), so they are the exact derivatives of the computed values.
// The node positions are fractions of meniscus..bottom: with one grid kept for the points of
// a fit, the values are smooth functions of the meniscus and the bottom as well, and their
// derivatives by both come from the same equations with the matrices' own derivatives (the
// element integrals and the interpolation differentiated as the nodes move).
//
// Everything is deterministic and keeps no state between calls; calls may run on several
// threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "lamm/LammSolver.h"

namespace kevo::lamm {

// One species: sedimentation rate v = s omega^2 (1/s) and diffusion coefficient D (cm^2/s).
struct Species {
  double Rate = 0.0;
  double Diffusion = 0.0;
};

struct Cell {
  double Meniscus = 0.0;  // cm
  double Bottom = 0.0;    // cm
  // Synthetic-boundary start: solvent between meniscus and this radius at time 0.
  std::optional<double> SyntheticBoundary;
};

// Nodes as fractions of meniscus..bottom and the time steps of one solution.
struct FastGrid {
  std::vector<double> Fractions;  // 0 = meniscus ... 1 = bottom, ascending
  struct Stage {
    double Step = 0.0;  // s
    int Steps = 0;
  };
  std::vector<Stage> Stages;  // consecutive, from time 0 to end_time
  double EndTime = 0.0;
};

// The grid for species of these rates and D values sampled up to end_time. `refine` divides
// every spacing and every time step (1 for fits; 2 and 4 for the convergence checks; 0.5 for
// the kernels of a c(s) distribution, whose data are far noisier than its error). Throws
// std::invalid_argument for a case it cannot solve (bad radii, D not positive, a rate below 0,
// or more than kMaxNodes nodes).
FastGrid MakeFastGrid(const Cell& cell, std::span<const Species> species, double end_time,
                      double refine = 1.0);

// The indices of the points in ascending time (ties keep their order).
std::vector<std::size_t> TimeOrder(std::span<const SamplePoint> points);

// Values (and, when asked, derivatives by the rate and D, by the meniscus and the bottom) of
// one species at every point.
struct SpeciesSolution {
  std::vector<double> Value;
  std::vector<double> ByRate;       // dc/dv, empty unless asked
  std::vector<double> ByDiffusion;  // dc/dD, empty unless asked
  std::vector<double> ByMeniscus;   // dc/dmeniscus (1/cm), empty unless asked
  std::vector<double> ByBottom;     // dc/dbottom (1/cm), empty unless asked
};

// The derivatives a solution carries beside its values.
enum class Sensitivities { None, RateAndDiffusion, MeniscusAndBottom, All };

// The unit-loading solution of one species at the points, which `order` lists by time. Points
// outside meniscus..bottom get 0; times at or before 0 the loading profile. The shape functions
// follow the equilibrium profile of `basis` (normally the species itself; a fit keeps the
// basis of its current parameters while it differentiates, so that the derivatives are those
// of one discrete scheme). The derivatives by meniscus and bottom are those of this grid's
// scheme with its node fractions held (the nodes move with the radii), the points where they
// are: exact for the values computed, also at a point on the bottom (where a smaller bottom
// would leave it outside, the derivative towards a larger one).
void SolveSpecies(const Cell& cell, const Species& species, const Species& basis,
                  const FastGrid& grid, std::span<const SamplePoint> points,
                  std::span<const std::size_t> order, Sensitivities asked, SpeciesSolution& out);

// The unit-loading solutions of several species on one grid (each species the basis of its own
// shape functions), values only: values[k] for species k at every point. The species' steps run
// side by side, several times faster than one by one; the grid should serve all of them
// (MakeFastGrid of the set).
void SolveSpeciesSet(const Cell& cell, std::span<const Species> species, const FastGrid& grid,
                     std::span<const SamplePoint> points, std::span<const std::size_t> order,
                     std::vector<std::vector<double>>& values);

}  // namespace kevo::lamm
