// The damped Gauss-Newton iteration with power-of-two scaling, iterative refinement of each
// step against the undamped normal equations, an adaptive damping diagonal and a step control
// driven by the ratio of actual to predicted reduction of the sum of squared residuals.
//
// The iteration is independent of what is fitted: an EvaluationPass forms the sum of squared
// residuals and the normal equations at given parameters, ParameterRules carry the
// positivity, floor and component-collapse rules of the model. Parameters are addressed by
// position 1..16 and held in a 0-based span (params[p - 1] holds position p, as
// ParameterVector::Values() lays them out); the free list holds positions, its slot k (from
// 0) is row k of the normal equations.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "fit/NormalEquations.h"

namespace kevo {

struct FitSettings {
  int MaxIterations = 200;   // the typed limit; the dialogue passes it on as IterationLimit
  double Damping = 5.0;      // lambda; a resumed fit starts from the value set here
  bool EliminateTI = false;  // time-independent noise
  bool EliminateRI = false;  // radially independent noise
  double ScanTimePerCm = 0.0;
  bool Resume = false;  // continue the previous fit (normal equations and weights kept)

  // Finish tests. The program uses the defaults; checks against certified reference
  // problems tighten them. Epsilon = EpsilonFactor * DataSumSquares; the mean squared scaled
  // step q is compared with StepTolerance and 10 * StepTolerance.
  double EpsilonFactor = 1e-7;
  double StepTolerance = 1e-5;
  // Steps evaluated by one run of the iteration (a resumed fit counts afresh); 0: no bound
  // beyond the finish tests and the no-progress tests.
  int IterationLimit = 0;
};

// Why a fit ended. Every run of the iteration ends with exactly one of these.
enum class FitTermination {
  NotRun,                  // no fit has ended yet
  NoFreeParameter,         // nothing to fit: the start pass only
  ConvergedSSRChange,      // |dSSR| < 0.01 epsilon
  ConvergedStep,           // mean squared scaled step q below the step tolerance
  ConvergedSSRAndDamping,  // |dSSR| < 0.1 epsilon with a damping below 0.5
  ConvergedSSRAndStep,     // |dSSR| < epsilon, q < 10 x tolerance, damping at most 1
  IterationLimit,          // the typed number of iterations was reached
  NoProgressNonFinite,     // every step, even at the largest damping, leaves the model's range
  NoProgressStalled,       // accepted and undone steps without a lower sum of squares
  StoppedByKey,            // the operator's I key
  StartNotEvaluable,       // the sum of squares at the start values is not a finite number
};

// True for the four finish tests.
bool Converged(FitTermination t);
// True where the result is not the end of a successful iteration: no progress, a start that
// cannot be evaluated.
bool FitFailed(FitTermination t);
// The sentence for the console and the report ("converged, change of SSR below 0.01 epsilon"),
// at most 60 characters.
std::string_view TerminationMessage(FitTermination t);
// The short form for the graphics status line (at most 34 characters).
std::string_view TerminationStatusText(FitTermination t);
// A stable lower-case identifier for files ("converged-ssr-change", "iteration-limit", ...).
std::string_view TerminationName(FitTermination t);

struct FitResult {
  std::array<double, kMaxFree> StdDev{};  // per free parameter, in free-list order
  double Rmsd = 0.0;
  double SSR = 0.0;
  int Iterations = 0;  // steps evaluated, rejected ones included (counted across resumes)
  int Faulted = 0;     // rejected steps
  double FinalDamping = 0.0;
  long NPoints = 0;             // fitted points (set before the fit)
  double DataSumSquares = 0.0;  // sum of y^2 over the fitted points (set before the fit)
  FitTermination Termination = FitTermination::NotRun;  // why the last run ended
};

// The values of one finished iteration, handed to the status display.
struct FitStatus {
  double SSR = 0.0;
  double DeltaSSR = 0.0;
  double MeanStep = 0.0;               // q: mean squared scaled step
  double Damping = 0.0;                // lambda used for the step
  double Epsilon = 0.0;                // convergence scale 1e-7 * DataSumSquares
  std::span<const double> Parameters;  // the new parameters (params[p - 1] is position p)
};

// What the dialogue sees of a running fit. The fit itself never draws or reads keys.
class FitObserver {
 public:
  virtual ~FitObserver() = default;
  // At the start of every run of the iteration, a resumed one included.
  virtual void FitStarting() {}
  // Before each evaluation pass; iterations is FitResult::Iterations at that moment.
  virtual void PassStarting(int iterations) { (void)iterations; }
  // After each evaluation pass (the fitted-value table describes the new parameters).
  virtual void PassFinished(const FitResult& result) { (void)result; }
  // Polled once per iteration: true ends the fit after this iteration (the I key).
  virtual bool StopRequested() { return false; }
  // After the step control of an iteration, before the finish tests.
  virtual void IterationFinished(const FitResult& result, const FitStatus& status) {
    (void)result;
    (void)status;
  }
  // A point became the accepted one: the curves drawn from now on replace those shown.
  virtual void PointAccepted() {}
  // After the last pass and the standard deviations; result.Termination says why.
  virtual void FitFinished(const FitResult& result) { (void)result; }
  // Called on the main thread about every 50 ms while a pass computes.
  virtual void KeepResponsive() {}
};

// One evaluation pass: the sum of squared residuals at params and the normal equations of
// the free parameters (eq.n entries, free list order) accumulated into eq (cleared first).
class EvaluationPass {
 public:
  virtual ~EvaluationPass() = default;
  // first is true for the pass at the start of a fit (no earlier pass of this fit).
  virtual long double Evaluate(std::span<double> params, std::span<const int> free_list,
                               NormalEquations& eq, bool first, FitObserver* observer) = 0;
};

struct ComponentPositions {
  int Amplitude = 0;  // positions 1..16
  int S = 0;
  int D = 0;
};

// Model rules applied to a new parameter value in the update of each step.
struct ParameterRules {
  // Positions whose new value may become negative (others: a negative value is replaced by a
  // tenth of the old one), MayBeNegative[p - 1] for position p.
  std::array<bool, kMaxFree> MayBeNegative{};
  bool NegativeAllowed(int position) const { return MayBeNegative[position - 1]; }
  void AllowNegative(int position) { MayBeNegative[position - 1] = true; }
  int FloorPosition = 0;  // position kept at or above FloorValue; 0 for none
  double FloorValue = 0.0;
  int ComponentCount = 0;  // components subject to the collapse rule
  std::array<ComponentPositions, 4> Components{};
  double AMax = 0.0;  // collapse threshold scale (0.001 AMax) and revival value (0.01 AMax)

