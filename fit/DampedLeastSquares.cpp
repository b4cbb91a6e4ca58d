#include "fit/DampedLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kevo {

void DampedFitState::SetFreeList(std::span<const int> positions) {
  FreeIndex.fill(0);
  const int n = std::min<int>(static_cast<int>(positions.size()), kMaxFree);
  for (int k = 0; k < n; ++k) FreeIndex[k] = positions[k];
  Equations = NormalEquations{};
  Equations.SetSize(n);
  PreviousWorse = false;
  ComponentToggle.fill(false);
  SSR = 0.0L;
  AcceptedSSR = 0.0;
}

// ---- Why a fit ended

namespace {

struct TerminationText {
  FitTermination Reason;
  std::string_view Name;
  std::string_view Status;
  std::string_view Message;
};

constexpr TerminationText kTerminationTexts[] = {
    {FitTermination::NotRun, "not-run", "not fitted", "no fit made"},
    {FitTermination::NoFreeParameter, "no-free-parameter", "no free parameter",
     "no free parameter, the start values evaluated only"},
    {FitTermination::ConvergedSSRChange, "converged-ssr-change", "converged (SSR change)",
     "converged, change of SSR below 0.01 epsilon"},
    {FitTermination::ConvergedStep, "converged-step", "converged (step)",
     "converged, mean squared step below its tolerance"},
    {FitTermination::ConvergedSSRAndDamping, "converged-ssr-damping",
     "converged (SSR change, damping)",
     "converged, SSR change below 0.1 epsilon, damping below 0.5"},
    {FitTermination::ConvergedSSRAndStep, "converged-ssr-step", "converged (SSR change, step)",
     "converged, small SSR change and step at a damping up to 1"},
    {FitTermination::IterationLimit, "iteration-limit", "iteration limit reached",
     "not converged, the maximal number of iterations reached"},
    {FitTermination::NoProgressNonFinite, "no-progress-non-finite", "no progress (overflow)",
     "no progress, every step leaves the range of the model"},
    {FitTermination::NoProgressStalled, "no-progress-stalled", "no progress (SSR stalled)",
     "no progress, accepted and undone steps without lower SSR"},
    {FitTermination::StoppedByKey, "stopped-by-key", "stopped by key",
     "stopped by key before convergence"},
    {FitTermination::StartNotEvaluable, "start-not-evaluable", "start values not evaluable",
     "faulted, no finite sum of squares at the start values"},
};

const TerminationText& TextOf(FitTermination t) {
  for (const TerminationText& text : kTerminationTexts)
    if (text.Reason == t) return text;
  return kTerminationTexts[0];
}

}  // namespace

bool Converged(FitTermination t) {
  return t == FitTermination::ConvergedSSRChange || t == FitTermination::ConvergedStep ||
         t == FitTermination::ConvergedSSRAndDamping || t == FitTermination::ConvergedSSRAndStep;
}

bool FitFailed(FitTermination t) {
  return t == FitTermination::NoProgressNonFinite || t == FitTermination::NoProgressStalled ||
         t == FitTermination::StartNotEvaluable;
}

std::string_view TerminationMessage(FitTermination t) { return TextOf(t).Message; }
std::string_view TerminationStatusText(FitTermination t) { return TextOf(t).Status; }
std::string_view TerminationName(FitTermination t) { return TextOf(t).Name; }

// ---- The iteration

