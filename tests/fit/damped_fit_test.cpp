// The rules of the damped least-squares iteration on small problems whose course is known.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "fit/DampedLeastSquares.h"
#include "fit/PointProblem.h"
#include "fit/WorkerPool.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

// y = sum over positions p of P[p] x^(p-1) at x = 0, 1, ..., n-1 (a polynomial, linear in its
// parameters), with a gradient that may be made wrong on purpose.
class Polynomial : public PointProblem {
 public:
  Polynomial(std::vector<double> y, int npar, double gradient_sign = 1.0)
      : y_(std::move(y)), npar_(npar), sign_(gradient_sign) {}
  int PointCount() const override { return static_cast<int>(y_.size()); }
  int ParameterCount() const override { return npar_; }
  long double Observation(int i) const override { return y_[i]; }
  long double Evaluate(int i, std::span<const double> p, std::span<double> grad) const override {
    long double v = 0, xp = 1;
    for (int k = 0; k < npar_; ++k) {
      v += p[k] * xp;
      grad[k] = static_cast<double>(sign_ * xp);
      xp *= i;
    }
    return v;
  }

 private:
  std::vector<double> y_;
  int npar_;
  double sign_;
};

// Records every status and answers the stop poll from a list.
struct Recorder : FitObserver {
  std::vector<FitStatus> Statuses;
  std::vector<std::vector<double>> Parameters;
  std::vector<int> Passes;
  int Polls = 0;
  int StopAtPoll = 0;  // 0: never
  void PassStarting(int iterations) override { Passes.push_back(iterations); }
  bool StopRequested() override { return ++Polls == StopAtPoll; }
  void IterationFinished(const FitResult&, const FitStatus& s) override {
    Statuses.push_back(s);
    Parameters.emplace_back(s.Parameters.begin(), s.Parameters.end());
  }
};

struct FitRun {
  DampedFitState State;
  std::vector<double> Params;
  FitResult Result;
};

void Fit(FitRun& run, const PointProblem& problem, const std::vector<int>& free_list,
         const ParameterRules& rules, FitObserver* observer, FitSettings settings = {}) {
  WorkerPool pool(2);
  PointProblemPass pass(problem, pool);
  if (!settings.Resume) run.State.SetFreeList(free_list);
  SetPointTotals(problem, run.Result);
  settings.IterationLimit = 200;
  RunDampedFit(run.State, run.Params, rules, pass, settings, run.Result, observer);
}

std::vector<double> Line(double a, double b, int n) {
  std::vector<double> y;
  for (int i = 0; i < n; ++i) y.push_back(a + b * i + 0.01 * ((i % 3) - 1));
  return y;
}

TEST(DampedFit, LinearProblemReachesLeastSquaresSolution) {
  // Least-squares line through y = 2 + 3x + e with e = 0.01 (-1, 0, 1, -1, ...).
  const std::vector<double> y = Line(2.0, 3.0, 9);
  Polynomial problem(y, 2);
  FitRun run{{}, {0.0, 0.0}, {}};
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), nullptr);
  // Normal equations of a straight line, solved by hand.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < 9; ++i) {
    sx += i;
    sy += y[i];
    sxx += i * i;
    sxy += i * y[i];
  }
  const double b = (9 * sxy - sx * sy) / (9 * sxx - sx * sx);
  const double a = (sy - b * sx) / 9;
  EXPECT_CLOSE(run.Params[0], a, 1e-10);
  EXPECT_CLOSE(run.Params[1], b, 1e-12);
  double ssr = 0;
  for (int i = 0; i < 9; ++i) ssr += std::pow(y[i] - a - b * i, 2);
  EXPECT_CLOSE(run.Result.SSR, ssr, 1e-8);
  EXPECT_CLOSE(run.Result.Rmsd, std::sqrt(ssr / 7), 1e-8);
  // Standard deviations of a straight-line fit.
  const double s2 = ssr / 7, det = 9 * sxx - sx * sx;
  EXPECT_CLOSE(run.Result.StdDev[0], std::sqrt(s2 * sxx / det), 1e-6);
  EXPECT_CLOSE(run.Result.StdDev[1], std::sqrt(s2 * 9 / det), 1e-6);
  EXPECT_EQ(run.Result.Faulted, 0);
}

