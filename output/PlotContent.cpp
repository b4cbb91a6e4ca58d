/*
 * Draws what goes inside the frame: data, fitted and gradient curves, residuals, noise lines and a
 * distribution. Most draw functions choose an ordinate scale from the values to be plotted,
 * convert the values with it to plotter units and return it, so the content has to be drawn before
 * the ordinate ticks and numbers can be. Residuals drawn with the data instead take the data's
 * value per unit and return their magnification. PlottedValue supplies the values both for finding
 * the range and for drawing them. The pen is lifted after a trace, because the next one starts
 * with a plain move.
 */
#include "output/PlotContent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "text/Format.h"

namespace kevo {
namespace {

std::string Num(long long n) { return IntStr(n); }

// For these kinds a term linear in the radius, scaled by one parameter, is taken off the plotted
// values and the fitted curve.
bool TiltModel(const PlotSource& src) {
  return src.Params->Kind == ModelKind::N || src.Params->Kind == ModelKind::R ||
         src.Params->Kind == ModelKind::L;
}

long long XOf(const PlotGeometry& g, const PlotView& view, double r) {
  // A negative span works too, because both differences change sign. With start 6, span 1 and PW
  // 7800, radius 6.5 lands at X0 + 3900. The span must not be zero.
  return g.X0 + TruncInt((r - view.AbscissaStart) / view.AbscissaSpan * g.PW);
}

double Fitted(const PlotSource& src, int scan, int i) {
  if (src.FittedValue == nullptr) return 0.0;
  const auto& table = *src.FittedValue;
  // Scans and points count from 1 while the table counts from 0. A place outside the table reads
  // as 0.
  if (scan < 1 || static_cast<std::size_t>(scan) > table.size()) return 0.0;
  const auto& row = table[scan - 1];
  if (i < 1 || static_cast<std::size_t>(i) > row.size()) return 0.0;
  return row[i - 1];
}

double Residual(const PlotSource& src, int scan, int i) {
  // Without a table there is no fit to compare with; without this test the raw value itself would
  // be drawn as a residual.
  if (src.FittedValue == nullptr) return 0.0;
  return src.Run->Scan(scan).Value[i] - Fitted(src, scan, i);
}

void Dot(TextSink& out, long long x, long long y, int radius) {
  // A wedge from 0 through 360 degrees is a full disc.
  out.WriteLn("PA" + Num(x) + "," + Num(y) + ";WG" + Num(radius) + ",0,360;");
}

void PolyPoint(TextSink& out, bool first, long long x, long long y) {
  // Later points draw from the one before, so the caller has to lift the pen after the last.
  out.WriteLn((first ? "PA" : "PD") + Num(x) + "," + Num(y) + ";");
}

// A closed line through the points, then "PU;".
void ClosedLine(TextSink& out, const std::vector<std::pair<long long, long long>>& pts) {
  std::string line = "PA" + Num(pts[0].first) + "," + Num(pts[0].second) + ";";
  // Runs one past the end, and the remainder brings back the first point: three points are visited
  // as 1, 2, 0. The list must not be empty.
  for (std::size_t i = 1; i <= pts.size(); ++i) {
    const auto& p = pts[i % pts.size()];
    line += "PD" + Num(p.first) + "," + Num(p.second) + ";";
  }
  out.WriteLn(line);
  out.WriteLn("PU;");
}

void Symbol(TextSink& out, int kind, long long x, long long y, int radius) {
  const long long b = 2LL * radius, c = radius;
  // Inner offset of the star's notches. Radius 10 gives 12 * 0.16 = 1.92, so 2, against outer
  // points 20 away.
  const long long gg = NearestInt(static_cast<double>(NearestInt(1.2 * radius)) * 0.16);
  switch (kind) {
    case 0:  // circle
      out.WriteLn("PA" + Num(x) + "," + Num(y) + ";CI" + Num(b) + ";");
      break;
    case 1:  // square
      // The rectangle starts at its lower left corner, and 4 * c is the side of 2 * b that centres
      // it on the point.
      out.WriteLn("PA" + Num(x - b) + "," + Num(y - b) + ";ER" + Num(4 * c) + "," + Num(4 * c) +
                  ";");
      break;
    case 2:  // cross
      out.WriteLn("PA" + Num(x - c) + "," + Num(y - c) + ";PD" + Num(x + c) + "," + Num(y + c) +
                  ";PU;");
      out.WriteLn("PA" + Num(x - c) + "," + Num(y + c) + ";PD" + Num(x + c) + "," + Num(y - c) +
                  ";PU;");
      break;
    case 3:  // star
      ClosedLine(out, {{x - b, y - b},
                       {x, y - c},
                       {x + b, y - b},
                       {x + gg, y + gg},
                       {x, y + b},
                       {x - gg, y + gg}});
      break;
    case 4:  // triangle
      ClosedLine(out, {{x - b, y - b}, {x + b, y - b}, {x, y + b}});
      break;
    default:  // filled circle
      Dot(out, x, y, static_cast<int>(NearestInt(radius)));
      break;
  }
}

// Starts the ordinate scale with the given range; Vscale is the range per unit of `height`.
OrdinateScale NoiseScale(const PlotGeometry& g, double ymax) {
  OrdinateScale s;
  if (!(ymax > 0)) ymax = 1.0;  // a flat noise line still gets a scale
  s.Ymax = ymax;
  s.Ymin = -ymax;
  // The range of twice ymax fills Hdata, which is less than the frame, so the largest deviation
  // stays inside: with Hdata 4200 it is 2100 units from the middle of a frame 4500 high.
  s.Vscale = (s.Ymax - s.Ymin) / g.Hdata;
  s.Yzero = g.Y0 + (g.Y1 - g.Y0) / 2;
  // A floor below zero makes WriteOrdinateNumbers label the lower half too.
  s.NumberFloor = s.Ymin;
  return s;
}

void ZeroLine(TextSink& out, const PlotGeometry& g, long long ymid) {
  // Goes to the right end first and draws back to the left; the leading PU ends the curve before
  // the move.
  out.WriteLn("PU;PA" + Num(g.X0 + g.PW) + "," + Num(ymid) + ";");
  out.WriteLn("PD" + Num(g.X0) + "," + Num(ymid) + ";PU;");
}

// The scale of a noise plot of the deviations `dev`, the pen moved to the start of its zero
// line.
OrdinateScale StartNoisePlot(TextSink& out, const PlotGeometry& g, const std::vector<double>& dev) {
  double ymax = 0.0;
  // An empty list leaves ymax at 0, which NoiseScale replaces by 1.
  for (double v : dev) ymax = std::max(ymax, std::fabs(v));
  const OrdinateScale s = NoiseScale(g, ymax);
  // The caller's first PD draws from this point, so the curve begins on the zero line.
  out.WriteLn("PA" + Num(g.X0) + "," + Num(static_cast<long long>(s.Yzero)) + ";");
  return s;
}

}  // namespace

std::vector<int> DrawnPositions(const DrawSelection& sel) {
  std::vector<int> positions;
  // A step of zero or less would keep the loop from ending. When First is above Last the list is
  // empty.
  const int step = std::max(1, sel.Step);
  for (int k = sel.First; k <= sel.Last; k += step) positions.push_back(k);
  return positions;
}

int ScanPen(int first_position, int n) {
  const int base = first_position > 6 ? 1 : first_position;
  // Cycles through pens 1 to 6: first position 1 gives 2, 3, 4, 5, 6, 1 for n from 1 to 6.
  // Starting positions above 6 count as 1.
  return (base + n - 1) % 6 + 1;
}

double PlottedValue(const PlotSource& src, const DrawSelection& sel, int scan, int i,
                    bool subtract_ti) {
  const RunData& run = *src.Run;
  const DataSet& d = run.Scan(scan);
  const double r = d.Radius[i];
  double tilt = 0.0;
  if (TiltModel(src)) {
    // The tilt is zero at the reference radius, which is the meniscus when the scans have
    // different symbols.
    const double ref = sel.DifferentSymbols ? run.Meniscus : src.Model->ReferenceRadius;
    tilt = (r - ref) * (*src.Params)[6];
  }
  const double v = d.Value[i];
  if (sel.Corrected) {
    double ti = run.TINoise[i];
    // With SubtractTI set, the TI noise stays in the value unless the caller asks for its removal
    // through subtract_ti.
    if (src.SubtractTI && !subtract_ti) ti = 0.0;
    return v - ti - d.RINoise - tilt;
  }
  double f = run.ValueOffset;
  // The contour, taken about its mean, replaces the plain offset, provided that a contour function
  // is set.
  if (src.SubtractTI && src.Contour) f = src.Contour(scan, i) - src.ContourMean - run.ValueOffset;
  return v + f - tilt;
}

void plotValueRange(const PlotSource& src, const DrawSelection& sel, double& ymin, double& ymax) {
  ymax = -1e34;
  // Starting from 0 keeps zero within the range even if all values are positive; with Spread the
  // range hugs the data.
  ymin = sel.Spread ? 1e34 : 0.0;
  for (int k : DrawnPositions(sel)) {
    const int scan = src.Run->ScanOrder[k];
    const DataSet& d = src.Run->Scan(scan);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const double v = PlottedValue(src, sel, scan, i, false);
      ymin = std::min(ymin, v);
      ymax = std::max(ymax, v);
    }
  }
  if (ymax < ymin) ymax = ymin + 1.0;  // nothing drawn
}

