#include "fit/Evaluation.h"

#include <algorithm>
#include <cmath>

#include "models/SpecialFunctions.h"

namespace kevo {

void FitTables::Prepare(const RunData& run, int free_count) {
  list_.clear();
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k)
    list_.push_back(run.ScanOrder[static_cast<std::size_t>(k)]);
  offset_.assign(MaxScans, -1);
  first_.assign(MaxScans, 0);
  last_.assign(MaxScans, 0);
  total_points_ = 0;
  largest_last_ = 0;
  for (int s : list_) {
    const DataSet& d = run.Scan(s);
    const auto i = static_cast<std::size_t>(s);
    offset_[i] = total_points_;
    first_[i] = d.FirstPoint;
    last_[i] = d.LastPoint;
    total_points_ += std::max(0, d.LastPoint - d.FirstPoint + 1);
    largest_last_ = std::max(largest_last_, d.LastPoint);
  }
  free_count_ = std::max(free_count, 1);
  const auto points = static_cast<std::size_t>(total_points_);
  const auto grid = static_cast<std::size_t>(largest_last_);
  const auto free = static_cast<std::size_t>(free_count_);
  raw_.assign(points, 0.0);
  fitted_.assign(points, 0.0);
  previous_.assign(points, 0.0);
  derivative_.assign(points * free, 0.0);
  ti_sum_.assign(grid, 0.0);
  ti_count_.assign(grid, 0);
  ti_deriv_mean_.assign(grid * free, 0.0);
  ri_deriv_mean_.assign(list_.size() * free, 0.0);
  sums_.assign(list_.size(), ScanSums{});
  states_.assign(list_.size(), ScanState{});
  for (int s : list_)
    for (int i = first_[static_cast<std::size_t>(s)]; i <= last_[static_cast<std::size_t>(s)]; ++i)
      ++ti_count_[static_cast<std::size_t>(i - 1)];
  Noise = NoiseTerms{};
  Validity = ValidityResult{};
  Valid = false;
}

bool FitTables::Holds(int scan, int point) const {
  if (scan < 1 || scan > MaxScans) return false;
  const auto s = static_cast<std::size_t>(scan);
  return offset_[s] >= 0 && point >= first_[s] && point <= last_[s];
}

SedimentationPass::SedimentationPass(const RunData& run, ModelInputs& inputs,
                                     ParameterVector& vector, const FitSettings& settings,
                                     FitTables& tables, WorkerPool& pool)
    : run_(run),
      inputs_(inputs),
      vector_(vector),
      settings_(settings),
      tables_(tables),
      pool_(pool) {}

long double SedimentationPass::Evaluate(std::span<double> params, std::span<const int> free_list,
                                        NormalEquations& eq, bool first, FitObserver* observer) {
  for (int p = 1; p <= ModelMaxParameters && p <= static_cast<int>(params.size()); ++p)
    vector_[p] = params[static_cast<std::size_t>(p - 1)];
  vector_.FreeIndex.fill(0);
  vector_.NFree = static_cast<int>(free_list.size());
  for (int k = 0; k < vector_.NFree; ++k)
    vector_.FreeIndex[static_cast<std::size_t>(k + 1)] = free_list[static_cast<std::size_t>(k)];
  // Values that depend on the parameters alone, before the points of the pass.
  ApplyDiffusionModes(inputs_, vector_);
  for (int p = 1; p <= ModelMaxParameters && p <= static_cast<int>(params.size()); ++p)
    params[static_cast<std::size_t>(p - 1)] = vector_[p];
  inputs_.ValidityFactor = first ? 1.0 : ValidityScale(vector_[4]);
  return EvaluateAll(eq, observer);
}

