/*
 * Writes the surroundings of a plot as HP-GL text: frame, ticks, numbers, legends and labels.
 * ComputePlotGeometry comes first, because the frame and axis writers take their positions from
 * the PlotGeometry it returns. Each axis then works in two stages: a Compute function chooses the
 * step and the spacing, and the Write functions place ticks and numbers from that result. The
 * ordinate numbers must precede the ordinate legend, which is placed by the length of the longest
 * number written. Nothing is kept here between calls, but pen, character size and text direction
 * stay set in the plotter until a later command changes them.
 */
#include "output/Hpgl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "text/Format.h"

namespace kevo {

namespace {
// Plotter coordinates far beyond any page; a non-finite value (a model evaluated where it
// has no value) becomes 0 instead of an undefined conversion.
constexpr double kCoordinateLimit = 1e15;
long long ToInteger(double x) {
  if (!std::isfinite(x)) return 0;
  // Values within 1e15 fit a 64-bit integer, so the cast is defined, and a double still holds
  // whole numbers of that size exactly.
  return static_cast<long long>(std::clamp(x, -kCoordinateLimit, kCoordinateLimit));
}
}  // namespace

long long TruncInt(double x) { return ToInteger(std::trunc(x)); }
// Halves go to the even neighbour (2.5 gives 2) while the default floating-point rounding mode is
// in force.
long long NearestInt(double x) { return ToInteger(std::nearbyint(x)); }

namespace {

std::string Num(long long n) { return IntStr(n); }

// Truncation of a quotient that should be whole: 0.6 / 0.1 counts as 6, not 5.
long long TruncQuotient(double q) {
  const double nearest = std::nearbyint(q);
  // The tolerance is absolute up to 1 and grows with q above it. A quotient of 5.9999999999 counts
  // as 6, while 5.99 is cut to 5.
  if (std::fabs(q - nearest) <= 1e-9 * std::max(1.0, std::fabs(q))) return TruncInt(nearest);
  return TruncInt(q);
}

// Expects the pen to be up, since the first PA moves in whatever state the pen is in, and leaves
// it up so that ticks can follow one another.
void TickLine(TextSink& out, long long x, long long y, long long x2, long long y2) {
  out.WriteLn("PA" + Num(x) + "," + Num(y) + ";PA PD" + Num(x2) + "," + Num(y2) + ";PU;");
}

// Writes `text` from (x, y) with the number advances: A' when this or the next character is
// a point, else A.
void WriteNumberChars(TextSink& out, const PlotGeometry& g, long long x, long long y,
                      const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    WriteHpglChar(out, x, y, text[i]);
    // For a width of 20 cm A is 210 and A2 is 130, so the characters of "1.25" start at x, x+130,
    // x+260 and x+470.
    const bool point = text[i] == '.' || (i + 1 < text.size() && text[i + 1] == '.');
    x += point ? g.A2 : g.A;
  }
}

}  // namespace

