/*
 * Runs the keyboard and pointer dialogue over a picture that is already drawn: axis ticks and
 * labels, cross hairs with a readout, typed labels and the hardcopy. A request built from
 * DisplayState after the drawing tells the main loop which mode applies and how pixels map to x
 * values. The loop saves two image strips before it writes axis labels, and putting a strip back
 * is how labels and status text are removed later. Modes B and N go straight to the cross hairs;
 * the others wait at a menu line, from which mode J can enter them. Marks go directly into the run
 * or the distribution marks, typed labels into DisplayState.
 */
#include "display/InteractiveDisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "data/ScanLimits.h"
#include "display/FitDisplay.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {

// ---- Swap file

SwapFile::SwapFile(std::filesystem::path folder) : path_(std::move(folder) / kName) {}

// The error code overload keeps a failed removal from throwing out of the destructor; a file that
// does not exist is no error either.
SwapFile::~SwapFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

// The strips are copied into the object before the file is tried, so a failed write loses only the
// file. The caller in InteractiveDisplay goes on without looking at the result.
bool SwapFile::Write(const std::vector<std::uint8_t>& status,
                     const std::vector<std::uint8_t>& left) {
  status_ = status;
  left_ = left;
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(status.data()),
              static_cast<std::streamsize>(status.size()));
    out.write(reinterpret_cast<const char*>(left.data()),
              static_cast<std::streamsize>(left.size()));
    out.close();
  }
  // Tested after close, so one check covers a failed open, a short write and a failed flush. A
  // partly written file is removed.
  if (!out) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return false;
  }
  return true;
}

// ---- Axes

namespace {

// The decimal digits of an integer as written (a minus sign counts as a digit), and the
// count left after dropping up to four trailing zeros.
struct DigitCount {
  int Before = 0;
  int After = 0;
};
// Example: 65000 has Before 5 and After 2. A plain 0 loses its only digit and gives After 0.
DigitCount CountDigits(long long v) {
  const std::string digits = std::to_string(v);
  DigitCount d;
  d.Before = static_cast<int>(digits.size());
  int dropped = 0;
  while (dropped < 4 && dropped < d.Before && digits[digits.size() - 1 - dropped] == '0') ++dropped;
  d.After = d.Before - dropped;
  return d;
}

// Moves the value away from zero by just under one and then truncates, so 64999.9999 and 65000
// both give 65000 with 0.99. The clamp keeps the result inside what long long can hold, since
// converting a larger double is undefined.
long long TruncAway(double v, double add) {
  const double t = v >= 0 ? v + add : v - add;
  return static_cast<long long>(std::trunc(std::clamp(t, -9e15, 9e15)));
}

}  // namespace

// The largest step of an axis: ten of them still make a finite range.
constexpr double kLargestAxisStep = 1e306;

// Picks a power of ten as step, then the number of steps between ticks, the tick values and the
// decimals of their labels. A zero or non-finite range returns the default ticks with no values,
// so the drawing loops do nothing. Example: a range of 1.25 gives step 0.1, 12 whole steps, Every
// = 12 / 10 + 1 = 2 and ticks 0.2 apart.
AxisTicks AxisStep(double origin, double range, bool y_axis) {
  AxisTicks t;
  const double w = range;
  if (!std::isfinite(w) || !std::isfinite(origin) || std::fabs(w) < 1e-300) return t;
  double step = 1.0;
  const double limit = y_axis ? w : std::trunc(std::fabs(w));
  // The step stays a finite power of ten for any finite range (a range near the largest
  // double would otherwise take it to infinity, which no division brings back).
  while (step < limit && step < kLargestAxisStep) step *= 10.0;
  // The search above stops at or above the limit, so one division brings the step below the range.
  // The next loop refines it until at least five steps fit.
  step /= 10.0;
  while (std::trunc(std::fabs(w) / step) < 5) step /= 10.0;
  const long long n = static_cast<long long>(std::trunc(std::fabs(w) / step));
  t.Step = step;
  // Every exceeds a tenth of the step count, so fewer than ten tick spacings fit into the range.
  t.Every = static_cast<int>(n / 10 + 1);
  const double spacing = t.Every * step;
  const double top = origin + std::fabs(w);
  if (!y_axis) {
    // The x ticks start at the first multiple of the step at or above the origin, not at a
    // multiple of the spacing: origin 5.83 with step 0.1 has q = 58 and starts at 5.9. An origin
    // within a ten-thousandth of a step above a multiple counts as lying on it.
    const double q = std::floor(origin / step);
    const double remainder = origin - q * step;
    double v = remainder < step / 10000.0 ? q * step : (q + 1) * step;
    // The tolerance keeps a last tick that summed rounding has pushed slightly past the top. The
    // count limit ends the loop even where the spacing is too small to change v.
    for (int i = 0; v <= top + step / 10000.0 && i < 10000; ++i, v += spacing)
      t.Values.push_back(v);
  } else {
    // The y ticks are counted from 0 upwards, then from 0 downwards, so 0 stays on a tick whatever
    // the origin is. Values below a positive origin are in the list too; the drawing functions
    // drop them by their row.
    for (int i = 0; i * spacing <= top + step / 10000.0 && i < 10000; ++i)
      t.Values.push_back(i * spacing);
    for (int i = 1; - i * spacing >= origin - step / 10000.0 && i < 10000; ++i)
      t.Values.push_back(-i * spacing);
  }
  // Decimals from the labels examined: every x label, every second y label up to 100000.
  int largest_after = 0;
  int last_before = 0;
  bool any = false;
  for (std::size_t i = 0; i < t.Values.size(); ++i) {
    const double v = t.Values[i];
    // The parity of i works as "every second label" because the non-negative values come first,
    // starting with 0 at index 0.
    if (y_axis && (v < 0 || i % 2 != 0 || v > 100000.0)) continue;
    const DigitCount d = CountDigits(TruncAway(10000.0 * v, y_axis ? 0.99999 : 0.99));
    largest_after = std::max(largest_after, d.After);
    last_before = d.Before;
    any = true;
  }
  // Values are examined in ten-thousandths, hence the 4. With 6.5 as the last value, 65000 has 5
  // digits and 2 left after dropping zeros: 4 + 2 - 5 = 1 decimal.
  int decimals = any ? 4 + largest_after - last_before : 0;
  if (decimals < 0) decimals = 0;
  if (!y_axis && decimals == 0) decimals = 1;
  // The labels examined can be whole numbers while the ones between are not. A y range of 4.9 from
  // 0 has step 0.1 and ticks 0.5 apart; every second one is 0, 1, 2 and so on, which asks for no
  // decimals, and this test adds the one that 0.5 needs.
  if (y_axis && (step * std::pow(10.0, decimals) < 0.99999 || (decimals == 0 && step < 0.99999)))
    ++decimals;
  t.Decimals = decimals;
  return t;
}

