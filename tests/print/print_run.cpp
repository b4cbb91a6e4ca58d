/*
 * Prepares what printing tests share: a fit of model N to the sample series and a small drawing
 * for a hardcopy. The series is loaded and checked, its scans become the model inputs, and the fit
 * runs from fixed start values before its noise is stored in the run. The fitted run is made at
 * the first request and then handed out as a constant reference, so the tests share one result.
 */
#include "tests/print/print_run.h"

#include "data/Preparation.h"
#include "fit/Evaluation.h"
#include "fit/RunFit.h"
#include "tests/app/finish_loading.h"
#include "tests/util/test_util.h"

namespace kevo::test {
namespace {

FittedRun MakeSampleFit() {
  FittedRun f;
  RunData& run = f.Run;
  // The operator's marks on the picture of all scans; the maximal value, last and first scan
  // of the window.
  LoadSeriesAsTheDialogue({FixturePath("sample").string(),
                           ".RA1",
                           'N',
                           1,
                           40.0,
                           {5.9, 5.95, 7.1, 7.15},
                           "{Enter}15{Enter}{Enter}"},
                          run);
  if (run.ScanCount != 25) throw std::runtime_error("sample series not loaded");
  if (run.WindowStart != 1 || run.WindowEnd != 15) throw std::runtime_error("window not 1..15");

  ModelInputs inputs;
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  // Scans count from 1 but the inputs from 0, so scan s lands at index s - 1. All 25 go in, also
  // those after the window's end at 15.
  for (int s = 1; s <= run.ScanCount; ++s) {
    const DataSet& d = run.Scan(s);
    inputs.Scans.push_back({d.RelativeOmega2, d.EffectiveScanTime, d.Radius[1]});
  }
  inputs.ScanTimePerCm = run.ScanTimePerCm;
  inputs.ReferenceRadius = run.Meniscus;

  ParameterVector& p = f.P;
  p = MakeParameterVector(ModelKind::N, 1);
  p[1] = 0.75;
  p[2] = ScaledSFromSvedberg(4.5, run.ReferenceOmega2);
  p[3] = 0.0;
  p[4] = 5.9;
  p[5] = 7.2;
  p[6] = 0.0;
  p[7] = 6.0e-7;
  p.SetFree({1, 2, 7});
  // Copied before the fit, so the start values stay apart from p, which is handed to RunFit.
  f.Start = p;

  f.Settings.EliminateTI = true;
  f.Settings.EliminateRI = true;
  f.Settings.ScanTimePerCm = run.ScanTimePerCm;
  f.Settings.IterationLimit = 4;
  const FitPointTotals totals = CountFitPoints(run);
  f.Result.NPoints = totals.Points;
  f.Result.DataSumSquares = totals.SumSquares;
  SedimentationFit fit(2);
  fit.RunFit(run, inputs, p, f.Start[1], f.Settings, f.Result, nullptr);
  fit.StoreNoise(run);
  return f;
}

}  // namespace

const FittedRun& SampleFit() {
  static const FittedRun fitted = MakeSampleFit();
  return fitted;
}

HardcopyPicture::HardcopyPicture() {
  int driver = 0, mode = 0;
  Graph.InitGraph(driver, mode, "");
  Graph.SetColor(7);
  Graph.Line(20, 20, 1003, 20);
  Graph.Line(1003, 20, 1003, 747);
  Graph.Line(1003, 747, 20, 747);
  Graph.Line(20, 747, 20, 20);
  Graph.OutTextXY(60, 60, "KEVO hardcopy");
  Graph.SetColor(1);
  Graph.Line(20, 20, 1003, 747);
}

}  // namespace kevo::test
