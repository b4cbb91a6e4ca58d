// A fitted run for the printing tests: the sample series read by the scan reader, finished
// like the loading dialogue does it, with the window on its first 15 scans, and a model N fit
// with TI and RI noise removed. Plus a console driven by a key script (the ScriptedConsole of the
// console tests) and a hardcopy picture.
#pragma once

#include <string>

#include "Graph/GraphFrontEnd.h"
#include "Graph/GraphUnit.h"
#include "data/RunData.h"
#include "fit/DampedLeastSquares.h"
#include "models/Catalogue.h"
#include "results/Report.h"
#include "results/Solvent.h"
#include "tests/Crt/crt_test_util.h"

namespace kevo::test {

struct FittedRun {
  RunData Run;
  ParameterVector P;
  ParameterVector Start;
  FitSettings Settings;  // TI and RI elimination on
  FitResult Result;
  SolventConstants Solvent;
};

// Loads tests/fixtures/sample with the window 1..15 and fits model N with one component.
// Loaded and fitted once per test program.
const FittedRun& SampleFit();

// The graphics window of the hardcopy: 1024 x 768, black, with a light grey frame at 20
// pixels from the edges, a dark blue diagonal from the frame's upper left to its lower right
// corner and light grey text.
struct HardcopyPicture {
  HardcopyPicture();
  OffscreenFrontEnd FrontEnd{1024, 768};
  GraphUnit Graph{FrontEnd};
};

}  // namespace kevo::test
