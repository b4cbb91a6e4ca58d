// The distribution as a two-column text table for other programs: a header line naming the
// columns (s in Svedberg units and the ordinate), then one line per point, tab-separated,
// numbers with 8 significant digits, line ends LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kevo {

// The table of the points (s[i], y[i]); the shorter of the two lengths is written.
std::string FormatDistributionTable(const std::vector<double>& s, const std::vector<double>& y,
                                    std::string_view ordinate_name);

// The table's name for the distribution file's name: "sample.FHT" gives
// "sample.distribution.txt".
std::string DistributionTableName(const std::string& distribution_file_name);
// The c(s) table beside it: the stem with ".cs.txt".
std::string CsTableName(const std::string& distribution_file_name);

}  // namespace kevo