OrdinateScale drawDataAndFit(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                             const PlotView& view, const DrawSelection& sel, int pass,
                             const DataPointStyle& style) {
  const RunData& run = *src.Run;
  const ParameterVector& p = *src.Params;
  OrdinateScale s;
  plotValueRange(src, sel, s.Ymin, s.Ymax);
  if (sel.Corrected) {
    s.Offset = src.DisplayOffset;
    s.NumberFloor = s.Ymin;
  } else {
    // Together with the floor below this gives +(ValueOffset + MeanRINoise), so numbers go on
    // below the zero line exactly when that sum is negative: a sum of 0.3 gives -0.3 + 0.6 = 0.3
    // and none are written.
    s.Offset = -(run.ValueOffset + src.MeanRINoise);
    s.NumberFloor = 2.0 * (run.ValueOffset + src.MeanRINoise);
  }
  const std::vector<int> positions = DrawnPositions(sel);
  std::vector<int> scans;
  for (int k : positions) scans.push_back(run.ScanOrder[k]);

  // Pass 0 draws gradient curves alone, scaled by the largest gradient found on a grid over the
  // abscissa. Pass 1 draws data and then, where allowed, the fitted curves.
  if (pass == 0) {
    GradientGrid grid{view.AbscissaStart, view.AbscissaSpan / 400.0, 400};
    double gmax = MaxGradient(*src.Model, p, scans, 0, 0, 1, grid);
    if (!(gmax > 0)) gmax = 1.0;
    s.Vscale = gmax / g.Hdata;
    s.Yzero = g.Height * 8.0 + g.Ydata;
  } else {
    if (TiltModel(src)) {
      // Sums the amplitudes of all components and the baseline above Ymin; the first component has
      // its own position, so the loop starts at 2. Ymax can only rise here: a sum of 1 lifts 1.1
      // to 1.3.
      double e = p[AmplitudePosition] + p[BaselinePosition] - s.Ymin;
      for (int c = 2; c <= p.Components(); ++c) e += p[SlotsOf(p.Kind, c).Amplitude];
      if (1.3 * e > s.Ymax) s.Ymax = 1.3 * e;
    }
    s.Vscale = (s.Ymax - s.Ymin) / g.Hdata;
    // Chosen so that Ymin lands at Ydata + 8 * Height. For 15 cm and no offset that is 1740; with
    // Ymin -0.1 and Vscale 0.001, Yzero is 1840.
    s.Yzero = g.Height * 8.0 + g.Ydata - s.Ymin / s.Vscale;
  }
  auto data_y = [&](double v) {
    // Data beyond the top are flattened onto the upper edge, and a negative position is mirrored
    // to a positive one.
    return std::min<long long>(g.Y1, TruncInt(std::fabs(v / s.Vscale + s.Yzero)));
  };
  // Not capped, because the curve loop leaves out positions outside the frame.
  auto curve_y = [&](double v) { return NearestInt(v / s.Vscale + s.Yzero); };

  if (pass == 1) {
    WriteSizeLine(out, style.Radius * 0.005, style.Radius * 0.005);
    int n = 0;
    for (int scan : scans) {
      ++n;
      const DataSet& d = run.Scan(scan);
      out.WriteLn("SP" + Num(ScanPen(sel.First, n)) + ";");
      long long lx = 0, ly = 0;
      const int symbol = (n - 1) % 6;
      for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
        const long long x = XOf(g, view, d.Radius[i]);
        const long long y = data_y(PlottedValue(src, sel, scan, i));
        if (sel.DifferentSymbols) {
          // Compares with the last symbol drawn, not the last point, so dense data still get a new
          // symbol once they have moved two radii in either direction.
          if (i == d.FirstPoint || std::llabs(x - lx) > 2LL * style.Radius ||
              std::llabs(y - ly) > 2LL * style.Radius) {
            Symbol(out, symbol, x, y, style.Radius);
            lx = x;
            ly = y;
          }
        } else if (style.Radius > 9) {
          if (std::llabs(x - lx) > style.Radius + 10 || std::llabs(y - ly) > style.Radius + 10) {
            out.WriteLn("PA" + Num(x) + "," + Num(y) + ";CI" + Num(style.Radius) + ";");
            if (style.Fill) Dot(out, x, y, style.Radius);
            lx = x;
            ly = y;
          }
        } else {
          // Small radii join the points by a line instead of drawing circles.
          PolyPoint(out, i == d.FirstPoint, x, y);
        }
      }
      out.WriteLn("PU;");
    }
  }

  const bool curves = pass == 0 || (sel.Corrected && src.MaxIterations >= 1 && style.Curves);
  if (!curves) return s;
  int n = 0;
  for (int scan : scans) {
    ++n;
    const DataSet& d = run.Scan(scan);
    ScanState state;
    // The state is made anew for each scan, and the coefficients for tilted models are computed
    // into it before the curve is evaluated.
    state.BeginScan(false);
    if (TiltModel(src)) ComputeBottomCoefficients(*src.Model, p, scan, state);
    out.WriteLn("SP" + Num(ScanPen(sel.First, n)) + ";");
    const long long xf = XOf(g, view, d.Radius[d.FirstPoint]) - g.X0;
    const long long xl = XOf(g, view, d.Radius[d.LastPoint]) - g.X0;
    // Lets the fitted curve run on past the last data point until it has risen above that point.
    // In pass 0 the value lies below any position, so the curve stops at the last radius.
    const long long yl = pass == 1 ? curve_y(PlottedValue(src, sel, scan, d.LastPoint))
                                   : std::numeric_limits<long long>::min() / 2;
    // b counts plotter units from the frame's left edge, and a scan that begins before the edge
    // starts at 0.
    long long b = std::max<long long>(0, xf);
    long long step = 1;
    long long prev_y = -10;
    long long prev_written_x = std::numeric_limits<long long>::min() / 2;
    bool first = true;
    double prev_r = NoPreviousRadius;
    for (;;) {
      long long y;
      long long dy;
      bool end = false;
      if (b < xl || prev_y <= yl) {
        const double r = view.AbscissaStart + view.AbscissaSpan * static_cast<double>(b) / g.PW;
        ModelOutput mo;
        ModelPoint pt{scan, r, prev_r};
        double v;
        if (pass == 1) {
          ConcentrationFunction(*src.Model, p, pt, state, mo);
          v = mo.Value;
          if (TiltModel(src)) v -= (r - src.Model->ReferenceRadius) * p[RotationPosition];
        } else {
          GradientFunction(*src.Model, p, pt, state, mo);
          v = mo.Value;
        }
        prev_r = r;
        y = curve_y(v);
        dy = std::llabs(y - prev_y);
      } else {
        // Ends the curve with one more point at the previous height.
        y = prev_y;
        dy = 10;
        end = true;
      }
      const long long x = b + g.X0;
      // Flat stretches are left out, since the next line covers them; the last column and the end
      // are written even when nothing changed. Points outside the frame are skipped.
      if ((dy > 0 || b == g.PW - 1 || end) && y < g.Y1 && y >= g.Y0) {
        if (first) {
          out.WriteLn("PA" + Num(x) + "," + Num(y) + ";PD;");
          first = false;
        } else {
          // Points on a flat stretch were skipped before a jump. Drawing level to x first keeps
          // the line from slanting across the whole stretch.
          if (dy > 10 && step > 3 && prev_written_x < x - step)
            out.WriteLn("PD" + Num(x) + "," + Num(prev_y) + ";");
          out.WriteLn("PD" + Num(x) + "," + Num(y) + ";");
        }
        prev_written_x = x;
      }
      prev_y = y;
      if (end || b >= g.PW - 1) break;
      // Wide steps where the curve is flat, narrow ones where it is steep. Beyond 100 units of
      // change the step falls to a third, rounded up: 27, 9, 3, 1.
      step = dy <= 25 ? 27 : dy <= 50 ? 9 : dy <= 100 ? 3 : (step + 2) / 3;
      if (step < 1) step = 1;
      // Stops exactly on the last column, which would otherwise be jumped over.
      b = std::min<long long>(b + step, g.PW - 1);
    }
    out.WriteLn("PU;");
  }
  return s;
}