// Builds the text from a scaled integer, so no exponent can appear. Scaled values go up to the
// next integer away from zero unless the excess is below about 0.001: 1.23 with one decimal
// becomes 13 and reads 1.3, while 5.9 stays 59 and reads 5.9.
std::string AxisLabel(double value, int decimals) {
  const long long iv = TruncAway(value * std::pow(10.0, decimals), 0.999);
  std::string digits = std::to_string(iv < 0 ? -iv : iv);
  // Leading zeros make room for the point: 0.05 with two decimals is 5, then "05", ".05" and at
  // last "0.05". The sign is added at the end so that it does not count as a digit here.
  if (static_cast<int>(digits.size()) < decimals)
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  if (digits.front() == '.') digits.insert(0, "0");
  if (iv < 0) digits.insert(0, "-");
  return digits;
}

namespace {

// Must use the same advances as BoldLabel, because the right alignment of the y labels and the
// overflow test of the x labels rely on it.
int LabelWidth(const DisplayLayout& l, const std::string& label) {
  int w = 0;
  for (char c : label) w += c == '.' ? l.CharAdvanceAfterPoint : l.CharAdvance;
  return w;
}

// A label drawn character by character, each four times (bold).
void BoldLabel(GraphUnit& graph, const DisplayLayout& l, int x, int y, const std::string& label,
               int shift) {
  for (char c : label) {
    const std::string one(1, c);
    for (int dx : {0, 1})
      for (int dy : {0, 1}) graph.OutTextXY(x + dx + shift, y + dy + shift, one);
    x += c == '.' ? l.CharAdvanceAfterPoint : l.CharAdvance;
  }
}

// Inverse of the value readout in CrossHairs. Unlike ScaleY it does not clip to the picture, so
// callers can recognise and skip a value outside instead of drawing it on the edge. With MaxY 479,
// Offset 40 and VStep 0.01, the value 1 falls on row 479 - 40 - 100 = 339.
int RowOf(const DisplayState& state, double v) {
  const double y = state.Layout.MaxY - state.Scaling.Offset - v / state.Scaling.VStep;
  return static_cast<int>(std::trunc(std::clamp(y, -1e6, 1e6)));
}

// Marks each visible tick on two opposite sides of the frame. Rows and columns outside the plot
// are skipped, which also removes the y ticks below the origin.
void DrawTicks(GraphUnit& graph, const DisplayState& state, const AxisTicks& xt,
               const AxisTicks& yt) {
  const DisplayLayout& l = state.Layout;
  const int bottom = l.MaxY - l.BottomMargin;
  for (double v : yt.Values) {
    const int row = RowOf(state, v);
    if (row < 0 || row > bottom) continue;
    graph.Line(l.PlotLeft - 6, row, l.PlotLeft, row);
    graph.Line(l.MaxX - 6, row, l.MaxX - 1, row);
  }
  for (double v : xt.Values) {
    const int x = ScaleX(state, v);
    if (x < l.PlotLeft || x > l.MaxX) continue;
    graph.Line(x, bottom, x, bottom + 6);
    graph.Line(x, 1, x, 4);
  }
}

}  // namespace

