// The status of a running fit on the graphics window: the parameters of every component at
// the top left and the sums of squares, the step measure and the damping on the status line;
// each iteration rubs out the previous status (drawn again in black) before the new one.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Graph/GraphUnit.h"
#include "app/FitSequence.h"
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
  void IterationFinished(const FitResult& result, const FitStatus& status) override;

 private:
  void Draw(bool erase);

  GraphUnit& graph_;
  ModelKind kind_;
  int npar_;
  double omega2_;
  std::vector<std::vector<StatusPiece>> lines_;
  std::vector<StatusPiece> numbers_;
};

}  // namespace kevo
