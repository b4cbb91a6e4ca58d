/*
 * Draws measured scans, model curves, residuals and fitted noise, as well as the pictures at load
 * time, the distribution and the curves renewed between passes of a fit. Each picture first stores
 * its mapping from data to pixels in the DisplayState, and the drawing steps read it from there,
 * so the scaling has to be set before anything is placed. Per-scan work such as ranges, curve
 * values and dot lists runs on pool workers that fill separate slots. The graph unit itself is
 * called only from the caller's thread, in scan order, so that colours and overlaps come out the
 * same each time.
 */
#include "display/FitDisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "fit/WorkerPool.h"
#include "models/VectorModels.h"

#include "text/Format.h"

namespace kevo {

namespace {

// For these kinds the bottom coefficients are computed before a scan is evaluated, the linear
// rotation term is left out of the value range, and the bottom part can be drawn as a second
// trace.
bool IsSectorModel(ModelKind kind) {
  return kind == ModelKind::N || kind == ModelKind::R || kind == ModelKind::L;
}

// The workers of one picture: the picture's own or, without them, a pool started on first
// use for the rest of the picture.
class PictureWorkers {
 public:
  // The given pool is only borrowed and must outlive this object; a null pointer means that a pool
  // is made on demand.
  explicit PictureWorkers(WorkerPool* pool) : pool_(pool) {}
  // task(j) for j = 0 .. count - 1; each task writes its own slot.
  template <class Task>
  void Run(std::size_t count, Task& task) {
    if (count == 0) return;
    // pool_ is pointed at the new pool, so later calls find it set and reuse the same workers. The
    // check has no lock, so two threads must not call Run at the same time.
    if (pool_ == nullptr) pool_ = &own_.emplace();
    pool_->Run(static_cast<int>(count), task);
  }

 private:
  WorkerPool* pool_;
  std::optional<WorkerPool> own_;
};

// Runs task(j) for j = 0 .. count - 1 on the workers, a chunk of consecutive j after the
// other, from a thread of its own, so that the caller uses the first results while the later
// ones are formed. Wait(j) returns once task(j) is done and passes on what the thread threw.
// The workers are the pipeline's until it is gone; a pipeline left early stops after the
// chunk at work.
class ChunkPipeline {
 public:
  // Workers and task are kept by reference and used from the other thread, so both must outlive
  // the pipeline. The task in particular has to be a named std::function, not a temporary
  // converted from a lambda at the call.
  ChunkPipeline(PictureWorkers& workers, std::size_t count, const std::function<void(int)>& task)
      : count_(count) {
    if (count == 0) return;
    // At most 16 chunks, of at least 8 tasks each: 200 scans give chunks of 13, and 50 scans give
    // 8 rather than 4, hence 7 chunks. Small chunks let drawing start early, while the lower bound
    // keeps several tasks together for the workers.
    const std::size_t chunk = std::max<std::size_t>(8, (count + 15) / 16);
    const auto form = [this, &workers, &task, chunk] {
      try {
        // The stop flag is looked at only between chunks, so a chunk that has begun is completed.
        for (std::size_t from = 0; from < count_ && !stop_.load(); from += chunk) {
          const std::size_t to = std::min(count_, from + chunk);
          // The workers count from 0 within a chunk; adding from turns that into the index over
          // the whole picture.
          auto part = [&](int i) { task(static_cast<int>(from) + i); };
          workers.Run(to - from, part);
          // done_ rises only after the whole chunk has run, and under the mutex, so a caller that
          // sees the new count also sees the results written by the tasks.
          std::lock_guard<std::mutex> lock(mutex_);
          done_ = to;
          formed_.notify_all();
        }
      } catch (...) {
        // An exception must not leave the thread function, which would end the program. It is
        // stored for Wait, and done_ keeps the count of the chunks completed before.
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        formed_.notify_all();
      }
    };
    try {
      thread_ = std::thread(form);
    } catch (const std::system_error&) {
      // form catches what the tasks throw, so even on this path a failure comes out of Wait and
      // not out of the constructor.
      form();  // no further thread: every chunk formed before the first is drawn
    }
  }
  ~ChunkPipeline() {
    // The thread uses the members of this object, so it has to be joined before they are
    // destroyed. A failure that no Wait picked up is dropped here.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The running thread holds the address of this object, so a copy could not take it over.
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  void Wait(std::size_t j) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock on each wake-up, so a notification sent before the
    // wait began is not missed.
    formed_.wait(lock, [&] { return done_ > j || failure_; });
    // Finished results count before a failure: if the third chunk of 8 throws, Wait(15) still
    // returns and Wait(16) rethrows.
    if (done_ <= j) std::rethrow_exception(failure_);
  }