namespace {

// Refinement of a step against the undamped system.
// The passes are cheap beside an evaluation pass; the bound only stops a correction that
// keeps shrinking very slowly.
constexpr int kMaxRefinementPasses = 600;
// A correction that shrinks by less than 5 % from the one before has stopped helping.
constexpr double kRefinementShrink = 0.95;
// A correction below double rounding of the scaled step changes nothing.
constexpr double kRefinementFloor = 1e-16;
// Larger than any correction: the first one always counts as shrinking.
constexpr double kNoCorrectionYet = 1e300;

// Adaptive damping diagonal.
// Start of the smallest weight: above any weight the sums can give.
constexpr double kNoWeightYet = 1e34;
// Added under the root of wmax x wmin so that a vanishing weight still gets a floor.
constexpr double kWeightFloorSquare = 0.0001;

// Step control.
// A predicted reduction below this gives no usable ratio of actual to predicted reduction.
constexpr double kNegligiblePrediction = 1e-30;
// The ratio taken when none can be formed: large enough for the strongest damping increase.
constexpr double kRatioWithoutPrediction = 5.0;
// An undone step quadruples the damping, up to a cap that keeps a retried step finite.
constexpr double kUndoDampingFactor = 4.0;
constexpr double kUndoDampingCap = 40.0;
// A worse step that is kept at least doubles the damping; no step more than triples it.
constexpr double kWorseStepFactor = 2.0;
constexpr double kLargestDampingFactor = 3.0;
// A well predicted step that needed many refinement passes keeps its damping.
constexpr int kSteadyRefinementPasses = 9;
// Above kHighDamping the damping is brought back: to kDampingNearEnd when the fit is close
// to its end, otherwise to at most kDampingCap.
constexpr double kHighDamping = 10.0;
constexpr double kDampingNearEnd = 3.0;
constexpr double kDampingCap = 20.0;

// Finish tests (with epsilon = EpsilonFactor x DataSumSquares).
constexpr double kSmallChange = 0.01;           // |dSSR| below this many epsilon ends at once
constexpr double kSmallChangeDamped = 0.1;      // ... or below this with a small damping
constexpr double kSmallDamping = 0.5;           // the damping of that test
constexpr double kNearlyUndampedDamping = 1.0;  // the damping of the combined test
constexpr double kStepToleranceFactor = 10.0;   // q below this many tolerances in that test

// No progress: this many steps in a row without the lowest SSR of the fit falling by
// kSmallChange epsilon end the fit (longer than any stretch of a fit that converges).
constexpr int kStalledIterations = 40;

// The standard deviations come from the nearly undamped system.
constexpr double kStdDevDampingSquare = 1e-16;

// Parameter update.
// A parameter that may not become negative moves to this share of its old value instead.
constexpr double kNegativeStepShare = 0.1;
// A component amplitude below this share of AMax has collapsed: it is revived at
// kRevivedAmplitude x AMax once, and removed with its S and D when it collapses again.
constexpr double kCollapsedAmplitude = 0.001;
constexpr double kRevivedAmplitude = 0.01;

// The damping factor after a kept step, a cubic in the ratio rho (0 for a perfect prediction
// of the reduction): 0.55 at 0, so the damping falls, above 1 from rho of about 0.19, capped
// at kLargestDampingFactor.
constexpr double kDampingCubic = 20.0;
constexpr double kDampingSquare = 6.0;
constexpr double kDampingLinear = 0.5;
constexpr double kDampingConstant = 0.55;

// The solution of one damped step.
struct StepSolution {
  double MeanStep = 0.0;  // q
  int Passes = 0;         // refinement passes
};

// The normal equations as they were before a step, for its undo.
struct SavedEquations {
  std::array<double, kMaxFree> Vector{};
  std::array<double, kMaxPacked> Matrix{};
};

// Slot of position p in the free list, or -1.
int SlotOf(const DampedFitState& st, int p) {
  for (int k = 0; k < st.Equations.NFREE; ++k)
    if (st.FreeIndex[k] == p) return k;
  return -1;
}

// The damped step, refined against the undamped system; leaves it in eq.Step.
StepSolution SolveRefinedStep(NormalEquations& eq, double lambda) {
  const int n = eq.NFREE;
  std::array<double, kMaxFree> t{};
  eq.DampingSquare = lambda * lambda;
  AssembleScaled(eq);
  CholeskyFactor(eq);
  SolveFactored(eq);
  for (int k = 0; k < n; ++k) {
    t[k] = eq.ScaledVector[k];
    eq.Step[k] = std::ldexp(eq.ScaledVector[k], eq.ScaleExponent[k]);
  }
  StepSolution out;
  double m0 = kNoCorrectionYet;
  while (out.Passes < kMaxRefinementPasses) {
    UndampedResidual(eq, false);
    SolveFactored(eq);
    ++out.Passes;
    double m = 0.0;
    for (int k = 0; k < n; ++k) {
      const double y = eq.ScaledVector[k];
      m = std::max(m, std::fabs(y));
      t[k] += y;
      eq.Step[k] += std::ldexp(y, eq.ScaleExponent[k]);
    }
    if (kRefinementShrink * m0 < m || m < kRefinementFloor) break;
    m0 = m;
  }
  // The final correction also leaves the residual of the undamped system in DampingWeights.
  UndampedResidual(eq, true);
  SolveFactored(eq);
  double q = 0.0;
  for (int k = 0; k < n; ++k) {
    const double y = eq.ScaledVector[k];
    q += (t[k] + y) * (t[k] + y);
    eq.Step[k] += std::ldexp(y, eq.ScaleExponent[k]);
  }
  out.MeanStep = n > 0 ? q / n : 0.0;
  return out;
}

// The new values with the positivity, floor and collapse rules. Step[k] ends as the change
// actually made, so that the predicted reduction and an undo agree with it.
void UpdateParameters(DampedFitState& st, std::span<double> params, const ParameterRules& rules) {
  NormalEquations& eq = st.Equations;
  std::array<bool, kMaxFree + 1> updated{};
  for (int k = 0; k < eq.NFREE; ++k) {
    const int p = st.FreeIndex[k];
    const double v = params[p - 1];
    double x = v + eq.Step[k];
    if (x < 0.0 && !rules.NegativeAllowed(p)) {
      x = kNegativeStepShare * v;
      eq.DampingWeights[k] = 0.0;
    }
    if (p == rules.FloorPosition && x < rules.FloorValue) x = rules.FloorValue;
    params[p - 1] = x;
    eq.Step[k] = x - v;
    updated[p] = true;
    for (int c = 0; c < rules.ComponentCount; ++c) {
      if (rules.Components[c].Amplitude != p) continue;
      if (std::fabs(x) >= kCollapsedAmplitude * rules.AMax) break;
      params[p - 1] = kRevivedAmplitude * rules.AMax;
      eq.Step[k] = params[p - 1] - v;
      if (st.ComponentToggle[c]) {
        params[p - 1] = 0.0;
        std::span<int> list(st.FreeIndex.data(), kMaxFree);
        RemoveFreeParameter(eq, k, list);
        for (int q : {rules.Components[c].S, rules.Components[c].D}) {
          const int slot = SlotOf(st, q);
          if (q > 0 && slot >= 0) RemoveFreeParameter(eq, slot, list);
        }
      }
      st.ComponentToggle[c] = !st.ComponentToggle[c];
      break;
    }
  }
  // A parameter that moved into a slot already walked keeps its value in this step.
  for (int k = 0; k < eq.NFREE; ++k)
    if (!updated[st.FreeIndex[k]]) eq.Step[k] = 0.0;
}

// The reduction of the sum of squares that the normal equations (before the new pass)
// predict for the step made.
long double PredictedReduction(const NormalEquations& eq) {
  long double predicted = 0.0L;
  for (int k = 0; k < eq.NFREE; ++k) {
    const long double dk = eq.Step[k];
    predicted += dk * (2.0L * eq.NormalVector[k] - eq.N(k, k) * dk);
    for (int l = k + 1; l < eq.NFREE; ++l) predicted -= 2.0L * eq.N(k, l) * dk * eq.Step[l];
  }
  return predicted;
}

SavedEquations SaveEquations(const NormalEquations& eq) {
  SavedEquations saved;
  for (int k = 0; k < eq.NFREE; ++k) saved.Vector[k] = static_cast<double>(eq.NormalVector[k]);
  for (int i = 0; i < eq.NPACK; ++i) saved.Matrix[i] = static_cast<double>(eq.NormalMatrix[i]);
  return saved;
}

void RestoreEquations(NormalEquations& eq, const SavedEquations& saved) {
  for (int k = 0; k < eq.NFREE; ++k) eq.NormalVector[k] = saved.Vector[k];
  for (int i = 0; i < eq.NPACK; ++i) eq.NormalMatrix[i] = saved.Matrix[i];
}

// The adaptive diagonal from the new gradient and the residual of the undamped system left in
// DampingWeights by the step's final correction, normalised to a mean of about 1.
void UpdateDampingWeights(NormalEquations& eq) {
  const int n = eq.NFREE;
  double wmax = 0.0, wmin = kNoWeightYet, sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const long double v = eq.NormalVector[k];
    const long double r = eq.DampingWeights[k];
    const double w = static_cast<double>(std::pow(std::fabs(v * v - r * r), 0.25L));
    eq.DampingWeights[k] = w;
    wmax = std::max(wmax, w);
    wmin = std::min(wmin, w);
    sum += w;
  }
  const double c = std::sqrt(wmax * wmin + kWeightFloorSquare);
  for (int k = 0; k < n; ++k) eq.DampingWeights[k] = (eq.DampingWeights[k] + c) / (sum / n + c);
}

