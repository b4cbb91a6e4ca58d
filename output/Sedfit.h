// Export of a run and its fit as input for SEDFIT: one data file per scan of the window, a
// list file naming them and the parameter file "~tmppars" of 84 values. The file texts are
// built by pure functions; WriteSedfitFiles writes them as one set, each whole or not at all.
#pragma once

#include <array>
#include <string>

#include "data/RunData.h"
#include "models/Catalogue.h"
#include "text/TextSink.h"

namespace kevo {

// What the export reads.
struct SedfitInputs {
  const RunData* Run = nullptr;
  const ParameterVector* StartValues = nullptr;  // the fit's start values (base line P3)
  double ConcentrationDivisor = 1.0;             // default of the divisor question
  double LoadingConcentration = -1.0;            // above 0 after an absorbance 3000 rpm file
  double Phi1 = 0.736;                           // partial specific volume x density
  double MeanRINoise = 0.0;  // mean RI noise formed after the fit (0 unless RI only)
  bool EliminateTI = false;
  bool EliminateRI = false;
  bool SubtractTI = false;       // the 3000 rpm contour was subtracted
  int FileNumberWidth = 5;       // digits of the scan file numbers
  std::string CurrentDirectory;  // the working folder (empty: asked from the system)
};

// The answers of one export.
struct SedfitChoice {
  std::string Directory;  // ends in "/"
  double Divisor = 1.0;
  bool Estimated = true;  // meniscus and bottom of the fit ("9" in the extension)
};

// "ra0"/"ra9" for absorbance data, "ip0"/"ip9" otherwise.
std::string SedfitExtension(char data_kind, bool estimated);

// The data file of scan number `scan`.
std::string SedfitDataFile(const SedfitInputs& in, const ParameterVector& p, int scan,
                           double divisor);

// The list file: the folder line, then one line per scan of the window.
std::string SedfitListFile(const SedfitInputs& in, const SedfitChoice& choice);

// The 84 values (index 1..84; index 0 unused). For model M a µ of magnitude below 1e-20 is
// first set to 1e-20 in `p` itself.
std::array<double, 85> SedfitParameters(const SedfitInputs& in, ParameterVector& p,
                                        const SedfitChoice& choice);

// The parameter file text: 84 lines, each value in the fixed6 form.
std::string SedfitParameterText(const std::array<double, 85>& values);

// Writes every file of the export as one set: afterwards the folder holds either the whole
// new set or, when any file could not be written, every old file as it was (files of the set
// that did not exist are not created). False, after a message on `console` (when given)
// saying the old files are kept, on a failure.
bool WriteSedfitFiles(const SedfitInputs& in, ParameterVector& p, const SedfitChoice& choice,
                      TextSink* console = nullptr);

}  // namespace kevo
