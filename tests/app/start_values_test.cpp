// The plateau of the start-value estimation on runs built point by point, so that the plateau
// each choice of scans or of the Newton start gives is known by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "app/FitSetup.h"
#include "data/RunData.h"
#include "results/StartEstimate.h"

namespace kevo {
namespace {

// A scan of 100 points from 6.01 to 7.00 cm with the values f(r).
template <class F>
DataSet ScanOf(F f) {
  DataSet d;
  for (int i = 1; i <= 100; ++i) {
    const double r = 6.0 + 0.01 * i;
    d.Radius.push_back(r);
    d.Value.push_back(f(r));
    d.PointUsed.push_back(1);
  }
  d.LastPoint = 100;
  d.LoadedPoints = 100;
  d.ScanTime = 1000.0;
  d.EffectiveScanTime = 1000.0;
  d.RelativeOmega2 = 1.0;
  return d;
}

RunData RunOf(int scans) {
  RunData run;
  run.Temperature = 20.0;
  run.ReferenceOmega2 = 1.9e7;
  run.Meniscus = 5.9;
  run.HighCut = 7.0;
  for (int k = 1; k <= scans; ++k) run.Scans.push_back(ScanOf([](double) { return 0.0; }));
  run.ScanCount = scans;
  run.WindowEnd = scans;
  return run;
}

// Flat scans with the value k in scan k: the mean plateau is the mean of 1..n over the
// n = N/2 + 1 scans used (n = 1 for N up to 3), N the scans of the first series.
TEST(StartValues, ThePlateauAveragesTheFirstScansOfTheFirstSeries) {
  struct Case {
    int Scans;
    int SecondSeriesStart;  // the scan count when the second series was named
    double MeanPlateau;
  } cases[] = {
      {8, 0, 3.0},  // N 8: scans 1..5
      {8, 4, 2.0},  // N 4: scans 1..3
      {8, 3, 1.0},  // N 3: scan 1
      {8, 6, 2.5},  // N 6: scans 1..4
      {3, 0, 1.0},  // N 3: scan 1
  };
  for (const auto& c : cases) {
    RunData run = RunOf(c.Scans);
    for (int k = 1; k <= c.Scans; ++k)
      run.Scan(k) = ScanOf([k](double) { return static_cast<double>(k); });
    run.SecondSeriesStart = c.SecondSeriesStart;
    for (ModelKind kind : {ModelKind::N, ModelKind::S}) {
      EstimationInputs in;
      in.Kind = kind;
      const StartEstimate e = EstimateStartValues(run, in);
      EXPECT_NEAR(e.MeanPlateau, c.MeanPlateau, 1e-9)
          << c.Scans << " scans, second series at " << c.SecondSeriesStart;
      EXPECT_NEAR(e.AMax, 1.025 * c.MeanPlateau, 1e-9);
    }
  }
}

// A cubic with stationary points at 6.70 and 7.00 cm: the Newton steps start at the radius of
// the last point (7.00 cm) and stay on that stationary point, whichever points are fitted.
TEST(StartValues, TheNewtonStepsStartAtTheLastPoint) {
  // f'(r) = 300 (r - 6.7)(r - 7.0); f(7.0) = 2, f(6.7) = 2 + 100 x 0.3^3 / 2 = 3.35.
  auto f = [](double r) {
    const double a = 6.7, b = 7.0;
    auto F = [&](double x) {
      return 100.0 * (x * x * x - 1.5 * (a + b) * x * x + 3.0 * a * b * x);
    };
    return 2.0 + F(r) - F(b);
  };
  RunData run = RunOf(1);
  run.Scan(1) = ScanOf(f);
  for (ModelKind kind : {ModelKind::N, ModelKind::C, ModelKind::S, ModelKind::H}) {
    EstimationInputs in;
    in.Kind = kind;
    EXPECT_NEAR(EstimateStartValues(run, in).MeanPlateau, 2.0, 1e-6) << ModelLetter(kind);
  }
  // The cubic alone, from points 67..75 (6.67 to 6.75 cm) and either start.
  EXPECT_NEAR(CubicPlateau(run.Scan(1), 67, 75, 100, nullptr), 2.0, 1e-6);
  EXPECT_NEAR(CubicPlateau(run.Scan(1), 67, 75, 75, nullptr), 3.35, 1e-6);
}

// A moving boundary of 0.8 at time zero, s 5 S, on twelve scans a 1000 s apart, with an offset
// per scan and a time-independent profile added as a real interference run has them.
RunData BoundaryRun(double offset, double slope) {
  RunData run = RunOf(12);
  const double s = 5e-13 * run.ReferenceOmega2;
  for (int k = 1; k <= 12; ++k) {
    const double t = 1000.0 * k;
    const double rb = run.Meniscus * std::exp(s * t);
    const double plateau = 0.8 * std::exp(-2.0 * s * t);
    run.Scan(k) = ScanOf([&](double r) {
      return plateau * 0.5 * (1.0 + std::tanh((r - rb) / 0.02)) + offset * (k % 3) +
             slope * (r - 6.0) + 0.01 * std::sin(300.0 * r);
    });
    run.Scan(k).ScanTime = run.Scan(k).EffectiveScanTime = t;
  }
  run.WindowStart = 1;
  run.WindowEnd = 12;
  for (int k = 1; k <= 12; ++k) run.ScanOrder[static_cast<std::size_t>(k)] = k;
  return run;
}

// The plateau estimate stands where it is plausible; where the offsets and the profile make it
// implausible, the boundary estimate takes its place with the true s and amplitude.
TEST(StartValues, TheBoundaryEstimateStandsInWhereThePlateauEstimateCannotBeRight) {
  struct Case {
    const char* What;
    double Offset, Slope;
    bool Fallback;
  } cases[] = {
      {"clean", 0.0, 0.0, false},
      {"offsets of up to 3 and a profile falling by 2 across the cell", 1.5, -2.0, true},
      {"offsets of up to 1.6 and a profile falling by 0.5", 0.8, -0.5, true},
      {"offsets of up to 1.6", 0.8, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RunData run = BoundaryRun(c.Offset, c.Slope);
    EstimationInputs in;
    in.Kind = ModelKind::N;
    in.EliminateTI = true;
    StartEstimate e = EstimateStartValues(run, in);
    const std::string why = ImplausibleStart(run, e);
    EXPECT_EQ(!why.empty(), c.Fallback) << why;
    if (!c.Fallback) continue;
    ASSERT_TRUE(ApplyBoundaryFallback(run, in, e));
    EXPECT_NEAR(SvedbergFromScaledS(e.ScaledS, run.ReferenceOmega2), 5.0, 0.25);
    EXPECT_NEAR(e.Amplitude, 0.8, 0.08);
    EXPECT_EQ(e.AMax, e.Amplitude);
    EXPECT_NEAR(e.D, StartDiffusion(run, in, e.ScaledS), 1e-20);
  }
}

}  // namespace
}  // namespace kevo