PlotGeometry ComputePlotGeometry(const GeometryRequest& r) {
  PlotGeometry g;
  g.Width = r.Width;
  g.Height = r.Height;
  g.XOffset = r.XOffset;
  g.YOffset = r.YOffset;
  const long long width_units = TruncInt(r.Width * 400.0);
  const long long height_units = TruncInt(r.Height * 400.0);
  g.X0 = static_cast<int>(g.XOffset + 1500);
  // The frame is the graph's width less 200 units, starting at the left margin.
  g.X1 = static_cast<int>(g.X0 + width_units - 200);
  // The top is measured from YOffset and not from Y0, so the bottom margin comes out of the frame:
  // 15 cm gives 6000 units and a frame from 1500 to 6000, 4500 high.
  long long y1 = g.YOffset + height_units;
  // The whole plot moves down by the excess, which keeps its height. With 20 cm and no offset, y1
  // is 8000, YOffset becomes -280 and the frame runs from 1220 to 7720. Y0 is derived from YOffset
  // and must therefore be set afterwards.
  if (r.RotatedPenPlotter && y1 > 7720) {
    g.YOffset -= static_cast<int>(y1 - 7720);
    y1 = 7720;
  }
  g.Y0 = g.YOffset + 1500;
  g.Y1 = static_cast<int>(y1);
  // Saved before the residual-only branch lowers Y1; the scale of the residual traces and their
  // ticks still count the full frame.
  g.Y1First = g.Y1;
  g.PW = g.X1 - g.X0;
  g.PH = static_cast<int>(height_units);
  // Text grows by the fourth root as the page gets lower, with 15 cm giving exactly 1. Height must
  // be above zero.
  const double root = std::pow(15.0 / r.Height, 0.25);
  g.TextScale = root * 1.25;
  g.Ynum = static_cast<int>(g.Y0 - TruncInt(r.Height * 14.0 * g.TextScale + 15.0));
  g.A = static_cast<int>(TruncInt(r.Width * 10.0 + 10.0));
  g.A2 = static_cast<int>(TruncInt(r.Width * 6.0 + 10.0));
  g.L = static_cast<int>(TruncInt(r.Width * 3.0));
  g.Htext = static_cast<int>(NearestInt(r.Height * 5.8 * g.TextScale));
  if (r.ResidualOnly) {
    // Ynum and Htext are already fixed with the factor 1.25, so the smaller one reaches just the
    // later users of TextScale, such as the abscissa legend.
    g.TextScale = root * 1.125;
    // A trace gets two eighteenths of the full height: with a frame from 1500 to 6000, three
    // traces give 3 * 250 * 2 + 1500 = 3000 as the new top.
    if (r.Traces > 0 && r.Traces < 9) g.Y1 = r.Traces * ((g.Y1 - g.Y0) / 18) * 2 + g.Y0;
  }
  // Uses Y1 after any reduction above. A frame of 4500 units leaves 3375 for the data when a
  // quarter is set aside, else 4200 at a height of 15 cm.
  if (r.ResidualsBelowData && !r.ModelNOrR)
    g.Hdata = (g.Y1 - g.Y0) - (g.Y1 - g.Y0) / 4;
  else
    g.Hdata = static_cast<int>(TruncInt(g.Y1 - g.Y0 - r.Height * 20.0));
  g.Ydata = static_cast<int>(TruncInt(r.Height * 8.0) + g.Y0);
  // Counts from the fixed margin of 1500, not from Y0, so it doesn't follow YOffset;
  // WriteOrdinateLegend adds the offset itself.
  g.Yleg = static_cast<int>(TruncInt(r.Height * 8.0) + 1500);
  return g;
}

std::vector<TextShift> TextShifts(bool bold) {
  if (!bold) return {{0, 0}};
  // Overprinting at 6 units thickens the strokes. The unshifted pair comes first and {6, 6} last,
  // and WriteOrdinateNumbers reports the Xlab of that last pass.
  return {{0, 0}, {0, 6}, {6, 0}, {6, 6}};
}

void WriteHpglChar(TextSink& out, long long x, long long y, char c) {
  std::string line = "PA" + Num(x) + "," + Num(y) + ";LB";
  line += c;
  // Without the end byte the plotter would print the commands that follow as label text.
  line += kLabelEnd;
  out.WriteLn(line);
}

void WriteSizeLine(TextSink& out, double w, double h) {
  out.WriteLn("SI" + RealStrLeft(5, 3, w) + "," + RealStrLeft(5, 3, h) + ";");
}

void WriteFrame(TextSink& out, const PlotGeometry& g) {
  out.WriteLn("VS4;PW0.5;SP1;");
  // The pen goes down here and is lifted in the last of the four lines. The relative moves right,
  // up, left and down add up to zero, which closes the frame at (X0, Y0).
  out.WriteLn("PA" + Num(g.X0) + "," + Num(g.Y0) + ";PR PD" + Num(g.X1 - g.X0) + ",0;");
  out.WriteLn("PR 0," + Num(g.Y1 - g.Y0) + ";");
  out.WriteLn("PR" + Num(g.X0 - g.X1) + ",0;");
  out.WriteLn("PR 0," + Num(g.Y0 - g.Y1) + ";PU;PW0.3;");
}