 private:
  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable formed_;
  std::size_t done_ = 0;  // task(j) is done for every j below (guarded by mutex_)
  // Set at most once, under mutex_; a null pointer means no failure so far.
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once the rest is in place
};

// A value per pixel that can be divided by: a flat or empty range gets one unit per
// picture instead of a division by zero.
double SafeStep(double range, int pixels) {
  // A range of 6.47 over 647 pixels gives 0.01 per pixel, and a range of 0 gives 1/647. Negative,
  // infinite and NaN ranges take the same way out, so callers can divide by the result without a
  // test.
  const double step = range / std::max(pixels, 1);
  return std::isfinite(step) && step > 0.0 ? step : 1.0 / std::max(pixels, 1);
}

// Truncation of a pixel coordinate that may lie far outside the picture.
int PixelTrunc(double v) {
  // NaN compares false with 0 and therefore goes to the right or lower side, like plus infinity.
  if (!std::isfinite(v)) return v < 0 ? -1000000 : 1000000;
  // Clamping comes before the conversion because turning a double outside the range of int into an
  // int is undefined behaviour.
  return DesignTrunc(std::clamp(v, -1e6, 1e6));
}

// The thinning of dots: a dot is drawn only when it lies more than `Gap` pixels away in x or
// y from the last dot drawn for its scan.
struct DotThinner {
  // The start values act as a dot already drawn, so a first dot within Gap of them in both
  // directions is refused. Callers initialise the three fields by position, so their order
  // matters.
  int LastX = 0;
  int LastY = 0;
  int Gap = 6;
  bool Accept(int x, int y) {
    // With the last dot at x = 100 and Gap 6, x = 106 in the same row is refused and 107 accepted.
    // A refused dot does not move the reference, so slow drift adds up until a dot is drawn.
    if (std::abs(x - LastX) > Gap || std::abs(y - LastY) > Gap) {
      LastX = x;
      LastY = y;
      return true;
    }
    return false;
  }
};

// Leaves the outline colour set as the current drawing colour.
void Dot(GraphUnit& graph, int x, int y, int radius, int outline, int fill) {
  graph.SetColor(outline);
  graph.SetFillStyle(1, fill);
  graph.FillEllipse(x, y, radius, radius);
}

// Row of a value in the load-time pictures: vmin sits the bottom margin above MaxY.
int LoadRow(const DisplayLayout& l, double v, double vmin, double vstep) {
  // With MaxY 767 and a margin of 34, vmin lands on row 733 and each further vstep lies one row
  // higher. Values beyond the top are held on row 0.
  const int y = l.MaxY - PixelTrunc(std::fabs((v - vmin) / vstep + l.BottomMargin));
  return std::clamp(y, 0, l.MaxY);
}

// Not limited to the window, so that callers can tell a value outside the picture from one on its
// edge. ScaleY adds the limit for dots, while curves and the split test need the true row.
int UnclippedRow(const DisplayState& state, double value) {
  const DisplayLayout& l = state.Layout;
  return PixelTrunc(l.MaxY - state.Scaling.Offset - value / state.Scaling.VStep);
}

double CorrectedValue(const RunData& run, const DataSet& ds, int i) {
  // RINoise is one number per scan, TINoise one number per point index shared by the scans.
  // ScanFittedValues adds the same two terms to the model, so data and fit have to be compared
  // either both with them or both without.
  return ds.Value[i] - ds.RINoise - run.TINoise[i];
}

int SplitX(const DisplayState& state) {
  // Without a lower band the result lies one column past the window, so the test x > split_x fails
  // for each visible column and everything stays in the upper band.
  return state.Scaling.LowerBand ? ScaleX(state, state.Scaling.SplitRadius) : state.Layout.MaxX + 1;
}

void DrawResidualBaselines(GraphUnit& graph, const DisplayState& state) {
  const DisplayLayout& l = state.Layout;
  // SplitX may return MaxX + 1; limited to MaxX, the second baseline segment below shrinks to
  // nothing when there is no lower band.
  const int split_x = std::min(SplitX(state), l.MaxX);
  graph.SetColor(15);
  graph.Line(l.PlotLeft, l.UpperBaseline, split_x, l.UpperBaseline);
  const int mark = DesignRound(10 * l.Xs);
  if (state.Scaling.LowerBand) {
    graph.Line(split_x, l.LowerBaseline, l.MaxX, l.LowerBaseline);
    graph.SetColor(13);
    graph.Line(l.MaxX - mark, l.LowerMarkTop, l.MaxX, l.LowerMarkTop);
    graph.Line(l.MaxX - mark, l.LowerMarkBottom, l.MaxX, l.LowerMarkBottom);
  } else {
    graph.Line(split_x, l.UpperBaseline, l.MaxX, l.UpperBaseline);
    graph.SetColor(13);
    graph.Line(l.MaxX - mark, l.UpperMarkTop, l.MaxX, l.UpperMarkTop);
    graph.Line(l.MaxX - mark, l.UpperMarkBottom, l.MaxX, l.UpperMarkBottom);
  }
  // The left marks belong to the upper band in both cases, since the split only moves the
  // right-hand part down.
  graph.Line(l.PlotLeft, l.UpperMarkTop, l.PlotLeft + 12, l.UpperMarkTop);
  graph.Line(l.PlotLeft, l.UpperMarkBottom, l.PlotLeft + 12, l.UpperMarkBottom);
}

using DotList = std::vector<std::pair<int, int>>;

// The residual dots of one scan as drawn (after thinning): (fitted - measured) / zoom,
// clamped to the band.
DotList ResidualDots(const DisplayState& state, const FitPicture& pic, int scan) {
  const DisplayLayout& l = state.Layout;
  const DataSet& ds = pic.Run->Scan(scan);
  // These values start at FirstPoint and include the noise terms, so they are indexed with i -
  // FirstPoint and compared with the raw ds.Value.
  const std::vector<double> fitted = ScanFittedValues(pic, scan);
  const double limit = l.UpperBaseline;
  DotThinner thin;
  DotList dots;
  for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
    const double r = ds.Radius[i];
    double d = (fitted[i - ds.FirstPoint] - ds.Value[i]) / state.Scaling.Zoom;
    // std::clamp would pass a NaN through to the integer conversion, so non-finite distances are
    // set to the band's edge first.
    if (!std::isfinite(d)) d = d < 0 ? -limit : limit;
    d = std::clamp(d, -limit, limit);
    // With an extra bottom offset, or without a split, the residuals all stay in the upper band,
    // whatever their radius.
    const bool upper =
        state.ExtraBottomOffset != 0 || !state.Scaling.LowerBand || r <= state.Scaling.SplitRadius;
    const int baseline = upper ? l.UpperBaseline : l.LowerBaseline;
    const int x = ScaleX(state, r);
    // Rows count downward, so a fit above the data appears above the baseline: a difference of
    // 0.01 at Zoom 0.0005 is 20 pixels and moves the dot from row 60 to row 40.
    const int y = baseline - DesignRound(d);
    if (thin.Accept(x, y)) dots.emplace_back(x, y);
  }
  return dots;
}

// Repeating the call with colour 0 and unchanged state and tables finds the same dots and so
// erases them, which the one-by-one display relies on.
void DrawScanResiduals(GraphUnit& graph, const DisplayState& state, const FitPicture& pic, int scan,
                       int outline, int fill) {
  for (const auto& [x, y] : ResidualDots(state, pic, scan)) Dot(graph, x, y, 1, outline, fill);
}

// The measured points of one scan as drawn (after thinning).
DotList DataDots(const DisplayState& state, const RunData& run, int scan) {
  const DataSet& ds = run.Scan(scan);
  DotThinner thin;
  DotList dots;
  for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
    const int x = ScaleX(state, ds.Radius[i]);
    // ScaleY holds values beyond the picture on its first or last row, so such points remain
    // visible as dots on the edge.
    const int y = ScaleY(state, CorrectedValue(run, ds, i));
    if (thin.Accept(x, y)) dots.emplace_back(x, y);
  }
  return dots;
}

// The model's kind, parameters and run-wide inputs as numbers, for the curve cache.
std::vector<double> ModelKey(const ModelInputs& inputs, const ParameterVector& p) {
  // Two runs of ShowFit with equal keys share their curves, so an input that changes the curve
  // values has to be added here, or old curves would be drawn after it changes. Parameter set,
  // relations and scans follow each other without separators; the total length is compared as
  // well.
  std::vector<double> key{double(static_cast<char>(p.Kind)), double(p.Npar)};
  key.insert(key.end(), p.P.begin(), p.P.end());
  key.insert(key.end(), {inputs.ReferenceOmega2, inputs.ScanTimePerCm, inputs.TimeShift,
                         inputs.ReferenceRadius, double(inputs.SeparateBoundaryParts)});
  for (const ComponentRelation& r : inputs.Relations)
    key.insert(key.end(), {double(r.FixedMolarMass), double(r.FixedFrictionRatio), r.K});
  for (const ScanInputs& si : inputs.Scans)
    key.insert(key.end(), {si.RelativeOmega2, si.ScanTime, si.FirstRadius});
  return key;
}

