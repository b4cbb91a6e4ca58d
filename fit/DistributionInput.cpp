/*
 * Flattens the window's scans into parallel arrays with one entry per fitted point, scan by scan.
 */
#include "fit/DistributionInput.h"

#include <algorithm>

namespace kevo {

lamm::DistributionData DistributionDataOf(const RunData& run, double meniscus, double bottom) {
  lamm::DistributionData d;
  d.Meniscus = meniscus;
  d.Bottom = bottom;
  d.ReferenceOmega2 = run.ReferenceOmega2;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& s = run.ScanAt(k);
    const int scan = d.Scans++;
    for (int i = s.FirstPoint; i <= s.LastPoint; ++i) {
      const double r = s.Radius[i];
      // Scanner travel counts from Radius[1], even when the fit range starts at a later point.
      const double t =
          (s.EffectiveScanTime + (r - s.Radius[1]) * run.ScanTimePerCm) * s.RelativeOmega2;
      d.Points.push_back({r, t});
      d.Values.push_back(s.Value[i]);
      d.Scan.push_back(scan);
      // Zero-based: points 5 to 9 give 4 to 8, below a RadialPositions of 9.
      d.Radial.push_back(i - 1);
      d.RadialPositions = std::max(d.RadialPositions, i);
    }
  }
  return d;
}

}  // namespace kevo
