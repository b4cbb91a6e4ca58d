#include "fit/Evaluation.h"

#include "lamm/ExactSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "models/SpecialFunctions.h"
#include "models/VectorModels.h"

namespace kevo {

namespace {
// With noise removal, at most this many chunks of scans per pass, whatever the thread count
// (each chunk holds sums along the grid or one scan's derivatives); without, one scan each.
constexpr int kMaxChunks = 60;
// Grid indices per task where a pass works along the grid.
constexpr int kGridChunk = 64;
// Points of a scan evaluated and summed at once.
constexpr int kBlock = 64;
// Entries of a row of derivatives rounded up to whole groups of four (the sums run along a
// row in groups of four; entries past the free count are 0).
constexpr int RowGroups(int nfree) { return (nfree + 3) & ~3; }

// One block's rows of (corrected) derivatives of the free parameters and their residuals.
struct BlockRows {
  std::array<std::array<double, kMaxFree>, kBlock> Row{};
  std::array<double, kBlock> Residual{};
};

// The products of a block's rows in double: r x row into the vector, row row^T into the
// matrix (and, with Sum, the rows themselves into sum), two points at a time along a row,
// then added to the scan's extended sums. The order of every sum is fixed by the points
// alone, so the result is the same bits wherever and with whatever vector width it runs.
template <bool Sum>
void AddBlockProducts(const BlockRows& b, int len, int nfree, long double* vector,
                      long double* matrix, long double* sum) {
  const int width = RowGroups(nfree);
  std::array<std::array<double, kMaxFree>, kMaxFree> m;
  std::array<double, kMaxFree> v{}, c{};
  for (int k = 0; k < nfree; ++k) std::fill(m[k].begin() + (k & ~3), m[k].begin() + width, 0.0);
  int p = 0;
  for (; p + 1 < len; p += 2) {
    const double* x = b.Row[p].data();
    const double* y = b.Row[p + 1].data();
    const double rx = b.Residual[p], ry = b.Residual[p + 1];
    for (int l = 0; l < width; l += 4)
      for (int j = l; j < l + 4; ++j) {
        v[j] += rx * x[j] + ry * y[j];
        if constexpr (Sum) c[j] += x[j] + y[j];
      }
    for (int k = 0; k < nfree; ++k) {
      const double xk = x[k], yk = y[k];
      double* mk = m[k].data();
      for (int l = k & ~3; l < width; l += 4)
        for (int j = l; j < l + 4; ++j) mk[j] += xk * x[j] + yk * y[j];
    }
  }
  if (p < len) {
    const double* x = b.Row[p].data();
    const double rx = b.Residual[p];
    for (int j = 0; j < width; ++j) {
      v[j] += rx * x[j];
      if constexpr (Sum) c[j] += x[j];
    }
    for (int k = 0; k < nfree; ++k) {
      const double xk = x[k];
      for (int j = k & ~3; j < width; ++j) m[k][j] += xk * x[j];
    }
  }
  int q = 0;
  for (int k = 0; k < nfree; ++k) {
    vector[k] += v[k];
    if constexpr (Sum) sum[k] += c[k];
    for (int l = k; l < nfree; ++l) matrix[q++] += m[k][l];
  }
}
}  // namespace

void FitTables::Prepare(const RunData& run, int free_count) {
  LayOutScans(run);
  free_count_ = std::max(free_count, 1);
  const auto points = static_cast<std::size_t>(total_points_);
  const auto grid = static_cast<std::size_t>(largest_last_);
  values_.assign(points, 0.0);
  ti_sum_.assign(grid, 0.0);
  sums_.assign(list_.size(), ScanSums{});
  states_.assign(list_.size(), ScanState{});
  CountGridIndices();
  // The buffers of the noise cases are sized by the first pass that needs them.
  chunk_ti_.clear();
  chunk_scan_.clear();
  shift_.clear();
  shift_raw_.clear();
  ti_k_.clear();
  ti_mean_.clear();
  ti_running_.clear();
  ri_k_.clear();
  ri_steps_.clear();
  Noise = NoiseTerms{};
  Validity = ValidityResult{};
  Valid = false;
}

void FitTables::LayOutScans(const RunData& run) {
  list_.clear();
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) list_.push_back(run.ScanOrder[k]);
  offset_.assign(MaxScans, -1);
  first_.assign(MaxScans, 0);
  last_.assign(MaxScans, 0);
  total_points_ = 0;
  largest_last_ = 0;
  largest_scan_ = 0;
  for (int s : list_) {
    const DataSet& d = run.Scan(s);
    const auto i = static_cast<std::size_t>(s);
    offset_[i] = total_points_;
    first_[i] = d.FirstPoint;
    last_[i] = d.LastPoint;
    const int n = std::max(0, d.LastPoint - d.FirstPoint + 1);
    total_points_ += n;
    largest_scan_ = std::max(largest_scan_, n);
    largest_last_ = std::max(largest_last_, d.LastPoint);
  }
}