void ResetDampingWeights(NormalEquations& eq) {
  for (int k = 0; k < kMaxFree; ++k) eq.DampingWeights[k] = 1.0;
}

// How well the reduction was predicted: 0 for a perfect prediction.
double ReductionRatio(double dssr, double predicted) {
  return (std::fabs(predicted) > kNegligiblePrediction && dssr > 0.0)
             ? std::fabs(1.0 - std::fabs(dssr / predicted))
             : kRatioWithoutPrediction;
}

// The factor on the damping after a kept step, from the ratio of the reductions.
double DampingFactor(double rho) {
  return kDampingCubic * rho * rho * rho + kDampingSquare * rho * rho + kDampingLinear * rho +
         kDampingConstant;
}

// The finish tests, in their order; nullopt when none holds.
std::optional<FitTermination> FinishTest(double dssr, double q, double lambda, double eps,
                                         double qtol) {
  const double ad = std::fabs(dssr);
  if (ad < kSmallChange * eps) return FitTermination::ConvergedSSRChange;
  if (q < qtol) return FitTermination::ConvergedStep;
  if (ad < kSmallChangeDamped * eps && lambda < kSmallDamping)
    return FitTermination::ConvergedSSRAndDamping;
  if (ad < eps && q < kStepToleranceFactor * qtol && lambda <= kNearlyUndampedDamping)
    return FitTermination::ConvergedSSRAndStep;
  return std::nullopt;
}

