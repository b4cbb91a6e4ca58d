// The fit display: the picture of the run in the graphics window after a fit and while
// scans are loaded. Measured points of every displayed scan in a colour of its own, the
// fitted curves or their radial gradients, the residuals in one or two magnified bands and
// the fitted noise. Each drawing recomputes the scaling and leaves it in DisplayState.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Crt/Console.h"
#include "Graph/GraphUnit.h"
#include "data/RunData.h"
#include "display/DisplayState.h"
#include "fit/Evaluation.h"
#include "fit/WorkerPool.h"
#include "models/Catalogue.h"

namespace kevo {

enum class FitView { Concentration, Gradient };
// The second trace of models N and R is the bottom part of the model value.
enum class TraceVariant { First, Second };

// The display choices of the option menu that ShowFit reads.
struct DisplayChoices {
  bool ShowData = true;
  bool ShowResiduals = true;
  bool OneByOne = false;       // slow mode: scans one by one with their residuals
  bool PartialTraces = false;  // models N and R: meniscus and bottom parts drawn apart
  bool ZeroBased = false;      // option T in force: the value range starts at 0
  int FirstOffset = 0;         // positions left out at the start and end of the window
  int LastOffset = 0;
  bool FitMade = false;  // no curves or residuals before the first fit
};

// The run and fit the picture is drawn from (read only; all pointers outlive the call).
struct FitPicture {
  const RunData* Run = nullptr;
  const ParameterVector* Params = nullptr;
  const ModelInputs* Model = nullptr;
  // The tables of the last evaluation pass; where they hold no value of a point, the fitted
  // value is the model value plus the noise offsets, evaluated here.
  const FitTables* Tables = nullptr;
  bool TINoiseFitted = false;
  bool RINoiseFitted = false;
  // The workers that evaluate the curves (the session's, bounded by its thread count); null:
  // the display starts its own for the picture.
  WorkerPool* Pool = nullptr;
  // The 3000 rpm contour subtracted from interference data (empty: none).
  std::vector<double> SubtractedContour;
};

// The distribution as drawn: s in Svedberg and the ordinate of each point, in order.
struct DistributionPicture {
  std::vector<double> S;
  std::vector<double> G;
  bool Joined = false;  // the points joined by lines (a coarse grid such as c(s))
};

// Text sizes of the display: 1 for status and menu lines, 0 for axis labels and legends.
void LabelSize(GraphUnit& graph, const DisplayLayout& layout, int size);
// R(1.16 x TextHeight("gO-umlaut")) at the current text size.
int MenuLineHeight(GraphUnit& graph);

// Opens the graphics window (mode 1), clears it, computes the layout, limits the pointer to
// the picture and selects the display's text style.
void SetupDisplay(GraphUnit& graph, Console& console, DisplayState& state);
// Shows the window again in the mode of SetupDisplay, cleared, with the layout recomputed.
void ResumeDisplay(GraphUnit& graph, Console& console, DisplayState& state);

// Rectangle from (plot left, 0) to (MaxX, MaxY - bottom margin) in the current colour.
void DrawFrame(GraphUnit& graph, const DisplayLayout& layout);

// The scan just read (scan number `scan`), white dots of radius 1, its own value range.
void PlotScanAtLoad(GraphUnit& graph, DisplayState& state, const RunData& run, int scan,
                    int x_offset, int width);
// All scans of the window at load time, coloured by scan number.
void PlotAllScans(GraphUnit& graph, DisplayState& state, const RunData& run, int x_offset,
                  int width);

// The positions of ScanOrder the fit display shows.
std::vector<int> DisplayedPositions(const RunData& run, const DisplayChoices& choices);

// The fit display of one view (Concentration or Gradient).
void ShowFit(GraphUnit& graph, Console& console, DisplayState& state, const FitPicture& pic,
             FitView view, TraceVariant variant, const DisplayChoices& choices);

// Parts of ShowFit, usable after it has set the scaling.
void ResidualZoom(GraphUnit& graph, DisplayState& state, const FitPicture& pic,
                  const DisplayChoices& choices);
void PlotRINoise(GraphUnit& graph, const DisplayState& state, const FitPicture& pic,
                 const DisplayChoices& choices);
void PlotTINoise(GraphUnit& graph, const DisplayState& state, const FitPicture& pic);

// The apparent sedimentation coefficient distribution over the whole window width. The x
// origin and range of the scaling become the smallest s and the s range (Svedberg).
void PlotDistribution(GraphUnit& graph, DisplayState& state, const DistributionPicture& dist);

// ---- Mappings of the last picture
int ScaleX(const DisplayState& state, double radius);
// The row of a value, clipped to 0..MaxY.
int ScaleY(const DisplayState& state, double value);

// ---- The fitted curves while a fit runs
// What a fit has drawn of its curves: per scan of the fit list, the pixel positions of its
// fitted points in the order they were joined.
struct PassCurves {
  using Pixel = std::pair<std::int16_t, std::int16_t>;  // inside the plot area
  std::vector<int> Scans;
  std::vector<std::vector<Pixel>> Points;
  bool Empty() const { return Scans.empty(); }
};

// The scaling ShowFit gives the concentration view of a picture, without drawing anything;
// the layout of state must be computed.
void ComputeConcentrationScaling(DisplayState& state, const FitPicture& pic,
                                 const DisplayChoices& choices);

// After an evaluation pass: each scan of the fit list joins its fitted points (the fitted
// values of the tables at the scan's radii) in the colour of its scan number, in the scaling
// of state, positions kept inside the plot area. With `erase` the curves of `shown` are first
// drawn again in exclusive-or mode, which removes them; `shown` then holds the new curves.
void DrawPassCurves(GraphUnit& graph, const DisplayState& state, const RunData& run,
                    const FitTables& tables, PassCurves& shown, bool erase);

// The fitted values (model plus noise) of points FirstPoint..LastPoint of a scan of the
// window: element i - FirstPoint belongs to point i.
std::vector<double> ScanFittedValues(const FitPicture& pic, int scan);

}  // namespace kevo
