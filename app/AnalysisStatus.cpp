/*
 * Turns fit results into coloured text pieces and keeps the pieces last drawn, because erasing
 * means drawing the same text again in colour 0. Each update therefore runs in a fixed order:
 * erase, replace the stored pieces, draw. An exception raised while a pass computes is parked and
 * thrown again from the next pass, stop or finish call. The console observer underneath is still
 * called for the start, stop, iteration and end events.
 */
#include "app/AnalysisStatus.h"

#include <cmath>

#include "display/DisplayState.h"
#include "text/Format.h"

namespace kevo {

namespace {

std::string Number(double x) { return FormatFixed(x, 8, 5); }

}  // namespace

std::vector<std::vector<StatusPiece>> StatusParameterLines(ModelKind kind, int npar,
                                                           std::span<const double> params,
                                                           double reference_omega2) {
  // Positions count from 1. One outside the parameters reads as 0.0, so a short parameter list
  // shows zeros.
  auto at = [&](int position) {
    return position >= 1 && static_cast<std::size_t>(position) <= params.size()
               ? params[position - 1]
               : 0.0;
  };
  // The parameter holds s·ω², and this factor turns it into Svedberg. With ω² = 1e7 the factor is
  // 1e6, so a parameter of 5e-6 shows as 5.00000. Without a positive ω² the column shows zero.
  const double sigma = reference_omega2 > 0.0 ? 1e13 / reference_omega2 : 0.0;
  std::vector<std::vector<StatusPiece>> lines(2);
  const ComponentSlots first = SlotsOf(kind, 1);
  lines[0].push_back({15, Number(at(first.Amplitude)) + " "});
  lines[0].push_back({13, Number(at(first.S) * sigma) + " "});
  // Covers the positions between s and D: with D at 5 these are 3 and 4, with D at 3 there are
  // none.
  for (int p = 3; p < first.D; ++p) lines[0].push_back({15, Number(at(p)) + " "});
  lines[0].push_back({10, Number(at(first.D) * 1e7)});
  for (int c = 2; c <= ComponentCount(kind, npar); ++c) {
    const ComponentSlots s = SlotsOf(kind, c);
    lines[1].push_back({15, Number(at(s.Amplitude)) + " "});
    lines[1].push_back({13, Number(at(s.S) * sigma) + " "});
    lines[1].push_back({10, Number(at(s.D) * 1e7) + " "});
  }
  return lines;
}

std::vector<StatusPiece> StatusNumbers(double ssr, double delta_ssr, double epsilon,
                                       double mean_step, double damping) {
  return {{14, ReportE(ssr) + " "},    {14, ReportE(delta_ssr) + " "}, {14, ReportE(epsilon) + " "},
          {13, ReportE(0.0001) + " "}, {13, ReportE(mean_step) + " "}, {14, ReportE(damping)}};
}

GraphicsFitObserver::GraphicsFitObserver(Console& console, GraphUnit& graph, ModelKind kind,
                                         int npar, double reference_omega2)
    : ConsoleFitObserver(console),
      graph_(graph),
      kind_(kind),
      npar_(npar),
      omega2_(reference_omega2),
      console_(console) {}

void GraphicsFitObserver::AttachCurves(const RunData& run, const FitTables& tables,
                                       const FitPicture& pic, const DisplayChoices& choices) {
  run_ = &run;
  tables_ = &tables;
  curves_ = PassCurves{};
  if (!graph_.HasWindow()) return;
  display_.Layout = ComputeDisplayLayout(graph_.GetMaxX(), graph_.GetMaxY());
  ComputeConcentrationScaling(display_, pic, choices);
}

void GraphicsFitObserver::FitStarting() {
  ConsoleFitObserver::FitStarting();
  curve_shown_ = false;
  // The end text of the previous fit is still on the status line. It must be erased while end_
  // still holds it; the numbers are then drawn again without it.
  if (!end_.Text.empty()) {
    Draw(true);
    end_ = StatusPiece{};
    Draw(false);
  }
}

void GraphicsFitObserver::PassStarting(int iterations) {
  RethrowPending();
  if (!graph_.HasWindow()) return;
  const double ys = graph_.GetMaxY() / 767.0;
  // Third text row, below the two parameter lines: with a maximum y of 767 a row is about 20
  // pixels, so y is about 40.
  const int y = 2 * DesignTrunc(1.16 * 18 * ys);
  graph_.SetColor(0);
  // Rubs out the number of the iteration before: at iterations = 3 the 3 goes and 4 is written. At
  // 0 the number is 1 both times, which clears a 1 already there.
  graph_.OutTextXY(10, y, IntStr(iterations == 0 ? 1 : iterations));
  graph_.SetColor(14);
  graph_.OutTextXY(10, y, IntStr(iterations + 1));
  graph_.SetColor(15);
}

void GraphicsFitObserver::PassFinished(const FitResult& result) {
  RethrowPending();
  if (!graph_.HasWindow() || run_ == nullptr || tables_ == nullptr || !tables_->Valid) return;
  (void)result;
  DrawPassCurves(graph_, display_, *run_, *tables_, curves_, curve_shown_);
  graph_.SetColor(15);
}

bool GraphicsFitObserver::StopRequested() {
  RethrowPending();
  return ConsoleFitObserver::StopRequested();
}

void GraphicsFitObserver::KeepResponsive() {
  // Once an exception is waiting, further calls do nothing, so the first one is not overwritten.
  if (pending_) return;
  try {
    console_.LookAtPointer();
    // Any drawing call repaints the window when the refresh ticker has asked for it.
    if (graph_.HasWindow()) graph_.GetColor();
  } catch (...) {
    pending_ = std::current_exception();
  }
}

void GraphicsFitObserver::RethrowPending() {
  if (!pending_) return;
  std::exception_ptr e = pending_;
  // Cleared before the throw, so that the same exception is not raised a second time.
  pending_ = nullptr;
  std::rethrow_exception(e);
}

void GraphicsFitObserver::IterationFinished(const FitResult& result, const FitStatus& status) {
  // Must come before lines_ and numbers_ change, otherwise the old text could no longer be erased.
  Draw(true);
  lines_ = StatusParameterLines(kind_, npar_, status.Parameters, omega2_);
  // The previous iteration's values with the current epsilon.
  numbers_ =
      StatusNumbers(status.SSR, status.DeltaSSR, status.Epsilon, status.MeanStep, status.Damping);
  Draw(false);
  ConsoleFitObserver::IterationFinished(result, status);
}

void GraphicsFitObserver::FitFinished(const FitResult& result) {
  RethrowPending();
  Draw(true);
  // Colour 12 marks a failed fit, 11 any other end. The leading space separates the text from the
  // damping.
  end_ = {FitFailed(result.Termination) ? 12 : 11,
          " " + std::string(TerminationStatusText(result.Termination))};
  Draw(false);
  ConsoleFitObserver::FitFinished(result);
}

void GraphicsFitObserver::Draw(bool erase) {
  if (!graph_.HasWindow()) return;
  const int max_x = graph_.GetMaxX(), max_y = graph_.GetMaxY();
  // Positions are designed for maxima of 1023 and 767 and scale with the window: at a maximum y of
  // 1023 the status line moves from 750 to about 1000.
  const double xs = max_x / 1023.0, ys = max_y / 767.0;
  auto write = [&](int x, int y, const std::vector<StatusPiece>& pieces) {
    graph_.MoveTo(x, y);
    for (const auto& piece : pieces) {
      // OutText continues where the previous piece ended, so erasing works only with the same
      // pieces in the same order.
      graph_.SetColor(erase ? 0 : piece.Colour);
      graph_.OutText(piece.Text);
    }
  };
  if (!lines_.empty()) {
    write(0, 0, lines_[0]);
    write(0, DesignTrunc(1.16 * 18 * ys), lines_[1]);
  }
  std::vector<StatusPiece> status = numbers_;
  if (!end_.Text.empty()) status.push_back(end_);
  if (!status.empty()) write(DesignRound(165 * xs), DesignRound(750 * ys), status);
  graph_.SetColor(15);
}

}  // namespace kevo