void FitTables::CountGridIndices() {
  const auto grid = static_cast<std::size_t>(largest_last_);
  ti_count_.assign(grid, 0);
  reference_of_.assign(grid, -1);
  reference_.clear();
  for (int s : list_)
    for (int i = first_[s]; i <= last_[s]; ++i) ++ti_count_[i - 1];
  // The reference of an index is the middle one of its scans in list order: the derivatives
  // of the first or last scans (the early boundary, the depleted cell) are the furthest from
  // the index's mean.
  std::vector<int> seen(grid, 0);
  for (std::size_t li = 0; li < list_.size(); ++li) {
    const int s = list_[li];
    bool reference = false;
    for (int i = first_[s]; i <= last_[s]; ++i) {
      const auto gi = static_cast<std::size_t>(i - 1);
      if (++seen[gi] == (ti_count_[gi] + 1) / 2) {
        reference_of_[gi] = static_cast<int>(li);
        reference = true;
      }
    }
    if (reference) reference_.push_back(static_cast<int>(li));
  }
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
  if (params.data() != vector_.Values().data())
    throw std::invalid_argument("the pass evaluates its own parameter vector's values");
  vector_.SetFree(free_list);
  // Values that depend on the parameters alone, before the points of the pass.
  ApplyDiffusionModes(inputs_, vector_);
  inputs_.ValidityFactor = first ? 1.0 : ValidityScale(vector_[MeniscusPosition]);
  // Model L: the Lamm solutions of these parameters on the workers, before the points ask.
  if (vector_.Kind == ModelKind::L && inputs_.Exact) {
    const ExactTaskRunner tasks = [&](int count, const std::function<void(int)>& task) {
      auto each = [&](int i) { task(i); };
      auto idle = [&] {
        if (observer) observer->KeepResponsive();
      };
      pool_.Run(count, each, idle);
    };
    inputs_.Exact->Prepare(inputs_, vector_, tasks);
  }
  return EvaluateAll(eq, observer);
}

template <class BlockFn>
void SedimentationPass::EvaluateScan(int li, ScanState& state, BlockFn&& block_fn) const {
  FitTables& t = tables_;
  const int s = t.list_[li];
  const DataSet& d = run_.Scan(s);
  ComputeBottomCoefficients(inputs_, vector_, s, state);
  state.BeginScan(true);
  auto idx = static_cast<std::size_t>(t.offset_[s]);
  // The scan's points a block at a time (the model's double kernel where it has one).
  std::array<ModelOutput, kBlock> outs;
  const double* radii = &d.Radius[1];
  for (int i0 = d.FirstPoint; i0 <= d.LastPoint; i0 += kBlock) {
    const int len = std::min(kBlock, d.LastPoint - i0 + 1);
    const auto ulen = static_cast<std::size_t>(len);
    ConcentrationScan(
        inputs_, vector_, s,
        std::span<const double>(&radii[static_cast<std::size_t>(i0) - 1], ulen),
        i0 == d.FirstPoint ? NoPreviousRadius : radii[static_cast<std::size_t>(i0) - 2], state,
        std::span<ModelOutput>(outs.data(), ulen));
    for (int k = 0; k < len; ++k) t.values_[idx + k] = d.Value[i0 + k] - outs[k].Value;
    block_fn(idx, i0, len, outs);
    idx += ulen;
  }
}