// One run of the iteration: the state it works on and its steps.
class DampedIteration {
 public:
  DampedIteration(DampedFitState& st, std::span<double> params, const ParameterRules& rules,
                  EvaluationPass& pass, const FitSettings& settings, FitResult& result,
                  FitObserver* observer)
      : st_(st),
        eq_(st.Equations),
        params_(params),
        rules_(rules),
        pass_(pass),
        settings_(settings),
        result_(result),
        observer_(observer),
        lambda_(settings.Damping),
        eps_(settings.EpsilonFactor * result.DataSumSquares),
        first_iteration_(result.Iterations) {}

  FitTermination Run() {
    bool accept = true;
    if (auto end = Start(accept)) return *end;
    for (;;) {
      if (accept) AcceptPoint();
      const Attempt attempt = TryStep();
      const Outcome outcome = Judge(attempt);
      if (outcome.Undo) {
        UndoStep(outcome.Broken, attempt);
        if (auto end = EndAfterUndo(outcome, attempt.LambdaUsed)) {
          // Stopped here: leave the tables and the sum of squares of the restored point.
          Evaluate(false);
          return *end;
        }
        accept = false;
        continue;
      }
      ShowStatus(outcome.DeltaSSR, attempt.Step.MeanStep);
      if (auto end = EndAfterKeptStep(outcome, attempt.Step)) return *end;
      UpdateDamping(outcome.DeltaSSR, outcome.Ratio, attempt.Step);
      accept = true;
    }
  }

  // The end of every run: final damping, rmsd and the standard deviations.
  void Finish(FitTermination why) {
    result_.Termination = why;
    result_.FinalDamping = lambda_;
    eq_.DampingSquare = kStdDevDampingSquare;
    const long double dof = static_cast<long double>(result_.NPoints) - eq_.NFREE;
    // Without more points than free parameters there is no residual variance to report.
    result_.Rmsd = dof > 0 ? static_cast<double>(std::sqrt(st_.SSR / dof)) : 0.0;
    result_.StdDev.fill(0.0);
    if (eq_.NFREE > 0) {
      AssembleScaled(eq_);
      CholeskyFactor(eq_);
      InverseDiagonal(eq_, result_.Rmsd);
      for (int k = 0; k < eq_.NFREE; ++k) result_.StdDev[k] = eq_.Step[k];
    }
    if (observer_) observer_->FitFinished(result_);
  }