// ---- Abscissa

AbscissaTicks ComputeAbscissaTicks(double x, double start, int pw) {
  AbscissaTicks t;
  t.Span = x;
  t.Start = start;
  if (x == 0.0) x = 1.0;  // an empty range is drawn as one unit
  const double ax = std::fabs(x);
  double step = 1.0;
  while (TruncInt(ax) > step) step *= 10.0;
  // The loop above overshoots by one decade. A span of 300 reaches 1000, drops to 100 with 3
  // steps, and then to 10 with 30, since at least 5 are wanted.
  step /= 10.0;
  while (TruncQuotient(ax / step) < 5) step /= 10.0;
  t.Step = step;
  t.N = static_cast<int>(TruncQuotient(ax / step));
  // K thins the ticks until fewer than 7 intervals of K steps fit: N = 30 gives K = 5, so ticks at
  // 50, 100, 150 for a step of 10.
  t.K = 1;
  while (t.N >= 7 * t.K) ++t.K;
  t.Spacing = std::fabs(pw / x * step);
  const double q = start / step;
  const double fr = q - std::trunc(q);
  const double rem = fr * step;
  // The first tick is the next multiple at or after the start. With start 5.85, step 0.1, span 1.3
  // and pw 7800, I0 is 59 and Offset is 6000 * 0.05 = 300. A start no more than a ten-thousandth
  // of a step past a multiple counts as lying on it.
  if (x > 0) {
    t.I0 = TruncInt(q + 0.999);
    t.Offset = (step / 10000.0 >= rem) ? 0.0 : std::fabs(pw / x * (step - rem));
  } else {
    // The axis runs downward here, so the first tick is the multiple just below the start: 5.85
    // with step 0.1 gives index 58.
    t.I0 = TruncInt(q);
    t.Offset = rem > 0 ? std::fabs(rem * pw / x) : 0.0;
    // A quotient such as 58.9999 is 59 spoiled by rounding. The start itself is then the tick, not
    // a point almost a full step further on.
    if (fr > 0.999) {
      t.Offset = 0.0;
      t.I0 += 1;
    }
  }
  return t;
}

void WriteAbscissaTicks(TextSink& out, const PlotGeometry& g, const AbscissaTicks& t) {
  // Positions come from i and not from a running sum, so rounding errors don't build up. Spacing
  // must be positive for the loop to end. Two units of slack keep a last tick that rounding puts
  // just past the right edge.
  for (long long i = 0;; i += t.K) {
    const long long x = NearestInt(g.X0 + t.Offset + t.Spacing * static_cast<double>(i));
    if (x > g.X1 + 2) break;
    TickLine(out, x, g.Y0, x, g.Y0 - g.L);
  }
  // The top ticks point down into the frame, while those at the bottom point out of it.
  for (long long i = 0;; i += t.K) {
    const long long x = NearestInt(g.X0 + t.Offset + t.Spacing * static_cast<double>(i));
    if (x > g.X1) break;
    TickLine(out, x, g.Y1, x, g.Y1 - g.L);
  }
}

std::string AbscissaNumberText(double v, bool whole) {
  // Works in ten-thousandths; 0.999 away from zero repairs products that fall just short of a
  // whole number.
  const long long l = v >= 0 ? TruncInt(v * 10000.0 + 0.999) : TruncInt(v * 10000.0 - 0.999);
  if (l == 0) return "0";
  const std::string digits = std::to_string(std::llabs(l));
  std::string text = digits;
  if (whole) {
    // At most the four zeros of the scaling go, so 250, held as 2500000, keeps its own zero and
    // gives "250".
    for (int i = 0; i < 4 && text.size() > 1 && text.back() == '0'; ++i) text.pop_back();
  } else {
    // Removing three of the four decimals at most leaves one digit after the point: 70000 becomes
    // "70" and then "7.0".
    for (int i = 0; i < 3 && text.size() > 1 && text.back() == '0'; ++i) text.pop_back();
    const long long before = static_cast<long long>(digits.size()) - 4;
    if (before > 0) {
      text.insert(static_cast<std::size_t>(before), ".");
    } else {
      text.insert(0, ".");
      // Restores zeros lost in front: 0.05 is held as "500", is cut to "5" and needs one zero to
      // become ".05".
      if (digits.size() < 4) text.insert(1, std::string(4 - digits.size(), '0'));
    }
  }
  if (text.front() == '.') text.insert(0, "0");
  if (l < 0) text.insert(0, "-");
  return text;
}