// Comparing bytes lets a key that holds NaN match itself, which == would refuse, and so avoids
// computing the curves anew for each picture. 0.0 and -0.0 count as different, at the cost of one
// extra computation. Empty vectors are handled apart because their data pointer may be null.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The curve of one scan, evaluated once per pixel column: the value of each column drawn.
std::vector<double> CurveValues(const DisplayState& state, const FitPicture& pic,
                                const ModelInputs& inputs, int scan, FitView view,
                                TraceVariant variant) {
  // Stays empty for a scan without points; ShowFit takes an empty entry as not computed and asks
  // again next time.
  std::vector<double> values;
  const DisplayLayout& l = state.Layout;
  const DataSet& ds = pic.Run->Scan(scan);
  if (ds.LastPoint < 1) return values;
  const ParameterVector& p = *pic.Params;
  ScanState scan_state;
  // For sector models the bottom coefficients are computed for this scan before BeginScan and the
  // evaluation; ScanFittedValues keeps the same order.
  if (IsSectorModel(p.Kind)) ComputeBottomCoefficients(inputs, p, scan, scan_state);
  scan_state.BeginScan(false);
  const double r0 = state.Scaling.XOrigin;
  const double span = state.Scaling.XRange;
  const double last_radius = ds.Radius[ds.LastPoint];
  if (view == FitView::Concentration) {
    // The values alone, the columns of the scan at once.
    std::vector<double> radii;
    for (int x = 0; x <= l.PlotWidth; ++x) {
      const double r = r0 + span * x / l.PlotWidth;
      // The curve ends at the scan's last radius, so the result may be shorter than the plot is
      // wide. This is why the cache remembers the radius in Ends.
      if (r > last_radius) break;
      radii.push_back(r);
    }
    std::vector<ModelOutput> outs(radii.size());
    ConcentrationScan(inputs, p, scan, radii, NoPreviousRadius, scan_state, outs,
                      ScanOutputs::Values);
    // The second trace exists only for sector models; other kinds show their full value for either
    // variant.
    const bool second = variant == TraceVariant::Second && IsSectorModel(p.Kind);
    for (const ModelOutput& out : outs) values.push_back(second ? out.BottomPart : out.Value);
    return values;
  }
  std::vector<double> radii;
  // The gradient is evaluated over the full width, PlotWidth + 1 columns, without stopping at the
  // scan's last radius.
  for (int x = 0; x <= l.PlotWidth; ++x) radii.push_back(r0 + span * x / l.PlotWidth);
  std::vector<ModelOutput> outs(radii.size());
  GradientScan(inputs, p, scan, radii, scan_state, outs);
  for (const ModelOutput& out : outs) values.push_back(out.Value);
  return values;
}

void DrawCurveValues(GraphUnit& graph, const DisplayState& state,
                     const std::vector<double>& values) {
  const DisplayLayout& l = state.Layout;
  std::vector<GraphUnit::PathStep> steps(values.size());
  for (int x = 0; x < static_cast<int>(values.size()); ++x) {
    // The unclipped row is needed here: a limited one would draw the parts outside the picture as
    // a line along its edge.
    const int y = UnclippedRow(state, values[x]);
    // The third member says whether to draw up to this point. The first column and the rows
    // outside the window only move the pen.
    steps[x] = {l.PlotLeft + x, y, x != 0 && y >= 0 && y <= l.MaxY};
  }
  graph.Path(steps);
}

// The x scaling of the displayed scans and, in the concentration view, the value scaling,
// before ShowFit draws anything. False when the displayed scans hold no point.
bool ScalePicture(DisplayState& state, const FitPicture& pic, const DisplayChoices& choices,
                  const std::vector<int>& positions, FitView view, PictureWorkers& workers) {
  const DisplayLayout& l = state.Layout;
  const RunData& run = *pic.Run;
  const ParameterVector& p = *pic.Params;
  const bool sector = IsSectorModel(p.Kind);
  // The ranges of each scan, then of all (smallest and largest do not depend on the order).
  struct Ranges {
    // The start values lie far outside real data, so a scan without points keeps R1 below R0 and
    // does not affect the overall range.
    double R0 = 1e33, R1 = -1e33, Vmin = 1e33, Vmax = -1e33, MeasuredMax = -1e33;
  };
  std::vector<Ranges> of_scan(positions.size());
  auto scan_ranges = [&](int j) {
    const DataSet& ds = run.ScanAt(positions[j]);
    Ranges& g = of_scan[j];
    for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
      const double r = ds.Radius[i];
      g.R0 = std::min(g.R0, r);
      g.R1 = std::max(g.R1, r);
      double v = CorrectedValue(run, ds, i);
      // The term grows linearly with the distance from the meniscus; taking it out keeps a sloping
      // signal from widening the value range of sector models.
      if (sector) v -= p[RotationPosition] * (r - p[MeniscusPosition]);
      g.Vmin = std::min(g.Vmin, v);
      g.Vmax = std::max(g.Vmax, v);
      // Taken from the raw value, with noise included, unlike Vmin and Vmax.
      g.MeasuredMax = std::max(g.MeasuredMax, ds.Value[i]);
    }
  };
  workers.Run(positions.size(), scan_ranges);
  double r0 = 1e33;
  double r1 = -1e33;
  double vmin = 1e33;
  double vmax = -1e33;
  double measured_max = -1e33;
  for (const Ranges& g : of_scan) {
    r0 = std::min(r0, g.R0);
    r1 = std::max(r1, g.R1);
    vmin = std::min(vmin, g.Vmin);
    vmax = std::max(vmax, g.Vmax);
    measured_max = std::max(measured_max, g.MeasuredMax);
  }
  // Tested before the scaling is touched, so on failure the state still describes the previous
  // picture.
  if (r1 < r0) return false;
  DisplayScaling& s = state.Scaling;
  // The reset also clears Zoom and the split of the last picture. ResidualZoom must therefore run
  // after this function and not before it.
  s = DisplayScaling{};
  s.XOrigin = r0;
  s.XRange = r1 > r0 ? r1 - r0 : 1.0;
  s.Gradient = view == FitView::Gradient;
  if (view == FitView::Concentration) {
    if (choices.ZeroBased) vmin = 0.0;
    if (sector && choices.FitMade) {
      // Leaves headroom for the fitted curve: amplitude 0.5, baseline and vmin both 0.02 and a
      // measured maximum of 0.9 give t = 0.5, so vmax becomes at least 0.8. The parameters at 8,
      // 11 and 14 are added only where Npar reaches them.
      double t = std::min(p[AmplitudePosition] + p[BaselinePosition] - vmin, measured_max);
      for (int pos : {8, 11, 14})
        if (p.Npar >= pos) t += p[pos];
      vmax = std::max(vmax, 1.6 * t);
    }
    s.VMin = vmin;
    s.VMax = vmax;
    s.VStep = SafeStep(vmax - vmin, l.DataPlotHeight);
    // Puts vmin LowestAbove pixels above MaxY. With the default layout that is row 701, and vmax,
    // 647 steps higher, falls on row 54. In the gradient view the value scaling is left for
    // ShowFit to fill in.
    s.Offset = l.LowestAbove - vmin / s.VStep;
  }
  return true;
}

}  // namespace