// TI estimates: the mean raw residual over the scans whose fit range holds a grid index,
// summed in list order (an index no scan covers keeps 0); with TI also the sums of K of the
// chunks, combined in chunk order.
void SedimentationPass::NoiseFromResiduals(FitObserver* observer) {
  FitTables& t = tables_;
  const int nfree = vector_.NFree;
  const auto stride = static_cast<std::size_t>(t.free_count_);
  const bool ti = settings_.EliminateTI;
  const int grid = t.largest_last_;
  const auto gsize = static_cast<std::size_t>(grid) * stride;
  auto idle = [&] {
    if (observer) observer->KeepResponsive();
  };
  if (ti) {
    auto ti_task = [&](int chunk) {
      const int lo = chunk * kGridChunk + 1;
      const int hi = std::min(grid, lo + kGridChunk - 1);
      // The raw residuals at each index of the chunk, summed in list order.
      std::array<double, kGridChunk> sums{};
      for (int s : t.list_) {
        const auto si = static_cast<std::size_t>(s);
        const int from = std::max(lo, t.first_[si]);
        const int to = std::min(hi, t.last_[si]);
        if (from > to) continue;
        const double* raw =
            &t.values_[static_cast<std::size_t>(t.offset_[si] + from - t.first_[si])];
        for (int i = from; i <= to; ++i) sums[i - lo] += raw[i - from];
      }
      for (int i = lo; i <= hi; ++i) {
        const auto gi = static_cast<std::size_t>(i - 1);
        const int count = t.ti_count_[gi];
        double sum = sums[i - lo];
        if (count > 0) sum /= count;
        t.ti_sum_[gi] = sum;
        long double* sk = &t.ti_k_[gi * stride];
        long double* mk = &t.ti_mean_[gi * stride];
        std::fill_n(sk, nfree, 0.0L);
        for (int c = 0; c < t.chunks_; ++c) {
          const double* ck = &t.chunk_ti_[static_cast<std::size_t>(c) * gsize + gi * stride];
          for (int k = 0; k < nfree; ++k) sk[k] += ck[k];
        }
        for (int k = 0; k < nfree; ++k) mk[k] = count > 0 ? sk[k] / count : 0.0L;
      }
    };
    pool_.Run((grid + kGridChunk - 1) / kGridChunk, ti_task, idle);
    // The running sums of the means along the grid (with RI, a scan's sum of T over its
    // range is the difference of two of them).
    if (settings_.EliminateRI) {
      std::fill_n(t.ti_running_.begin(), nfree, 0.0L);
      for (std::size_t gi = 0; gi < static_cast<std::size_t>(grid); ++gi)
        for (int k = 0; k < nfree; ++k)
          t.ti_running_[(gi + 1) * stride + k] =
              t.ti_running_[gi * stride + k] + t.ti_mean_[gi * stride + k];
    }
  }
  for (int i = 1; i <= MaxPoints; ++i)
    t.Noise.TINoise[i] = (ti && i <= grid) ? t.ti_sum_[i - 1] : 0.0;
}

// The sums of one scan: cleared before its points add to them.
void SedimentationPass::ClearScanSums(FitTables::ScanSums& sums, int nfree, int npack) {
  sums.Ssr = 0.0L;
  std::fill_n(sums.Vector.begin(), nfree, 0.0L);
  std::fill_n(sums.Sum.begin(), nfree, 0.0L);
  std::fill_n(sums.Matrix.begin(), npack, 0.0L);
}

