// The status of a running fit on the graphics window: the parameters of every component at
// the top left and the sums of squares, the step measure and the damping on the status line;
// each iteration rubs out the previous status (drawn again in black) before the new one.
// Each evaluation pass shows the number of the iteration it computes, and after it the
// fitted curves of the window's scans are drawn again from the fitted-value table.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Graph/GraphUnit.h"
#include "app/FitSequence.h"
#include "display/FitDisplay.h"
#include "models/Catalogue.h"

namespace kevo {

// One coloured piece of the status text.
struct StatusPiece {
  int Colour = 15;
  std::string Text;
  bool operator==(const StatusPiece&) const = default;
};

// The parameter lines: line 0 holds component 1 (amplitude, s in Svedberg, the layout's other
// positions before D, D x 1e7), line 1 the further components (amplitude, s, D x 1e7).
std::vector<std::vector<StatusPiece>> StatusParameterLines(ModelKind kind, int npar,
                                                           std::span<const double> params,
                                                           double reference_omega2);
// The status line: SSR, delta SSR and epsilon (yellow), 0.0001 and q (light magenta), the
// damping (yellow).
std::vector<StatusPiece> StatusNumbers(double ssr, double delta_ssr, double epsilon,
                                       double mean_step, double damping);

// The fit's observer on the graphics window; the I key as on the console.
class GraphicsFitObserver : public ConsoleFitObserver {
 public:
  GraphicsFitObserver(Console& console, GraphUnit& graph, ModelKind kind, int npar,
                      double reference_omega2);
  // The curves of each pass are drawn from `tables` at the radii of `run`, in the scaling the
  // picture of `pic` and `choices` had before the fit (the data as shown by ShowFit). All three
  // must outlive the fit. Without it no curves are drawn.
  void AttachCurves(const RunData& run, const FitTables& tables, const FitPicture& pic,
                    const DisplayChoices& choices);

  void FitStarting() override;
  void PointAccepted() override { curve_shown_ = true; }
  void PassStarting(int iterations) override;
  void PassFinished(const FitResult& result) override;
  bool StopRequested() override;
  void IterationFinished(const FitResult& result, const FitStatus& status) override;
  // Writes why the fit ended after the numbers of the status line.
  void FitFinished(const FitResult& result) override;
  // Lets the windows handle their events and repaint while a pass computes. Whatever that
  // throws (the program cancelled) waits for the end of the pass, where it is thrown again.
  void KeepResponsive() override;

  // What is drawn of the curves (for the tests).
  const PassCurves& Curves() const { return curves_; }

 private:
  void Draw(bool erase);
  void RethrowPending();

  GraphUnit& graph_;
  ModelKind kind_;
  int npar_;
  double omega2_;
  std::vector<std::vector<StatusPiece>> lines_;
  std::vector<StatusPiece> numbers_;
  StatusPiece end_;           // why the fit ended, after the numbers
  bool curve_shown_ = false;  // a fitted curve of this fit is shown: erased before the next
  Console& console_;
  const RunData* run_ = nullptr;
  const FitTables* tables_ = nullptr;
  DisplayState display_;
  PassCurves curves_;
  std::exception_ptr pending_;
};

}  // namespace kevo
