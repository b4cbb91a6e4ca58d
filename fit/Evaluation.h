// One evaluation pass of the sedimentation fit: the model and its derivatives at every fitted
// point of every scan of the window, the algebraic removal of time-independent (TI) and
// radially independent (RI) noise, and the sum of squared residuals and normal equations of
// the free parameters.
//
// Scans are evaluated on the worker threads, one task per scan; sums over scans are formed in
// list order, so a pass gives the same bits on any number of threads. Tables are sized for
// the window when the fit starts and reused by every pass (nothing is allocated in a pass).
#pragma once

#include <span>
#include <vector>

#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"
#include "fit/WorkerPool.h"
#include "models/Catalogue.h"

namespace kevo {

// TI offset per grid index (TINoise[i], i = 1..MaxPoints) and RI offset per scan number
// (RINoise[s], s = 1..MaxScans); 0 where the elimination is off.
struct NoiseTerms {
  OneBased<double> TINoise = OneBased<double>(MaxPoints, 0.0);
  OneBased<double> RINoise = OneBased<double>(MaxScans, 0.0);
};

// The tables of the last pass, laid out for the scans of the window.
class FitTables {
 public:
  // Sizes the tables for the window of run and free_count derivatives.
  void Prepare(const RunData& run, int free_count);

  const std::vector<int>& FitList() const { return list_; }  // scan numbers in list order
  // The point is a fitted point of a scan of the window. The accessors below give 0 elsewhere.
  bool Holds(int scan, int point) const;
  // Model value plus the noise offsets at a fitted point, as shown and plotted.
  double FittedValue(int scan, int point) const { return At(values_, scan, point); }

  NoiseTerms Noise;
  ValidityResult Validity;  // of models N and R
  // A pass has been made since Prepare (the tables describe its parameters).
  bool Valid = false;

 private:
  friend class SedimentationPass;
  // The scan list, each scan's fitted points and their place in the tables.
  void LayOutScans(const RunData& run);
  // The scans at each grid index and the middle one of them in list order (the reference
  // scan of the index).
  void CountGridIndices();
  double At(const std::vector<double>& table, int scan, int point) const {
    return Holds(scan, point) ? table[Index(scan, point)] : 0.0;
  }
  std::size_t Index(int scan, int point) const {
    return static_cast<std::size_t>(offset_[scan] + point - first_[scan]);
  }

  std::vector<int> list_;
  OneBased<long> offset_ = OneBased<long>(MaxScans, -1);  // by scan number
  OneBased<int> first_ = OneBased<int>(MaxScans, 0);
  OneBased<int> last_ = OneBased<int>(MaxScans, 0);
  long total_points_ = 0;
  int largest_last_ = 0;
  int largest_scan_ = 0;           // most fitted points of one scan
  std::vector<int> reference_of_;  // [i - 1]: list index, or -1
  int free_count_ = 0;
  // Per fitted point: datum minus model value while a pass runs, the fitted value after it.
  std::vector<double> values_;
  std::vector<double> ti_sum_;  // [i - 1]
  std::vector<int> ti_count_;   // [i - 1]: listed scans whose fit range holds i
  // Per scan of the list: the sums of the pass and the scan's mean corrected derivative.
  struct ScanSums {
    long double Ssr = 0.0L;
    std::array<long double, kMaxFree> Vector{};    // sum of r J' (sum of raw K with TI)
    std::array<long double, kMaxFree> Sum{};       // sum of K over the scan (TI)
    std::array<long double, kMaxPacked> Matrix{};  // sum of J' J'^T (sum of K K^T with TI)
  };
  std::vector<ScanSums> sums_;
  std::vector<ScanState> states_;
  // Scans of the list are evaluated in fixed chunks of consecutive scans (the same chunks on
  // any thread count); with TI each chunk sums the shifted derivatives K per grid index.
  int chunk_scans_ = 1;
  int chunks_ = 0;
  std::vector<double> chunk_ti_;         // [chunk][(i - 1) * free + k], TI only
  std::vector<double> chunk_scan_;       // [chunk][point * free + k]: one scan's J, RI only
  std::vector<double> shift_;            // [(i - 1) * free + k]: J of the reference scan, TI
  std::vector<double> shift_raw_;        // [i - 1]: its raw residual
  std::vector<int> reference_;           // list indices of the reference scans
  std::vector<long double> ti_k_;        // [(i - 1) * free + k]: sum of K per grid index
  std::vector<long double> ti_mean_;     // [(i - 1) * free + k]: its mean over the index's scans
  std::vector<long double> ti_running_;  // [i * free + k]: sum of the means up to i, TI with RI
  std::vector<long double> ri_steps_;    // [i - 1]: RI steps along the grid, TI with RI
  std::vector<long double> ri_k_;        // [list index * free + k]: mean of K - T per scan
};

// The evaluation pass of the sedimentation models, as the damped least-squares iteration calls
// it.
//
// No table of derivatives is kept: each scan's derivatives are summed as they are formed, a
// block of points at a time: the products in double along the block, each block's sums added
// to the scan's in extended precision and the scans' in list order.
// With TI removal the corrected derivative of point i of scan s is J - T_i - R_s (T_i the
// mean over the scans at grid index i, R_s the scan's mean of J - T), and the normal matrix
// follows exactly from sums formed point by point:
//   N = sum K K^T - sum_i S_i S_i^T / n_i - sum_s m_s R_s R_s^T,
// with K = J - J_ref(i) shifted by the derivative of a reference scan at the same grid index
// (the middle one in list order of the scans holding i; the shift leaves the corrected
// derivatives unchanged and keeps the cancellation small), S_i the sum of K at index i over
// its n_i scans and m_s the scan's point count. Without TI each scan's corrected derivatives
// are formed within the scan.
class SedimentationPass : public EvaluationPass {
 public:
  // All references must outlive the pass. inputs.ValidityFactor is set by the pass.
  SedimentationPass(const RunData& run, ModelInputs& inputs, ParameterVector& vector,
                    const FitSettings& settings, FitTables& tables, WorkerPool& pool);

