// Start values from the moving boundary when the plateau and half-height estimate cannot be
// trusted: real interference runs carry an offset per scan (often more than a fringe) and a
// time-independent profile that may be larger than the signal.
//
// The difference of a later scan and the first scan of the window cancels the time-independent
// profile; its radial derivative cancels the offsets of both scans. What is left is a peak at
// the later scan's boundary, whose area is that scan's plateau. The boundary radii of several
// scans against their times give s (ln r = ln r0 + s' t), the plateaus corrected for radial
// dilution give the amplitude at time zero.
#pragma once

#include "data/RunData.h"

namespace kevo {

struct BoundaryEstimate {
  bool Found = false;      // enough scans with a clear boundary
  double ScaledS = 0.0;    // s x ReferenceOmega2 (1/s)
  double Amplitude = 0.0;  // plateau at time zero
  int ScansUsed = 0;       // later scans whose boundary entered the estimate
};

// From the scans of the window, within their fit ranges.
BoundaryEstimate EstimateFromScanDifferences(const RunData& run);

}  // namespace kevo