long double SedimentationPass::EvaluateAll(NormalEquations& eq, FitObserver* observer) {
  FitTables& t = tables_;
  ShapePass();
  eq.SetSize(shape_.Free);
  eq.ClearSums();
  auto idle = [&] {
    if (observer) observer->KeepResponsive();
  };
  auto chunk_task = [&](int chunk) { EvaluateChunk(chunk); };
  auto scan_task = [&](int li) { ScanTermsAfterTI(li); };
  SizeChunkTables();
  if (shape_.TI) ReferenceDerivatives(idle);
  pool_.Run(t.chunks_, chunk_task, idle);
  t.Validity = ValidityResult{};
  for (int li = 0; li < shape_.Scans; ++li) t.Validity.Add(t.list_[li], t.states_[li]);
  NoiseFromResiduals(observer);
  if (shape_.TI) pool_.Run(shape_.Scans, scan_task, idle);
  const long double ssr = AddScanSums(eq);
  if (shape_.TI) AddGridTerms(eq);
  t.Valid = true;
  return ssr;
}

void SedimentationPass::ShapePass() {
  const FitTables& t = tables_;
  shape_.Free = vector_.NFree;
  shape_.Packed = shape_.Free * (shape_.Free + 1) / 2;
  shape_.Stride = static_cast<std::size_t>(t.free_count_);
  shape_.TI = settings_.EliminateTI;
  shape_.RI = settings_.EliminateRI;
  shape_.Scans = static_cast<int>(t.list_.size());
  shape_.Grid = t.largest_last_;
  shape_.GridSize = static_cast<std::size_t>(shape_.Grid) * shape_.Stride;
}

// Chunks of consecutive scans (fixed for the scan count) and the tables they fill.
void SedimentationPass::SizeChunkTables() {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  t.chunk_scans_ = (sh.TI || sh.RI) ? std::max(1, (sh.Scans + kMaxChunks - 1) / kMaxChunks) : 1;
  t.chunks_ = (sh.Scans + t.chunk_scans_ - 1) / t.chunk_scans_;
  if (sh.TI) {
    t.chunk_ti_.resize(static_cast<std::size_t>(t.chunks_) * sh.GridSize);
    t.shift_.resize(sh.GridSize);
    t.shift_raw_.resize(static_cast<std::size_t>(sh.Grid));
    t.ti_k_.resize(sh.GridSize);
    t.ti_mean_.resize(sh.GridSize);
    if (sh.RI) t.ti_running_.resize(sh.GridSize + sh.Stride);
    t.ri_steps_.resize(static_cast<std::size_t>(sh.Grid) + 1);
    if (sh.RI) t.ri_k_.resize(t.list_.size() * sh.Stride);
  } else if (sh.RI) {
    t.chunk_scan_.resize(static_cast<std::size_t>(t.chunks_) *
                         static_cast<std::size_t>(t.largest_scan_) * sh.Stride);
  }
}

// The reference derivatives: at each grid index those of its reference scan.
void SedimentationPass::ReferenceDerivatives(FunctionRef<void()> idle) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  auto reference_task = [&](int j) {
    const int li = t.reference_[j];
    EvaluateScan(li, t.states_[li], [&](std::size_t idx, int i0, int len, const auto& outs) {
      for (int p = 0; p < len; ++p) {
        const auto gi = static_cast<std::size_t>(i0 + p - 1);
        if (t.reference_of_[gi] != li) continue;
        double* c = &t.shift_[gi * sh.Stride];
        for (int k = 0; k < sh.Free; ++k) c[k] = outs[p].Grad[vector_.FreeIndex[k]];
        t.shift_raw_[gi] = t.values_[idx + p];
      }
    });
  };
  pool_.Run(static_cast<int>(t.reference_.size()), reference_task, idle);
}