void WriteAbscissaNumbers(TextSink& out, const PlotGeometry& g, const AbscissaTicks& t, bool bold,
                          bool whole) {
  for (const TextShift& s : TextShifts(bold)) {
    const long long y = g.Ynum - s.Sy - g.A / 4;
    for (long long f = 0;; f += t.K) {
      const long long h =
          TruncInt(t.Offset + 50 + g.X0 - s.Sx + t.Spacing * static_cast<double>(f));
      if (h > g.X1 + 50) break;
      // I0 is the index of the first tick, and the values fall from there when the span is
      // negative.
      const double v = t.Span > 0 ? t.Step * static_cast<double>(t.I0 + f)
                                  : t.Step * static_cast<double>(t.I0 - f);
      const std::string text = AbscissaNumberText(v, whole);
      if (text == "0") {
        out.WriteLn("PA" + Num(h) + "," + Num(y) + ";LB0" + std::string(1, kLabelEnd));
        continue;
      }
      const long long len = static_cast<long long>(text.size());
      // Centres the text on h, counting the narrower advances at a point. At 20 cm "1.25" is 4 *
      // 210 - 130 = 710 wide and starts 355 to the left.
      const long long start = h - NearestInt(static_cast<double>(len * g.A - g.A2)) / 2;
      WriteNumberChars(out, g, start, y, text);
    }
  }
}

void WriteAbscissaLegend(TextSink& out, const PlotGeometry& g, std::string_view text, bool bold) {
  const long long advance = TruncInt(g.Width * 13.0);
  for (const TextShift& s : TextShifts(bold)) {
    long long x =
        TruncInt(g.X0 + s.Sx + g.PW / 2 -
                 static_cast<double>(static_cast<long long>(text.size()) / 2) * g.Width * 13.0);
    const long long y = TruncInt(g.Y0 - s.Sy - g.Height * 40.0 * g.TextScale);
    for (char c : text) {
      WriteHpglChar(out, x, y, c);
      x += advance;
    }
  }
  out.WriteLn("PU;");
}

// ---- Ordinate

