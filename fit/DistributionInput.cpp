#include "fit/DistributionInput.h"

#include <algorithm>

namespace kevo {

lamm::DistributionData DistributionDataOf(const RunData& run, double meniscus, double bottom) {
  lamm::DistributionData d;
  d.meniscus = meniscus;
  d.bottom = bottom;
  d.reference_omega2 = run.ReferenceOmega2;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    const DataSet& s = run.ScanAt(k);
    const int scan = d.scans++;
    for (int i = s.FirstPoint; i <= s.LastPoint; ++i) {
      const double r = s.Radius[i];
      const double t =
          (s.EffectiveScanTime + (r - s.Radius[1]) * run.ScanTimePerCm) * s.RelativeOmega2;
      d.points.push_back({r, t});
      d.values.push_back(s.Value[i]);
      d.scan.push_back(scan);
      d.radial.push_back(i - 1);
      d.radial_positions = std::max(d.radial_positions, i);
    }
  }
  return d;
}

}  // namespace kevo