// On a problem linear in its parameters the predicted reduction is the actual one, so the
// ratio is 0 and the damping shrinks by the factor 0.55 after the first step; the adaptive
// diagonal is normalised to a mean weight of 1.
TEST(DampedFit, DampingAndDiagonalAfterAnExactlyPredictedStep) {
  const std::vector<double> y = Line(2.0, 3.0, 9);
  Polynomial problem(y, 2);
  FitRun run{{}, {0.0, 0.0}, {}};
  Recorder rec;
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), &rec);
  ASSERT_GE(rec.Statuses.size(), 2u);
  EXPECT_EQ(rec.Statuses[0].Damping, 5.0);
  EXPECT_CLOSE(rec.Statuses[1].Damping, 0.55 * 5.0, 1e-9);
  const auto& w = run.State.Equations.DampingWeights;
  EXPECT_CLOSE((w[0] + w[1]) / 2.0, 1.0, 1e-12);
  EXPECT_NE(w[0], w[1]);
}

TEST(DampedFit, StartAtMinimumEndsAfterOneIteration) {
  const std::vector<double> y = {1.0, 3.0, 5.0, 7.0};  // exactly 1 + 2x
  Polynomial problem(y, 2);
  FitRun run{{}, {1.0, 2.0}, {}};
  Recorder rec;
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), &rec);
  EXPECT_EQ(run.Result.Iterations, 1);
  EXPECT_EQ(rec.Statuses.size(), 1u);
  EXPECT_EQ(run.Result.FinalDamping, 5.0);
}

TEST(DampedFit, NoFreeParameterEndsAtOnce) {
  const std::vector<double> y = {1.0, 2.0, 4.0};
  Polynomial problem(y, 1);
  FitRun run{{}, {1.0}, {}};
  Recorder rec;
  Fit(run, problem, {}, ParameterRules::Unconstrained(), &rec);
  EXPECT_EQ(run.Result.Iterations, 0);
  EXPECT_EQ(rec.Passes.size(), 1u);
  EXPECT_CLOSE(run.Result.SSR, 0.0 + 1.0 + 9.0, 1e-15);
  EXPECT_EQ(run.Params[0], 1.0);
}

// With the gradient reported with the wrong sign every step goes uphill: the first worse
// step is kept, the second is undone with four times the damping (at most 40), and the I key
// ends the fit after a worse step without undoing it.
TEST(DampedFit, WorseStepsKeptOnceThenUndone) {
  const std::vector<double> y = Line(2.0, 3.0, 6);
  Polynomial problem(y, 2, -1.0);
  FitRun run{{}, {1.0, 1.0}, {}};
  Recorder rec;
  rec.StopAtPoll = 3;
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), &rec);
  EXPECT_EQ(run.Result.Iterations, 3);
  EXPECT_EQ(run.Result.Faulted, 1);
  ASSERT_EQ(rec.Statuses.size(), 2u);  // the undone step shows no status
  EXPECT_LT(rec.Statuses[0].DeltaSSR, 0.0);
  EXPECT_EQ(rec.Statuses[0].Damping, 5.0);
  EXPECT_NE(rec.Parameters[0], (std::vector<double>{1.0, 1.0}));  // kept in place
  // After the first worse step lambda grew by the maximal factor 3 to 15; the undo
  // quadruples it, capped at 40.
  EXPECT_EQ(rec.Statuses[1].Damping, 40.0);
  EXPECT_LT(rec.Statuses[1].DeltaSSR, 0.0);
  EXPECT_EQ(run.Result.Termination, FitTermination::StoppedByKey);
  EXPECT_EQ(run.Result.FinalDamping, 40.0);
  EXPECT_EQ(run.Params, rec.Parameters[1]);  // the I key keeps the worse step
}

// Without damping the first step is the Gauss-Newton step.
FitSettings Undamped() {
  FitSettings s;
  s.Damping = 0.0;
  return s;
}