OrdinateTicks ComputeOrdinateTicks(const PlotGeometry& g, const OrdinateScale& s, OrdinateMode mode,
                                   int bottom_distance) {
  OrdinateTicks t;
  double range = s.Ymax - s.Ymin;
  if (!(range > 0)) range = 1.0;  // a flat plot still gets a scale
  double step = 1.0;
  while (range > step) step *= 10.0;
  step /= 10.0;
  while (TruncQuotient(range / step) < 5) step /= 10.0;
  t.N = static_cast<int>(TruncQuotient(range / step));
  t.K = 1;
  if (mode == OrdinateMode::ResidualOnly) {
    const double ymax = s.Ymax > 0 ? s.Ymax : 1.0;
    // The full frame stands for Ymax, so with 4500 units a step takes 250 whatever Ymax is.
    step = ymax / 18.0;
    t.Spacing = (g.Y1First - g.Y0) / ymax * step;
  } else {
    t.Spacing = g.Hdata / range * step;
    while (t.N >= 10 * t.K) ++t.K;
  }
  t.Step = step;

  // Decimals: the fewest that show every labelled value.
  constexpr double kF0 = 10000.0;
  long long d = 0;
  auto level = [&](long long dd) {
    return TruncInt(static_cast<double>(dd) * t.Spacing + s.Yzero + 1030.0);
  };
  while (level(d) < bottom_distance && d < 100000) d += t.K;
  long long l = level(d);
  // Zero would show no decimals, so the sampling begins with a real step.
  if (d == 0) d = 1;
  int decimals = 0;
  int len = 0;
  // Samples label values up to the frame's top or a value of 100, written in ten-thousandths with
  // trailing zeros dropped.
  while (l < g.Y1First && static_cast<double>(d) * step * kF0 <= 1000000.0) {
    const std::string text =
        std::to_string(TruncInt(static_cast<double>(d) * step * kF0 + 0.99999));
    len = static_cast<int>(text.size());
    int last = len;
    for (int i = 0; i < 4 && last > 1 && text[last - 1] == '0'; ++i) --last;
    decimals = std::max(decimals, last);
    d += 2 * t.K;
    l = level(d);
  }
  // Kept digits less all digits of the last sample, plus the four scaled decimals: ending on 1.3,
  // held as "13000", gives 2 - 5 + 4 = 1.
  decimals = decimals - len + 4;
  if (decimals < 0) decimals = 0;
  double factor = std::pow(10.0, decimals);
  // One step must come to at least 1 after scaling, else neighbouring labels could read the same;
  // one more decimal is added for that.
  if (factor * step < 0.99999 || (decimals == 0 && step < 0.99999)) {
    ++decimals;
    factor *= 10.0;
  }
  t.Decimals = decimals;
  t.Factor = factor;
  return t;
}

void WriteOrdinateTicks(TextSink& out, const PlotGeometry& g, const OrdinateScale& s,
                        const OrdinateTicks& t, OrdinateMode mode, bool residuals_below) {
  const double yz = s.Yzero + s.Offset / s.Vscale;
  // Matches WriteOrdinateNumbers, which doubles its index step for noise plots.
  const double m = mode == OrdinateMode::Noise ? 2.0 : 1.0;
  const bool residual_only = mode == OrdinateMode::ResidualOnly;
  const long long u = residual_only ? 206 : residuals_below ? NearestInt(2.0 * t.Spacing * t.K) : 0;
  // Residual-only plots begin one label step below zero, where a negative number is written.
  // Otherwise the zero tick is skipped when zero lies under the frame.
  const long long j0 = residual_only ? -t.K : (g.Y0 > yz ? t.K : 0);
  for (int side = 0; side < 2; ++side) {
    const int x = side == 0 ? g.X0 : g.X1;
    const int x2 = side == 0 ? g.X0 - g.L : g.X1 - g.L;
    for (long long j = j0; j < 100000; j += t.K) {
      const long long y = TruncInt(yz + static_cast<double>(j) * t.Spacing * m);
      if (y > g.Y1 - u) break;
      if (y > g.Y0 - 50) TickLine(out, x, y, x2, y);
    }
  }
  // A second run goes down from zero. Ticks above the frame are passed over, because later ones
  // may still fall inside it.
  if (s.Ymin + s.Offset < 0) {
    for (int side = 0; side < 2; ++side) {
      const int x = side == 0 ? g.X0 : g.X1;
      const int x2 = side == 0 ? g.X0 - g.L : g.X1 - g.L;
      for (long long j = 0; j < 100000; j += t.K) {
        const long long y = TruncInt(yz - static_cast<double>(j) * t.Spacing * m);
        if (y <= 550 || y <= g.Y0 - 50) break;
        if (y <= g.Y1) TickLine(out, x, y, x2, y);
      }
    }
  }
}

std::string OrdinateNumberText(double scaled, int decimals) {
  // Lifts products just under a whole number: 2.9999999 prints as 3. Any clear fraction goes up as
  // well.
  std::string text = std::to_string(TruncInt(scaled + 0.99999));
  if (decimals > 0) {
    // Pads so that the point has enough digits behind it: 5 with two decimals becomes "05", then
    // "0.05".
    if (static_cast<int>(text.size()) < decimals)
      text.insert(0, static_cast<std::size_t>(decimals) - text.size(), '0');
    text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
    if (text.front() == '.') text.insert(0, "0");
  }
  return text;
}