double drawResidualsBelowData(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                              const PlotView& view, const DrawSelection& sel, double data_vscale,
                              double extension, bool sprocket, bool thick) {
  const RunData& run = *src.Run;
  out.WriteLn(thick ? "PW0.2;" : "PW0.1;");
  // h is half the height of a residual band. With Hdata 3375 it is 375, so the band takes the top
  // 750 units of the frame.
  const int h = std::max(1, g.Hdata / 9);
  double m = 0.0;
  for (int k : DrawnPositions(sel)) {
    const int scan = run.ScanOrder[k];
    const DataSet& d = run.Scan(scan);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i)
      m = std::max(m, std::fabs(Residual(src, scan, i)));
  }
  // The value per unit at which the largest residual just reaches the band's edge.
  const double needed = m / h;
  const double vs = data_vscale;
  double scale = vs / 2.0;
  // Magnifies by powers of two, up to 128, while the residuals still fit. With vs 0.001 and needed
  // 0.00008 it tries 0.00025 and 0.000125, stops before 0.0000625 and returns a factor of 8.
  for (int k = 2; k <= 7 && vs * std::pow(2.0, -k) > needed; ++k) scale = vs * std::pow(2.0, -k);
  if (scale < needed) scale = needed;
  // A given extension overrides the search, and residuals that no longer fit are cut at the band's
  // edge by the clamp below.
  if (extension > 0) scale = vs / extension;
  if (!(scale > 0)) scale = vs;  // no residuals at all
  const double factor = vs / scale;

  const long long split_x =
      std::min<long long>(g.X1, view.SplitRadius >= 1e29 ? g.X1 : XOf(g, view, view.SplitRadius));
  // Points past the split go to a second band at the bottom of the frame, unless ExtraBottomOffset
  // is set.
  const bool lower_band = !view.ExtraBottomOffset && split_x < g.X1;
  int n = 0;
  for (int k : DrawnPositions(sel)) {
    ++n;
    const int scan = run.ScanOrder[k];
    const DataSet& d = run.Scan(scan);
    out.WriteLn("SP" + Num(ScanPen(sel.First, n)) + ";");
    bool past_split = false;
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const double r = d.Radius[i];
      const bool lower = lower_band && r > view.SplitRadius;
      const long long base = lower ? g.Y0 + h : g.Y1 - h;
      const double value = std::clamp(Residual(src, scan, i) / scale, -double(h), double(h));
      const long long x = XOf(g, view, r);
      const long long y = base - NearestInt(value);
      if (sprocket) {
        std::string op = "PD";
        // The pen is lifted once, at the first point past the split, so that no line joins the two
        // bands.
        if (i == d.FirstPoint)
          op = "PA";
        else if (lower && !past_split)
          op = "PU;PA";
        out.WriteLn(op + Num(x) + "," + Num(y) + ";");
      } else {
        Dot(out, x, y, 10);
      }
      if (lower) past_split = true;
    }
    if (sprocket) out.WriteLn("PU;");
  }
  // Zero lines of the two bands; the upper one goes on to the right edge when there is a split but
  // no lower band.
  const long long upper = g.Y1 - h, lowerY = g.Y0 + h;
  out.WriteLn("SP1;PA" + Num(g.X0) + "," + Num(upper) + ";PD" + Num(split_x) + "," + Num(upper) +
              ";PU;");
  if (lower_band)
    out.WriteLn("PA" + Num(split_x) + "," + Num(lowerY) + ";PD" + Num(g.X1) + "," + Num(lowerY) +
                ";PU;");
  else if (split_x < g.X1)
    out.WriteLn("PA" + Num(split_x) + "," + Num(upper) + ";PD" + Num(g.X1) + "," + Num(upper) +
                ";PU;");
  out.WriteLn("PA" + Num(g.X0) + "," + Num(g.Y1 - 2 * h) + ";PD" + Num(g.X0 + g.X1 / 10) + "," +
              Num(g.Y1 - 2 * h) + ";PU;");
  // The residual at the band's edge, which labels both edges: 375 * 0.000125 is about 0.047.
  const std::string value = RealStrLeft(4, 3, h * scale);
  WriteSizeLine(out, g.Width * 0.011, g.Width * 0.018);
  out.WriteLn("PA" + Num(g.X0 + 130) + "," + Num(NearestInt(g.Y1 - 2.0 * h - g.Width * 9.0)) +
              ";LB-" + value + std::string(1, kLabelEnd) + ";PU;");
  WriteSizeLine(out, g.Width * 0.011, g.Width * 0.018);
  out.WriteLn("PA" + Num(g.X0 + 130) + "," + Num(g.Y1 + 50) + ";LB+" + value +
              std::string(1, kLabelEnd) + ";PU;");
  if (lower_band)
    out.WriteLn("PA" + Num(g.X1) + "," + Num(g.Y0 + 2 * h) + ";PD" + Num(g.X1 - g.X1 / 30) + "," +
                Num(g.Y0 + 2 * h) + ";PU;");
  return factor;
}

