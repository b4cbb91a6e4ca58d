// Runs for the output tests: scan series read by the scan reader from the fixture folders,
// the model inputs of the run, parameter vectors set from the simulator's truth, fitted
// values evaluated with the model functions, and a console driven by a key script (the
// ScriptedConsole of the console tests).
#pragma once

#include <string>
#include <vector>

#include "data/RunData.h"
#include "models/Catalogue.h"
#include "tests/Crt/crt_test_util.h"

namespace kevo::test {

// Reads files 1..count of a numbered series (folder below tests/fixtures, extension with
// its point) as the reader stores them, and finishes the loading steps of the run tables.
RunData LoadFixtureRun(const std::string& folder, const std::string& ext, char kind, int count);

// What the model functions read of the run (reference radius of the tilt: the meniscus).
ModelInputs InputsOf(const RunData& run);

// Model N with the components (c, s in S, D in cm^2/s) of the sample run's truth.
struct Component {
  double C, S, D;
};
ParameterVector ModelN(const RunData& run, const std::vector<Component>& components,
                       double meniscus, double bottom, double baseline = 0.0);

// FittedValue[s - 1][i - 1]: the model at every point of every scan.
std::vector<std::vector<double>> FittedValues(const RunData& run, const ModelInputs& inputs,
                                              const ParameterVector& p);

}  // namespace kevo::test