// Leaves the text size at 0, so a caller that writes status or menu text afterwards has to select
// size 1 again. The colour is put back.
void DrawXLabels(GraphUnit& graph, const DisplayState& state, const AxisTicks& ticks) {
  const DisplayLayout& l = state.Layout;
  LabelSize(graph, l, 0);
  const int colour = graph.GetColor();
  graph.SetColor(15);
  for (double v : ticks.Values) {
    const int x = ScaleX(state, v);
    if (x < l.PlotLeft || x > l.MaxX) continue;
    const std::string label = AxisLabel(v, ticks.Decimals);
    const int start = x - (l.MaxX / 60 + 2);
    // The values rise from left to right, so once one label would pass the right edge the later
    // ones would too.
    if (start + LabelWidth(l, label) > l.MaxX) break;
    BoldLabel(graph, l, start, l.XLabelY, label, 0);
  }
  graph.SetColor(colour);
}

void DrawYLabels(GraphUnit& graph, const DisplayState& state, const AxisTicks& ticks) {
  const DisplayLayout& l = state.Layout;
  LabelSize(graph, l, 0);
  const int colour = graph.GetColor();
  graph.SetColor(15);
  const int bottom = l.MaxY - l.BottomMargin;
  const int half = graph.TextHeight("0") / 2;
  for (double v : ticks.Values) {
    if (v > 100000.0) continue;
    const int row = RowOf(state, v);
    if (row < 0 || row > bottom) continue;
    // The label 0 is left out when its row is within ten rows of the bottom line of the frame.
    if (v == 0.0 && row >= bottom - 10) continue;
    const std::string label = AxisLabel(v, ticks.Decimals);
    // Right-aligns the labels at four character widths. With advances of 8 and 4 after the point,
    // "0.25" is 28 wide and starts at 32 - 28 = 4; a wider label than the space starts at 0.
    const int x = std::max(0, 4 * l.CharAdvance - LabelWidth(l, label));
    BoldLabel(graph, l, x, row - half, label, -1);
  }
  graph.SetColor(colour);
}

// ---- Typed labels

namespace {

// An empty text, or one beyond the limit of the list, is dropped without a message.
void AddLabel(std::vector<DisplayLabel>& list, DisplayLabel label) {
  if (!label.Text.empty() && list.size() < MaxDisplayLabels) list.push_back(std::move(label));
}

// Reads a key; an extended key comes back as its code x 256.
int ReadDisplayKey(Console& console) {
  // The console delivers an extended key as 0 followed by its code. Multiplying keeps it apart
  // from characters: code 72 comes back as 18432, above the 255 that a character can reach.
  const int k = console.ReadKey();
  if (k != 0) return k;
  return 256 * console.ReadKey();
}

// Reads a label at the marked point, echoing each character, until Enter; Esc is ignored like
// other control keys. A vertical label runs upwards, so its characters advance towards smaller
// rows.
void EnterLabel(GraphUnit& graph, Console& console, DisplayState& state, int x, int y,
                bool vertical) {
  const DisplayLayout& l = state.Layout;
  graph.SetUserCharSize(45, 10, 30, 10);
  const int style = graph.State() != nullptr ? graph.State()->FontStyle : 0;
  graph.SetFontStyleAngle(style, vertical ? 90 : 0);
  const int sx = vertical ? x - 20 : x + 1;
  const int sy = vertical ? y : y - graph.TextHeight("A") + 5;
  // Gives the position of character c after the text `before`. Writing and backspacing both go
  // through it, so a character is erased exactly where it was drawn, including the 15 pixel shift
  // of an underscore.
  auto place = [&](const std::string& before, char c, int& px, int& py) {
    const int advance = graph.TextWidth(before);
    px = vertical ? sx : sx + advance;
    py = vertical ? sy - advance : sy;
    if (c == '_') {
      if (vertical)
        px -= 15;
      else
        py -= 15;
    }
  };
  std::string text;
  for (;;) {
    int px = 0;
    int py = 0;
    place(text, ' ', px, py);
    graph.MoveTo(px, py);
    const int key = ReadDisplayKey(console);
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace) {
      if (text.empty()) continue;
      const char last = text.back();
      text.pop_back();
      // The character is already off the text, so the width of the rest gives its place again;
      // drawing it in colour 0 there erases it.
      place(text, last, px, py);
      const int colour = graph.GetColor();
      graph.SetColor(0);
      graph.OutTextXY(px, py, std::string(1, last));
      graph.SetColor(colour);
      continue;
    }
    // The upper bound shuts out extended keys, which are multiples of 256. Characters past the
    // length limit are neither drawn nor stored.
    if (key >= 32 && key <= 255 && text.size() < MaxLabelLength) {
      const char c = static_cast<char>(key);
      place(text, c, px, py);
      graph.OutTextXY(px, py, std::string(1, c));
      text.push_back(c);
    }
  }
  graph.SetFontStyleAngle(style, 0);
  LabelSize(graph, l, 1);
  // Stored relative to the lower left corner of the plot and taken from the marked point, not from
  // the shifted start of the text. With PlotLeft 60, MaxY 479 and BottomMargin 40, the point (200,
  // 239) is kept as (140, 200).
  DisplayLabel label{text, x - l.PlotLeft, l.MaxY - y - l.BottomMargin};
  AddLabel(vertical ? state.VerticalLabels : state.HorizontalLabels, std::move(label));
}

}  // namespace