// The model over the scans of one chunk and their sums.
void SedimentationPass::EvaluateChunk(int chunk) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  const int lo = chunk * t.chunk_scans_;
  const int hi = std::min(sh.Scans, lo + t.chunk_scans_);
  double* cti = sh.TI ? &t.chunk_ti_[static_cast<std::size_t>(chunk) * sh.GridSize] : nullptr;
  if (sh.TI) std::fill_n(cti, sh.GridSize, 0.0);
  for (int li = lo; li < hi; ++li) {
    ClearScanSums(t.sums_[li], sh.Free, sh.Packed);
    if (sh.TI)
      ScanSumsWithTI(li, cti);
    else if (sh.RI)
      ScanSumsWithRI(li, chunk);
    else
      ScanSumsPlain(li);
  }
}

// K = J - J_ref and the raw residual shifted alike; corrected after all scans.
void SedimentationPass::ScanSumsWithTI(int li, double* cti) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  FitTables::ScanSums& sums = t.sums_[li];
  BlockRows rows;
  EvaluateScan(li, t.states_[li], [&](std::size_t idx, int i0, int len, const auto& outs) {
    for (int p = 0; p < len; ++p) {
      const auto gi = static_cast<std::size_t>(i0 + p - 1);
      const double* c = &t.shift_[gi * sh.Stride];
      double* ck = &cti[gi * sh.Stride];
      double* row = rows.Row[p].data();
      for (int k = 0; k < sh.Free; ++k) {
        row[k] = outs[p].Grad[vector_.FreeIndex[k]] - c[k];
        ck[k] += row[k];
      }
      rows.Residual[p] = t.values_[idx + p] - t.shift_raw_[gi];
    }
    AddBlockProducts<true>(rows, len, sh.Free, sums.Vector.data(), sums.Matrix.data(),
                           sums.Sum.data());
  });
}

// The scan's derivatives, then its mean derivative and the corrected ones.
void SedimentationPass::ScanSumsWithRI(int li, int chunk) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  const int s = t.list_[li];
  const auto si = static_cast<std::size_t>(s);
  const DataSet& d = run_.Scan(s);
  FitTables::ScanSums& sums = t.sums_[li];
  const std::size_t stride = sh.Stride;
  double* buffer = &t.chunk_scan_[static_cast<std::size_t>(chunk) *
                                  static_cast<std::size_t>(t.largest_scan_) * stride];
  const std::size_t base = static_cast<std::size_t>(t.offset_[si]);
  // The derivatives into the buffer, their sums over the scan formed a block at a time.
  std::array<long double, kMaxFree> dsum{};
  long double sum = 0.0L;
  EvaluateScan(li, t.states_[li], [&](std::size_t idx, int, int len, const auto& outs) {
    std::array<double, kMaxFree> block{};
    for (int p = 0; p < len; ++p) {
      double* j = &buffer[(idx + p - base) * stride];
      for (int k = 0; k < sh.Free; ++k) {
        j[k] = outs[p].Grad[vector_.FreeIndex[k]];
        block[k] += j[k];
      }
      sum += t.values_[idx + p];
    }
    for (int k = 0; k < sh.Free; ++k) dsum[k] += block[k];
  });
  const int n = t.last_[si] - t.first_[si] + 1;
  std::array<double, kMaxFree> rm{};
  double noise = 0.0;
  if (n > 0) {
    noise = static_cast<double>(sum / n);
    for (int k = 0; k < sh.Free; ++k) rm[k] = static_cast<double>(dsum[k] / n);
  }
  t.Noise.RINoise[si] = noise;
  BlockRows rows;
  for (int p0 = 0; p0 < n; p0 += kBlock) {
    const int len = std::min(kBlock, n - p0);
    for (int p = 0; p < len; ++p) {
      const std::size_t idx = base + static_cast<std::size_t>(p0 + p);
      const double y = d.Value[t.first_[si] + p0 + p];
      const double fitted = (y - t.values_[idx]) + noise;
      const double* j = &buffer[static_cast<std::size_t>(p0 + p) * stride];
      double* row = rows.Row[p].data();
      for (int k = 0; k < sh.Free; ++k) row[k] = j[k] - rm[k];
      t.values_[idx] = fitted;
      const long double r = static_cast<long double>(y) - fitted;
      sums.Ssr += r * r;
      rows.Residual[p] = static_cast<double>(r);
    }
    AddBlockProducts<false>(rows, len, sh.Free, sums.Vector.data(), sums.Matrix.data(), nullptr);
  }
}

