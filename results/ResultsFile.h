// The results file: everything the results report shows, as JSON for tables and scripts. The
// run (folder, files, cell, rotor speed, temperature, optics), the model and its settings
// (noise switches, fixed parameters, relations, solvent constants), every parameter with its
// standard deviation and start value, the derived quantities of every component (with s20,w
// and D20,w), the fit statistics with the reason the fit ended, and the program version.
// docs/results-file.schema.json describes it.
//
// The values are those the report prints from the same inputs (s in Svedberg units, D in
// cm^2/s, the base line with the mean RI noise added when only RI noise was removed); a
// quantity that cannot be computed is null, never a garbage number.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/Report.h"

namespace kevo {

// Schema version of the file; raised when a field changes its meaning or goes away.
inline constexpr int ResultsFileFormat = 1;

// What the results file needs beyond the report's context.
struct ResultsFileInputs {
  std::string ProgramVersion;
  std::string FirstFileName;  // the scan file the chooser returned (the first of the series)
  // Names of parameter positions 1..Npar as the set-up lists them (may be shorter: then the
  // position alone names the parameter).
  std::vector<std::string> ParameterNames;
  ReportDate Date;  // the date the report shows
  // Turns the program's 8-bit text (titles, names, folders) into UTF-8; the bytes unchanged
  // when empty (bytes that are no UTF-8 are then replaced).
  std::function<std::string(std::string_view)> TextToUtf8;
};

// The whole file text (JSON, two-space indented, a line end at the end).
std::string FormatResultsFile(const ReportContext& ctx, const ResultsFileInputs& in);

// The name of the results file for the name the distribution file would take (its extension
// replaced): "sample.FHT" gives "sample.results.json".
std::string ResultsFileName(const std::string& distribution_file_name);

}  // namespace kevo
