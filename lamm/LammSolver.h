// Finite-element solution of the Lamm equation in a sector cell.
//
//   dc/dt = (1/r) d/dr [ r D dc/dr - s w^2 r^2 c ]
//
// with zero flux at the meniscus and at the bottom, for non-interacting components. Linear
// elements with the weight r (Galerkin, consistent mass), a grid graded finer towards the
// meniscus, the bottom and a synthetic boundary, and Crank-Nicolson steps started with four
// implicit Euler half steps. Every component is solved on the same grid; the solver is
// deterministic and keeps no state between calls.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kevo::lamm {

struct Component {
  double Concentration = 0.0;  // loading concentration in signal units (OD or fringes)
  double SSvedberg = 0.0;      // sedimentation coefficient, 1e-13 s
  double Diffusion = 0.0;      // diffusion coefficient, cm^2/s
};

struct CellCase {
  double Rpm = 0.0;
  double Meniscus = 0.0;  // cm
  double Bottom = 0.0;    // cm
  std::vector<Component> Components;
  // Synthetic-boundary cell: solvent between meniscus and this radius at time 0, solution
  // beyond it. Without it the cell starts uniformly filled.
  std::optional<double> SyntheticBoundary;
};

double Omega2(double rpm);  // (pi rpm / 30)^2

// Nodes and time step of one solution. `refine` divides every spacing and the time step.
struct SolverGrid {
  std::vector<double> Nodes;
  double TimeStep = 0.0;
};

// Throws std::invalid_argument when the case cannot be solved (no components, a bad radius, a
// non-positive D, or a grid that would need more than `kMaxNodes` nodes).
inline constexpr int kMaxNodes = 400000;
SolverGrid MakeGrid(const CellCase& cell, int refine = 1);

// One component on a grid: the time-stepping state.
class ComponentSolver {
 public:
  ComponentSolver(const CellCase& cell, const Component& component, const SolverGrid& grid);

  void Step();  // advances by one step (half steps of implicit Euler first)
  double Time() const { return time_; }
  const std::vector<double>& Values() const { return values_; }
  // Integral of r c dr over the cell of the finite-element solution.
  long double Mass() const;
  // The solution at radius r (cubic interpolation between the nodes; 0 outside the cell).
  double ValueAt(double r) const;
  // The same for a state of this grid other than the current one.
  double ValueAt(const std::vector<double>& state, double r) const;

 private:
  struct Tridiagonal {
    std::vector<double> Lower, Diag, Upper;  // lower[0] and upper[n-1] unused
  };
  struct Factor {
    std::vector<double> Multiplier, Pivot, Upper;
  };
  static Factor Factorise(const Tridiagonal& m);
  void Solve(const Factor& f, std::vector<double>& rhs) const;
  void Advance(double theta, double dt, const Factor& implicit);

  std::vector<double> r_;
  Tridiagonal mass_, operator_;
  Factor euler_half_, crank_nicolson_;
  double dt_ = 0.0;
  int steps_ = 0;
  double time_ = 0.0;
  std::vector<double> values_, scratch_;
};

// A wanted value: radius and time of one measured point.
struct SamplePoint {
  double Radius = 0.0;
  double Time = 0.0;
};

// The sum over the components of the concentration at every sample point (0 outside
// meniscus..bottom). Values between two time steps are interpolated through the three nearest
// time levels.
std::vector<double> SolveAt(const CellCase& cell, std::span<const SamplePoint> points,
                            int refine = 1);

}  // namespace kevo::lamm
