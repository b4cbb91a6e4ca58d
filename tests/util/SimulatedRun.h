// Runs simulated in memory with the real model functions, for the tests and the benchmarks:
// scans stored on a radial grid at given times, valued by a model at known parameters as the
// evaluation pass computes it, plus offsets per point and per scan and a reproducible scatter.
#pragma once

#include <functional>
#include <string>

#include "data/RunData.h"
#include "models/Catalogue.h"

namespace kevo::test {

struct SimulatedRunSpec {
  int Scans = 0;
  int Points = 0;  // per scan
  double Rpm = 50000.0;
  std::function<double(int)> Radius;       // of point i = 1 .. Points, cm
  std::function<double(int)> Seconds;      // time of scan s = 1 .. Scans
  std::function<double(int)> PointOffset;  // added at point i of every scan (none: 0)
  std::function<double(int)> ScanOffset;   // added at every point of scan s (none: 0)
  double Scatter = 0.0;                    // width of a uniform scatter about 0
  unsigned Seed = 1;                       // start of the scatter's sequence
  std::string Title = "sim";               // the scans' title line
};

// Stores the scans of `spec` in `run` (a run as constructed; the bottom at the last radius), fills
// `inputs` for it and sets every value to the model at `truth` (its meniscus the reference
// radius) plus the offsets and the scatter. Throws std::runtime_error when a scan cannot be
// stored.
void SimulateRun(const SimulatedRunSpec& spec, const ParameterVector& truth, RunData& run,
                 ModelInputs& inputs);

}  // namespace kevo::test
