/*
 * Scales fixed design numbers by the window's largest coordinates into the pixel positions of the
 * displays, and turns scan numbers into drawing colours. Distances from the lower edge are scaled
 * first and then subtracted from max_y.
 */
#include "display/DisplayState.h"

#include <cmath>

namespace kevo {


DisplayLayout ComputeDisplayLayout(int max_x, int max_y, int extra_bottom_offset) {
  DisplayLayout l;
  l.MaxX = max_x;
  l.MaxY = max_y;
  l.Xs = max_x / 1023.0;
  l.Ys = max_y / 767.0;
  auto rx = [&](double v) { return DesignRound(v * l.Xs); };
  auto ry = [&](double v) { return DesignRound(v * l.Ys); };
  auto tx = [&](double v) { return DesignTrunc(v * l.Xs); };
  auto ty = [&](double v) { return DesignTrunc(v * l.Ys); };
  l.PlotLeft = tx(55);
  l.PlotWidth = max_x - l.PlotLeft;
  l.BottomMargin = ty(34);
  l.FrameHeight = max_y - l.BottomMargin;
  l.LowestAbove = ry(66);
  l.DataPlotHeight = max_y - ry(120) - extra_bottom_offset;
  l.UpperBaseline = ry(60);
  l.UpperMarkTop = ry(20);
  l.UpperMarkBottom = ry(100);
  l.LowerBaseline = max_y - ry(90);
  l.LowerMarkTop = max_y - ry(50);
  l.LowerMarkBottom = max_y - ry(130);
  l.SplitTestLine = ry(110);
  l.SplitTestLineNoise = ry(220);
  l.NoiseBaseline = ry(180);
  l.LegendX = l.PlotLeft + 5;
  l.LegendOdY = ty(101);
  l.ScanNumberX = max_x / 3;
  l.ScanNumberY = ry(130);
  l.XLabelY = max_y - ry(22 * 1.16);
  l.StatusY = l.XLabelY + 4;
  l.LeftStrip = tx(38);
  l.MenuX = tx(185);
  l.MenuYFit = ty(101);
  // Truncated before doubling: with Ys = 1, 20.88 becomes 20 and the row 40, not 41.
  l.MenuYOther = 2 * ty(1.16 * 18);
  l.CharAdvance = rx(12);
  l.CharAdvanceAfterPoint = rx(10);
  l.HairBottom = max_y - ry(25.52);
  l.HairStatusY = l.HairBottom + 4;
  return l;
}

int ScanColour(int n) {
  int c = 16 - n;
  // n = 8 gives 8, lowered to 6; n = 14 gives 2, lowered to 0 and raised to 15 below.
  if (c >= 2 && c <= 8) c -= 2;
  while (c < 1) c += 15;
  return c;
}

int LoadScanColour(int u) {
  // u = 8 gives 6; u = 14 gives 0, which wraps to 15.
  int c = u >= 8 && u <= 14 ? 14 - u : 16 - u;
  while (c < 1) c += 15;
  return c;
}

}  // namespace kevo