OrdinateScale drawResidualTraces(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                                 const PlotView& view, const DrawSelection& sel, double resolution,
                                 bool sprocket, bool thick) {
  const RunData& run = *src.Run;
  out.WriteLn(thick ? "PW0.2;" : "PW0.1;");
  const std::vector<int> positions = DrawnPositions(sel);
  // At least 1, so that the division below holds when nothing is selected.
  const int n = std::max<int>(1, static_cast<int>(positions.size()));
  const int band = (g.Y1 - g.Y0) / (2 * n);
  // A residual of `resolution` spans the full frame, the height the ordinate numbers count.
  const double scale = resolution / (g.Y1First - g.Y0);
  OrdinateScale s;
  s.Ymin = 0.0;
  s.Ymax = resolution;
  s.Vscale = scale;
  s.NumberFloor = 0.0;
  int trace = 0;
  for (int k : positions) {
    ++trace;
    const int scan = run.ScanOrder[k];
    const DataSet& d = run.Scan(scan);
    // Band is half of a trace's share, so zero lines lie at odd multiples below the top. Three
    // traces between 1500 and 3000 have band 250 and zero lines at 2750, 2250 and 1750.
    const long long zero = g.Y1 - static_cast<long long>(band) * (2 * trace - 1);
    out.WriteLn("SP" + Num(ScanPen(sel.First, trace)) + ";");
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      const double r = d.Radius[i];
      const long long x = XOf(g, view, r);
      // Limits to the whole stack, not to the trace's own share, so a large residual may reach
      // into a neighbouring trace.
      const long long y = std::clamp<long long>(zero - NearestInt(Residual(src, scan, i) / scale),
                                                g.Y1 - 2LL * n * band, g.Y1);
      if (sprocket)
        PolyPoint(out, i == d.FirstPoint, x, y);
      else
        Dot(out, x, y, 10);
    }
    if (sprocket) out.WriteLn("PU;");
    out.WriteLn("SP1;PA" + Num(g.X0) + "," + Num(zero) + ";");
    out.WriteLn("PD" + Num(g.X1) + "," + Num(zero) + ";PU;");
    // The last trace wins, so the ordinate counts from the lowest zero line.
    s.Yzero = static_cast<double>(zero);
  }
  return s;
}

