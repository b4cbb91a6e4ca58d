// A headless display for the tests: a console fed by a key script, the off-screen graphics
// window of 1024 x 768, and runs read from the simulated scan files of tests/fixtures/sim.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Crt/KeyScript.h"
#include "Graph/GraphUnit.h"
#include "data/RunData.h"
#include "data/ScanReader.h"
#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"
#include "tests/util/test_util.h"

namespace kevo::test {

struct DisplayRig {
  explicit DisplayRig(const std::string& keys, int width = 1024, int height = 768)
      : Script(ParseKeyScript(keys), Null, false),
        TextConsole(Script),
        Front(width, height),
        Graph(Front) {
    SetupDisplay(Graph, TextConsole, State);
  }
  NullFrontend Null;
  ScriptFrontend Script;
  Console TextConsole;
  OffscreenFrontEnd Front;
  GraphUnit Graph;
  DisplayState State;

  const Surface& Picture() const { return Graph.BackingImage(); }
};

// Reads the first `count` files of a simulated series as the reader stores them and
// finishes the loading tables (window of all scans).
inline RunData LoadSimulatedRun(const std::string& folder, int count) {
  RunData run;
  ResetRun(run);
  run.DataKind = 'R';
  run.DataSource = 'N';
  run.Options.LoadSimultaneously = true;
  double lower = 0.0;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.RA1", i);
    std::ifstream in(FixturePath("sim/" + folder + "/" + name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    EXPECT_EQ(ReadScanFile(run, in, lower, 0), FileOutcome::Stored) << name;
  }
  SetRelativeOmegaAndOrder(run);
  ApplyValueOffset(run);
  InitialiseWindowTables(run);
  WindowStatistics(run);
  return run;
}

// A run of straight-line scans over the radii r0..r1 (n points each), values a + b x i.
inline RunData LinearRun(int scans, int n, double r0, double r1) {
  RunData run;
  ResetRun(run);
  for (int s = 1; s <= scans; ++s) {
    std::vector<double> radii, values;
    for (int i = 0; i < n; ++i) {
      radii.push_back(r0 + (r1 - r0) * i / (n - 1));
      values.push_back(0.1 * s + 0.5 * i / (n - 1));
    }
    ScanHeader h;
    h.Rpm = 50000;
    h.Omega2t = 1e10 * s;
    EXPECT_TRUE(StoreScan(run, s, radii, values, h, "R 1"));
  }
  run.ReferenceOmega2 = run.Scan(1).Omega2;
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  WindowStatistics(run);
  return run;
}

inline int CountColour(const Surface& s, Rgb colour, const PixelRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += s.Pixel(x, y) == colour ? 1 : 0;
  return n;
}

inline int CountNonBlack(const Surface& s, const PixelRect& r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += s.Pixel(x, y) != 0 ? 1 : 0;
  return n;
}

}  // namespace kevo::test