void EnterHorizontalLabel(GraphUnit& graph, Console& console, DisplayState& state, int x, int y) {
  EnterLabel(graph, console, state, x, y, false);
}

void EnterVerticalLabel(GraphUnit& graph, Console& console, DisplayState& state, int x, int y) {
  EnterLabel(graph, console, state, x, y, true);
}

// ---- Cross hairs

namespace {

void Beep(Console& console, int hertz) {
  console.Sound(hertz);
  console.Delay(10);
  console.NoSound();
}

// Write mode 1 is exclusive-or: a second call with the same position removes the hairs and
// restores the picture beneath. Calls must therefore come in pairs with equal coordinates. Mode 0
// is set again because texts are to overwrite normally.
void DrawHairs(GraphUnit& graph, const DisplayLayout& l, const InteractiveRequest& req, int x,
               int y) {
  const int colour = graph.GetColor();
  graph.SetColor(14);
  graph.SetWriteMode(1);
  graph.Line(x, 0, x, l.HairBottom);
  graph.Line(req.HairLeft, y, l.MaxX, y);
  graph.SetWriteMode(0);
  graph.SetColor(colour);
}

// One text of the status line with its place and colour.
struct StatusText {
  int X = 0;
  int Y = 0;
  int Colour = 15;
  std::string Text;
};

// Erasing draws the same strings in colour 0, so the caller must keep the texts as written and
// erase them before the values change. The current colour is left at that of the last text.
void WriteTexts(GraphUnit& graph, const std::vector<StatusText>& texts, bool erase) {
  for (const StatusText& t : texts) {
    graph.SetColor(erase ? 0 : t.Colour);
    graph.OutTextXY(t.X, t.Y, t.Text);
  }
}

// The texts of the status line (captions and values on its row, in the order of their
// places) also as the console's status line: the readout where the picture itself cannot be
// read, as in a terminal.
void ShowReadout(Console& console, int row, const std::vector<StatusText>& captions,
                 const std::vector<StatusText>& values) {
  std::vector<const StatusText*> texts;
  for (const auto* list : {&captions, &values})
    for (const StatusText& t : *list)
      if (t.Y == row) texts.push_back(&t);
  // Captions and values come from separate lists; ordering by x puts each value behind its
  // caption. Texts on other rows, such as the S1 to S4 lines below the top, were filtered out
  // above.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const StatusText* a, const StatusText* b) { return a->X < b->X; });
  std::string line;
  for (const StatusText* t : texts) {
    const std::size_t b = t->Text.find_first_not_of(' ');
    const std::size_t e = t->Text.find_last_not_of(' ');
    if (b == std::string::npos) continue;
    if (!line.empty()) line += ' ';
    line += t->Text.substr(b, e - b + 1);
  }
  console.ShowStatus(line);
}

void StoreImage(GraphUnit& graph, int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& out) {
  out.clear();
  graph.GetImage(x1, y1, x2, y2, out);
}

}  // namespace

namespace {

// The hardcopy of the fit display: the y labels written first, then the picture to the
// printer and a tone.
void Hardcopy(GraphUnit& graph, Console& console, DisplayState& state,
              const InteractiveRequest& req, const SwapFile& swap, const AxisTicks& yt) {
  // Putting the strip back first clears y labels from an earlier call, so the new ones are not
  // drawn over them. The labels must be on the picture before the callback prints it. HardcopyMade
  // is set only if there is a callback, while the tone sounds in either case.
  graph.PutImage(0, 0, swap.LeftStrip(), 0);
  DrawYLabels(graph, state, yt);
  if (req.Hardcopy) {
    req.Hardcopy();
    state.HardcopyMade = true;
  }
  console.Sound(400);
  console.Delay(200);
  console.NoSound();
}

}  // namespace

// With a positive growth the radius is meniscus x exp(growth x s): 6.0, 0.02 and s = 5 give about
// 6.63. Otherwise it lies linearly between the two ends: 5.8 to 7.2 at fraction 0.25 gives 6.15. A
// limit of 0 or less means no cap.
double HairRadius(const DistributionMarks& marks, double fraction, double s) {
  const double radius =
      marks.BoundaryGrowth > 0.0
          ? marks.BoundaryMeniscus * std::exp(marks.BoundaryGrowth * s)
          : marks.RadiusAtOrigin + fraction * (marks.RadiusAtEnd - marks.RadiusAtOrigin);
  return marks.RadiusLimit > 0.0 ? std::min(radius, marks.RadiusLimit) : radius;
}