// XOrigin falls on PlotLeft and XOrigin + XRange on MaxX: radius 6.5 with origin 6 and range 1
// gives 55 + 484 = 539. Radii outside the range give columns outside the plot, so callers that
// need a visible column must limit it themselves.
int ScaleX(const DisplayState& state, double radius) {
  const DisplayLayout& l = state.Layout;
  const double span = state.Scaling.XRange;
  const double f = span != 0.0 ? (radius - state.Scaling.XOrigin) / span : 0.0;
  return l.PlotLeft + PixelTrunc(f * l.PlotWidth);
}

int ScaleY(const DisplayState& state, double value) {
  return std::clamp(UnclippedRow(state, value), 0, state.Layout.MaxY);
}

// Character sizes are passed as fractions over 10. With both scales at 1, size 1 gives 18/10, and
// any other size gives 20.88 truncated to 20/10.
void LabelSize(GraphUnit& graph, const DisplayLayout& l, int size) {
  if (size == 1)
    graph.SetUserCharSize(DesignRound(18 * l.Xs), 10, DesignRound(18 * l.Ys), 10);
  else
    graph.SetUserCharSize(DesignTrunc(1.16 * 18 * l.Xs), 10, DesignTrunc(1.16 * 18 * l.Ys), 10);
}

// Measured with the text size in force, so LabelSize has to be called before it.
int MenuLineHeight(GraphUnit& graph) { return DesignRound(1.16 * graph.TextHeight("g\xD6")); }

void SetupDisplay(GraphUnit& graph, Console& console, DisplayState& state) {
  int driver = graph.InstallUserDriver("vesa16", nullptr);
  int mode = 1;
  graph.InitGraph(driver, mode, "");
  // If the first driver cannot be started, the display falls back to driver 4 in mode 4. The mode
  // is stored afterwards, so ResumeDisplay returns to the one chosen in the end.
  if (graph.GraphResult() != 0) {
    driver = 4;
    mode = 4;
    graph.InitGraph(driver, mode, "");
  }
  state.GraphMode = mode;
  graph.ClearDevice();
  // The window size is known only once graphics mode is on, and the pointer limits and character
  // size below are taken from this layout.
  state.Layout = ComputeDisplayLayout(graph.GetMaxX(), graph.GetMaxY(), state.ExtraBottomOffset);
  console.SetPointerLimit(state.Layout.MaxX, state.Layout.MaxY);
  graph.SetTextStyle(2, 0, 4);
  LabelSize(graph, state.Layout, 1);
}

// Uses the mode that SetupDisplay stored, so that one must have run before. The layout is computed
// again, which also brings a changed ExtraBottomOffset into effect.
void ResumeDisplay(GraphUnit& graph, Console& console, DisplayState& state) {
  graph.SetGraphMode(state.GraphMode);
  graph.ClearDevice();
  state.Layout = ComputeDisplayLayout(graph.GetMaxX(), graph.GetMaxY(), state.ExtraBottomOffset);
  console.SetPointerLimit(state.Layout.MaxX, state.Layout.MaxY);
  graph.SetTextStyle(2, 0, 4);
  LabelSize(graph, state.Layout, 1);
}

void DrawFrame(GraphUnit& graph, const DisplayLayout& l) {
  const int bottom = l.MaxY - l.BottomMargin;
  graph.MoveTo(l.PlotLeft, 0);
  graph.LineTo(l.MaxX, 0);
  graph.LineTo(l.MaxX, bottom);
  graph.LineTo(l.PlotLeft, bottom);
  graph.LineTo(l.PlotLeft, 0);
}

// The scaling of a load-time picture: radii r0 .. r0 + span across, values vmin .. vmax up.
static double SetLoadScaling(DisplayState& state, double r0, double span, double vmin,
                             double vmax) {
  // Here vmin sits BottomMargin above MaxY, as in LoadRow, while ScalePicture uses the larger
  // LowestAbove. The stored Offset has to match the rows drawn, because the cross hairs read
  // values back through it.
  const DisplayLayout& l = state.Layout;
  const double vstep = SafeStep(vmax - vmin, l.DataPlotHeight);
  DisplayScaling& s = state.Scaling;
  s = DisplayScaling{};
  s.XOrigin = r0;
  s.XRange = span;
  s.VMin = vmin;
  s.VMax = vmax;
  s.VStep = vstep;
  s.Offset = l.BottomMargin - vmin / vstep;
  return vstep;
}

// The stored scaling refers to PlotLeft and PlotWidth, not to x_offset and width, so ScaleX agrees
// with the dots only when the caller passes those two values.
void PlotScanAtLoad(GraphUnit& graph, DisplayState& state, const RunData& run, int scan,
                    int x_offset, int width) {
  const DisplayLayout& l = state.Layout;
  const DataSet& ds = run.Scan(scan);
  const int n = ds.LastPoint;
  if (n < 1) return;
  double vmax = -1e33;
  double vsmall = 1e33;
  for (int i = 1; i <= n; ++i) {
    vmax = std::max(vmax, ds.Value[i]);
    vsmall = std::min(vsmall, ds.Value[i]);
  }
  // Outside the 3000 rpm mode the axis begins a tenth of the maximum below zero: a maximum of 1.0
  // gives a range of 1.1, and zero lies about 59 of 647 pixels above vmin. In that mode it begins
  // at the smallest value, or at zero if that is lower.
  const double vmin = run.Options.Mode3000Rpm ? std::min(0.0, vsmall) : -0.1 * vmax;
  const double r0 = ds.Radius[1];
  const double r1 = ds.Radius[n];
  const double span = r1 > r0 ? r1 - r0 : 1.0;
  const double vstep = SetLoadScaling(state, r0, span, vmin, vmax);
  DotThinner thin{0, 0, 2};
  for (int i = 1; i <= n; ++i) {
    const double r = ds.Radius[i];
    double v = ds.Value[i];
    // Negative values among the last 12 points are drawn as zero; the data themselves stay
    // unchanged.
    if (i > n - 12 && v < 0.0) v = 0.0;
    const int x = x_offset + PixelTrunc((r - r0) / span * width);
    const int y = l.MaxY - PixelTrunc(std::fabs((v - vmin) / vstep + l.BottomMargin));
    // Points above the window are left out here, whereas LoadRow would hold them on row 0.
    if (y < 0) continue;
    if (thin.Accept(x, y)) Dot(graph, x, y, 1, 15, 15);
  }
}