 private:
  // The start pass (unless resumed); a reason when the fit ends with it. accept tells whether
  // the point of the start pass becomes the accepted one.
  std::optional<FitTermination> Start(bool& accept) {
    if (observer_) observer_->FitStarting();
    // Every start clears the collapse toggles, a resumed one too: a component revived in the
    // previous fit is revived once more before it can be removed.
    st_.ComponentToggle.fill(false);
    accept = true;
    if (!settings_.Resume) {
      ResetDampingWeights(eq_);
      Evaluate(true);
      st_.PreviousWorse = false;
      if (eq_.NFREE == 0) return FitTermination::NoFreeParameter;
    } else {
      accept = false;  // the accepted point of the previous fit stays
    }
    if (!std::isfinite(static_cast<double>(st_.SSR))) return FitTermination::StartNotEvaluable;
    best_ssr_ = accept ? static_cast<double>(st_.SSR) : st_.AcceptedSSR;
    return std::nullopt;
  }

  // One step tried: what it was solved with and what its undo needs.
  struct Attempt {
    double LambdaUsed = 0.0;
    StepSolution Step;
    double Predicted = 0.0;  // reduction of the sum of squares the equations predicted
    SavedEquations Saved;    // the equations before the step
    std::array<int, kMaxFree> FreeBefore{};
    int FreeBeforeCount = 0;
  };

  // What the pass after a step showed.
  struct Outcome {
    double DeltaSSR = 0.0;  // accepted SSR minus the new one: positive when better
    bool Key = false;       // the operator asked to stop
    double Ratio = 0.0;     // how well the reduction was predicted (ReductionRatio)
    bool Progress = false;  // the lowest sum of squares of the run fell by a margin
    bool Broken = false;    // the model could not be evaluated at the new point
    bool Undo = false;
  };

  // Solves the damped step, takes it and evaluates the new point with its weights.
  Attempt TryStep() {
    Attempt a;
    a.FreeBeforeCount = eq_.NFREE;
    a.FreeBefore = st_.FreeIndex;
    a.LambdaUsed = lambda_;
    a.Step = SolveRefinedStep(eq_, lambda_);
    TakeStep();
    a.Predicted = static_cast<double>(PredictedReduction(eq_));
    a.Saved = SaveEquations(eq_);
    Evaluate(false);
    UpdateDampingWeights(eq_);
    return a;
  }

  // Counts the step and judges it. A step into a region where the model cannot be evaluated
  // (overflow, not a number) is undone at once, like a second worse step; it never becomes
  // the accepted point.
  Outcome Judge(const Attempt& a) {
    Outcome o;
    o.DeltaSSR = static_cast<double>(static_cast<long double>(st_.AcceptedSSR) - st_.SSR);
    result_.Iterations += 1;
    o.Key = observer_ && observer_->StopRequested();
    o.Ratio = ReductionRatio(o.DeltaSSR, a.Predicted);
    o.Progress = NoteProgress();
    o.Broken = !std::isfinite(static_cast<double>(st_.SSR));
    o.Undo = o.Broken || (o.DeltaSSR < 0.0 && st_.PreviousWorse && !o.Key);
    return o;
  }

  // After an undone step: the reason when the fit ends here.
  std::optional<FitTermination> EndAfterUndo(const Outcome& o, double lambda_used) const {
    if (o.Broken && o.Key) return FitTermination::StoppedByKey;
    // The retried step would be the same one: same equations, weights and damping.
    if (o.Broken && lambda_used >= kUndoDampingCap) return FitTermination::NoProgressNonFinite;
    return EndByLimitOrStall(o);
  }

  // After a kept step: the reason when the fit ends here, the finish tests in their order.
  std::optional<FitTermination> EndAfterKeptStep(const Outcome& o, const StepSolution& step) const {
    if (o.Key) return FitTermination::StoppedByKey;
    if (auto end = FinishTest(o.DeltaSSR, step.MeanStep, lambda_, eps_, settings_.StepTolerance))
      return end;
    return EndByLimitOrStall(o);
  }

  // The last tests after either kind of step: the iteration limit, then no progress.
  std::optional<FitTermination> EndByLimitOrStall(const Outcome& o) const {
    if (LimitReached()) return FitTermination::IterationLimit;
    if (!o.Progress && Stalled()) return FitTermination::NoProgressStalled;
    return std::nullopt;
  }

  void Evaluate(bool first) {
    if (observer_) observer_->PassStarting(result_.Iterations);
    eq_.ClearSums();
    const long double ssr = pass_.Evaluate(
        params_, std::span<const int>(st_.FreeIndex.data(), eq_.NFREE), eq_, first, observer_);
    st_.SSR = ssr;
    result_.SSR = static_cast<double>(ssr);
    if (observer_) observer_->PassFinished(result_);
  }

