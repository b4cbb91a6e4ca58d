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
  double FittedValue(int scan, int point) const { return At(fitted_, scan, point); }
  // The fitted value of the pass before (for erasing a drawn curve).
  double PreviousFittedValue(int scan, int point) const { return At(previous_, scan, point); }
  // Datum minus model value at a fitted point.
  double RawResidual(int scan, int point) const { return At(raw_, scan, point); }

  NoiseTerms Noise;
  ValidityResult Validity;  // of models N and R
  // A pass has been made since Prepare (the tables describe its parameters).
  bool Valid = false;

 private:
  friend class SedimentationPass;
  double At(const std::vector<double>& table, int scan, int point) const {
    return Holds(scan, point) ? table[Index(scan, point)] : 0.0;
  }
  std::size_t Index(int scan, int point) const {
    return static_cast<std::size_t>(offset_[static_cast<std::size_t>(scan)] + point -
                                    first_[static_cast<std::size_t>(scan)]);
  }

  std::vector<int> list_;
  OneBased<long> offset_ = OneBased<long>(MaxScans, -1);  // by scan number
  OneBased<int> first_ = OneBased<int>(MaxScans, 0);
  OneBased<int> last_ = OneBased<int>(MaxScans, 0);
  long total_points_ = 0;
  int largest_last_ = 0;
  int free_count_ = 0;
  std::vector<double> raw_, fitted_, previous_;
  std::vector<double> derivative_;     // [point][k], point-major
  std::vector<double> ti_sum_;         // [i - 1]
  std::vector<int> ti_count_;          // [i - 1]: listed scans whose fit range holds i
  std::vector<double> ti_deriv_mean_;  // [(i - 1) * free + k]
  std::vector<double> ri_deriv_mean_;  // [list index * free + k]
  struct ScanSums {
    long double ssr = 0.0L;
    std::array<long double, kMaxFree> vector{};
    std::array<long double, kMaxPacked> matrix{};
  };
  std::vector<ScanSums> sums_;
  std::vector<ScanState> states_;
};

// The evaluation pass of the sedimentation models, as the damped least-squares iteration calls
// it. EvaluateAll is the whole pass; ComputeModelAndNoise its first half (model values,
// derivatives and the noise estimates).
class SedimentationPass : public EvaluationPass {
 public:
  // All references must outlive the pass. inputs.ValidityFactor is set by the pass.
  SedimentationPass(const RunData& run, ModelInputs& inputs, ParameterVector& vector,
                    const FitSettings& settings, FitTables& tables, WorkerPool& pool);

  long double Evaluate(std::span<double> params, std::span<const int> free_list,
                       NormalEquations& eq, bool first, FitObserver* observer) override;

  // One pass at the vector's current parameters and free list: fills eq (cleared first) and
  // the tables; returns the sum of squared residuals.
  long double EvaluateAll(NormalEquations& eq, FitObserver* observer);
  void ComputeModelAndNoise(FitObserver* observer);

 private:
  const RunData& run_;
  ModelInputs& inputs_;
  ParameterVector& vector_;
  const FitSettings& settings_;
  FitTables& tables_;
  WorkerPool& pool_;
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