void PlotAllScans(GraphUnit& graph, DisplayState& state, const RunData& run, int x_offset,
                  int width) {
  const DisplayLayout& l = state.Layout;
  std::vector<int> positions;
  // A step of 0 or less would keep this loop from ending, so it is raised to 1.
  for (int k = run.WindowStart; k <= run.WindowEnd; k += std::max(run.SequenceStep, 1))
    positions.push_back(k);
  if (positions.empty()) return;
  double vmax = -1e33;
  double vmin = 1e33;
  for (int k : positions) {
    const DataSet& ds = run.ScanAt(k);
    for (int i = 1; i <= ds.LastPoint; ++i) {
      vmax = std::max(vmax, ds.Value[i]);
      vmin = std::min(vmin, ds.Value[i]);
    }
  }
  // No scan holds a point; the scaling of the last picture is kept.
  if (vmax < vmin) return;
  const WindowStats stats = ComputeWindowStatistics(run);
  const double r0 = stats.MinRadius;
  const double span = stats.MaxRadius > stats.MinRadius ? stats.MaxRadius - stats.MinRadius : 1.0;
  const double vstep = SetLoadScaling(state, r0, span, vmin, vmax);
  for (int k : positions) {
    const int u = run.ScanOrder[k];
    const DataSet& ds = run.Scan(u);
    // The colour follows the scan number and not its place in the window, so a scan keeps its
    // colour when the window changes.
    const int c = LoadScanColour(u);
    // Starting at x = -10 with a gap of 6 makes sure that a scan's first dot is accepted at any
    // column from -3 on.
    DotThinner thin{-10, 0, 6};
    for (int i = 1; i <= ds.LastPoint; ++i) {
      const double r = ds.Radius[i];
      const int x = x_offset + PixelTrunc((r - r0) / span * width);
      const int y = LoadRow(l, ds.Value[i], vmin, vstep);
      if (thin.Accept(x, y)) Dot(graph, x, y, 2, c, c);
    }
  }
}

// Returns positions in ScanOrder, not scan numbers; callers go through ScanOrder or ScanAt. The
// place in this list also sets a scan's colour in ShowFit.
std::vector<int> DisplayedPositions(const RunData& run, const DisplayChoices& choices) {
  std::vector<int> positions;
  const int step = std::max(run.SequenceStep, 1);
  // A window of 1 to 10 with step 2 and FirstOffset 1 gives 2, 4, 6, 8 and 10. Positions outside 1
  // to MaxScans, or whose entry names no existing scan, are skipped, so later code can use the
  // entries unchecked.
  for (int k = run.WindowStart + choices.FirstOffset; k <= run.WindowEnd - choices.LastOffset;
       k += step)
    if (k >= 1 && k <= MaxScans && run.ScanOrder[k] >= 1 && run.ScanOrder[k] <= run.ScanCount)
      positions.push_back(k);
  return positions;
}

std::vector<double> ScanFittedValues(const FitPicture& pic, int scan) {
  const RunData& run = *pic.Run;
  const DataSet& ds = run.Scan(scan);
  std::vector<double> fitted;
  if (ds.LastPoint < ds.FirstPoint) return fitted;
  fitted.resize(static_cast<std::size_t>(ds.LastPoint - ds.FirstPoint + 1));
  // The tables are used only if they hold each point of the scan; with one point missing the whole
  // scan is evaluated from the model, so the two sources are not mixed within a scan.
  const bool tables = pic.Tables != nullptr && pic.Tables->Valid;
  bool all_held = tables;
  for (int i = ds.FirstPoint; all_held && i <= ds.LastPoint; ++i)
    all_held = pic.Tables->Holds(scan, i);
  if (all_held) {
    for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i)
      fitted[i - ds.FirstPoint] = pic.Tables->FittedValue(scan, i);
    return fitted;
  }
  // Worked on as a copy, since the caller may have asked for separate boundary parts while
  // residuals need the full value.
  ModelInputs inputs = *pic.Model;
  inputs.SeparateBoundaryParts = false;
  const ParameterVector& p = *pic.Params;
  ScanState scan_state;
  if (IsSectorModel(p.Kind)) ComputeBottomCoefficients(inputs, p, scan, scan_state);
  scan_state.BeginScan(false);
  std::vector<ModelOutput> outs(fitted.size());
  ConcentrationScan(inputs, p, scan,
                    std::span<const double>(&ds.Radius[ds.FirstPoint], fitted.size()),
                    NoPreviousRadius, scan_state, outs, ScanOutputs::Values);
  // The model gives the signal without noise; both terms are added so that the result can be set
  // against the raw ds.Value.
  for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i)
    fitted[i - ds.FirstPoint] = outs[i - ds.FirstPoint].Value + ds.RINoise + run.TINoise[i];
  return fitted;
}

namespace {

// Chooses the residual magnification and the split between the bands, stores both in the scaling
// and draws the baselines and the legend. It divides the VStep set by ScalePicture, so that has to
// come first, and ResidualDots depends on the Zoom and SplitRadius left here.
void ResidualZoom(GraphUnit& graph, DisplayState& state, const FitPicture& pic,
                  const DisplayChoices& choices, PictureWorkers& workers) {
  const DisplayLayout& l = state.Layout;
  const RunData& run = *pic.Run;
  DisplayScaling& s = state.Scaling;
  graph.SetLineStyle(0, 1, 1);
  const std::vector<int> positions = DisplayedPositions(run, choices);
  if (positions.empty()) return;
  // The largest and smallest residual of each scan, then of all.
  std::vector<std::pair<double, double>> extremes(positions.size(), {-1e33, 1e33});
  // Each task writes only its own entry of extremes, so no lock is needed; the entries are
  // combined after Run returns.
  auto scan_extremes = [&](int j) {
    const int scan = run.ScanOrder[positions[j]];
    const DataSet& ds = run.Scan(scan);
    const std::vector<double> fitted = ScanFittedValues(pic, scan);
    auto& [largest, smallest] = extremes[j];
    for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
      const double res = ds.Value[i] - fitted[i - ds.FirstPoint];
      largest = std::max(largest, res);
      smallest = std::min(smallest, res);
    }
  };
  workers.Run(positions.size(), scan_extremes);
  double largest = -1e33;
  double smallest = 1e33;
  for (const auto& [scan_largest, scan_smallest] : extremes) {
    largest = std::max(largest, scan_largest);
    smallest = std::min(smallest, scan_smallest);
  }
  // The value per pixel at which the largest residual would just fill the band, UpperBaseline
  // pixels high.
  const double m = largest >= smallest
                       ? std::max(std::fabs(largest), std::fabs(smallest)) / l.UpperBaseline
                       : 0.0;
  // The loop runs on to the finest power of two that still exceeds m. With VStep 0.001 and a
  // largest residual of 0.006, m is 0.0001; 0.00025 and 0.000125 pass and 0.0000625 does not, so
  // the legend shows a zoom of 8.
  double zoom = s.VStep / 2.0;
  for (int k = 2; k <= 7; ++k)
    if (s.VStep / std::ldexp(1.0, k) > m) zoom = s.VStep / std::ldexp(1.0, k);
  // Residuals too large even for VStep / 2 set the zoom themselves, so that they still fit the
  // band.
  if (zoom < m) zoom = m;
  // Reached, for example, when an infinite residual makes m infinite; ResidualDots then holds such
  // points at the band's edge.
  if (!(zoom > 0.0) || !std::isfinite(zoom)) zoom = s.VStep / 128.0;
  s.Zoom = zoom;
  const double magnification = s.VStep / zoom;