// The update rules on a line whose least-squares slope is negative (y = 4 - 2x) and whose
// first (undamped) step would take the slope from +1 to -2.
TEST(DampedFit, PositivityAndFloorRules) {
  const std::vector<double> y = {4.0, 2.0, 0.0, -2.0, -4.0};
  Polynomial problem(y, 2);
  struct Case {
    const char* What;
    bool MayBeNegative;
    int FloorPosition;
    double FloorValue;
    double SlopeAfterFirstStep;
  };
  const Case cases[] = {
      {"unconstrained", true, 0, 0.0, -2.0},
      {"kept positive: a tenth of the old value", false, 0, 0.0, 0.1},
      {"floor", true, 2, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    ParameterRules rules = ParameterRules::Unconstrained();
    rules.MayBeNegative[1] = c.MayBeNegative;
    rules.FloorPosition = c.FloorPosition;
    rules.FloorValue = c.FloorValue;
    FitRun run{{}, {0.0, 1.0}, {}};
    Recorder rec;
    Fit(run, problem, {1, 2}, rules, &rec, Undamped());
    ASSERT_FALSE(rec.Parameters.empty()) << c.What;
    EXPECT_CLOSE_ABS(rec.Parameters[0][1], c.SlopeAfterFirstStep, 1e-9, 1e-12) << c.What;
    for (const auto& p : rec.Parameters) {
      const double lowest = c.FloorPosition ? c.FloorValue : c.MayBeNegative ? -1e300 : 0.0;
      EXPECT_GE(p[1], lowest) << c.What;
    }
  }
}

// y = A x + S x^2 + D x^3 + c with data that hold only c: the amplitude collapses, is revived
// at 1 % of AMax, collapses again and leaves the fit with its S and D.
TEST(DampedFit, CollapsedComponentIsRevivedThenRemoved) {
  const std::vector<double> y(8, 0.7);
  Polynomial problem(y, 4);
  ParameterRules rules = ParameterRules::Unconstrained();
  rules.ComponentCount = 1;
  // Positions: 1 = c (constant), 2 = A, 3 = S, 4 = D.
  rules.Components[0] = {2, 3, 4};
  rules.AMax = 2.0;
  FitRun run{{}, {0.0, 1.0, 1.0, 1.0}, {}};
  Recorder rec;
  Fit(run, problem, {1, 2, 3, 4}, rules, &rec, Undamped());
  ASSERT_GE(rec.Parameters.size(), 2u);
  EXPECT_EQ(rec.Parameters[0][1], 0.02);  // revived at 0.01 AMax
  EXPECT_EQ(rec.Parameters[1][1], 0.0);   // removed
  EXPECT_EQ(run.State.FreeCount(), 1);
  EXPECT_EQ(run.State.FreeIndex[0], 1);
  EXPECT_EQ(run.Params[1], 0.0);
  EXPECT_CLOSE(run.Params[0], 0.7, 1e-9);
}

// Every start of the iteration, a resumed one included, clears the collapse toggles: a
// component revived at the end of one fit is revived again, not removed, when it collapses
// in the first step of the resumed fit.
TEST(DampedFit, ResumedFitStartsWithClearedCollapseToggles) {
  const std::vector<double> y(8, 0.7);
  Polynomial problem(y, 4);
  ParameterRules rules = ParameterRules::Unconstrained();
  rules.ComponentCount = 1;
  rules.Components[0] = {2, 3, 4};  // 1 = constant, 2 = A, 3 = S, 4 = D
  rules.AMax = 2.0;
  WorkerPool pool(1);
  PointProblemPass pass(problem, pool);
  DampedFitState state;
  state.SetFreeList(std::vector<int>{1, 2, 3, 4});
  std::vector<double> params{0.0, 1.0, 1.0, 1.0};
  FitResult result;
  SetPointTotals(problem, result);
  FitSettings settings = Undamped();
  settings.IterationLimit = 1;  // ends right after the first collapse and revival
  RunDampedFit(state, params, rules, pass, settings, result, nullptr);
  ASSERT_EQ(params[1], 0.02);
  ASSERT_EQ(state.FreeCount(), 4);
  settings.Resume = true;
  RunDampedFit(state, params, rules, pass, settings, result, nullptr);
  EXPECT_EQ(params[1], 0.02);  // revived once more
  EXPECT_EQ(state.FreeCount(), 4);
}

TEST(DampedFit, ResumeContinuesCounters) {
  const std::vector<double> y = Line(1.0, -0.5, 7);
  Polynomial problem(y, 2);
  FitRun run{{}, {0.0, 0.0}, {}};
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), nullptr);
  const int first_iterations = run.Result.Iterations;
  const std::vector<double> fitted = run.Params;
  FitSettings resume;
  resume.Resume = true;
  resume.Damping = std::min(run.Result.FinalDamping, 1.0);
  Recorder rec;
  Fit(run, problem, {1, 2}, ParameterRules::Unconstrained(), &rec, resume);
  EXPECT_GT(run.Result.Iterations, first_iterations);
  EXPECT_EQ(rec.Passes.front(), first_iterations);  // no fresh start pass
  EXPECT_CLOSE(run.Params[0], fitted[0], 1e-9);
  EXPECT_CLOSE(run.Params[1], fitted[1], 1e-9);
}

