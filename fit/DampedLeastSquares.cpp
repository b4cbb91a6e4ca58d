#include "fit/DampedLeastSquares.h"

#include <algorithm>
#include <cmath>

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
}

namespace {

// Slot of position p in the free list, or -1.
int SlotOf(const DampedFitState& st, int p) {
  for (int k = 0; k < st.Equations.n; ++k)
    if (st.FreeIndex[k] == p) return k;
  return -1;
}

long double Evaluate(DampedFitState& st, std::span<double> params, EvaluationPass& pass,
                     FitResult& result, FitObserver* observer, bool first) {
  if (observer) observer->PassStarting(result.Iterations);
  st.Equations.ClearSums();
  const long double ssr =
      pass.Evaluate(params, std::span<const int>(st.FreeIndex.data(), st.Equations.n), st.Equations,
                    first, observer);
  st.SSR = ssr;
  result.SSR = static_cast<double>(ssr);
  if (observer) observer->PassFinished(result);
  return ssr;
}

// Step 7: the new values with the positivity, floor and collapse rules. Step[k] ends as the
// change actually made, so that the predicted reduction and an undo agree with it.
void UpdateParameters(DampedFitState& st, std::span<double> params, const ParameterRules& rules) {
  NormalEquations& eq = st.Equations;
  std::array<bool, kMaxFree + 1> updated{};
  for (int k = 0; k < eq.n; ++k) {
    const int p = st.FreeIndex[k];
    const double v = params[p - 1];
    double x = v + eq.Step[k];
    if (x < 0.0 && !rules.MayBeNegative[p - 1]) {
      x = 0.1 * v;
      eq.DampingWeights[k] = 0.0;
    }
    if (p == rules.FloorPosition && x < rules.FloorValue) x = rules.FloorValue;
    params[p - 1] = x;
    eq.Step[k] = x - v;
    updated[p] = true;
    for (int c = 0; c < rules.ComponentCount; ++c) {
      if (rules.Components[c].Amplitude != p) continue;
      if (std::fabs(x) >= 0.001 * rules.AMax) break;
      params[p - 1] = 0.01 * rules.AMax;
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
  for (int k = 0; k < eq.n; ++k)
    if (!updated[st.FreeIndex[k]]) eq.Step[k] = 0.0;
}

}  // namespace

void RunDampedFit(DampedFitState& st, std::span<double> params, const ParameterRules& rules,
                  EvaluationPass& pass, const FitSettings& settings, FitResult& result,
                  FitObserver* observer) {
  NormalEquations& eq = st.Equations;
  double lambda = settings.Damping;
  const double eps = settings.EpsilonFactor * result.DataSumSquares;
  const double qtol = settings.StepTolerance;
  const int first_iteration = result.Iterations;
  result.CurveShown = false;
  result.StoppedByKey = false;
  std::array<double, kMaxFree> shown{};
  std::copy_n(params.begin(), std::min<std::size_t>(params.size(), kMaxFree), shown.begin());
  std::array<double, kMaxFree> t{};
  std::array<double, kMaxFree> saved_vector{};
  std::array<double, kMaxPacked> saved_matrix{};
  std::array<double, kMaxFree> before{};

  // Every start clears the collapse toggles, a resumed one too: a component revived in the
  // previous fit is revived once more before it can be removed.
  st.ComponentToggle.fill(false);
  bool skip_accept = false;
  if (!settings.Resume) {
    for (int k = 0; k < kMaxFree; ++k) eq.DampingWeights[k] = 1.0;
    Evaluate(st, params, pass, result, observer, true);
    st.PreviousWorse = false;
    if (eq.n == 0) goto finish;
  } else {
    skip_accept = true;
  }

  for (;;) {
    if (!skip_accept) {
      result.AcceptedSSR = static_cast<double>(st.SSR);
      result.CurveShown = true;
    }
    skip_accept = false;
    const int n = eq.n;

    // Damped step, refined against the undamped system.
    eq.DampingSquare = lambda * lambda;
    AssembleScaled(eq);
    CholeskyFactor(eq);
    SolveFactored(eq);
    for (int k = 0; k < n; ++k) {
      t[k] = eq.ScaledVector[k];
      eq.Step[k] = std::ldexp(eq.ScaledVector[k], eq.ScaleExponent[k]);
    }
    int passes = 0;
    double m0 = 1e300;
    while (passes < 600) {
      UndampedResidual(eq, false);
      SolveFactored(eq);
      ++passes;
      double m = 0.0;
      for (int k = 0; k < n; ++k) {
        const double y = eq.ScaledVector[k];
        m = std::max(m, std::fabs(y));
        t[k] += y;
        eq.Step[k] += std::ldexp(y, eq.ScaleExponent[k]);
      }
      if (0.95 * m0 < m || m < 1e-16) break;
      m0 = m;
    }
    UndampedResidual(eq, true);
    SolveFactored(eq);
    double q = 0.0;
    for (int k = 0; k < n; ++k) {
      const double y = eq.ScaledVector[k];
      q += (t[k] + y) * (t[k] + y);
      eq.Step[k] += std::ldexp(y, eq.ScaleExponent[k]);
    }
    q = n > 0 ? q / n : 0.0;

    std::copy_n(params.begin(), std::min<std::size_t>(params.size(), kMaxFree), before.begin());
    const std::array<int, kMaxFree> free_before = st.FreeIndex;
    UpdateParameters(st, params, rules);

    // Predicted reduction from the normal equations before the new pass.
    const int nn = eq.n;
    long double predicted = 0.0L;
    for (int k = 0; k < nn; ++k) {
      const long double dk = eq.Step[k];
      predicted += dk * (2.0L * eq.NormalVector[k] - eq.N(k, k) * dk);
      for (int l = k + 1; l < nn; ++l) predicted -= 2.0L * eq.N(k, l) * dk * eq.Step[l];
    }
    for (int k = 0; k < nn; ++k) saved_vector[k] = static_cast<double>(eq.NormalVector[k]);
    for (int i = 0; i < eq.NPACK; ++i) saved_matrix[i] = static_cast<double>(eq.NormalMatrix[i]);

    Evaluate(st, params, pass, result, observer, false);

    // Adaptive diagonal from the new gradient and the residual of the undamped system.
    {
      double wmax = 0.0, wmin = 1e34, sum = 0.0;
      for (int k = 0; k < nn; ++k) {
        const long double v = eq.NormalVector[k];
        const long double r = eq.DampingWeights[k];
        const double w = static_cast<double>(std::pow(std::fabs(v * v - r * r), 0.25L));
        eq.DampingWeights[k] = w;
        wmax = std::max(wmax, w);
        wmin = std::min(wmin, w);
        sum += w;
      }
      const double c = std::sqrt(wmax * wmin + 0.0001);
      for (int k = 0; k < nn; ++k)
        eq.DampingWeights[k] = (eq.DampingWeights[k] + c) / (sum / nn + c);
    }

    const double dssr = static_cast<double>(static_cast<long double>(result.AcceptedSSR) - st.SSR);
    result.Iterations += 1;
    const bool key = observer && observer->StopRequested();
    const double pred = static_cast<double>(predicted);
    const double rho =
        (std::fabs(pred) > 1e-30 && dssr > 0.0) ? std::fabs(1.0 - std::fabs(dssr / pred)) : 5.0;

    // A step into a region where the model cannot be evaluated (overflow, not a number) is
    // undone at once, like a second worse step; it never becomes the accepted point.
    const bool broken = !std::isfinite(static_cast<double>(st.SSR));
    if (broken || (dssr < 0.0 && st.PreviousWorse && !key)) {
      result.Faulted += 1;
      lambda = std::min(4.0 * lambda, 40.0);
      st.PreviousWorse = false;
      for (int k = 0; k < nn; ++k) eq.NormalVector[k] = saved_vector[k];
      for (int i = 0; i < eq.NPACK; ++i) eq.NormalMatrix[i] = saved_matrix[i];
      if (broken) {
        // The step itself may be infinite: put back the values it started from, except at
        // the positions that left the free list in this step (a removed component keeps its
        // amplitude of 0, as an undone finite step does).
        const std::size_t count = std::min<std::size_t>(params.size(), kMaxFree);
        for (std::size_t p = 0; p < count; ++p) {
          const int position = static_cast<int>(p) + 1;
          const bool was_free = std::find(free_before.begin(), free_before.begin() + n, position) !=
                                free_before.begin() + n;
          if (!was_free || SlotOf(st, position) >= 0) params[p] = before[p];
        }
      } else {
        for (int k = 0; k < nn; ++k) params[st.FreeIndex[k] - 1] -= eq.Step[k];
      }
      for (int k = 0; k < kMaxFree; ++k) eq.DampingWeights[k] = 1.0;
      const bool limit = settings.IterationLimit > 0 &&
                         result.Iterations - first_iteration >= settings.IterationLimit;
      if ((broken && key) || limit) {
        // Stopped here: leave the tables and the sum of squares of the restored point.
        Evaluate(st, params, pass, result, observer, false);
        result.StoppedByKey = key;
        break;
      }
      skip_accept = true;
      continue;
    }

    if (observer) {
      FitStatus status;
      status.SSR = result.SSR;
      status.DeltaSSR = dssr;
      status.MeanStep = q;
      status.Damping = lambda;
      status.Epsilon = eps;
      status.Parameters = params;
      status.PreviousParameters = std::span<const double>(shown.data(), params.size());
      observer->IterationFinished(result, status);
    }
    std::copy_n(params.begin(), std::min<std::size_t>(params.size(), kMaxFree), shown.begin());
    result.PreviousSSR = result.SSR;
    result.PreviousDeltaSSR = dssr;
    result.PreviousMeanStep = q;
    result.PreviousDamping = lambda;

    const double ad = std::fabs(dssr);
    const bool limit = settings.IterationLimit > 0 &&
                       result.Iterations - first_iteration >= settings.IterationLimit;
    if (key || ad < 0.01 * eps || q < qtol || (ad < 0.1 * eps && lambda < 0.5) ||
        (ad < eps && q < 10.0 * qtol && lambda <= 1.0) || limit) {
      result.StoppedByKey = key;
      break;
    }

    double f = 20.0 * rho * rho * rho + 6.0 * rho * rho + 0.5 * rho + 0.55;
    if (dssr < 0.0) {
      st.PreviousWorse = true;
      f = std::max(f, 2.0);
    } else {
      st.PreviousWorse = false;
    }
    f = std::min(f, 3.0);
    if (!(rho < 1.0 && passes > 9 && f > 1.0)) lambda *= f;
    if (lambda > 10.0) {
      if (ad < eps && q < 10.0 * qtol) lambda = 3.0;
      if (lambda > 20.0) lambda = 20.0;
    }
  }

finish:
  result.FinalDamping = lambda;
  eq.DampingSquare = 1e-16;
  {
    const long double dof = static_cast<long double>(result.NPoints) - eq.n;
    // Without more points than free parameters there is no residual variance to report.
    result.Rmsd = dof > 0 ? static_cast<double>(std::sqrt(st.SSR / dof)) : 0.0;
  }
  result.StdDev.fill(0.0);
  if (eq.n > 0) {
    AssembleScaled(eq);
    CholeskyFactor(eq);
    InverseDiagonal(eq, result.Rmsd);
    for (int k = 0; k < eq.n; ++k) result.StdDev[k] = eq.Step[k];
  }
}

}  // namespace kevo