// Without noise removal: the residuals and derivatives as they are.
void SedimentationPass::ScanSumsPlain(int li) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  const int s = t.list_[li];
  const DataSet& d = run_.Scan(s);
  FitTables::ScanSums& sums = t.sums_[li];
  t.Noise.RINoise[s] = 0.0;
  BlockRows rows;
  EvaluateScan(li, t.states_[li], [&](std::size_t idx, int i0, int len, const auto& outs) {
    for (int p = 0; p < len; ++p) {
      const double y = d.Value[i0 + p];
      const double fitted = y - t.values_[idx + p];
      double* row = rows.Row[p].data();
      for (int k = 0; k < sh.Free; ++k) row[k] = outs[p].Grad[vector_.FreeIndex[k]];
      t.values_[idx + p] = fitted;
      const long double r = static_cast<long double>(y) - fitted;
      sums.Ssr += r * r;
      rows.Residual[p] = static_cast<double>(r);
    }
    AddBlockProducts<false>(rows, len, sh.Free, sums.Vector.data(), sums.Matrix.data(), nullptr);
  });
}

// Per scan after TI: RI (the mean residual left after TI), the fitted values and residuals, and
// the scan's terms of the corrected sums: - m_s R_s R_s^T and - RI_s sum K.
void SedimentationPass::ScanTermsAfterTI(int li) {
  FitTables& t = tables_;
  const Shape& sh = shape_;
  const int nfree = sh.Free;
  const std::size_t stride = sh.Stride;
  const int s = t.list_[li];
  const auto si = static_cast<std::size_t>(s);
  const DataSet& d = run_.Scan(s);
  FitTables::ScanSums& sums = t.sums_[li];
  const int first = t.first_[si];
  const int n = t.last_[si] - first + 1;
  const auto base = static_cast<std::size_t>(t.offset_[si]);
  double noise = 0.0;
  if (sh.RI && n > 0) {
    long double sum = 0.0L;
    for (int i = first; i <= t.last_[si]; ++i)
      sum += t.values_[base + static_cast<std::size_t>(i - first)] - t.ti_sum_[i - 1];
    noise = static_cast<double>(sum / n);
    // q: the sum of the means T over the scan's range.
    const long double* below = &t.ti_running_[static_cast<std::size_t>(first - 1) * stride];
    const long double* top = &t.ti_running_[static_cast<std::size_t>(t.last_[si]) * stride];
    long double* rk = &t.ri_k_[static_cast<std::size_t>(li) * stride];
    for (int k = 0; k < nfree; ++k) rk[k] = (sums.Sum[k] - (top[k] - below[k])) / n;
    int p = 0;
    for (int k = 0; k < nfree; ++k) {
      sums.Vector[k] -= static_cast<long double>(noise) * sums.Sum[k];
      for (int l = k; l < nfree; ++l) sums.Matrix[p++] -= n * rk[k] * rk[l];
    }
  }
  t.Noise.RINoise[si] = noise;
  for (int i = first; i <= t.last_[si]; ++i) {
    const auto idx = base + static_cast<std::size_t>(i - first);
    const double y = d.Value[i];
    const double model = y - t.values_[idx];
    const double tin = t.ti_sum_[i - 1];
    const double fitted = sh.RI ? model + noise + tin : model + tin;
    t.values_[idx] = fitted;
    const long double r = static_cast<long double>(y) - fitted;
    sums.Ssr += r * r;
  }
}

