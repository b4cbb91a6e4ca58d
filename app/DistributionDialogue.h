// The questions around the sedimentation coefficient distribution: the offer, the method, the
// new averaging count and last file, and the way on; the calculation itself is in
// Distribution.h. The picture of the distribution and the cross hairs with which the
// operator marks its peaks belong to the display, which the dialogue reaches through a
// callback.
#pragma once

#include <functional>
#include <string>

#include "Crt/Console.h"
#include "data/Distribution.h"
#include "data/RunData.h"

namespace kevo {

// Shows the distribution in state.Profile and lets the operator mark peaks with the keys
// 1 to 4; returns the marks as they stand when the cross hairs end (starting from
// state.Marks, the values already chosen).
using PeakMarker = std::function<PeakMarks(const RunData& run, const DistributionState& state)>;

struct DistributionContext {
  std::string ScanFileName;        // the current scan file name (names the distribution file)
  std::string OutputFolder = ".";  // where the distribution file is written
  // The key C at the method question: the c(s) distribution instead, whose marked peaks
  // (in the state) become the components of the fit; unset, C is T as every other key.
  std::function<void()> SedimentationDistribution;
};

enum class DistributionExit {
  NotRequested,  // the offer was declined
  Skipped,       // too few scans in the window
  FitSetup,      // go on with the fit set-up
  OptionMenu,    // straight to the option menu (to plot the distribution)
};

// The distribution is offered only for equally spaced radial points: interference data,
// absorbance data with interpolation of missing points, or cell 9.
bool DistributionOffered(const RunData& run);

// The whole sequence on the console: offer, method, plateau search, calculation, the marks,
// peak heights and width estimate, the new averaging count and last file (which may start
// the calculation again), the profile correction or the distribution file, and the question
// whether to go straight to the option menu. C at the method question computes c(s) instead
// (ctx.SedimentationDistribution) and goes on with the fit set-up. The caller offers it only for
// equally spaced data (interference data, interpolated absorbance data, cell 9).
DistributionExit RunDistributionDialogue(Console& con, const RunData& run, DistributionState& state,
                                         const DistributionContext& ctx, const PeakMarker& mark);

}  // namespace kevo
