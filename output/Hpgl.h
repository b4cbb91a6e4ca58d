// HP-GL plot files: the page geometry in plotter units (400 per cm), the way text is written
// one character at a time, the frame, the ticks, numbers and legends of the two axes, the
// name label and the closing commands. Every routine writes complete lines ("\r\n") to a
// TextSink, so plots can be built and checked as strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/TextSink.h"

namespace kevo {

// The byte that ends an HP-GL label.
inline constexpr char kLabelEnd = '\x03';

// Truncation toward zero and rounding to the nearest integer (halves to the even one).
long long TruncInt(double x);
long long NearestInt(double x);

// What the geometry depends on.
struct GeometryRequest {
  double Width = 20.0;   // cm
  double Height = 15.0;  // cm
  int XOffset = 0;       // plotter units
  int YOffset = 0;
  bool RotatedPenPlotter = false;   // rotated plot on a pen plotter: Y1 at most 7720
  bool ResidualsBelowData = false;  // residuals drawn under the data ...
  bool ModelNOrR = false;           // ... take a quarter of the height unless the model is N or R
  bool ResidualOnly = false;        // residual traces only
  int Traces = 0;                   // residual-only mode: traces drawn (fewer than 9 shrink Y1)
};

// The derived geometry of one plot (plotter units unless stated).
struct PlotGeometry {
  double Width = 20.0, Height = 15.0;  // cm
  int XOffset = 0, YOffset = 0;        // YOffset lowered when a rotated pen plot is too high
  int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;  // frame
  int Y1First = 0;                     // Y1 before the residual-only reduction
  int PW = 0;                          // X1 - X0
  int PH = 0;                          // page height Trunc(Height x 400)
  double TextScale = 1.25;             // character size factor
  int Ynum = 0;                        // base line of the abscissa numbers
  int A = 0;                           // character advance of numbers
  int A2 = 0;                          // advance next to a decimal point
  int L = 0;                           // tick length
  int Hdata = 0;                       // height of the data area
  int Ydata = 0;                       // lower edge of the data area
  int Yleg = 0;                        // reference of the ordinate legend
  int Htext = 0;                       // height kept free for numbers at the top
};

PlotGeometry ComputePlotGeometry(const GeometryRequest& request);

// The shifts with which a text is written: once unshifted, or (bold) four times.
struct TextShift {
  int Sx = 0;
  int Sy = 0;
};
std::vector<TextShift> TextShifts(bool bold);

// One character as its own line "PA x,y;LB c\x03".
void WriteHpglChar(TextSink& out, long long x, long long y, char c);
// "SI w,h;" with both numbers in RealStrLeft width 5, 3 decimals.
void WriteSizeLine(TextSink& out, double w, double h);

// The frame at pen speed 4 and width 0.5 mm, the width back at 0.3 mm afterwards.
void WriteFrame(TextSink& out, const PlotGeometry& g);

// ---- Abscissa
struct AbscissaTicks {
  double Span = 0.0;   // data units, may be negative
  double Start = 0.0;  // abscissa start value
  double Step = 1.0;   // data units between ticks
  int N = 0;           // ticks in the span
  int K = 1;           // only every K-th tick is drawn and labelled
  double Spacing = 0;  // plotter units between ticks
  double Offset = 0;   // plotter units from X0 to the first tick
  long long I0 = 0;    // index of the first labelled value (value = Step x index)
};
AbscissaTicks ComputeAbscissaTicks(double span, double start, int pw);
void WriteAbscissaTicks(TextSink& out, const PlotGeometry& g, const AbscissaTicks& t);
// The text of an abscissa value (1.25 gives "1.25", 7 gives "7.0", 0.05 gives "0.05"); with
// `whole` (scan counts) trailing zeros are removed without a decimal point.
std::string AbscissaNumberText(double value, bool whole);
void WriteAbscissaNumbers(TextSink& out, const PlotGeometry& g, const AbscissaTicks& t, bool bold,
                          bool whole);
void WriteAbscissaLegend(TextSink& out, const PlotGeometry& g, std::string_view text, bool bold);

// ---- Ordinate
// The ordinate scale the content leaves for the axis routines.
struct OrdinateScale {
  double Ymin = 0.0, Ymax = 1.0;  // smallest and largest plotted value
  double Vscale = 1.0;            // value per plotter unit
  double Yzero = 0.0;             // plotter y of the value 0
  double Offset = 0.0;       // ordinate offset o: ticks and numbers count from Yzero + o/Vscale
  double NumberFloor = 0.0;  // with o added: below 0, numbers continue below the zero line
};

// Which kind of plot the ordinate belongs to.
enum class OrdinateMode { Data, ResidualOnly, Noise };

struct OrdinateTicks {
  double Step = 1.0;
  int N = 0;
  int K = 1;
  double Spacing = 0.0;  // plotter units per step
  int Decimals = 0;      // D
  double Factor = 1.0;   // F = 10^D
};
// `bottom_distance` is the display's distance of its lowest value from the bottom (pixels).
OrdinateTicks ComputeOrdinateTicks(const PlotGeometry& g, const OrdinateScale& s, OrdinateMode mode,
                                   int bottom_distance);
// `residuals_below`: residuals drawn under the data (the ticks stop two spacings lower).
void WriteOrdinateTicks(TextSink& out, const PlotGeometry& g, const OrdinateScale& s,
                        const OrdinateTicks& t, OrdinateMode mode, bool residuals_below);

// What the ordinate legend needs of the numbers written before it.
struct OrdinateNumbersInfo {
  int Xlab = 0;  // X0 - sx of the last pass
  int Wmax = 0;  // length of the longest number written
};
// The text of an ordinate label value (p x step x F truncated, D decimals).
std::string OrdinateNumberText(double scaled, int decimals);
OrdinateNumbersInfo WriteOrdinateNumbers(TextSink& out, const PlotGeometry& g,
                                         const OrdinateScale& s, const OrdinateTicks& t,
                                         OrdinateMode mode, bool residuals_below, bool bold);
// `appended`: this plot is appended to the file of a previous one; `traces` counts the
// traces of the residual-only mode (0 otherwise).
void WriteOrdinateLegend(TextSink& out, const PlotGeometry& g, std::string_view text, bool bold,
                         const OrdinateNumbersInfo& numbers, bool appended, int traces);

// ---- Labels and end of a plot
// A typed label of the display: text and its offsets in pixels from the plot's left edge and
// from the frame's lower edge.
struct TypedLabel {
  std::string Text;
  double X = 0.0;
  double Y = 0.0;
};
// The typed labels placed by the size of the display's plot area (pixels).
void WriteVerticalLabels(TextSink& out, const PlotGeometry& g,
                         const std::vector<TypedLabel>& labels, double screen_width,
                         double screen_height);
void WriteHorizontalLabels(TextSink& out, const PlotGeometry& g,
                           const std::vector<TypedLabel>& labels, double screen_width,
                           double screen_height);

// The name label: data directory, plot name and the suffix (already formatted).
void WriteNameLabel(TextSink& out, std::string_view data_directory, std::string_view plot_name,
                    std::string_view suffix);
// Start of a new file: "IN;" ["RO90;"] "DT\x03;DF;" (no line end).
std::string PlotFileHeader(bool rotated);
// The line that starts every plot.
inline constexpr std::string_view kPlotStartLine = "VS1;";
// The line that ends every plot.
inline constexpr std::string_view kPlotEndLine = "SP;DF;";
// What the end of the program appends to a plot file: ESC "%0A" ESC "E" and a line end.
inline constexpr std::string_view kPlotFileFinish =
    "\x1b%0A\x1b"
    "E\r\n";

}  // namespace kevo
