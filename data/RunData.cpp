/*
 * Keeps the in-memory tables of a run consistent from the first stored scan to the final cap on
 * values. Scans enter one at a time, then get their speed ratios, fit order and value offset, and
 * the point marks and per-position counts are rebuilt from each scan's LastPoint. The window
 * functions reach scans through ScanOrder, so that order and WindowEnd must be set before they
 * run.
 */
#include "data/RunData.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kevo {

// WindowEnd and ScanOrder keep their old contents here; SetRelativeOmegaAndOrder renews both once
// the new scans are stored.
void ResetRun(RunData& run) {
  run.Scans.clear();
  run.ScanCount = 0;
  run.WindowStart = 1;
  run.SecondSeriesStart = 0;
  for (auto& line : run.TitleLines.Items()) line.clear();
  run.TINoise.assign(MaxPoints, 0.0);
  run.UsedScanCount.assign(MaxPoints, 0);
}

bool StoreScan(RunData& run, int s, std::span<const double> radii, std::span<const double> values,
               const ScanHeader& header, const std::string& header_line) {
  // Refusing s above ScanCount + 1 keeps the scan numbers free of gaps. An s up to ScanCount
  // overwrites that scan.
  if (s < 1 || s > MaxScans || s > run.ScanCount + 1) return false;
  if (radii.size() != values.size() || radii.size() > static_cast<std::size_t>(MaxPoints))
    return false;
  if (s == run.ScanCount + 1) {
    // Growing the table can move every DataSet, so references to scans taken before this call must
    // not be used afterwards.
    run.Scans.resize(static_cast<std::size_t>(s));
    run.ScanCount = s;
  }
  DataSet& d = run.Scan(s);
  const std::size_t n = radii.size();
  d.Radius.Items().assign(radii.begin(), radii.end());
  d.Value.Items().assign(values.begin(), values.end());
  d.PointUsed.assign(n, 1);
  d.FirstPoint = 1;
  d.LastPoint = static_cast<int>(n);
  d.LoadedPoints = static_cast<int>(n);
  // At 3000 rpm omega is about 314.16 rad/s and Omega2 about 98696, so a header Omega2t of
  // 9.8696e7 gives a ScanTime of about 1000 s. At 0 rpm the time is set to 0 instead of dividing
  // by zero.
  const double omega = std::numbers::pi * header.Rpm / 30.0;
  d.Omega2 = omega * omega;
  d.ScanTime = d.Omega2 > 0.0 ? header.Omega2t / d.Omega2 : 0.0;
  d.EffectiveScanTime = d.ScanTime;
  d.RelativeOmega2 = 0.0;
  d.HeaderLine = header_line.substr(0, 72);
  d.RINoise = 0.0;
  return true;
}

// ReferenceOmega2 must be set beforehand; at 0 or below, every ratio becomes 0.
void SetRelativeOmegaAndOrder(RunData& run) {
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    d.RelativeOmega2 = run.ReferenceOmega2 > 0.0 ? d.Omega2 / run.ReferenceOmega2 : 0.0;
  }
  run.WindowEnd = run.ScanCount;
  run.OmittedCount = 0;
  run.SequenceStep = 1;
  for (int k = 1; k <= MaxScans; ++k) run.ScanOrder[k] = k;
}

// Call once per load: a second call would halve the smallest value again and overwrite the first
// offset. With a smallest value of 0.4 the offset is 0.2 and the smallest becomes 0.2.
void ApplyValueOffset(RunData& run) {
  if (run.DataKind != 'P') {
    run.ValueOffset = 0.0;
    return;
  }
  double smallest = 1e33;
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    for (int p = 1; p <= d.LastPoint; ++p) smallest = std::min(smallest, d.Value[p]);
  }
  // Still 1e33 means that no value below it was found, as in a run without points, so nothing is
  // shifted.
  if (smallest == 1e33) smallest = 0.0;
  run.ValueOffset = smallest / 2.0;
  // The search stops at LastPoint, but the shift covers all held points, so points beyond it stay
  // on the same scale.
  for (int s = 1; s <= run.ScanCount; ++s)
    for (double& v : run.Scan(s).Value.Items()) v -= run.ValueOffset;
}

