/*
 * Builds a run in two passes. The first stores every scan with zero values, because the window
 * tables and model inputs are derived from the stored run; the second evaluates the model scan by
 * scan and overwrites the zeros.
 */
#include "tests/util/SimulatedRun.h"

#include <stdexcept>
#include <vector>

#include "fit/Evaluation.h"
#include "models/VectorModels.h"

namespace kevo::test {

void SimulateRun(const SimulatedRunSpec& spec, const ParameterVector& truth, RunData& run,
                 ModelInputs& inputs) {
  run.ReferenceOmega2 = Omega2FromRpm(spec.Rpm);
  // Points must be at least 1, since radii.back() becomes the bottom radius. The vector counts
  // from 0, the spec from 1.
  std::vector<double> radii(static_cast<std::size_t>(spec.Points));
  for (int i = 1; i <= spec.Points; ++i) radii[i - 1] = spec.Radius(i);
  const std::vector<double> zeros(radii.size(), 0.0);
  for (int s = 1; s <= spec.Scans; ++s) {
    ScanHeader h;
    h.Rpm = spec.Rpm;
    h.Omega2t = spec.Seconds(s) * run.ReferenceOmega2;
    if (!StoreScan(run, s, radii, zeros, h, spec.Title))
      throw std::runtime_error("simulated scan " + std::to_string(s) + " not stored");
  }
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  run.BottomRadius = radii.back();
  FillScanInputs(run, inputs);
  inputs.ReferenceRadius = truth[4];
  ParameterVector p = truth;
  ApplyDiffusionModes(inputs, p);
  // A linear congruential sequence: the same scatter on every machine.
  unsigned state = spec.Seed;
  std::vector<ModelOutput> out(radii.size());
  for (int s = 1; s <= spec.Scans; ++s) {
    ScanState st;
    ComputeBottomCoefficients(inputs, p, s, st);
    st.BeginScan(false);
    DataSet& d = run.Scan(s);
    ConcentrationScan(inputs, p, s, std::span<const double>(&d.Radius[1], out.size()),
                      NoPreviousRadius, st, out);
    const double scan_offset = spec.ScanOffset ? spec.ScanOffset(s) : 0.0;
    for (int i = 1; i <= spec.Points; ++i) {
      // The top 24 bits divided by 2^24 lie in [0, 1), so e lies in [-Scatter/2, Scatter/2). Seed
      // 1 gives state 1015568748 and e = -0.2635 * Scatter. The state runs on across scans, so
      // they do not repeat one pattern.
      state = state * 1664525u + 1013904223u;
      const double e = spec.Scatter * ((state >> 8) / 16777216.0 - 0.5);
      const double point_offset = spec.PointOffset ? spec.PointOffset(i) : 0.0;
      d.Value[i] = out[i - 1].Value + point_offset + scan_offset + e;
    }
  }
}

}  // namespace kevo::test
