// The lists that the printed report may carry after the results: the RI-noise value of
// every scan of the window and the number of scans that contribute to each radial position.
// Both are written to a text channel (the printer's text), each line starting with the
// report's margin.
#pragma once

#include <string_view>

#include "data/RunData.h"
#include "text/TextSink.h"

namespace kevo {

// RINoise of the scans at the window positions less `mean_ri_noise`, in the compact report
// form (10 characters), seven to a line.
void printRiNoiseList(TextSink& out, const RunData& run, double mean_ri_noise,
                      std::string_view margin);

// UsedScanCount of the radial positions 1..LastPoint of LargestLastScan that are not 0,
// right-aligned in 3 characters (4 from 100 on); a line is ended once its values take more
// than 65 characters.
void printPointCountList(TextSink& out, const RunData& run, std::string_view margin);

}  // namespace kevo
