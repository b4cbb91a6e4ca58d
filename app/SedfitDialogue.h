// The questions of the SEDFIT export: the folder (asked again while no file can be created
// in it), the divisor of the data values and the original or estimated radii; the files are
// then written by output/Sedfit.h.
#pragma once

#include <string>

#include "Crt/Console.h"
#include "data/RunData.h"
#include "output/Sedfit.h"

namespace kevo {

// The export dialogue: folder, divisor, original or estimated radii; then the files and a
// pause of 200 ms. `directory` is the folder text shared with the plot files.
bool writeSedfitExport(Console& console, std::string& directory, const SedfitInputs& in,
                       ParameterVector& p);

}  // namespace kevo
