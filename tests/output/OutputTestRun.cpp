/*
 * Builds the inputs that the plot tests share: a run read from numbered scan files, the model
 * inputs drawn from it, a parameter vector and the table of fitted values. Each step feeds the
 * next, and the last one needs the run, the inputs and the parameters together. Values are copied
 * when a function is called, so later changes to the run do not reach inputs or tables already
 * made.
 */
#include "tests/output/OutputTestRun.h"

#include <fstream>

#include "data/ScanReader.h"
#include "tests/util/test_util.h"

namespace kevo::test {

std::string ZeroPad(int n);

RunData LoadFixtureRun(const std::string& folder, const std::string& ext, char kind, int count) {
  RunData run;
  ResetRun(run);
  run.DataKind = kind;
  run.DataSource = kind == 'P' ? 'I' : 'N';
  run.ValueUpperLimit = kind == 'P' ? 15.0 : 3.0;
  double lower = 0.0;
  for (int n = 1; n <= count; ++n) {
    // File numbers are padded to five digits, so scan 7 with ".RA1" is read from "00007.RA1".
    const auto path = FixturePath(folder + "/" + ZeroPad(n) + ext);
    std::ifstream in(path, std::ios::binary);
    // A missing or rejected file throws, so a test never goes on with a shorter series.
    if (!in) throw std::runtime_error("fixture missing: " + path.string());
    if (ReadScanFile(run, in, lower, 0) != FileOutcome::Stored)
      throw std::runtime_error("fixture not stored: " + path.string());
  }
  SetRelativeOmegaAndOrder(run);
  ApplyValueOffset(run);
  InitialiseWindowTables(run);
  WindowStatistics(run);
  return run;
}

ModelInputs InputsOf(const RunData& run) {
  ModelInputs in;
  in.ReferenceOmega2 = run.ReferenceOmega2;
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    // Radius counts from 1, so this is the scan's first point; Scans itself counts from 0.
    in.Scans.push_back({d.RelativeOmega2, d.EffectiveScanTime, d.Radius[1]});
  }
  in.ScanTimePerCm = run.ScanTimePerCm;
  // Set run.Meniscus before the call, as it is copied here.
  in.ReferenceRadius = run.Meniscus;
  return in;
}

ParameterVector ModelN(const RunData& run, const std::vector<Component>& components,
                       double meniscus, double bottom, double baseline) {
  ParameterVector p = MakeParameterVector(ModelKind::N, static_cast<int>(components.size()));
  p[3] = baseline;
  p[4] = meniscus;
  p[5] = bottom;
  p[6] = 0.0;
  for (std::size_t j = 0; j < components.size(); ++j) {
    // Component slots count from 1, the vector from 0.
    const ComponentSlots slots = SlotsOf(ModelKind::N, static_cast<int>(j) + 1);
    p[slots.Amplitude] = components[j].C;
    p[slots.S] = ScaledSFromSvedberg(components[j].S, run.ReferenceOmega2);
    p[slots.D] = components[j].D;
  }
  return p;
}

std::vector<std::vector<double>> FittedValues(const RunData& run, const ModelInputs& inputs,
                                              const ParameterVector& p) {
  std::vector<std::vector<double>> table(static_cast<std::size_t>(run.ScanCount));
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    ScanState state;
    state.BeginScan(false);
    ComputeBottomCoefficients(inputs, p, s, state);
    // Each point is passed the radius before it, so the points must be taken in order, and every
    // scan starts afresh.
    double previous = NoPreviousRadius;
    auto& row = table[static_cast<std::size_t>(s - 1)];
    for (int i = 1; i <= d.PointCount(); ++i) {
      ModelOutput out;
      const double r = d.Radius[static_cast<std::size_t>(i)];
      ConcentrationFunction(inputs, p, {s, r, previous}, state, out);
      previous = r;
      row.push_back(out.Value + run.TINoise[static_cast<std::size_t>(i)] + d.RINoise);
    }
  }
  return table;
}

// Takes numbers of at most five digits.
std::string ZeroPad(int n) {
  std::string s = std::to_string(n);
  return std::string(5 - s.size(), '0') + s;
}

}  // namespace kevo::test