// A step into a region where the model overflows is undone instead of being kept.
class Exponential : public PointProblem {
 public:
  int PointCount() const override { return 5; }
  int ParameterCount() const override { return 1; }
  long double Observation(int i) const override { return std::exp(0.5 * i); }
  long double Evaluate(int i, std::span<const double> p, std::span<double> grad) const override {
    // The gradient is far too small, so the first step jumps to a huge rate.
    const double v = std::exp(p[0] * i * 100.0);
    grad[0] = 1e-6 * i;
    return v;
  }
};

TEST(DampedFit, NonFiniteStepIsUndone) {
  Exponential problem;
  FitRun run{{}, {0.001}, {}};
  Fit(run, problem, {1}, ParameterRules::Unconstrained(), nullptr, Undamped());
  EXPECT_TRUE(std::isfinite(run.Result.SSR));
  EXPECT_TRUE(std::isfinite(run.Params[0]));
  EXPECT_GE(run.Result.Faulted, 1);
}

// The polynomial whose third evaluation pass overflows (every value infinite).
class OverflowOnThirdPass : public Polynomial {
 public:
  using Polynomial::Polynomial;
  long double Evaluate(int i, std::span<const double> p, std::span<double> grad) const override {
    if (i == 0) ++passes_;
    const long double v = Polynomial::Evaluate(i, p, grad);
    return passes_ == 3 ? std::numeric_limits<long double>::infinity() : v;
  }

 private:
  mutable std::atomic<int> passes_{0};
};

// A step that removes a collapsed component and lands where the model overflows is undone for
// the parameters still free; the removed component keeps its amplitude of 0.
TEST(DampedFit, UndoneNonFiniteStepKeepsARemovedComponentAtZero) {
  const std::vector<double> y(8, 0.7);
  OverflowOnThirdPass problem(y, 4);  // one block of points: point 0 opens every pass
  ParameterRules rules = ParameterRules::Unconstrained();
  rules.ComponentCount = 1;
  rules.Components[0] = {2, 3, 4};  // 1 = constant, 2 = A, 3 = S, 4 = D
  rules.AMax = 2.0;
  FitRun run{{}, {0.0, 1.0, 1.0, 1.0}, {}};
  Fit(run, problem, {1, 2, 3, 4}, rules, nullptr, Undamped());
  EXPECT_GE(run.Result.Faulted, 1);
  ASSERT_EQ(run.State.FreeCount(), 1);
  EXPECT_EQ(run.Params[1], 0.0);
  EXPECT_TRUE(std::isfinite(run.Result.SSR));
  EXPECT_CLOSE(run.Params[0], 0.7, 1e-9);
}

// A model that can be evaluated only at its start point: every step leads out of its range.
class FiniteOnlyAtStart : public PointProblem {
 public:
  explicit FiniteOnlyAtStart(double start) : start_(start) {}
  int PointCount() const override { return 6; }
  int ParameterCount() const override { return 1; }
  long double Observation(int i) const override { return 1.0 + i; }
  long double Evaluate(int i, std::span<const double> p, std::span<double> grad) const override {
    grad[0] = i;
    return p[0] == start_ ? p[0] * i : std::numeric_limits<long double>::quiet_NaN();
  }

 private:
  double start_;
};

