// A run loaded in the test from the simulated scan series (tests/fixtures/sim/...) as the
// loading dialogue would leave it after simultaneous loading with the given radial marks:
// the files read by the scan reader, the radial limits applied and the end of loading run
// with its questions answered by default.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/Analysis.h"
#include "app/PreparationQuestions.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "data/ScanReader.h"
#include "tests/Crt/crt_test_util.h"
#include "tests/util/test_util.h"

namespace kevo::test {

struct RadialMarks {
  double Meniscus = 5.9;
  double HighCut = 7.19;
  double First = 5.95;
  double Last = 7.15;
};

struct LoadedRun {
  RunData Run;
  PreparationState Prep;
  LoadingSummary Summary;
};

// Files 00001.RA1, 00002.RA1, ... of the fixture folder `series` (below tests/fixtures).
inline void LoadFixtureRun(LoadedRun& out, const std::string& series, const RadialMarks& marks,
                           bool interpolate = false) {
  RunData& run = out.Run;
  ResetRun(run);
  run.DataSource = 'N';
  run.DataKind = 'R';
  run.Options.InterpolateMissing = interpolate;
  double lower = 0.0;
  for (int n = 1;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.RA1", n);
    const std::filesystem::path path = FixturePath(series) / name;
    if (!std::filesystem::exists(path)) break;
    std::ifstream in(path, std::ios::binary);
    ASSERT_EQ(ReadScanFile(run, in, lower, 0), FileOutcome::Stored) << path;
  }
  ASSERT_GT(run.ScanCount, 3) << series;
  SetRelativeOmegaAndOrder(run);
  run.Meniscus = marks.Meniscus;
  run.HighCut = marks.HighCut;
  run.FirstRadius = marks.First;
  run.LastRadius = marks.Last;
  ApplyRadialLimitsToAll(run);
  run.HighCut = std::max(run.HighCut, run.LastRadius);
  // The maximal value, the last and the first scan of the window: the defaults.
  ScriptedConsole console("{Enter}{Enter}{Enter}");
  out.Summary = FinishLoading(run, console.TextConsole, 1);
}

// The analysis state as the program starts it on a loaded run.
inline void BeginFixtureAnalysis(LoadedRun& loaded, AnalysisState& st) {
  st.Threads = 2;
  ResetAnalysis(st);
  st.Today = [] { return ReportDate{1, 2, 2003}; };
  BeginAnalysis(loaded.Run, loaded.Summary, st);
}

}  // namespace kevo::test