  // Where the data near the bottom rise into the upper band, the residuals of the points
  // beyond go to a lower band.
  const int last_scan = run.ScanOrder[positions.back()];
  const DataSet& ls = run.Scan(last_scan);
  const int test_line =
      pic.TINoiseFitted || pic.RINoiseFitted ? l.SplitTestLineNoise : l.SplitTestLine;
  int p = ls.LastPoint;
  // Goes inward from the last point as long as the data lie above the test line, but no further
  // than half of the last point's index or the first point. If p has moved, the data rise into the
  // upper band.
  while (p > ls.LastPoint / 2 && p > ls.FirstPoint &&
         UnclippedRow(state, CorrectedValue(run, ls, p)) < test_line)
    --p;
  bool split = p != ls.LastPoint;
  // Even when the data stay below the line, the end of the fitted curve may reach the band. The
  // noise is taken off because the curve is drawn without it.
  if (!split && ls.LastPoint >= ls.FirstPoint) {
    const std::vector<double> fitted = ScanFittedValues(pic, last_scan);
    const double noise = ls.RINoise + run.TINoise[ls.LastPoint];
    split = UnclippedRow(state, fitted.back() - noise) < l.LegendOdY;
  }
  const double r1 = s.XOrigin + s.XRange;
  if (split) {
    // The split is set a twentieth of the radius range ahead of the point found, so the residuals
    // change bands before the data arrive: 0.06 for a range of 1.2.
    s.SplitRadius = ls.Radius[p] - 0.05 * s.XRange;
    s.LowerBand = s.SplitRadius < r1;
  } else {
    s.SplitRadius = r1;
    s.LowerBand = false;
  }
  // The baselines are broken at the split, so they can be drawn only once it is stored.
  DrawResidualBaselines(graph, state);
  graph.SetColor(15);
  graph.OutTextXY(l.LegendX, 0, "Zoom " + RealStrLeft(2, 1, magnification));
  // The marks lie 40 design pixels from the baseline, so this number is the residual at a mark: a
  // zoom of 0.000125 with Ys = 1 gives 0.005.
  graph.OutTextXY(l.LegendX, l.LegendOdY, "OD\xB1" + RealStrLeft(7, 4, 40 * l.Ys * zoom));
}

}  // namespace

// Makes workers for this one call. ShowFit uses the other overload with its own, so that a pool
// started on demand serves the entire picture.
void ResidualZoom(GraphUnit& graph, DisplayState& state, const FitPicture& pic,
                  const DisplayChoices& choices) {
  PictureWorkers workers(pic.Pool);
  ResidualZoom(graph, state, pic, choices, workers);
}

void PlotRINoise(GraphUnit& graph, const DisplayState& state, const FitPicture& pic,
                 const DisplayChoices& choices) {
  const DisplayLayout& l = state.Layout;
  const RunData& run = *pic.Run;
  const std::vector<int> positions = DisplayedPositions(run, choices);
  const int n = static_cast<int>(positions.size());
  if (n == 0) return;
  double mean = 0.0;
  // The trace is centred on its mean only when the time-invariant noise is not fitted as well;
  // otherwise it shows the deviation from zero.
  if (!pic.TINoiseFitted) {
    for (int k : positions) mean += run.ScanAt(k).RINoise;
    mean /= n;
  }
  const bool sector = IsSectorModel(pic.Params->Kind) && state.Scaling.LowerBand;
  const int split_x = SplitX(state);
  const int upper = l.NoiseBaseline;
  const int lower = l.MaxY - l.NoiseBaseline;
  graph.MoveTo(l.PlotLeft, upper);
  bool moved_down = false;
  auto to = [&](int x, double value) {
    int baseline = upper;
    if (sector && x > split_x) {
      baseline = lower;
      // At the first point past the split the pen is moved down by the distance between the
      // baselines, once, so the trace goes on in the lower band without a long line across the
      // data: with rows 180 and 587, a pen at 170 goes to 577.
      if (!moved_down) {
        moved_down = true;
        graph.MoveTo(graph.GetX(), graph.GetY() - upper + lower);
      }
    }
    // Drawn five times enlarged against the data, as the 5x label says.
    const double dy = 5.0 * (value - mean) / state.Scaling.VStep;
    graph.LineTo(x, PixelTrunc(std::nearbyint(std::clamp(baseline + dy, -1e6, 1e6))));
  };
  // The points are spread evenly by their place in the list, not by radius, and keep clear of both
  // edges: three scans stand at a quarter, a half and three quarters of the width.
  for (int k = 1; k <= n; ++k)
    to(l.PlotLeft + DesignTrunc(static_cast<double>(l.PlotWidth) * k / (n + 1)),
       run.ScanAt(positions[k - 1]).RINoise);
  to(l.MaxX, mean);
  // The label goes on the side of the baseline away from the first value, so that the trace does
  // not run through it.
  const bool below = run.ScanAt(positions.front()).RINoise < mean;
  graph.OutTextXY(l.PlotLeft, DesignRound((below ? 215 : 125) * l.Ys), "5x");
}

void PlotTINoise(GraphUnit& graph, const DisplayState& state, const FitPicture& pic) {
  const DisplayLayout& l = state.Layout;
  const RunData& run = *pic.Run;
  // The noise is stored by point index, so the scan that reaches furthest supplies the radii for
  // the columns.
  const int scan = run.LargestLastScan;
  if (scan < 1 || scan > run.ScanCount || run.LargestLastPoint < 1) return;
  const DataSet& ds = run.Scan(scan);
  double mean = 0.0;
  for (int i = 1; i <= run.LargestLastPoint; ++i) mean += run.TINoise[i];
  mean /= run.LargestLastPoint;
  const int split_x = SplitX(state);
  for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
    const int x = ScaleX(state, ds.Radius[i]);
    const int baseline = x > split_x ? l.MaxY - l.NoiseBaseline : l.NoiseBaseline;
    // The deviation from the mean has the same scale as the data, without enlargement.
    const double dy = (run.TINoise[i] - mean) / state.Scaling.VStep;
    graph.PutPixel(x, PixelTrunc(std::nearbyint(std::clamp(baseline - dy, -1e6, 1e6))), 14);
  }
}

