// The interactive display on a finished picture: frame, axes and scan legend, a menu line,
// the hardcopy key, the y labels, and the cross hairs with which positions are read off in
// data units, the radial limits are marked at load time, the distribution's start values
// S1 to S4 are picked and labels are typed onto the picture.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Graph/GraphUnit.h"
#include "Hardcopy/HardCopy.h"
#include "Hardcopy/PrinterJob.h"
#include "data/RunData.h"
#include "display/DisplayState.h"

namespace kevo {

// What a display offers: J the fit display, A view only, B the distribution, N all scans at
// load time.
enum class DisplayMode : char { J = 'J', A = 'A', B = 'B', N = 'N' };

// The working file of a display, "swapdata.$$$": the status strip and the left strip of the
// picture in GetImage form, one after the other. The file exists while the object lives and is
// removed when it goes, however the display is left (Esc, a cancelled run, an error).
class SwapFile {
 public:
  static constexpr const char* kName = "swapdata.$$$";
  explicit SwapFile(std::filesystem::path folder);
  ~SwapFile();
  SwapFile(const SwapFile&) = delete;
  SwapFile& operator=(const SwapFile&) = delete;

  // Rewrites the file with the two strips; false when it could not be written (the strips
  // are still kept in memory).
  bool Write(const std::vector<std::uint8_t>& status, const std::vector<std::uint8_t>& left);
  const std::filesystem::path& Path() const { return path_; }
  const std::vector<std::uint8_t>& StatusStrip() const { return status_; }
  const std::vector<std::uint8_t>& LeftStrip() const { return left_; }

 private:
  std::filesystem::path path_;
  std::vector<std::uint8_t> status_;
  std::vector<std::uint8_t> left_;
};

// The tick rule of one axis.
struct AxisTicks {
  double Step = 1.0;           // the unit step
  int Every = 1;               // ticks and labels every `Every` steps
  int Decimals = 0;            // decimals of the labels
  std::vector<double> Values;  // tick values from the axis origin as far as it reaches
};

// Ticks of an axis from `origin` over `range` (x axis: labels on every tick; y axis: ticks
// from 0 upward, see AxisTicksY).
AxisTicks AxisStep(double origin, double range, bool y_axis);
// A label as drawn: value x 10^decimals truncated after adding 0.999 away from zero, with
// the decimal point inserted, "0" before a leading point and "-" before negative values.
std::string AxisLabel(double value, int decimals);

// The distribution's part of the cross hairs (mode B).
struct DistributionMarks {
  int LastFile = 0;        // number of the group's last scan, shown on the status line
  int AveragingCount = 0;  // "n=" shows this + 1
  int Spacing = 0;         // "d="
  // The radius at the hair: linear from RadiusAtOrigin (x = smallest x) to RadiusAtEnd
  // (x = smallest x + width); or, when BoundaryGrowth is above 0, where a boundary of the
  // hair's s stands, BoundaryMeniscus x exp(BoundaryGrowth x s) (c(s): 1e-13 omega^2 t of
  // the last scan). Never beyond RadiusLimit (the bottom) when that is above 0.
  double RadiusAtOrigin = 0.0;
  double RadiusAtEnd = 0.0;
  double BoundaryMeniscus = 0.0;
  double BoundaryGrowth = 0.0;
  double RadiusLimit = 0.0;
  std::array<double, 5> S{};     // S1..S4 (index 1..4), Svedberg
  std::array<bool, 5> Chosen{};  // set with its key
  int ChosenCount = 0;           // start values chosen
};

// The radius the status line shows for the hair at `fraction` of the width, at s = `s`.
double HairRadius(const DistributionMarks& marks, double fraction, double s);

// The arguments of one display.
struct InteractiveRequest {
  DisplayMode Mode = DisplayMode::J;
  int HairLeft = 55;   // left end of the horizontal hair
  int Width = 968;     // pixels of the x range
  int SmallestX = 55;  // leftmost hair position
  int MenuY = 101;
  double XOrigin = 0.0;  // data value at SmallestX
  int ExitKey = 13;      // leaves the cross hairs: Enter on the fit display, Ctrl-N at load time
  int FirstOffset = 0;   // scan legend from WindowStart + FirstOffset
  std::filesystem::path WorkingFolder = ".";  // where the swap file is written
  DistributionMarks* Distribution = nullptr;  // mode B
  // Ctrl-L in mode J: print the window (the application calls PrintViewPort(85, 1530, 968)).
  std::function<void()> Hardcopy;
};

// The request of the fit display (mode J) or a view-only display (A) of the last picture.
InteractiveRequest FitDisplayRequest(const DisplayState& state, DisplayMode mode);
// The request of the load-time display of all scans (mode N, exit key Ctrl-N).
InteractiveRequest LoadDisplayRequest(const DisplayState& state);
// The request of the distribution display (mode B): the whole width, x from 0.
InteractiveRequest DistributionDisplayRequest(const DisplayState& state, DistributionMarks& marks);

// The application's pointer shape as the console's front-end shows it (the busy pointer while
// a hardcopy is printed).
class ConsolePointer : public PointerShape {
 public:
  explicit ConsolePointer(Console& console) : console_(console) {}
  bool Busy() const override { return busy_; }
  void BusyCursor(bool on) override {
    busy_ = on;
    console_.BusyCursor(on);
  }

 private:
  Console& console_;
  bool busy_ = false;
};

// The hardcopy of the fit display on the printer job: the window's picture 85/216 inch from
// the left, 1530 x 968 units (1/216 inch) large, at the job's pen position; `pointer` (if any)
// shows the busy pointer meanwhile.
std::function<void()> HardcopyOnPrinter(GraphUnit& graph, PrinterJob& job, PointerShape* pointer);

// Frames the picture and runs the key loop; returns on Esc (J, A), on Ctrl-L (A) or after the
// cross hairs (B, N). Marks land in `run`: Meniscus (M), HighCut (B), FirstRadius (A),
// LastRadius (E).
void InteractiveDisplay(GraphUnit& graph, Console& console, DisplayState& state, RunData& run,
                        const InteractiveRequest& request);

// The cross hairs alone (the display calls it; `swap` holds the status strip). On the fit
// display (J) Ctrl-L prints the picture without the hairs and Esc leaves the cross hairs and
// the display: the result is true then.
bool CrossHairs(GraphUnit& graph, Console& console, DisplayState& state, RunData& run,
                const InteractiveRequest& request, const SwapFile& swap);

// Typed labels at a pixel position, stored in the state's lists (at most 80 each; a label
// typed when a list is full is drawn but not kept).
void EnterHorizontalLabel(GraphUnit& graph, Console& console, DisplayState& state, int x, int y);
void EnterVerticalLabel(GraphUnit& graph, Console& console, DisplayState& state, int x, int y);

// The bold axis labels of the last picture (x labels at the x-label row, y labels at the
// left margin).
void DrawXLabels(GraphUnit& graph, const DisplayState& state, const AxisTicks& ticks);
void DrawYLabels(GraphUnit& graph, const DisplayState& state, const AxisTicks& ticks);

}  // namespace kevo