// Every run of the iteration ends with its reason; the ends that once ran forever (every step
// non-finite, an uphill cycle of kept and undone steps) end after a bounded number of steps,
// and no run takes more steps than its limit.
TEST(DampedFit, EveryFitEndsWithItsReason) {
  const std::vector<double> line = Line(2.0, 3.0, 9);
  const std::vector<double> exact = {1.0, 3.0, 5.0, 7.0};
  Polynomial linear(line, 2);
  Polynomial at_minimum(exact, 2);
  Polynomial uphill(Line(2.0, 3.0, 6), 2, -1.0);  // the gradient's sign is wrong
  FiniteOnlyAtStart stuck(1.0);
  FiniteOnlyAtStart never(7.0);  // never evaluable, not even at its start 1.0
  struct Case {
    const char* What;
    const PointProblem* Problem;
    std::vector<double> Start;
    std::vector<int> Free;
    int Limit;  // 0: no limit
    FitTermination Reason;
    int MostIterations;
  } cases[] = {
      {"start at the minimum",
       &at_minimum,
       {1.0, 2.0},
       {1, 2},
       0,
       FitTermination::ConvergedSSRChange,
       1},
      {"linear least squares",
       &linear,
       {0.0, 0.0},
       {1, 2},
       0,
       FitTermination::ConvergedSSRChange,
       30},
      {"nothing free", &linear, {0.0, 0.0}, {}, 0, FitTermination::NoFreeParameter, 0},
      {"every step non-finite", &stuck, {1.0}, {1}, 0, FitTermination::NoProgressNonFinite, 3},
      {"uphill cycle", &uphill, {1.0, 1.0}, {1, 2}, 0, FitTermination::NoProgressStalled, 60},
      {"uphill cycle, limit 7", &uphill, {1.0, 1.0}, {1, 2}, 7, FitTermination::IterationLimit, 7},
      {"non-finite, limit 2", &stuck, {1.0}, {1}, 2, FitTermination::IterationLimit, 2},
      {"start not evaluable", &never, {1.0}, {1}, 0, FitTermination::StartNotEvaluable, 0},
  };
  for (const Case& c : cases) {
    WorkerPool pool(2);
    PointProblemPass pass(*c.Problem, pool);
    DampedFitState state;
    state.SetFreeList(c.Free);
    std::vector<double> params = c.Start;
    FitResult result;
    SetPointTotals(*c.Problem, result);
    FitSettings settings;
    settings.IterationLimit = c.Limit;
    struct Ends : FitObserver {
      int Finished = 0;
      FitTermination Seen = FitTermination::NotRun;
      void FitFinished(const FitResult& r) override {
        ++Finished;
        Seen = r.Termination;
      }
    } ends;
    RunDampedFit(state, params, ParameterRules::Unconstrained(), pass, settings, result, &ends);
    EXPECT_EQ(result.Termination, c.Reason)
        << c.What << ": " << TerminationMessage(result.Termination);
    EXPECT_LE(result.Iterations, c.MostIterations) << c.What;
    EXPECT_EQ(ends.Finished, 1) << c.What;
    EXPECT_EQ(ends.Seen, c.Reason) << c.What;
    EXPECT_EQ(Converged(result.Termination), TerminationName(c.Reason).starts_with("converged"))
        << c.What;
    if (c.Reason != FitTermination::StartNotEvaluable) {
      // The fit ends at a point it could evaluate, with the tables of that point.
      EXPECT_TRUE(std::isfinite(result.SSR)) << c.What;
      for (double p : params) EXPECT_TRUE(std::isfinite(p)) << c.What;
    }
  }
}

// The limit counts the steps of one run: a resumed fit gets the same number again.
TEST(DampedFit, IterationLimitCountsEachRunAfresh) {
  Polynomial uphill(Line(2.0, 3.0, 6), 2, -1.0);
  FitRun run{{}, {1.0, 1.0}, {}};
  FitSettings settings;
  settings.IterationLimit = 5;
  WorkerPool pool(1);
  PointProblemPass pass(uphill, pool);
  run.State.SetFreeList(std::vector<int>{1, 2});
  SetPointTotals(uphill, run.Result);
  RunDampedFit(run.State, run.Params, ParameterRules::Unconstrained(), pass, settings, run.Result,
               nullptr);
  EXPECT_EQ(run.Result.Iterations, 5);
  settings.Resume = true;
  RunDampedFit(run.State, run.Params, ParameterRules::Unconstrained(), pass, settings, run.Result,
               nullptr);
  EXPECT_EQ(run.Result.Iterations, 10);
  EXPECT_EQ(run.Result.Termination, FitTermination::IterationLimit);
}