// Moves the hairs by pointer or arrow keys and carries out the marking keys until an exit
// condition is met. Returns true only when Esc was pressed in mode J, which tells the caller to
// leave the whole display. The text size is 1 on return.
bool CrossHairs(GraphUnit& graph, Console& console, DisplayState& state, RunData& run,
                const InteractiveRequest& req, const SwapFile& swap) {
  const DisplayLayout& l = state.Layout;
  const DisplayScaling& s = state.Scaling;
  const bool distribution = req.Mode == DisplayMode::B && req.Distribution != nullptr;
  const int colour = graph.GetColor();
  LabelSize(graph, l, 1);
  const int status_top = l.MaxY - MenuLineHeight(graph);
  // Clears the status row, which in mode J holds the x labels at this point.
  graph.PutImage(0, status_top, swap.StatusStrip(), 0);
  // The pointer is put at the same place where the hairs start, before clamping.
  console.SetPointerPos(350, 200);
  const int lowest = l.MaxY - l.BottomMargin;
  int x = std::clamp(350, req.SmallestX, l.MaxX);
  int y = std::clamp(200, 0, lowest);
  graph.SetWriteMode(0);

  auto rx = [&](double v) { return DesignRound(v * l.Xs); };
  auto ry = [&](double v) { return DesignRound(v * l.Ys); };
  const int sy = l.HairStatusY;
  std::vector<StatusText> captions;
  if (req.Mode == DisplayMode::N)
    captions.push_back({rx(10), ry(10), 14, FormatInt(run.ScanCount, 2)});
  if (distribution) {
    const DistributionMarks& d = *req.Distribution;
    captions.push_back({DesignTrunc(34 * l.Ys), sy, 15, "last file = "});
    captions.push_back({rx(247), sy, 13, "OD ="});
    captions.push_back({rx(420), sy, 15, "Svedberg ="});
    captions.push_back({rx(670), sy, 13, "Radius ="});
    captions.push_back({rx(882), sy, 15, "n=" + IntStr(d.AveragingCount + 1)});
    captions.push_back({rx(950), sy, 15, "d=" + IntStr(d.Spacing)});
    // Indexed by the key number 1 to 4, so element 0 is only a filler and S1 stands on row 0.
    const int rows[5] = {0, 0, ry(22), ry(44), ry(66)};
    for (int k = 1; k <= 4; ++k)
      captions.push_back(
          {rx(10), rows[k], 15, "press key " + IntStr(k) + " for S" + IntStr(k) + ":"});
  } else {
    captions.push_back({rx(34), sy, 15, "Meniscus = "});
    captions.push_back({rx(280), sy, 13, "OD ="});
    captions.push_back({rx(455), sy, 15, "Radius ="});
    captions.push_back({rx(675), sy, 15, "bottom = "});
  }
  WriteTexts(graph, captions, false);

  // The chosen start values S1..S4 at the top left.
  const int s_rows[5] = {0, 0, ry(22), ry(44), ry(66)};
  auto s_text = [&](int k) {
    return StatusText{24 * rx(10), s_rows[k], 13, RealStrLeft(5, 2, req.Distribution->S[k])};
  };
  if (distribution)
    for (int k = 1; k <= 4; ++k)
      if (req.Distribution->S[k] > 0) WriteTexts(graph, {s_text(k)}, false);

  // Value per pixel. With XOrigin 5.8, XRange 1.4, Width 560 and SmallestX 60, column 340 reads
  // 5.8 + 280 x 0.0025 = 6.5. A width of 0 makes each column read the origin instead of dividing
  // by zero.
  const double per_pixel = req.Width != 0 ? s.XRange / req.Width : 0.0;
  auto x_value = [&](int px) { return req.XOrigin + (px - req.SmallestX) * per_pixel; };
  auto values = [&]() {
    std::vector<StatusText> v;
    const double xv = x_value(x);
    // Undoes RowOf and then takes off the display offset: row 339 with MaxY 479, Offset 40 and
    // VStep 0.01 reads 1 before the offset.
    const double yv = (l.MaxY - y - s.Offset) * s.VStep - state.DisplayOffset;
    if (distribution) {
      const DistributionMarks& d = *req.Distribution;
      const double f = req.Width != 0 ? static_cast<double>(x - req.SmallestX) / req.Width : 0.0;
      const double radius = HairRadius(d, f, xv);
      v.push_back({rx(175), sy, 15, IntStr(d.LastFile)});
      v.push_back({rx(312), sy, 13, RealStrLeft(6, 4, yv)});
      v.push_back({rx(560), sy, 14, RealStrLeft(9, 4, xv)});
      v.push_back({rx(775), sy, 13, RealStrLeft(5, 4, radius)});
    } else {
      // In 3000 rpm mode a fixed 10.0 is shown for both limits instead of the meniscus and bottom
      // of the run.
      const bool rpm3000 = run.Options.Mode3000Rpm;
      v.push_back({rx(175), sy, 15, RealStrLeft(5, 4, rpm3000 ? 10.0 : run.Meniscus)});
      v.push_back({rx(345), sy, 13, RealStrLeft(6, 4, yv)});
      v.push_back({rx(560), sy, 14, RealStrLeft(9, 4, xv)});
      v.push_back({rx(785), sy, 15, RealStrLeft(5, 4, rpm3000 ? 10.0 : run.HighCut)});
    }
    return v;
  };

  // Count the A and E keys of this call, so that mode N closes by itself only after both ends were
  // marked here, not because the run already had values.
  int a_marks = 0;
  int e_marks = 0;
  bool leave = false;
  for (;;) {
    // The hairs at the marked point and the values there.
    int hx = x;  // where the hairs are drawn
    // The key handling below changes x and y before the hairs are removed, so the position drawn
    // is kept separately for the exclusive-or erase.
    int hy = y;
    DrawHairs(graph, l, req, hx, hy);
    std::vector<StatusText> shown = values();
    WriteTexts(graph, shown, false);
    if (console.PictureInPlace()) ShowReadout(console, sy, captions, shown);

    // Follow the pointer while its left button is held, else wait for a key.
    int key = -1;
    console.BeginPollingWait();
    for (;;) {  // until a key
      // While the button is held the loop does not look at the keyboard; waiting keys are read
      // after its release.
      if ((console.GetPointerButtons() & 1) != 0) {
        const int px = std::clamp(console.GetPointerX(), req.SmallestX, l.MaxX);
        const int py = std::clamp(console.GetPointerY(), 0, lowest);
        if (px != x || py != y) {
          // Old texts and hairs go first, while `shown`, hx and hy still describe them. Only then
          // does the position move and the new readout get computed.
          WriteTexts(graph, shown, true);
          DrawHairs(graph, l, req, hx, hy);
          x = hx = px;
          y = hy = py;
          DrawHairs(graph, l, req, hx, hy);
          shown = values();
          WriteTexts(graph, shown, false);
          if (console.PictureInPlace()) ShowReadout(console, sy, captions, shown);
          // No key is being waited for during a drag, so the window is brought up to date here for
          // the hairs to follow the pointer.
          graph.PresentNow();
        } else {
          console.Delay(10);
        }  // the button is held still: no need to spin
        console.LookAtPointer();
        continue;
      }
      if (console.KeyPressed()) break;
      graph.PresentNow();
      console.Delay(15);
    }
    key = ReadDisplayKey(console);
    const int step = console.ShiftHeld() ? 15 : 1;
    // Drops keys queued by auto-repeat, so the hairs stop when an arrow key is released.
    console.FlushKeys();
    // Taken before the switch, so the marking keys use the x that the readout showed.
    const double xv = x_value(x);
    const int upper = key < 256 ? std::toupper(key) : key;
    switch (upper) {
      case 256 * kKeyUp:
        y = std::max(y - step, 1);
        break;
      case 256 * kKeyDown:
        y = std::min(y + step, lowest);
        break;
      case 256 * kKeyLeft:
        x = std::max(x - step, req.SmallestX);
        break;
      case 256 * kKeyRight:
        x = std::min(x + step, l.MaxX);
        break;
      // Key code 8 is Ctrl+H or backspace. The label functions write in the current colour, hence
      // white around the call.
      case 8: {
        const int c = graph.GetColor();
        graph.SetColor(15);
        EnterHorizontalLabel(graph, console, state, x, y);
        graph.SetColor(c);
        break;
      }
      case 22: {
        // Ctrl+V. The hairs are off while the vertical text is typed and drawn again afterwards,
        // so that the common removal below the switch still finds them and does not draw them
        // anew.
        DrawHairs(graph, l, req, hx, hy);
        const int c = graph.GetColor();
        graph.SetColor(15);
        EnterVerticalLabel(graph, console, state, x, y);
        graph.SetColor(c);
        DrawHairs(graph, l, req, hx, hy);
        break;
      }
      case '1':
      case '2':
      case '3':
      case '4':
        if (distribution) {
          static constexpr int kTones[5] = {0, 1030, 933, 888, 788};
          const int k = upper - '0';
          DistributionMarks& d = *req.Distribution;
          console.Sound(kTones[k]);
          // The old value must be erased before S[k] changes, because s_text builds its string
          // from S[k]. ChosenCount rises only when the place was still 0, so choosing S2 again
          // replaces it without counting twice.
          WriteTexts(graph, {s_text(k)}, true);
          if (d.S[k] == 0.0) ++d.ChosenCount;
          d.S[k] = xv;
          WriteTexts(graph, {s_text(k)}, false);
          console.Delay(10);
          console.NoSound();
          d.Chosen[k] = true;
        }
        break;
      case 'A':
        // Fit limits can be marked in the cross hairs of modes J and N, but not on a distribution.
        // The upper one is capped at the cell bottom radius.
        if (!distribution && req.Mode != DisplayMode::B) {
          run.FirstRadius = xv;
          ++a_marks;
          Beep(console, 880);
        }
        break;
      case 'E':
        if (!distribution && req.Mode != DisplayMode::B) {
          run.LastRadius = std::min(xv, kCellBottomRadius);
          ++e_marks;
          Beep(console, 880);
        }
        break;
      case 'M':
        // Meniscus and bottom can be set only at load time, in mode N.
        if (req.Mode == DisplayMode::N) {
          run.Meniscus = xv;
          Beep(console, 880);
        }
        break;
      case 'B':
        if (req.Mode == DisplayMode::N) {
          run.HighCut = std::min(xv, kCellBottomRadius);
          Beep(console, 880);
        }
        break;
      default:
        break;
    }
    // The values written are taken away (the next turn writes them anew), the hairs too.
    WriteTexts(graph, shown, true);
    DrawHairs(graph, l, req, hx, hy);
    // Mode N ends without an exit key once both fit limits were marked in this call and meniscus
    // and bottom both have a value above 0.1. Otherwise the exit key of the request ends it.
    if (req.Mode == DisplayMode::N && run.Meniscus > 0.1 && run.HighCut > 0.1 && a_marks > 0 &&
        e_marks > 0)
      break;
    if (key == req.ExitKey) break;
    if (req.Mode == DisplayMode::J && key == kKeyEsc) {
      leave = true;
      break;
    }
    // Ctrl+L. Hairs and values are already off the picture here, so they do not get printed.
    // Afterwards the strip removes the x labels again and the captions return for the next turn.
    if (req.Mode == DisplayMode::J && key == 12) {
      // The picture as the display shows it: the x labels in place of the status line.
      graph.SetColor(colour);
      graph.PutImage(0, status_top, swap.StatusStrip(), 0);
      DrawXLabels(graph, state, AxisStep(s.XOrigin, s.XRange, false));
      LabelSize(graph, l, 1);
      Hardcopy(graph, console, state, req, swap, AxisStep(s.VMin, s.VMax - s.VMin, true));
      graph.PutImage(0, status_top, swap.StatusStrip(), 0);
      WriteTexts(graph, captions, false);
    }
  }
  graph.SetColor(colour);
  // The strip was saved before the x labels were drawn, so putting it back removes the status line
  // but not without losing them; mode J writes them again.
  graph.PutImage(0, status_top, swap.StatusStrip(), 0);
  if (req.Mode == DisplayMode::J) DrawXLabels(graph, state, AxisStep(s.XOrigin, s.XRange, false));
  LabelSize(graph, l, 1);
  return leave;
}

