// What an HP-GL plot draws inside its frame: data points in three symbol styles, fitted and
// radial-derivative curves, residuals under the data or as separate traces, the TI- and
// RI-noise plots and the sedimentation coefficient distribution. Each routine writes its
// lines to a TextSink and returns the ordinate scale that the axis routines use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/RunData.h"
#include "models/Catalogue.h"
#include "output/Hpgl.h"
#include "text/TextSink.h"

namespace kevo {

// The run and fit a plot is drawn from (read only).
struct PlotSource {
  const RunData* Run = nullptr;
  const ParameterVector* Params = nullptr;  // the fitted parameters
  const ModelInputs* Model = nullptr;       // what the model functions read of the run
  // Model value plus noise offsets of point i of scan s: FittedValue[s - 1][i - 1]
  // (empty: no fit values; residuals are then 0).
  const std::vector<std::vector<double>>* FittedValue = nullptr;
  int MaxIterations = 1;  // iteration limit of the fit; 0: no fit curves, no residuals
  bool EliminateTI = false;
  bool EliminateRI = false;
  bool SubtractTI = false;  // the 3000 rpm contour was subtracted from the data
  // With SubtractTI: the subtracted contour at point i of scan s, and its mean.
  std::function<double(int scan, int point)> Contour;
  double ContourMean = 0.0;
  double MeanRINoise = 0.0;    // mean RI noise formed after the fit (0 unless RI only)
  double MeanTINoise = 0.0;    // mean TI noise formed after the fit
  double DisplayOffset = 0.0;  // ValueOffset when the last estimation had the contour subtracted
  // The distribution (s in seconds, g*(s)) from its first to its plateau point.
  std::vector<double> DistributionS;
  std::vector<double> DistributionG;
  int DistributionLastScan = 0;
  // The c(s) distribution as computed last (s in seconds); empty when none.
  std::vector<double> SedimentationS;
  std::vector<double> SedimentationC;
  std::string DataDirectory;  // the data folder, printed by the name label
};

// What the display leaves of its last picture for the plot.
struct PlotView {
  double AbscissaStart = 0.0;  // smallest radius shown
  double AbscissaSpan = 1.0;   // largest minus smallest radius shown
  double ScreenWidth = 968.0;  // plot area of the display in pixels (labels are placed by it)
  double ScreenHeight = 733.0;
  int BottomDistance = 66;         // pixels from the bottom to the lowest value shown
  double SplitRadius = 1e30;       // residual band split: points beyond go to the lower band
  bool ExtraBottomOffset = false;  // all residuals in the upper band
  bool ShowConcentration = true;   // data and fits shown
  bool ShowGradient = false;       // radial-derivative curves shown
  std::vector<TypedLabel> VerticalLabels;
  std::vector<TypedLabel> HorizontalLabels;
};

// Which scans are drawn and how their values are taken.
struct DrawSelection {
  int First = 1;  // positions of ScanOrder
  int Last = 1;
  int Step = 1;
  bool Spread = true;             // "Spread data traces": the range need not contain 0
  bool Corrected = true;          // data corrected for the noise terms
  bool DifferentSymbols = false;  // a symbol per scan instead of common circles
};

// The positions drawn (First, First + Step, ... up to Last).
std::vector<int> DrawnPositions(const DrawSelection& sel);
// Pen of the n-th drawn scan (n from 1): counted 1..6 from the first position.
int ScanPen(int first_position, int n);

// Plotted value of point i of scan s (tilt of models N and R removed; the different-symbols
// style takes the meniscus as the tilt's reference radius). With `subtract_ti` false the
// TI-noise value is kept (the value range of a run with the contour subtracted).
double PlottedValue(const PlotSource& src, const DrawSelection& sel, int scan, int i,
                    bool subtract_ti = true);

// Smallest and largest plotted value over the fit ranges of the drawn scans.
void plotValueRange(const PlotSource& src, const DrawSelection& sel, double& ymin, double& ymax);

struct DataPointStyle {
  int Radius = 30;     // plotter units; 9 or less: each scan as a polyline
  bool Fill = false;   // common circles filled
  bool Curves = true;  // fitted curves drawn (corrected data with a fit only)
};

// Pass 1: data points and fitted curves; pass 0: radial-derivative curves.
OrdinateScale drawDataAndFit(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                             const PlotView& view, const DrawSelection& sel, int pass,
                             const DataPointStyle& style);

// Residuals under the data at the data scale `data_vscale`. `extension` > 0 is the entered
// extension factor; 0 chooses one. Returns the extension factor used.
double drawResidualsBelowData(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                              const PlotView& view, const DrawSelection& sel, double data_vscale,
                              double extension, bool sprocket, bool thick);

// The residual-only plot: one trace per drawn scan (at most 9), `resolution` the residual
// that spans the frame height.
OrdinateScale drawResidualTraces(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                                 const PlotView& view, const DrawSelection& sel, double resolution,
                                 bool sprocket, bool thick);

OrdinateScale drawTiNoisePlot(TextSink& out, const PlotGeometry& g, const PlotSource& src);
OrdinateScale drawRiNoisePlot(TextSink& out, const PlotGeometry& g, const PlotSource& src);
// Sets the abscissa start and span (in Svedberg units) of the plot.
OrdinateScale drawDistributionPlot(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                                   double& abscissa_start, double& abscissa_span);

}  // namespace kevo