  // params must be the vector's Values(): the fit changes the vector in place. The free list
  // becomes the vector's.
  long double Evaluate(std::span<double> params, std::span<const int> free_list,
                       NormalEquations& eq, bool first, FitObserver* observer) override;

  // One pass at the vector's current parameters and free list: fills eq (cleared first) and
  // the tables; returns the sum of squared residuals.
  long double EvaluateAll(NormalEquations& eq, FitObserver* observer);

 private:
  // The model over scan list index li from its first fitted point, a block of points at a
  // time: block(idx, i, len, outs) is called with the table index and grid index of the
  // block's first point, its length and the model's outputs (the raw residuals are stored).
  template <class BlockFn>
  void EvaluateScan(int li, ScanState& state, BlockFn&& block) const;
  void NoiseFromResiduals(FitObserver* observer);
  // The steps of EvaluateAll.
  void ShapePass();
  void SizeChunkTables();
  void ReferenceDerivatives(FunctionRef<void()> idle);
  void EvaluateChunk(int chunk);
  void ScanSumsWithTI(int li, double* chunk_ti);
  void ScanSumsWithRI(int li, int chunk);
  void ScanSumsPlain(int li);
  void ScanTermsAfterTI(int li);
  long double AddScanSums(NormalEquations& eq) const;
  void AddGridTerms(NormalEquations& eq);
  static void ClearScanSums(FitTables::ScanSums& sums, int nfree, int npack);

  // The sizes of the pass being evaluated.
  struct Shape {
    int Free = 0;              // free parameters
    int Packed = 0;            // entries of the packed normal matrix
    std::size_t Stride = 0;    // derivatives per point in the tables
    bool TI = false;           // time-independent noise removed
    bool RI = false;           // radially independent noise removed
    int Scans = 0;             // scans of the list
    int Grid = 0;              // largest grid index of a fitted point
    std::size_t GridSize = 0;  // Grid x Stride
  };

  const RunData& run_;
  ModelInputs& inputs_;
  ParameterVector& vector_;
  const FitSettings& settings_;
  FitTables& tables_;
  WorkerPool& pool_;
  Shape shape_;
};

// Scan inputs of the models (relative omega squared, effective time, first radius) from the
// run tables: inputs.Scans gets one entry per loaded scan.
void FillScanInputs(const RunData& run, ModelInputs& inputs);

// Number of fitted points and the sum of their squared values over the window.
struct FitPointTotals {
  long Points = 0;
  double SumSquares = 0.0;
};
FitPointTotals CountFitPoints(const RunData& run);

}  // namespace kevo