void ShowFit(GraphUnit& graph, Console& console, DisplayState& state, const FitPicture& pic,
             FitView view, TraceVariant variant, const DisplayChoices& choices) {
  const DisplayLayout& l = state.Layout;
  const RunData& run = *pic.Run;
  const ParameterVector& p = *pic.Params;
  const std::vector<int> positions = DisplayedPositions(run, choices);
  if (positions.empty()) return;
  const bool sector = IsSectorModel(p.Kind);
  ModelInputs inputs = *pic.Model;
  // Set before ModelKey is formed, because the flag is part of the key and the partial and full
  // curves must not share cache entries.
  inputs.SeparateBoundaryParts = sector && choices.PartialTraces;

  // Scaling of the picture.
  PictureWorkers workers(pic.Pool);
  if (!ScalePicture(state, pic, choices, positions, view, workers)) return;
  DisplayScaling& s = state.Scaling;
  const double r0 = s.XOrigin;
  // What the curve values depend on besides the scan (compared bit for bit).
  std::vector<double> key = ModelKey(inputs, p);
  if (view == FitView::Gradient) {
    std::vector<int> fit_list;
    // The whole window is listed here; the offsets and the step are applied by MaxGradientScans,
    // which receives them separately.
    for (int k = run.WindowStart; k <= run.WindowEnd; ++k) fit_list.push_back(run.ScanOrder[k]);
    // The grid has the origin and column step of the curves, so the largest gradient belongs to
    // the columns drawn.
    const GradientGrid grid{r0, s.XRange / l.PlotWidth, l.PlotWidth};
    const std::vector<int> scans = MaxGradientScans(
        fit_list, choices.FirstOffset, choices.LastOffset, std::max(run.SequenceStep, 1));
    std::vector<double> gradient_key = key;
    gradient_key.insert(gradient_key.end(), {grid.Origin, grid.Step, double(grid.Count)});
    gradient_key.insert(gradient_key.end(), scans.begin(), scans.end());
    CurveCache& cache = state.Curves;
    if (!SameBits(cache.GradientKey, gradient_key)) {
      // The largest of the scans' maxima, taken in list order: MaxGradient's number.
      std::vector<std::optional<double>> maxima(scans.size());
      auto task = [&](int j) { maxima[j] = ScanMaxGradient(inputs, p, scans[j], grid); };
      workers.Run(scans.size(), task);
      std::optional<double> largest;
      for (const auto& m : maxima)
        if (m && (!largest || *m > *largest)) largest = m;
      // Key and value are stored together after the workers are done; if a task throws, the
      // previous pair stays intact.
      cache.GradientKey = std::move(gradient_key);
      cache.MaxGradient = largest.value_or(0.0);
    }
    const double max_gradient = cache.MaxGradient;
    s.VMin = 0.0;
    s.VMax = max_gradient;
    // Zero lies LowestAbove pixels above MaxY, and the largest gradient MaxY - R(110 ys) pixels
    // higher: rows 701 and 44 in the default layout. With no gradient found, SafeStep supplies the
    // step.
    s.VStep = SafeStep(max_gradient, l.MaxY - DesignRound(110 * l.Ys));
    s.Offset = l.LowestAbove;
  }

  // Concerns only the residuals of all scans together, drawn at the end; the one-by-one display
  // shows its residuals whatever ShowResiduals says.
  const bool residuals = choices.FitMade && choices.ShowResiduals && view == FitView::Concentration;
  // The residual bands first when the scans come one by one.
  if (choices.OneByOne && choices.FitMade) ResidualZoom(graph, state, pic, choices, workers);

  // Scans, curves and (one by one) each scan's residuals for a second. The curves of the
  // shown scans where the cache holds none and their data dots are formed on the workers,
  // a chunk of scans after the other, while the scans formed are drawn in scan order.
  CurveCache& cache = state.Curves;
  std::vector<char> curve_missing(positions.size(), 0);
  if (choices.FitMade) {
    // Added only after the gradient key was copied, so switching the trace variant does not cause
    // the largest gradient to be computed again.
    key.insert(key.end(),
               {double(view == FitView::Gradient), double(variant == TraceVariant::Second), r0,
                s.XRange, double(l.PlotWidth)});
    if (!SameBits(cache.Key, key)) {
      cache.Key = std::move(key);
      // Indexed by scan number from 1, hence one extra entry. The vectors get their full size
      // here, before the workers write to them, so no entry moves while they run.
      cache.Curves.assign(MaxScans + 1, {});
      cache.Ends.assign(MaxScans + 1, 0.0);
    }
    for (std::size_t j = 0; j < positions.size(); ++j) {
      const int scan = run.ScanOrder[positions[j]];
      const auto si = static_cast<std::size_t>(scan);
      const DataSet& ds = run.Scan(scan);
      const double end = ds.LastPoint < 1 ? -1.0 : ds.Radius[ds.LastPoint];
      // A scan is computed again when its last radius has changed, even though the key is the
      // same, since the concentration curve ends there.
      if (cache.Curves[si].empty() || cache.Ends[si] != end) {
        cache.Ends[si] = end;
        curve_missing[j] = 1;
      }
    }
  }
  const bool data_dots = choices.ShowData && view == FitView::Concentration;
  std::vector<DotList> data(positions.size());
  {
    // Tasks write only to the slots of their own scan and read the scaling, so the scaling must
    // stay unchanged while the drawing loop runs.
    const std::function<void(int)> prepare = [&](int j) {
      const int scan = run.ScanOrder[positions[j]];
      if (curve_missing[j])
        cache.Curves[scan] = CurveValues(state, pic, inputs, scan, view, variant);
      if (data_dots) data[j] = DataDots(state, run, scan);
    };
    // The enclosing block ends the pipeline, and with it the use of the workers by its thread,
    // before dots_of needs them below.
    ChunkPipeline formed(workers, positions.size(), prepare);
    for (std::size_t j = 0; j < positions.size(); ++j) {
      // Blocks until this scan's curve and dots are ready and rethrows here what a task threw.
      formed.Wait(j);
      const int n = static_cast<int>(j) + 1;
      const int scan = run.ScanOrder[positions[j]];
      const int c = ScanColour(n);
      graph.SetColor(c);
      if (data_dots)
        for (const auto& [x, y] : data[j]) Dot(graph, x, y, 2, c, c);
      if (choices.FitMade) {
        graph.SetColor(c);
        DrawCurveValues(graph, state, cache.Curves[scan]);
      }
      if (choices.OneByOne && choices.FitMade) {
        const std::string number = FormatInt(scan, 3);
        DrawScanResiduals(graph, state, pic, scan, 15, c);
        graph.SetColor(15);
        graph.OutTextXY(l.ScanNumberX, l.ScanNumberY, number);
        console.Delay(1000);
        // Drawing the same dots and number in colour 0 takes them away before the next scan.
        DrawScanResiduals(graph, state, pic, scan, 0, 0);
        graph.SetColor(0);
        graph.OutTextXY(l.ScanNumberX, l.ScanNumberY, number);
      }
    }
  }
  data.clear();
  // The dots of every shown scan found in parallel, drawn in scan order.
  auto dots_of = [&](auto&& dots_of_scan) {
    std::vector<DotList> dots(positions.size());
    auto task = [&](int j) { dots[j] = dots_of_scan(run.ScanOrder[positions[j]]); };
    workers.Run(positions.size(), task);
    return dots;
  };

  // All residuals.
  if (residuals) {
    // Zoom and split are already set in this case. The baselines are drawn again because erasing
    // the dots scan by scan also cleared the pixels of the lines beneath them.
    if (choices.OneByOne)
      DrawResidualBaselines(graph, state);
    else
      ResidualZoom(graph, state, pic, choices, workers);
    const std::vector<DotList> dots =
        dots_of([&](int scan) { return ResidualDots(state, pic, scan); });
    for (std::size_t j = 0; j < dots.size(); ++j) {
      const int c = ScanColour(static_cast<int>(j) + 1);
      for (const auto& [x, y] : dots[j]) Dot(graph, x, y, 1, c, c);
    }
  }

  // The fitted noise.
  const bool contour = !pic.SubtractedContour.empty();
  if (pic.TINoiseFitted || pic.RINoiseFitted || contour) {
    const int split_x = SplitX(state);
    // A dotted baseline, one pixel in four, which drops to the lower band past the split like the
    // traces on it.
    for (int x = l.PlotLeft; x <= l.MaxX; x += 4)
      graph.PutPixel(x, x > split_x ? l.MaxY - l.NoiseBaseline : l.NoiseBaseline, 13);
    if (contour) {
      const std::vector<double>& cv = pic.SubtractedContour;
      double mean = 0.0;
      for (double v : cv) mean += v;
      mean /= static_cast<double>(cv.size());
      const std::size_t count = cv.size();
      for (std::size_t j = 0; j < count; ++j) {
        // Contour values are spread evenly over the plot by index, the first on PlotLeft and the
        // last on MaxX. The divisor is at least 1, so a single value does not divide by zero.
        const int x = l.PlotLeft + DesignTrunc(static_cast<double>(l.PlotWidth) * j /
                                               std::max<std::size_t>(count - 1, 1));
        const int baseline = x > split_x ? l.MaxY - l.NoiseBaseline : l.NoiseBaseline;
        const double dy = (cv[j] - mean) / s.VStep;
        graph.PutPixel(x, PixelTrunc(std::nearbyint(std::clamp(baseline - dy, -1e6, 1e6))), 14);
      }
    }
    graph.SetColor(11);
    if (pic.RINoiseFitted) PlotRINoise(graph, state, pic, choices);
    if (pic.TINoiseFitted) PlotTINoise(graph, state, pic);
  }
  graph.SetColor(15);
}