void SedimentationPass::ComputeModelAndNoise(FitObserver* observer) {
  FitTables& t = tables_;
  const int nfree = vector_.NFree;
  const auto stride = static_cast<std::size_t>(t.free_count_);
  const bool ti = settings_.EliminateTI;
  const bool ri = settings_.EliminateRI;
  const int scans = static_cast<int>(t.list_.size());
  std::swap(t.fitted_, t.previous_);

  // Model values and derivatives, one task per scan.
  auto model_task = [&](int li) {
    const int s = t.list_[static_cast<std::size_t>(li)];
    const DataSet& d = run_.Scan(s);
    ScanState& state = t.states_[static_cast<std::size_t>(li)];
    ComputeBottomCoefficients(inputs_, vector_, s, state);
    state.BeginScan(true);
    ModelOutput out;
    ModelPoint point{s, 0.0, NoPreviousRadius};
    std::size_t idx = static_cast<std::size_t>(t.offset_[static_cast<std::size_t>(s)]);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i, ++idx) {
      point.PreviousRadius = point.Radius;
      if (i == d.FirstPoint) point.PreviousRadius = NoPreviousRadius;
      point.Radius = d.Radius[static_cast<std::size_t>(i)];
      ConcentrationFunction(inputs_, vector_, point, state, out);
      t.raw_[idx] = d.Value[static_cast<std::size_t>(i)] - out.Value;
      double* deriv = &t.derivative_[idx * stride];
      for (int k = 0; k < nfree; ++k)
        deriv[k] =
            out.Grad[static_cast<std::size_t>(vector_.FreeIndex[static_cast<std::size_t>(k + 1)])];
    }
  };
  auto idle = [&] {
    if (observer) observer->KeepResponsive();
  };
  pool_.Run(scans, model_task, idle);

  t.Validity = ValidityResult{};
  for (int li = 0; li < scans; ++li)
    t.Validity.Add(t.list_[static_cast<std::size_t>(li)], t.states_[static_cast<std::size_t>(li)]);

  // TI estimates: the mean raw residual (and mean derivative) over the scans whose fit range
  // holds a grid index, summed in list order. An index no scan covers keeps 0.
  const int grid = t.largest_last_;
  if (ti) {
    constexpr int kChunk = 64;
    auto ti_task = [&](int chunk) {
      const int lo = chunk * kChunk + 1;
      const int hi = std::min(grid, lo + kChunk - 1);
      for (int i = lo; i <= hi; ++i) {
        const auto gi = static_cast<std::size_t>(i - 1);
        double sum = 0.0;
        double* dm = &t.ti_deriv_mean_[gi * stride];
        std::fill_n(dm, nfree, 0.0);
        for (int s : t.list_) {
          const auto si = static_cast<std::size_t>(s);
          if (i < t.first_[si] || i > t.last_[si]) continue;
          const auto idx = static_cast<std::size_t>(t.offset_[si] + i - t.first_[si]);
          sum += t.raw_[idx];
          const double* deriv = &t.derivative_[idx * stride];
          for (int k = 0; k < nfree; ++k) dm[k] += deriv[k];
        }
        const int count = t.ti_count_[gi];
        if (count > 0) {
          sum /= count;
          for (int k = 0; k < nfree; ++k) dm[k] /= count;
        }
        t.ti_sum_[gi] = sum;
      }
    };
    pool_.Run((grid + kChunk - 1) / kChunk, ti_task, idle);
  }
  for (int i = 1; i <= MaxPoints; ++i)
    t.Noise.TINoise[static_cast<std::size_t>(i)] =
        (ti && i <= grid) ? t.ti_sum_[static_cast<std::size_t>(i - 1)] : 0.0;

  // RI estimates per scan: the mean residual left after TI.
  auto ri_task = [&](int li) {
    const int s = t.list_[static_cast<std::size_t>(li)];
    const auto si = static_cast<std::size_t>(s);
    const int first = t.first_[si];
    const int n = t.last_[si] - first + 1;
    double* rm = &t.ri_deriv_mean_[static_cast<std::size_t>(li) * stride];
    std::fill_n(rm, nfree, 0.0);
    double noise = 0.0;
    if (ri && n > 0) {
      long double sum = 0.0L;
      std::array<long double, kMaxFree> dsum{};
      for (int i = first; i <= t.last_[si]; ++i) {
        const auto idx = static_cast<std::size_t>(t.offset_[si] + i - first);
        const double* deriv = &t.derivative_[idx * stride];
        const double* tim =
            ti ? &t.ti_deriv_mean_[static_cast<std::size_t>(i - 1) * stride] : nullptr;
        sum += t.raw_[idx] - (ti ? t.ti_sum_[static_cast<std::size_t>(i - 1)] : 0.0);
        for (int k = 0; k < nfree; ++k) dsum[k] += deriv[k] - (ti ? tim[k] : 0.0);
      }
      noise = static_cast<double>(sum / n);
      for (int k = 0; k < nfree; ++k) rm[k] = static_cast<double>(dsum[k] / n);
    }
    t.Noise.RINoise[si] = noise;
  };
  pool_.Run(scans, ri_task, idle);
}