// The scans' sums added in list order; the sum of squared residuals.
long double SedimentationPass::AddScanSums(NormalEquations& eq) const {
  const FitTables& t = tables_;
  long double ssr = 0.0L;
  for (int li = 0; li < shape_.Scans; ++li) {
    const FitTables::ScanSums& sums = t.sums_[li];
    ssr += sums.Ssr;
    for (int k = 0; k < shape_.Free; ++k) eq.NormalVector[k] += sums.Vector[k];
    for (int p = 0; p < shape_.Packed; ++p) eq.NormalMatrix[p] += sums.Matrix[p];
  }
  return ssr;
}

// The grid terms: - S_i S_i^T / n_i in the matrix; - (TI_i - raw_ref) S_i and, with RI,
// + T_i (sum of RI over the scans at i) in the vector (the residuals at i sum to minus that
// sum, built from steps at each scan's first and past its last point). Formed per grid index
// in order.
void SedimentationPass::AddGridTerms(NormalEquations& eq) {
  FitTables& t = tables_;
  const int nfree = shape_.Free;
  std::fill(t.ri_steps_.begin(), t.ri_steps_.end(), 0.0L);
  if (shape_.RI)
    for (int s : t.list_) {
      const auto si = static_cast<std::size_t>(s);
      if (t.last_[si] < t.first_[si]) continue;
      t.ri_steps_[t.first_[si] - 1] += t.Noise.RINoise[si];
      t.ri_steps_[t.last_[si]] -= t.Noise.RINoise[si];
    }
  long double ri_sum = 0.0L;
  for (int i = 1; i <= shape_.Grid; ++i) {
    const auto gi = static_cast<std::size_t>(i - 1);
    ri_sum += t.ri_steps_[gi];
    const int count = t.ti_count_[gi];
    if (count == 0) continue;
    const long double* sk = &t.ti_k_[gi * shape_.Stride];
    const long double* mk = &t.ti_mean_[gi * shape_.Stride];
    const long double tin = static_cast<long double>(t.ti_sum_[gi]) - t.shift_raw_[gi];
    int p = 0;
    for (int k = 0; k < nfree; ++k) {
      const long double tk = mk[k];
      eq.NormalVector[k] += ri_sum * tk - tin * sk[k];
      for (int l = k; l < nfree; ++l) eq.NormalMatrix[p++] -= tk * sk[l];
    }
  }
}

void FillScanInputs(const RunData& run, ModelInputs& inputs) {
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  inputs.Scans.assign(static_cast<std::size_t>(run.ScanCount), ScanInputs{});
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    ScanInputs& in = inputs.Scans[s - 1];
    in.RelativeOmega2 = d.RelativeOmega2;
    in.ScanTime = d.EffectiveScanTime;
    in.FirstRadius = d.PointCount() > 0 ? d.Radius[1] : 0.0;
  }
  // Model L solves the Lamm equation at the radii of every point of every scan.
  std::vector<std::vector<double>> radii(static_cast<std::size_t>(run.ScanCount));
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    std::vector<double>& r = radii[s - 1];
    r.reserve(static_cast<std::size_t>(d.PointCount()));
    for (int i = 1; i <= d.PointCount(); ++i) r.push_back(d.Radius[i]);
  }
  inputs.Exact = std::make_shared<lamm::LammProfileSource>(std::move(radii));
}

FitPointTotals CountFitPoints(const RunData& run) {
  FitPointTotals totals;
  long double sum = 0.0L;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& d = run.ScanAt(k);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const long double y = d.Value[i];
      sum += y * y;
      ++totals.Points;
    }
  }
  totals.SumSquares = static_cast<double>(sum);
  return totals;
}

}  // namespace kevo
