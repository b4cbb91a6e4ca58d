/*
 * Checks the run's scan storage and the steps after loading on small hand-made scans whose results
 * can be worked out by hand. Each test builds its own run, fills it through one storing helper in
 * scan order from 1, and then calls the functions under test on that same run. They pass results
 * on through the run's fields, so the order of calls matters: later expectations rest on the
 * window, step and point limits set earlier in the test.
 */
#include "data/RunData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

ScanHeader Header(double rpm, double omega2t) {
  ScanHeader h;
  h.Rpm = rpm;
  h.Omega2t = omega2t;
  return h;
}

// Stores scan s with the given values at radii 6.0, 6.01, ...
void Store(RunData& run, int s, const std::vector<double>& values, double rpm = 40000) {
  std::vector<double> radii;
  for (std::size_t i = 0; i < values.size(); ++i) radii.push_back(6.0 + 0.01 * i);
  // A failed ASSERT here leaves only this helper, so the calling test would go on with the scan
  // not stored.
  ASSERT_TRUE(StoreScan(run, s, radii, values, Header(rpm, 1e10), "R 1 20"));
}

TEST(RunData, StoreScanFillsTheDataSetAndEnforcesTheLimits) {
  RunData run;
  ResetRun(run);
  Store(run, 1, {0.1, 0.2, 0.3});
  const DataSet& d = run.Scan(1);
  EXPECT_EQ(run.ScanCount, 1);
  EXPECT_EQ(d.LastPoint, 3);
  EXPECT_EQ(d.LoadedPoints, 3);
  EXPECT_EQ(d.FirstPoint, 1);
  EXPECT_DOUBLE_EQ(d.Value[3], 0.3);
  EXPECT_DOUBLE_EQ(d.Radius[2], 6.01);
  // omega = pi x rpm / 30; scan time = omega^2 t / omega^2.
  const double omega = std::numbers::pi * 40000 / 30;
  EXPECT_CLOSE(d.Omega2, omega * omega, 1e-15);
  EXPECT_CLOSE(d.ScanTime, 1e10 / (omega * omega), 1e-15);

  const std::vector<double> r(MaxPoints + 1, 6.0), v(MaxPoints + 1, 0.5);
  EXPECT_FALSE(StoreScan(run, 2, r, v, Header(40000, 1e10), ""));    // 2801 points
  EXPECT_FALSE(StoreScan(run, 3, {}, {}, Header(40000, 1e10), ""));  // not the next number
  EXPECT_FALSE(StoreScan(run, MaxScans + 1, {}, {}, Header(40000, 1e10), ""));
  // The refused calls left the count at 1, so number 2 is still the next one and can be stored
  // below with exactly MaxPoints points.
  EXPECT_EQ(run.ScanCount, 1);
  EXPECT_TRUE(StoreScan(run, 2, std::span(r).first(MaxPoints), std::span(v).first(MaxPoints),
                        Header(40000, 1e10), ""));
  EXPECT_EQ(run.Scan(2).LastPoint, MaxPoints);

  run.TitleLines[2] = "title";
  run.TINoise[5] = 1.0;
  ResetRun(run);
  EXPECT_EQ(run.ScanCount, 0);
  EXPECT_EQ(run.WindowStart, 1);
  EXPECT_TRUE(run.TitleLines[2].empty());
  EXPECT_EQ(run.TINoise[5], 0.0);
}

