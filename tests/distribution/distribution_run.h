// Loading a scan series the way the program does it (reader, radial limits, end of loading)
// and finding the local maxima of a distribution, for the distribution tests.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/Distribution.h"
#include "data/Preparation.h"
#include "tests/app/finish_loading.h"

namespace kevo::test {

using RadialMarks = SeriesMarks;

// A numbered interference series (00001<ext> ...) in `folder`, loaded simultaneously, limited
// to the operator's radii; every question of the end of loading answered with Enter.
inline RunData LoadInterferenceSeries(const std::string& folder, const std::string& ext,
                                      const RadialMarks& marks) {
  RunData run;
  LoadSeriesAsTheDialogue({folder, ext, 'I', 1, 0.0, marks}, run);
  return run;
}

// The s values (Svedberg) of the `count` tallest local maxima of the distribution over its
// shown points (each the largest within +-`half` points), in increasing s: the peaks an
// operator would mark.
inline std::vector<double> TallestPeaks(const DistributionProfile& prof, std::size_t count,
                                        int half = 20) {
  const int from = std::max(prof.FirstShownPoint(), 1);
  std::vector<std::pair<double, double>> found;  // height, s
  for (int p = from + half; p <= prof.PlateauPoint - half; ++p) {
    bool best = true;
    for (int q = p - half; q <= p + half && best; ++q) {
      if (q != p && prof.Corrected[q] >= prof.Corrected[p]) best = false;
    }
    if (best) found.emplace_back(prof.Corrected[p], prof.SvedbergAt(prof.Radius[p]));
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<double> s;
  for (std::size_t i = 0; i < found.size() && i < count; ++i) s.push_back(found[i].second);
  std::sort(s.begin(), s.end());
  return s;
}

// The cross hairs as the operator uses them: keys 1.. on the tallest peaks.
inline PeakMarks MarkTallest(const DistributionProfile& prof, std::size_t count) {
  PeakMarks m;
  const std::vector<double> s = TallestPeaks(prof, count);
  for (std::size_t i = 0; i < s.size(); ++i) m.Mark(static_cast<int>(i) + 1, s[i]);
  return m;
}

}  // namespace kevo::test