  // Rules with no constraint at all.
  static ParameterRules Unconstrained() {
    ParameterRules r;
    r.MayBeNegative.fill(true);
    return r;
  }
};

// What the iteration keeps between a fit and its resumption.
struct DampedFitState {
  NormalEquations Equations;
  std::array<int, kMaxFree> FreeIndex{};  // positions of the free parameters, Equations.n used
  bool PreviousWorse = false;
  std::array<bool, 4> ComponentToggle{};
  long double SSR = 0.0L;    // at the last evaluated point
  double AcceptedSSR = 0.0;  // at the last accepted point

  // A fresh start with the given free positions.
  void SetFreeList(std::span<const int> positions);
  int FreeCount() const { return Equations.NFREE; }
  std::span<const int> FreeList() const {
    return {FreeIndex.data(), static_cast<std::size_t>(Equations.NFREE)};
  }
};

// Runs the iteration to its end. params holds positions 1..16 (params[p - 1]), changed in
// place. settings.Damping is the starting lambda; result.NPoints and result.DataSumSquares
// must be set; the other fields of result are filled (Iterations and Faulted add up over
// resumed fits). observer may be null.
void RunDampedFit(DampedFitState& state, std::span<double> params, const ParameterRules& rules,
                  EvaluationPass& pass, const FitSettings& settings, FitResult& result,
                  FitObserver* observer);

}  // namespace kevo