// ---- The display

std::function<void()> HardcopyOnPrinter(GraphUnit& graph, PrinterJob& job, PointerShape* pointer) {
  // The function holds references to the graph and the job and a copy of the pointer, so all three
  // objects must outlive it.
  return [&graph, &job, pointer] { PrintViewPort(graph, job, pointer, 85, 1530, 968); };
}

// Copies layout and scaling values, so it must be called after the picture was drawn; a later
// change of the scaling does not reach the request. Exit key 13 is Enter.
InteractiveRequest FitDisplayRequest(const DisplayState& state, DisplayMode mode) {
  InteractiveRequest r;
  r.Mode = mode;
  r.HairLeft = state.Layout.PlotLeft;
  r.Width = state.Layout.PlotWidth;
  r.SmallestX = state.Layout.PlotLeft;
  r.MenuY = state.Layout.MenuYFit;
  r.XOrigin = state.Scaling.XOrigin;
  r.ExitKey = 13;
  return r;
}

// Same geometry as the fit display, with the other menu row and Ctrl+N (14) as the exit key, since
// Enter does not end this mode.
InteractiveRequest LoadDisplayRequest(const DisplayState& state) {
  InteractiveRequest r = FitDisplayRequest(state, DisplayMode::N);
  r.MenuY = state.Layout.MenuYOther;
  r.ExitKey = 14;
  return r;
}

