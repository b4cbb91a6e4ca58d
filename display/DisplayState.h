// The fit display's layout, its scan colours and the display state that survives from one
// picture to the next: the scaling of the last picture (read again by the cross hairs and the
// plot files) and the labels typed onto the picture. The Session holds one DisplayState.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace kevo {

// Design positions are given on a 1024 x 768 grid and scaled by xs = MaxX / 1023 and
// ys = MaxY / 767: DesignRound rounds to the nearest integer (halves to even), DesignTrunc
// truncates toward zero.
inline int DesignRound(double v) { return static_cast<int>(std::nearbyint(v)); }
inline int DesignTrunc(double v) { return static_cast<int>(std::trunc(v)); }

// Pixel positions of the fit display for a window of MaxX x MaxY (GetMaxX, GetMaxY).
struct DisplayLayout {
  int MaxX = 1023;
  int MaxY = 767;
  double Xs = 1.0;
  double Ys = 1.0;
  int PlotLeft = 55;         // x of the data origin
  int PlotWidth = 968;       // MaxX - PlotLeft
  int BottomMargin = 34;     // the frame's lower edge is MaxY - BottomMargin
  int FrameHeight = 733;     // MaxY - BottomMargin
  int LowestAbove = 66;      // the lowest plotted value sits this far above MaxY
  int DataPlotHeight = 647;  // MaxY - R(120 ys) - extra bottom offset
  int UpperBaseline = 60;    // residual bands: baselines and marks
  int UpperMarkTop = 20;
  int UpperMarkBottom = 100;
  int LowerBaseline = 677;
  int LowerMarkTop = 717;
  int LowerMarkBottom = 637;
  int SplitTestLine = 110;       // R(110 ys)
  int SplitTestLineNoise = 220;  // R(220 ys), when noise is fitted
  int NoiseBaseline = 180;       // R(180 ys)
  int LegendX = 60;              // residual scale legend: "Zoom" at y 0, "OD" at LegendOdY
  int LegendOdY = 101;
  int ScanNumberX = 341;  // scan number of the one-by-one display
  int ScanNumberY = 130;
  int StatusY = 745;   // status line of the fit
  int XLabelY = 741;   // x-axis labels
  int LeftStrip = 38;  // left strip saved for the y labels
  int MenuX = 185;
  int MenuYFit = 101;    // menu line of the fit display
  int MenuYOther = 40;   // menu line of the other displays
  int CharAdvance = 12;  // axis label characters
  int CharAdvanceAfterPoint = 10;
  int HairStatusY = 745;  // cross-hair captions: MaxY - R(25.52 ys) + 4
  int HairBottom = 741;   // lower end of the vertical hair: MaxY - R(25.52 ys)
};

// The layout for GetMaxX, GetMaxY and the extra bottom offset the dialogue may set.
DisplayLayout ComputeDisplayLayout(int max_x, int max_y, int extra_bottom_offset = 0);

// Colour (1..15) of the n-th displayed scan (n from 1); the two greys are skipped.
int ScanColour(int n);
// Colour of scan number u in the picture of all scans at load time.
int LoadScanColour(int u);

// How data values and radii were mapped to pixels in the last picture.
struct DisplayScaling {
  double XOrigin = 0.0;  // data value at the plot's left edge (radius, or s in Svedberg)
  double XRange = 1.0;   // data range over the plot width
  double VMin = 0.0;
  double VMax = 1.0;
  double VStep = 1.0;         // value per pixel row
  double Offset = 66.0;       // ordinate offset: y = T(MaxY - Offset - v / VStep)
  double SplitRadius = 1e30;  // residuals beyond it go to the lower band
  bool LowerBand = false;     // the split lies inside the plot
  double Zoom = 1.0;          // residual value per band pixel
  bool Gradient = false;      // the last picture showed radial gradients
};

// A label typed onto the picture: text of at most 72 characters, x offset in pixels from
// the plot's left edge, y offset in pixels above the frame's lower edge.
struct DisplayLabel {
  std::string Text;
  int X = 0;
  int Y = 0;
  bool operator==(const DisplayLabel&) const = default;
};

inline constexpr std::size_t MaxDisplayLabels = 80;
inline constexpr std::size_t MaxLabelLength = 72;

// Curve values of the fit display kept while what they depend on is unchanged: Key describes
// the model, its parameters and inputs, the view and the x scaling; Curves[scan] the column
// values of a scan (empty: not computed), Ends[scan] the scan's last radius they were
// computed to. The largest gradient is kept likewise under its own key.
struct CurveCache {
  std::vector<double> Key;
  std::vector<std::vector<double>> Curves;
  std::vector<double> Ends;
  std::vector<double> GradientKey;
  double MaxGradient = 0.0;
};

// Everything the displays keep between pictures.
struct DisplayState {
  DisplayLayout Layout;
  DisplayScaling Scaling;
  std::vector<DisplayLabel> VerticalLabels;
  std::vector<DisplayLabel> HorizontalLabels;
  int ExtraBottomOffset = 0;   // set by the dialogue; 0 normally
  double DisplayOffset = 0.0;  // subtracted from the values the cross hairs read off
  int GraphMode = 1;           // the mode SetupDisplay opened the window with
  bool HardcopyMade = false;   // a hardcopy was printed from the display (for the report)
  CurveCache Curves;           // of ShowFit

  // Empties both label lists (a new fit display).
  void ClearLabels() {
    VerticalLabels.clear();
    HorizontalLabels.clear();
  }
};

}  // namespace kevo