OrdinateNumbersInfo WriteOrdinateNumbers(TextSink& out, const PlotGeometry& g,
                                         const OrdinateScale& s, const OrdinateTicks& t,
                                         OrdinateMode mode, bool residuals_below, bool bold) {
  OrdinateNumbersInfo info;
  const double yz = s.Yzero + s.Offset / s.Vscale;
  const long long m = mode == OrdinateMode::Noise ? 2 : 1;
  const bool residual_only = mode == OrdinateMode::ResidualOnly;
  const long long r = g.Htext + (residuals_below ? NearestInt(t.K * t.Spacing) : 0);
  long long p0 = 0;
  // Finds the first labelled index that is no more than 50 units under the lowest data position.
  while (g.Height * 8.0 + g.Ydata > static_cast<double>(p0) * t.Spacing + yz + 50.0 && p0 < 100000)
    p0 += t.K;

  auto write_number = [&](const TextShift& sh, long long y, std::string text) {
    const bool point = text.find('.') != std::string::npos;
    const long long h = point ? g.A2 / 2 : g.A;
    const long long len = static_cast<long long>(text.size());
    // Right-aligns the number beside the left ticks. At 20 cm "1.25" starts 3 * 210 + 65 + 60 =
    // 755 units left of X0.
    const long long x = g.X0 - sh.Sx - (len - 1) * g.A - h - g.L;
    WriteNumberChars(out, g, x, y, text);
    info.Wmax = std::max(info.Wmax, static_cast<int>(len));
  };

  for (const TextShift& sh : TextShifts(bold)) {
    info.Xlab = g.X0 - sh.Sx;
    for (long long p = p0;; p += t.K * m) {
      const long long y = TruncInt(yz + static_cast<double>(p) * t.Spacing + 20.0 - sh.Sy);
      if (y >= g.Y1 - r) break;
      const double scaled = static_cast<double>(p) * t.Step * t.Factor;
      if (scaled > 100000.0) break;
      if (y > g.Y0) write_number(sh, y, OrdinateNumberText(scaled, t.Decimals));
    }
    if (residual_only) {
      const long long y = TruncInt(yz - t.K * t.Spacing + 20.0 - sh.Sy);
      write_number(sh, y, "-" + OrdinateNumberText(t.K * t.Step * t.Factor, t.Decimals));
    }
    if (s.NumberFloor + s.Offset < 0) {
      const long long y = TruncInt(yz + 20.0);
      // The blanks hold the 0 at the right end, and they also raise Wmax to at least 4, which
      // moves the legend outward.
      if (y < g.Hdata && t.K >= p0) write_number(sh, y, "   0");
      for (long long p = t.K * m; p < 100000; p += t.K * m) {
        const long long yy = TruncInt(yz - static_cast<double>(p) * t.Spacing + 20.0 - sh.Sy);
        if (yy < g.Y0) break;
        if (yy <= g.Y1 - g.Htext && yy > g.Y0)
          write_number(
              sh, yy,
              "-" + OrdinateNumberText(static_cast<double>(p) * t.Step * t.Factor, t.Decimals));
      }
    }
  }
  return info;
}