void InitialiseWindowTables(RunData& run) {
  run.LargestLastPoint = 0;
  run.LargestLastScan = 0;
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    if (d.LastPoint > run.LargestLastPoint) {
      run.LargestLastPoint = d.LastPoint;
      run.LargestLastScan = s;
    }
    d.PointUsed.assign(static_cast<std::size_t>(d.PointCount()), 0);
    for (int p = 1; p <= d.LastPoint; ++p) d.PointUsed[p] = 1;
    // Makes earlier trimming of LastPoint permanent for later steps that restore LastPoint from
    // LoadedPoints.
    d.LoadedPoints = d.LastPoint;
    d.FirstPoint = 1;
    d.RINoise = 0.0;
  }
  for (int k = 1; k <= MaxScans; ++k) run.ScanOrder[k] = k;
  run.TINoise.assign(MaxPoints, 0.0);
  run.UsedScanCount.assign(MaxPoints, 0);
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    for (int p = 1; p <= d.LastPoint; ++p) run.UsedScanCount[p] += d.PointUsed[p];
  }
}

// Visits every window position whatever SequenceStep is. An empty window returns the starting
// limits of 1e33 and -1e33.
WindowStats ComputeWindowStatistics(const RunData& run) {
  WindowStats w;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& d = run.ScanAt(k);
    for (int p = d.FirstPoint; p <= d.LastPoint; ++p) {
      w.MinRadius = std::min(w.MinRadius, d.Radius[p]);
      w.MaxRadius = std::max(w.MaxRadius, d.Radius[p]);
      w.MaxValue = std::max(w.MaxValue, d.Value[p]);
    }
  }
  return w;
}

double WindowStatistics(RunData& run) {
  const WindowStats w = ComputeWindowStatistics(run);
  run.WindowMinRadius = w.MinRadius;
  run.WindowMaxRadius = w.MaxRadius;
  return w.MaxValue;
}

double WindowMaximum(const RunData& run) {
  double largest = -1e33;
  // A step of 0 would never end the loop. With window 1..10 and step 3, positions 1, 4, 7 and 10
  // are read.
  const int step = std::max(run.SequenceStep, 1);
  for (int k = run.WindowStart; k <= run.WindowEnd; k += step) {
    const DataSet& d = run.ScanAt(k);
    for (int p = d.FirstPoint; p <= d.LastPoint; ++p) largest = std::max(largest, d.Value[p]);
  }
  return largest;
}

void RecountWindow(RunData& run) {
  run.LargestLastPoint = 0;
  run.LargestLastScan = 0;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const int s = run.ScanOrder[k];
    const DataSet& d = run.Scan(s);
    if (d.LastPoint > run.LargestLastPoint) {
      run.LargestLastPoint = d.LastPoint;
      run.LargestLastScan = s;
    }
  }
  // Scan by scan, so that each scan's marks are read in memory order.
  for (int p = 1; p <= run.LargestLastPoint; ++p) run.UsedScanCount[p] = 0;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& d = run.ScanAt(k);
    // Scans differ in length, so the bound keeps the index inside this scan's marks. PointUsed
    // decides what counts here, not the scan's own LastPoint.
    const int last = std::min(run.LargestLastPoint, d.PointCount());
    for (int p = 1; p <= last; ++p) run.UsedScanCount[p] += d.PointUsed[p];
  }
}

// Overwrites the values of all scans, not just those in the window, so raising the limit later
// does not bring the cut values back.
void CutValuesAboveMax(RunData& run) {
  if (run.MaxValueNearBottom <= 1e-10) return;  // no limit
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    for (int p = 1; p <= d.LastPoint; ++p)
      d.Value[p] = std::min(d.Value[p], run.MaxValueNearBottom);
  }
}

}  // namespace kevo