// Each reason has its own sentence, status text and name; the status text fits the room after
// the numbers of the status line.
TEST(DampedFit, EachReasonHasItsOwnTexts) {
  std::set<std::string_view> messages, names, statuses;
  const FitTermination all[] = {FitTermination::NotRun,
                                FitTermination::NoFreeParameter,
                                FitTermination::ConvergedSSRChange,
                                FitTermination::ConvergedStep,
                                FitTermination::ConvergedSSRAndDamping,
                                FitTermination::ConvergedSSRAndStep,
                                FitTermination::IterationLimit,
                                FitTermination::NoProgressNonFinite,
                                FitTermination::NoProgressStalled,
                                FitTermination::StoppedByKey,
                                FitTermination::StartNotEvaluable};
  for (FitTermination t : all) {
    messages.insert(TerminationMessage(t));
    names.insert(TerminationName(t));
    statuses.insert(TerminationStatusText(t));
    EXPECT_LE(TerminationStatusText(t).size(), 34u) << TerminationName(t);
    EXPECT_LE(TerminationMessage(t).size(), 60u) << TerminationName(t);
    EXPECT_EQ(FitFailed(t), TerminationName(t).starts_with("no-progress") ||
                                t == FitTermination::StartNotEvaluable)
        << TerminationName(t);
  }
  EXPECT_EQ(messages.size(), std::size(all));
  EXPECT_EQ(names.size(), std::size(all));
  EXPECT_EQ(statuses.size(), std::size(all));
}

// Every task index runs exactly once per run, over many short runs in a row (a worker that
// wakes late for one run must not take an index of the next).
TEST(WorkerPool, EachTaskOncePerRun) {
  for (int threads : {1, 3, 8}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> hits(37);
    for (int run = 0; run < 300; ++run) {
      const int count = 1 + run % 37;
      for (auto& h : hits) h.store(0);
      auto task = [&](int i) { hits[static_cast<std::size_t>(i)].fetch_add(1); };
      pool.Run(count, task);
      for (int i = 0; i < 37; ++i)
        ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), i < count ? 1 : 0)
            << "threads " << threads << " run " << run << " task " << i;
    }
  }
}

// Where the system refuses threads (here: a child process whose address space cannot hold
// more thread stacks), the pool goes on with those it got, or none, and still runs every
// task once; it must neither hang nor fail.
TEST(WorkerPool, FewerThreadsThanAskedWhenTheSystemRefusesThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit of this test cannot coexist with AddressSanitizer";
#else
  for (long extra_mb : {1L, 24L}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);  // a hang ends the child
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                       static_cast<rlim_t>(extra_mb) * 1024 * 1024;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      int code = 0;
      {
        WorkerPool pool(64);
        if (pool.ThreadCount() >= 64) code = 2;
        std::vector<std::atomic<int>> hits(100);
        auto task = [&](int i) { hits[static_cast<std::size_t>(i)].fetch_add(1); };
        for (int run = 0; run < 20; ++run) pool.Run(100, task);
        for (auto& h : hits)
          if (h.load() != 20) code = 1;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "the pool hung or crashed with " << extra_mb << " MB to spare";
    EXPECT_EQ(WEXITSTATUS(status), 0) << extra_mb << " MB to spare (1: tasks lost, 2: the limit "
                                      << "did not bite, 3: no limit could be set)";
  }
#endif
}

// A slow pass keeps calling the observer on the calling thread, so windows can be served.
class SlowProblem : public PointProblem {
 public:
  int PointCount() const override { return 20; }
  int ParameterCount() const override { return 1; }
  long double Observation(int i) const override { return i; }
  long double Evaluate(int i, std::span<const double> p, std::span<double> grad) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    grad[0] = i;
    return p[0] * i;
  }
};

TEST(DampedFit, LongPassKeepsWindowsResponsive) {
  struct Counter : FitObserver {
    std::thread::id Caller = std::this_thread::get_id();
    int Calls = 0;
    bool OtherThread = false;
    void KeepResponsive() override {
      ++Calls;
      if (std::this_thread::get_id() != Caller) OtherThread = true;
    }
  } counter;
  SlowProblem problem;
  WorkerPool pool(4);
  PointProblemPass pass(problem, pool);
  NormalEquations eq;
  eq.SetSize(1);
  std::array<double, 1> params{0.5};
  const int free_list[1] = {1};
  pass.Evaluate(params, free_list, eq, true, &counter);  // one block of 20 x 10 ms
  EXPECT_GE(counter.Calls, 2);
  EXPECT_FALSE(counter.OtherThread);
}

}  // namespace
}  // namespace kevo
