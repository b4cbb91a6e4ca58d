/*
 * Accumulates the squared residuals and normal equations of a point-by-point problem. Each task
 * fills its own block of sums, and after the pool has finished, the calling thread adds the blocks
 * to the caller's equations. Those equations are added to, not cleared, so the caller has to zero
 * them before a pass.
 */
#include "fit/PointProblem.h"

#include <algorithm>

namespace kevo {

// The division rounds up: 600 points give 3 blocks, the last holding 88. The count is fixed here,
// so the problem must keep its size.
PointProblemPass::PointProblemPass(const PointProblem& problem, WorkerPool& pool)
    : problem_(problem),
      pool_(pool),
      blocks_(static_cast<std::size_t>((problem.PointCount() + kBlock - 1) / kBlock)) {}

long double PointProblemPass::Evaluate(std::span<double> params, std::span<const int> free_list,
                                       NormalEquations& eq, bool, FitObserver* observer) {
  const int n = static_cast<int>(free_list.size());
  const int points = problem_.PointCount();
  const int npar = problem_.ParameterCount();
  auto task = [&](int b) {
    BlockSums& s = blocks_[b];
    s.Ssr = 0.0L;
    std::fill_n(s.Vector.begin(), n, 0.0L);
    std::fill_n(s.Matrix.begin(), n * (n + 1) / 2, 0.0L);
    std::array<double, kMaxFree> grad{};
    std::array<long double, kMaxFree> row{};
    const int end = std::min(points, (b + 1) * kBlock);
    for (int i = b * kBlock; i < end; ++i) {
      const long double value = problem_.Evaluate(i, params, std::span<double>(grad.data(), npar));
      const long double r = problem_.Observation(i) - value;
      s.Ssr += r * r;
      for (int k = 0; k < n; ++k) {
        // The free list holds positions counted from 1, so position 3 reads grad[2].
        row[k] = grad[free_list[k] - 1];
        s.Vector[k] += r * row[k];
      }
      // Counting up row by row visits the same order as PackedIndex.
      int idx = 0;
      for (int k = 0; k < n; ++k)
        for (int l = k; l < n; ++l) s.Matrix[idx++] += row[k] * row[l];
    }
  };
  auto idle = [&] {
    if (observer) observer->KeepResponsive();
  };
  pool_.Run(static_cast<int>(blocks_.size()), task, idle);
  // Rounding makes the sum depend on the order of addition, hence the fixed block order.
  long double ssr = 0.0L;
  for (const BlockSums& s : blocks_) {
    ssr += s.Ssr;
    for (int k = 0; k < n; ++k) eq.NormalVector[k] += s.Vector[k];
    for (int i = 0; i < n * (n + 1) / 2; ++i) eq.NormalMatrix[i] += s.Matrix[i];
  }
  return ssr;
}

void SetPointTotals(const PointProblem& problem, FitResult& result) {
  long double sum = 0.0L;
  for (int i = 0; i < problem.PointCount(); ++i) {
    const long double y = problem.Observation(i);
    sum += y * y;
  }
  result.NPoints = problem.PointCount();
  result.DataSumSquares = static_cast<double>(sum);
}

}  // namespace kevo