OrdinateScale drawTiNoisePlot(TextSink& out, const PlotGeometry& g, const PlotSource& src) {
  const RunData& run = *src.Run;
  out.WriteLn("SP1;");
  std::vector<double> dev;
  if (run.LargestLastScan >= 1) {
    // The point range of this one scan sets how many noise values are shown.
    const DataSet& d = run.Scan(run.LargestLastScan);
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i) {
      if (src.SubtractTI && src.Contour)
        dev.push_back(src.Contour(run.LargestLastScan, i) - src.ContourMean);
      else
        dev.push_back(run.TINoise[i] - src.MeanTINoise);
    }
  }
  OrdinateScale s = StartNoisePlot(out, g, dev);
  const long long ymid = static_cast<long long>(s.Yzero);
  const std::size_t count = dev.size();
  for (std::size_t j = 0; j < count; ++j) {
    const long long x =
        g.X0 + (count > 1 ? NearestInt(static_cast<double>(j) * g.PW / double(count - 1)) : 0);
    const long long y = std::min<long long>(g.Y1, TruncInt(std::fabs(dev[j] / s.Vscale + ymid)));
    out.WriteLn("PD" + Num(x) + "," + Num(y) + ";");
  }
  ZeroLine(out, g, ymid);
  return s;
}

OrdinateScale drawRiNoisePlot(TextSink& out, const PlotGeometry& g, const PlotSource& src) {
  const RunData& run = *src.Run;
  out.WriteLn("SP1;");
  std::vector<double> dev;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k)
    dev.push_back(run.ScanAt(k).RINoise - src.MeanRINoise);
  OrdinateScale s = StartNoisePlot(out, g, dev);
  const long long ymid = static_cast<long long>(s.Yzero);
  const double n = static_cast<double>(dev.size());
  for (std::size_t k = 0; k < dev.size(); ++k) {
    // Dividing by n + 1 leaves a gap at both ends: four scans in 7800 units lie at 1560, 3120,
    // 4680 and 6240.
    const long long x = g.X0 + TruncInt(g.PW / (n + 1.0) * static_cast<double>(k + 1));
    const long long y = std::min<long long>(g.Y1, TruncInt(dev[k] / s.Vscale + ymid));
    out.WriteLn("PD" + Num(x) + "," + Num(y) + ";");
  }
  // Brings the line back to zero at the right edge, mirroring its start on the left.
  out.WriteLn("PD" + Num(g.X0 + g.PW) + "," + Num(ymid) + ";");
  ZeroLine(out, g, ymid);
  return s;
}