void PlotDistribution(GraphUnit& graph, DisplayState& state, const DistributionPicture& dist) {
  const DisplayLayout& l = state.Layout;
  // Surplus entries of the longer list are ignored.
  const std::size_t n = std::min(dist.S.size(), dist.G.size());
  if (n == 0) return;
  const double s0 = dist.S.front();
  const double s1 = dist.S[n - 1];
  double vmin = 1e33;
  double vmax = -1e33;
  for (std::size_t j = 0; j < n; ++j) {
    vmin = std::min(vmin, dist.G[j]);
    vmax = std::max(vmax, dist.G[j]);
  }
  const double vstep = SafeStep(vmax - vmin, l.DataPlotHeight);
  const double span = s1 != s0 ? s1 - s0 : 1.0;
  DisplayScaling& sc = state.Scaling;
  sc = DisplayScaling{};
  sc.XOrigin = s0;
  sc.XRange = span;
  sc.VMin = vmin;
  sc.VMax = vmax;
  sc.VStep = vstep;
  // The same placement as in SetLoadScaling, with vmin BottomMargin above MaxY, so that it agrees
  // with the rows from LoadRow below.
  sc.Offset = l.BottomMargin - vmin / vstep;
  DotThinner thin;
  graph.SetColor(14);
  for (std::size_t j = 0; j < n; ++j) {
    const int x = PixelTrunc((dist.S[j] - s0) / span * l.MaxX);
    const int y = LoadRow(l, dist.G[j], vmin, vstep);
    // The line passes through each point, while the dots are thinned.
    if (dist.Joined) {
      if (j == 0)
        graph.MoveTo(x, y);
      else
        graph.LineTo(x, y);
    }
    if (thin.Accept(x, y)) Dot(graph, x, y, 2, 14, 14);
  }
}

// Sets the scaling without drawing, so that ScaleX and ScaleY can be used before a fit picture
// exists. With no scans to display the old scaling stays.
void ComputeConcentrationScaling(DisplayState& state, const FitPicture& pic,
                                 const DisplayChoices& choices) {
  const std::vector<int> positions = DisplayedPositions(*pic.Run, choices);
  PictureWorkers workers(pic.Pool);
  if (!positions.empty())
    ScalePicture(state, pic, choices, positions, FitView::Concentration, workers);
}

void DrawPassCurves(GraphUnit& graph, const DisplayState& state, const RunData& run,
                    const FitTables& tables, PassCurves& shown, bool erase) {
  const DisplayLayout& l = state.Layout;
  // A line leaves out its end pixel, so every pixel of a polyline is set once and a second
  // drawing in exclusive-or mode restores what lay under it.
  std::vector<GraphUnit::PathStep> steps;
  auto polyline = [&graph, &steps](const std::vector<PassCurves::Pixel>& points) {
    steps.resize(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
      steps[k] = {points[k].first, points[k].second, k != 0};
    graph.Path(steps);
  };
  // All previous curves go before the new ones are drawn, so a new curve keeps every pixel
  // where it crosses an old one.
  if (erase) {
    graph.SetWriteMode(1);
    for (std::size_t j = 0; j < shown.Scans.size(); ++j) {
      // Colours and points are taken from what was stored at drawing time, not worked out anew,
      // because the tables may hold other values by now.
      graph.SetColor(ScanColour(shown.Scans[j]));
      polyline(shown.Points[j]);
    }
    graph.SetWriteMode(0);
  }
  shown = PassCurves{};
  shown.Scans.reserve(tables.FitList().size());
  shown.Points.reserve(tables.FitList().size());
  for (int scan : tables.FitList()) {
    const DataSet& ds = run.Scan(scan);
    std::vector<PassCurves::Pixel> points;
    // The count is held at 0 or more before the conversion, since a negative one would become a
    // huge unsigned size.
    points.reserve(static_cast<std::size_t>(std::max(0, ds.LastPoint - ds.FirstPoint + 1)));
    for (int i = ds.FirstPoint; i <= ds.LastPoint; ++i) {
      // Points the tables do not hold are left out, and the line joins their neighbours directly.
      if (!tables.Holds(scan, i)) continue;
      // The fitted scans may reach beyond the radii of the displayed ones that set the scaling, so
      // the columns are held inside the plot.
      const int x = std::clamp(ScaleX(state, ds.Radius[i]), l.PlotLeft, l.MaxX);
      points.emplace_back(x, ScaleY(state, tables.FittedValue(scan, i)));
    }
    graph.SetColor(ScanColour(scan));
    polyline(points);
    // Scans and Points run in parallel; the next call with erase set reads entry j of both.
    shown.Scans.push_back(scan);
    shown.Points.push_back(std::move(points));
  }
}

}  // namespace kevo