// The distribution fills the whole window, so columns count from 0 and the width is MaxX. The
// marks are held by pointer and written by the cross hairs, so they must live as long as the
// request is used.
InteractiveRequest DistributionDisplayRequest(const DisplayState& state, DistributionMarks& marks) {
  InteractiveRequest r;
  r.Mode = DisplayMode::B;
  r.HairLeft = 0;
  r.Width = state.Layout.MaxX;
  r.SmallestX = 0;
  r.MenuY = state.Layout.MenuYOther;
  r.XOrigin = state.Scaling.XOrigin;
  r.ExitKey = 13;
  r.Distribution = &marks;
  return r;
}

void InteractiveDisplay(GraphUnit& graph, Console& console, DisplayState& state, RunData& run,
                        const InteractiveRequest& req) {
  const DisplayLayout& l = state.Layout;
  const DisplayScaling& s = state.Scaling;
  const AxisTicks xt = AxisStep(s.XOrigin, s.XRange, false);
  const AxisTicks yt = AxisStep(s.VMin, s.VMax - s.VMin, true);
  graph.SetWriteMode(0);

  // The status strip and the left strip, put back to erase the status line and y labels.
  LabelSize(graph, l, 1);
  const int status_top = l.MaxY - MenuLineHeight(graph);
  // A size of 0 means the area cannot be stored as an image. Without both strips no label or
  // status text could be taken away again.
  if (graph.ImageSize(0, status_top, l.MaxX, l.MaxY) == 0 ||
      graph.ImageSize(0, 0, l.LeftStrip, l.MaxY) == 0) {
    console.Write("Bildausschnitt zu gro\xDF");
    console.HaltNow(0);
  }
  SwapFile swap(req.WorkingFolder);
  std::vector<std::uint8_t> status_strip;
  std::vector<std::uint8_t> left_strip;
  // Both strips are taken before the ticks and labels below, so they hold the bare picture. The
  // text size must be 1 before this, as the height of the status strip comes from the menu line
  // height.
  StoreImage(graph, 0, status_top, l.MaxX, l.MaxY, status_strip);
  StoreImage(graph, 0, 0, l.LeftStrip, l.MaxY, left_strip);
  swap.Write(status_strip, left_strip);
  const int colour = graph.GetColor();

  if (req.Mode == DisplayMode::J) {
    LabelSize(graph, l, 0);
    int k = 0;
    // Lists the scan positions in their colours. With WindowStart 3, FirstOffset 1, SequenceStep 2
    // and WindowEnd 9 it shows 4, 6 and 8 in the colours of 1, 2 and 3. The lower bound of 1 for
    // the step keeps a step of 0 from looping forever.
    for (int pos = run.WindowStart + req.FirstOffset; pos <= run.WindowEnd;
         pos += std::max(run.SequenceStep, 1)) {
      ++k;
      graph.SetColor(ScanColour(k));
      graph.OutTextXY(DesignRound(10 * l.Xs), DesignRound(24 * (k - 1) * l.Ys), FormatInt(pos, 2));
    }
    graph.SetColor(15);
    DrawFrame(graph, l);
    DrawTicks(graph, state, xt, yt);
    DrawXLabels(graph, state, xt);
  }

  const int menu_x = l.MenuX;
  // Saves the ground under the two menu lines. Both texts have 32 characters, and 33 widths of "W"
  // cover them; the widths are measured at the current text size, so size 1 must be selected
  // first.
  auto store_menu = [&](std::vector<std::uint8_t>& area) {
    const int x2 = menu_x + 33 * graph.TextWidth("W");
    const int y2 = req.MenuY + 2 * MenuLineHeight(graph) + 12;
    StoreImage(graph, menu_x, req.MenuY, x2, y2, area);
  };

  // The picture is up until the display returns (a terminal without a graphics window shows
  // it in place of the console meanwhile).
  const Surface& picture = graph.BackingImage();
  const PictureView view{picture.Width(), picture.Height(), picture.Pixels().data()};
  // The status line before the picture (the end of a fit, say) comes back with the console.
  struct PictureUp {
    Console& TextConsole;
    std::string Status;
    // Runs on each return path. The view is declared earlier and so is destroyed later, which
    // means the console gives up its pointer while the view still exists.
    ~PictureUp() {
      TextConsole.ShowPicture(nullptr);
      TextConsole.ShowStatus(Status);
    }
  } picture_up{console, console.Status()};
  console.ShowPicture(&view);

  if (req.Mode == DisplayMode::B || req.Mode == DisplayMode::N) {
    LabelSize(graph, l, 1);
    std::vector<std::uint8_t> area;
    store_menu(area);
    // The result is not needed: only mode J can return true.
    CrossHairs(graph, console, state, run, req, swap);
    graph.SetColor(colour);
    return;
  }

  bool menu = true;
  for (;;) {
    LabelSize(graph, l, 1);
    std::vector<std::uint8_t> area;
    // Remembers whether the menu was drawn in this turn, since `menu` is changed for the next turn
    // further down.
    const bool shown = menu;
    if (shown) {
      store_menu(area);
      graph.SetColor(14);
      graph.OutTextXY(menu_x, req.MenuY, "scale Y:^Y, menu:space, exit:ESC");
      if (req.Mode == DisplayMode::J)
        graph.OutTextXY(menu_x, req.MenuY + MenuLineHeight(graph),
                        "cross hairs: enter, hardcopy: ^L");
    }
    const int raw = ReadDisplayKey(console);
    const int key = raw < 256 ? std::toupper(raw) : raw;
    graph.SetColor(colour);
    // The menu is taken away before the key is acted on, so a hardcopy does not contain it.
    if (shown) graph.PutImage(menu_x, req.MenuY, area, 0);
    if (key == 12) {
      // In mode A Ctrl+L leaves the display without printing anything.
      if (req.Mode == DisplayMode::A) break;
      Hardcopy(graph, console, state, req, swap, yt);
    } else if (key == kKeyEnter) {
      // Esc inside the cross hairs leaves the display as well; their exit key returns to the menu.
      if (req.Mode == DisplayMode::J && CrossHairs(graph, console, state, run, req, swap)) break;
    } else if (key == 25) {
      // Ctrl+Y. The bare strip goes down first, so pressing the key again does not pile labels on
      // labels.
      graph.PutImage(0, 0, swap.LeftStrip(), 0);
      DrawYLabels(graph, state, yt);
    }
    // Space hides or shows the menu line; any other key brings it back.
    menu = key == 32 ? !menu : true;
    if (key == kKeyEsc) break;
  }
  graph.SetColor(colour);
}

}  // namespace kevo
