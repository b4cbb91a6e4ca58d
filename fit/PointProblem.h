// A least-squares problem given point by point (value and gradient at each observation), and
// the evaluation pass that runs it through the damped least-squares iteration. Used for
// problems with certified answers and for simple fits; points are evaluated in fixed blocks
// on the worker threads and the block sums are added in block order, so the result does not
// depend on the number of threads.
#pragma once

#include <span>
#include <vector>

#include "fit/DampedLeastSquares.h"
#include "fit/WorkerPool.h"

namespace kevo {

class PointProblem {
 public:
  virtual ~PointProblem() = default;
  virtual int PointCount() const = 0;
  virtual int ParameterCount() const = 0;
  virtual long double Observation(int i) const = 0;
  // Model value at point i (extended precision) and its derivatives with respect to every position
  // (grad has ParameterCount() entries, grad[p - 1] for position p). Called from several threads.
  virtual long double Evaluate(int i, std::span<const double> params,
                               std::span<double> grad) const = 0;
};

class PointProblemPass : public EvaluationPass {
 public:
  PointProblemPass(const PointProblem& problem, WorkerPool& pool);
  long double Evaluate(std::span<double> params, std::span<const int> free_list,
                       NormalEquations& eq, bool first, FitObserver* observer) override;

 private:
  struct BlockSums {
    long double Ssr = 0.0L;
    std::array<long double, kMaxFree> Vector{};
    std::array<long double, kMaxPacked> Matrix{};
  };
  static constexpr int kBlock = 256;
  const PointProblem& problem_;
  WorkerPool& pool_;
  std::vector<BlockSums> blocks_;
};

// Fills result.NPoints and result.DataSumSquares from the problem's observations.
void SetPointTotals(const PointProblem& problem, FitResult& result);

}  // namespace kevo