  void AcceptPoint() {
    st_.AcceptedSSR = static_cast<double>(st_.SSR);
    if (observer_) observer_->PointAccepted();
  }

  void TakeStep() {
    std::copy_n(params_.begin(), std::min<std::size_t>(params_.size(), kMaxFree), before_.begin());
    UpdateParameters(st_, params_, rules_);
  }

  // Puts back the point the step started from and the equations there; the damping grows.
  void UndoStep(bool broken, const Attempt& a) {
    result_.Faulted += 1;
    lambda_ = std::min(kUndoDampingFactor * lambda_, kUndoDampingCap);
    st_.PreviousWorse = false;
    RestoreEquations(eq_, a.Saved);
    if (broken) {
      // The step itself may be infinite: put back the values it started from, except at the
      // positions that left the free list in this step (a removed component keeps its
      // amplitude of 0, as an undone finite step does).
      const std::size_t count = std::min<std::size_t>(params_.size(), kMaxFree);
      const auto free_end = a.FreeBefore.begin() + a.FreeBeforeCount;
      for (std::size_t p = 0; p < count; ++p) {
        const int position = static_cast<int>(p) + 1;
        const bool was_free = std::find(a.FreeBefore.begin(), free_end, position) != free_end;
        if (!was_free || SlotOf(st_, position) >= 0) params_[p] = before_[p];
      }
    } else {
      for (int k = 0; k < eq_.NFREE; ++k) params_[st_.FreeIndex[k] - 1] -= eq_.Step[k];
    }
    ResetDampingWeights(eq_);
  }

  void ShowStatus(double dssr, double q) {
    if (observer_) {
      FitStatus status;
      status.SSR = result_.SSR;
      status.DeltaSSR = dssr;
      status.MeanStep = q;
      status.Damping = lambda_;
      status.Epsilon = eps_;
      status.Parameters = params_;
      observer_->IterationFinished(result_, status);
    }
  }

  // The damping for the next step from how well this one was predicted.
  void UpdateDamping(double dssr, double rho, const StepSolution& step) {
    double f = DampingFactor(rho);
    if (dssr < 0.0) {
      st_.PreviousWorse = true;
      f = std::max(f, kWorseStepFactor);
    } else {
      st_.PreviousWorse = false;
    }
    f = std::min(f, kLargestDampingFactor);
    if (!(rho < 1.0 && step.Passes > kSteadyRefinementPasses && f > 1.0)) lambda_ *= f;
    if (lambda_ > kHighDamping) {
      if (std::fabs(dssr) < eps_ && step.MeanStep < kStepToleranceFactor * settings_.StepTolerance)
        lambda_ = kDampingNearEnd;
      if (lambda_ > kDampingCap) lambda_ = kDampingCap;
    }
  }

  bool LimitReached() const {
    return settings_.IterationLimit > 0 &&
           result_.Iterations - first_iteration_ >= settings_.IterationLimit;
  }

  // Records the new sum of squares; true when it is the lowest of the fit by a margin.
  bool NoteProgress() {
    const double ssr = static_cast<double>(st_.SSR);
    if (std::isfinite(ssr) && ssr < best_ssr_ - kSmallChange * eps_) {
      best_ssr_ = ssr;
      since_best_ = 0;
      return true;
    }
    ++since_best_;
    return false;
  }
  bool Stalled() const { return since_best_ >= kStalledIterations; }

  DampedFitState& st_;
  NormalEquations& eq_;
  std::span<double> params_;
  const ParameterRules& rules_;
  EvaluationPass& pass_;
  const FitSettings& settings_;
  FitResult& result_;
  FitObserver* observer_;
  double lambda_;
  const double eps_;
  const int first_iteration_;
  std::array<double, kMaxFree> before_{};  // the parameters before the current step
  double best_ssr_ = 0.0;                  // the lowest sum of squares of this run
  int since_best_ = 0;                     // steps since it fell last
};

}  // namespace

void RunDampedFit(DampedFitState& state, std::span<double> params, const ParameterRules& rules,
                  EvaluationPass& pass, const FitSettings& settings, FitResult& result,
                  FitObserver* observer) {
  DampedIteration iteration(state, params, rules, pass, settings, result, observer);
  iteration.Finish(iteration.Run());
}

}  // namespace kevo