void WriteOrdinateLegend(TextSink& out, const PlotGeometry& g, std::string_view text, bool bold,
                         const OrdinateNumbersInfo& numbers, bool appended, int traces) {
  const long long len = static_cast<long long>(text.size());
  const long long a = appended ? g.YOffset / 4 + g.YOffset / 2 : g.YOffset;
  int b = 20;
  if (traces == 7) b = 25;
  if (traces > 7) b = 35;
  const long long step = TruncInt(g.Width * 13.0);
  for (const TextShift& s : TextShifts(bold)) {
    long long y =
        TruncInt(static_cast<double>(NearestInt(static_cast<double>(len) / 2.0)) * g.Width * 10.0 +
                 b * g.Width + static_cast<double>(a) - g.A + g.Yleg / 4 + g.PH / 2);
    // Longer numbers push the legend left. At 20 cm with Wmax 4 and no shift it stands at X0 -
    // 1080, clear of a "1.25" that starts at X0 - 755.
    const long long x = numbers.Xlab + g.A2 - static_cast<long long>(numbers.Wmax) * g.A - g.L / 2 -
                        (g.A + g.A2) + s.Sx;
    // The text runs upward but is written from its last character at the top down to the first.
    for (long long i = len - 1; i >= 0; --i) {
      std::string line = "DI,0,1;PA" + Num(x) + "," + Num(y) + ";LB";
      line += text[i];
      line += kLabelEnd;
      out.WriteLn(line);
      y -= step;
    }
  }
  out.WriteLn("DI,1,0;");
}

// ---- Labels and end of a plot

void WriteVerticalLabels(TextSink& out, const PlotGeometry& g,
                         const std::vector<TypedLabel>& labels, double screen_width,
                         double screen_height) {
  WriteSizeLine(out, g.Width * 0.011, g.Width * 0.018);
  out.WriteLn("SP1;DI,0,1;");
  for (const TypedLabel& l : labels) {
    // A leading '_' puts the label 0.75 * Width left of its point, any other start 2.5 * Width
    // right of it: 15 and 50 units at 20 cm.
    const double k = (!l.Text.empty() && l.Text.front() == '_') ? 0.75 : -2.5;
    const long long x = TruncInt(l.X * g.PW / screen_width + g.X0 - g.Width * k);
    const long long y = TruncInt((g.Y1 - g.Y0) * l.Y / screen_height + g.Y0);
    out.WriteLn("PA" + Num(x) + "," + Num(y) + ";" + "LB" + l.Text + std::string(1, kLabelEnd) +
                ";");
  }
  // Sets the direction back to horizontal, which would otherwise stay vertical for later text.
  out.WriteLn("DI,1,0");
}

void WriteHorizontalLabels(TextSink& out, const PlotGeometry& g,
                           const std::vector<TypedLabel>& labels, double screen_width,
                           double screen_height) {
  WriteSizeLine(out, g.Width * 0.011, g.Width * 0.018);
  out.WriteLn("SP1;");
  for (const TypedLabel& l : labels) {
    // A label with a leading '_' is raised, by 90 units at 20 cm.
    const double e = (!l.Text.empty() && l.Text.front() == '_') ? g.Width * 4.5 : 0.0;
    const long long x = TruncInt(l.X * g.PW / screen_width + g.X0);
    const long long y = TruncInt((g.Y1 - g.Y0) * l.Y / screen_height + g.Y0 + e);
    out.WriteLn("PA" + Num(x) + "," + Num(y) + ";LB" + l.Text + std::string(1, kLabelEnd) + ";");
  }
}

void WriteNameLabel(TextSink& out, std::string_view data_directory, std::string_view plot_name,
                    std::string_view suffix) {
  WriteSizeLine(out, 0.187, 0.269);
  auto cut = [](std::string& s, std::size_t n) {
    if (s.size() > n) s.resize(n);
  };
  std::string text = "SP1;PA450,150;LB ";
  text += data_directory;
  // The limits count the whole line with its 17 command characters, so the directory keeps at most
  // 72. A short directory leaves more room for the name. The suffix and the end byte are added
  // after the last cut and are never shortened.
  cut(text, 89);
  text += " ";
  cut(text, 90);
  text += plot_name;
  cut(text, 162);
  text += "  ";
  cut(text, 164);
  text += suffix;
  text += kLabelEnd;
  text += ";";
  out.WriteLn(text);
  out.WriteLn("PU;PA0,0;SP0;");
}

std::string PlotFileHeader(bool rotated) {
  std::string s = "IN;";
  if (rotated) s += "RO90;";
  // Declares the same byte that the label writers append, both taken from kLabelEnd.
  s += "DT";
  s += kLabelEnd;
  s += ";DF;";
  return s;
}

}  // namespace kevo