TEST(RunData, FinishingLoadingSetsOrderRelativeOmegaAndHalvesTheInterferenceMinimum) {
  RunData run;
  run.DataKind = 'P';
  Store(run, 1, {-0.4, 1.0, 2.0}, 40000);
  Store(run, 2, {0.2, 1.0, 3.0}, 20000);
  run.ReferenceOmega2 = run.Scan(1).Omega2;
  run.SequenceStep = 3;
  run.OmittedCount = 1;
  SetRelativeOmegaAndOrder(run);
  EXPECT_EQ(run.SequenceStep, 1);
  EXPECT_EQ(run.OmittedCount, 0);
  // Half the rotor speed gives a quarter of omega squared: (20000 / 40000)^2 = 0.25.
  EXPECT_DOUBLE_EQ(run.Scan(2).RelativeOmega2, 0.25);
  EXPECT_EQ(run.WindowEnd, 2);
  EXPECT_EQ(run.ScanOrder[700], 700);

  // The offset is half the smallest value of all scans, -0.4 / 2 = -0.2, and is subtracted
  // everywhere: -0.4 becomes -0.2 and 3.0 becomes 3.2.
  ApplyValueOffset(run);
  EXPECT_DOUBLE_EQ(run.ValueOffset, -0.2);
  // The smallest value becomes half as large.
  EXPECT_DOUBLE_EQ(run.Scan(1).Value[1], -0.2);
  EXPECT_DOUBLE_EQ(run.Scan(2).Value[3], 3.2);

  RunData absorbance;
  Store(absorbance, 1, {-0.4, 1.0});
  ApplyValueOffset(absorbance);
  EXPECT_EQ(absorbance.ValueOffset, 0.0);
  EXPECT_DOUBLE_EQ(absorbance.Scan(1).Value[1], -0.4);
}

TEST(RunData, WindowStatisticsMaximumAndRecountFollowTheWindow) {
  RunData run;
  Store(run, 1, {0.1, 0.5, 0.9, 1.3});
  Store(run, 2, {0.2, 0.6, 1.0, 1.4, 1.8, 2.2});
  Store(run, 3, {0.3, 0.7, 4.0});
  Store(run, 4, {0.4, 0.8, 1.2, 1.6, 2.0, 2.4});
  run.Scan(2).LastPoint = 5;
  SetRelativeOmegaAndOrder(run);
  InitialiseWindowTables(run);
  EXPECT_EQ(run.Scan(2).LoadedPoints, 5);
  EXPECT_EQ(run.Scan(2).PointUsed[6], 0);
  // Scans 2 and 4 both have 6... scan 2 was cut to 5, so scan 4 is the largest.
  EXPECT_EQ(run.LargestLastPoint, 6);
  EXPECT_EQ(run.LargestLastScan, 4);
  // Counts the scans that reach a point number. The last points are 4, 5, 3 and 6, so four scans
  // reach point 3, scans 2 and 4 reach point 5, and only scan 4 reaches point 6.
  EXPECT_EQ(run.UsedScanCount[3], 4);
  EXPECT_EQ(run.UsedScanCount[5], 2);
  EXPECT_EQ(run.UsedScanCount[6], 1);

  run.WindowStart = 2;
  run.WindowEnd = 3;
  run.Scan(3).FirstPoint = 2;
  const double largest = WindowStatistics(run);
  EXPECT_DOUBLE_EQ(run.WindowMinRadius, 6.0);   // scan 2, point 1
  EXPECT_DOUBLE_EQ(run.WindowMaxRadius, 6.04);  // scan 2, point 5
  EXPECT_DOUBLE_EQ(largest, 4.0);

  // Every second position from the start: positions 1 and 3.
  run.WindowStart = 1;
  run.WindowEnd = 4;
  run.SequenceStep = 2;
  EXPECT_DOUBLE_EQ(WindowMaximum(run), 4.0);
  // Only position 1 is left with step 2, so the 1.8 of scan 2 does not count.
  run.WindowEnd = 2;
  EXPECT_DOUBLE_EQ(WindowMaximum(run), 1.3);

  // Ties: the first scan of the window with the largest LastPoint.
  run.Scan(2).LastPoint = 4;
  run.WindowStart = 1;
  run.WindowEnd = 2;
  // The step is still 2, yet the recount takes in both scans of the window.
  RecountWindow(run);
  EXPECT_EQ(run.LargestLastPoint, 4);
  EXPECT_EQ(run.LargestLastScan, 1);
  EXPECT_EQ(run.UsedScanCount[4], 2);

  run.MaxValueNearBottom = 1.0;
  CutValuesAboveMax(run);
  EXPECT_DOUBLE_EQ(run.Scan(1).Value[4], 1.0);
  EXPECT_DOUBLE_EQ(run.Scan(1).Value[3], 0.9);
  EXPECT_DOUBLE_EQ(run.Scan(2).Value[6], 2.2);  // beyond LastPoint: kept
}

}  // namespace
}  // namespace kevo