long double SedimentationPass::EvaluateAll(NormalEquations& eq, FitObserver* observer) {
  FitTables& t = tables_;
  const int nfree = vector_.NFree;
  eq.SetSize(nfree);
  eq.ClearSums();
  ComputeModelAndNoise(observer);
  const auto stride = static_cast<std::size_t>(t.free_count_);
  const bool ti = settings_.EliminateTI;
  const bool ri = settings_.EliminateRI;
  const int scans = static_cast<int>(t.list_.size());

  auto accumulate = [&](int li) {
    const int s = t.list_[static_cast<std::size_t>(li)];
    const auto si = static_cast<std::size_t>(s);
    const DataSet& d = run_.Scan(s);
    FitTables::ScanSums& sums = t.sums_[static_cast<std::size_t>(li)];
    sums.ssr = 0.0L;
    std::fill_n(sums.vector.begin(), nfree, 0.0L);
    std::fill_n(sums.matrix.begin(), nfree * (nfree + 1) / 2, 0.0L);
    const double rin = t.Noise.RINoise[si];
    const double* rm = &t.ri_deriv_mean_[static_cast<std::size_t>(li) * stride];
    std::array<long double, kMaxFree> row{};
    for (int i = t.first_[si]; i <= t.last_[si]; ++i) {
      const auto idx = static_cast<std::size_t>(t.offset_[si] + i - t.first_[si]);
      const auto gi = static_cast<std::size_t>(i - 1);
      const double y = d.Value[static_cast<std::size_t>(i)];
      const double model = y - t.raw_[idx];
      const double* deriv = &t.derivative_[idx * stride];
      const double* tim = ti ? &t.ti_deriv_mean_[gi * stride] : nullptr;
      double fitted = model;
      if (ti && ri)
        fitted = model + rin + t.ti_sum_[gi];
      else if (ti)
        fitted = model + t.ti_sum_[gi];
      else if (ri)
        fitted = model + rin;
      for (int k = 0; k < nfree; ++k) {
        double j = deriv[k];
        if (ti) j -= tim[k];
        if (ri) j -= rm[k];
        row[k] = j;
      }
      t.fitted_[idx] = fitted;
      const long double r = static_cast<long double>(y) - fitted;
      sums.ssr += r * r;
      int p = 0;
      for (int k = 0; k < nfree; ++k) {
        sums.vector[k] += r * row[k];
        for (int l = k; l < nfree; ++l) sums.matrix[p++] += row[k] * row[l];
      }
    }
  };
  auto idle = [&] {
    if (observer) observer->KeepResponsive();
  };
  pool_.Run(scans, accumulate, idle);

  long double ssr = 0.0L;
  const int npack = nfree * (nfree + 1) / 2;
  for (int li = 0; li < scans; ++li) {
    const FitTables::ScanSums& sums = t.sums_[static_cast<std::size_t>(li)];
    ssr += sums.ssr;
    for (int k = 0; k < nfree; ++k) eq.NormalVector[k] += sums.vector[k];
    for (int p = 0; p < npack; ++p) eq.NormalMatrix[p] += sums.matrix[p];
  }
  t.Valid = true;
  return ssr;
}

void FillScanInputs(const RunData& run, ModelInputs& inputs) {
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  inputs.Scans.assign(static_cast<std::size_t>(run.ScanCount), ScanInputs{});
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    ScanInputs& in = inputs.Scans[static_cast<std::size_t>(s - 1)];
    in.RelativeOmega2 = d.RelativeOmega2;
    in.ScanTime = d.EffectiveScanTime;
    in.FirstRadius = d.PointCount() > 0 ? d.Radius[1] : 0.0;
  }
}

FitPointTotals CountFitPoints(const RunData& run) {
  FitPointTotals totals;
  long double sum = 0.0L;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& d = run.ScanAt(k);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const long double y = d.Value[static_cast<std::size_t>(i)];
      sum += y * y;
      ++totals.Points;
    }
  }
  totals.SumSquares = static_cast<double>(sum);
  return totals;
}

}  // namespace kevo