OrdinateScale drawDistributionPlot(TextSink& out, const PlotGeometry& g, const PlotSource& src,
                                   double& abscissa_start, double& abscissa_span) {
  OrdinateScale s;
  s.Ymin = 0.0;
  s.Ymax = -1e34;
  const auto& sv = src.DistributionS;
  const auto& gv = src.DistributionG;
  // Unequal lists are used up to the shorter length.
  const std::size_t count = std::min(sv.size(), gv.size());
  for (std::size_t i = 0; i < count; ++i) {
    s.Ymin = std::min(s.Ymin, gv[i]);
    s.Ymax = std::max(s.Ymax, gv[i]);
  }
  // Covers a flat curve and an empty one, whose Ymax is still -1e34.
  if (!(s.Ymax > s.Ymin)) s.Ymax = s.Ymin + 1.0;
  const double start = count > 0 ? sv[0] : 0.0;
  // Takes the first and last entries as the ends of the axis, so the list is expected in order.
  double span = count > 1 ? sv[count - 1] - sv[0] : 1.0;
  if (span == 0.0) span = 1.0;
  s.Vscale = (s.Ymax - s.Ymin) / g.Hdata;
  // Puts Ymin on the frame's lower edge; without negative values that is the zero line.
  s.Yzero = g.Y0 - s.Ymin / s.Vscale;
  s.NumberFloor = s.Ymin;
  out.WriteLn("SP1;");
  out.WriteLn("PA" + Num(g.X0) + "," + Num(NearestInt(s.Yzero)) + ";");
  for (std::size_t i = 0; i < count; ++i) {
    const long long x = g.X0 + TruncInt((sv[i] - start) / span * g.PW);
    const long long y = std::min<long long>(g.Y1, TruncInt(std::fabs(gv[i] / s.Vscale + s.Yzero)));
    out.WriteLn("PD" + Num(x) + "," + Num(y) + ";");
  }
  out.WriteLn("PU;");
  // The axis gets scaled numbers, so 4.3e-13 is labelled as 4.3. Start and span are scaled alike,
  // which leaves the drawn positions valid.
  abscissa_start = start * 1e13;
  abscissa_span = span * 1e13;
  return s;
}

}  // namespace kevo
