// The profiles of model L: their derivatives by meniscus and bottom against differences of
// whole solutions (each on its own grid), the points at the bottom of the cell, and the same
// profiles whether the solutions run one after another or on several workers.
#include "lamm/ExactSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fit/WorkerPool.h"
#include "lamm/LammSolver.h"

namespace kevo::lamm {
namespace {

// 12 scans every 900 s from 600 s at 42000 rpm, a point every 0.01 cm from 5.92 cm to the
// bottom (the last point at the bottom itself).
struct ProfileRun {
  ModelInputs Inputs;
  std::vector<std::vector<double>> Radii;
  ExactSpeciesValues Values;
};

ProfileRun TwoSpeciesRun() {
  ProfileRun run;
  run.Inputs.ReferenceOmega2 = Omega2(42000.0);
  for (int k = 0; k < 12; ++k) {
    run.Inputs.Scans.push_back({1.0, 600.0 + 900.0 * k, 5.92});
    std::vector<double>& r = run.Radii.emplace_back();
    for (int p = 0; p <= 128; ++p) r.push_back(std::min(5.92 + 0.01 * p, 7.2));
  }
  ExactSpeciesValues& v = run.Values;
  v.Species = 2;
  v.S = {4.3e-13 * run.Inputs.ReferenceOmega2, 6.6e-13 * run.Inputs.ReferenceOmega2};
  v.D = {6.1e-7, 4.9e-7};
  v.Meniscus = 5.9;
  v.Bottom = 7.2;
  return run;
}

// Central differences of solutions at meniscus +- 2e-4 cm (bottom +- 5e-5 cm) agree with the
// derivatives within 5e-5 (1e-4) of their largest value (one-sided differences of the step of
// the derivatives are off by 2e-4 and 4e-4 of it); at the bottom itself, where a moved bottom
// leaves the point outside, the bottom derivative is the one-sided difference towards the
// outside.
TEST(ExactProfiles, MeniscusAndBottomDerivativesMatchDifferencesOfWholeSolutions) {
  const ProfileRun run = TwoSpeciesRun();
  const auto base = ComputeExactProfiles(run.Inputs, run.Values, run.Radii);
  constexpr double h = 2e-4, hb = 5e-5;
  auto moved = [&](double meniscus, double bottom) {
    ExactSpeciesValues v = run.Values;
    v.Meniscus += meniscus;
    v.Bottom += bottom;
    return ComputeExactProfiles(run.Inputs, v, run.Radii);
  };
  const auto mp = moved(h, 0);
  const auto mm = moved(-h, 0);
  const auto bp = moved(0, hb);
  const auto bm = moved(0, -hb);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    double largest_m = 0.0, largest_b = 0.0;
    for (const ExactProfiles::Scan& scan : base->Scans)
      for (std::size_t i = 0; i < scan.Radii.size(); ++i) {
        ASSERT_TRUE(std::isfinite(scan.ByMeniscus[c][i]) && std::isfinite(scan.ByBottom[c][i]));
        largest_m = std::max(largest_m, std::abs(scan.ByMeniscus[c][i]));
        if (scan.Radii[i] < 7.2 - 2 * hb)
          largest_b = std::max(largest_b, std::abs(scan.ByBottom[c][i]));
      }
    ASSERT_GT(largest_m, 1.0);
    ASSERT_GT(largest_b, 1.0);
    for (std::size_t k = 0; k < base->Scans.size(); ++k) {
      const ExactProfiles::Scan& scan = base->Scans[k];
      auto value = [&](const std::shared_ptr<const ExactProfiles>& p, std::size_t i) {
        return p->Scans[k].Value[c][i];
      };
      for (std::size_t i = 0; i < scan.Radii.size(); ++i) {
        EXPECT_NEAR(scan.ByMeniscus[c][i], (value(mp, i) - value(mm, i)) / (2 * h),
                    5e-5 * largest_m)
            << k << " " << scan.Radii[i];
        if (scan.Radii[i] < 7.2 - 2 * hb) {
          EXPECT_NEAR(scan.ByBottom[c][i], (value(bp, i) - value(bm, i)) / (2 * hb),
                      1e-4 * largest_b)
              << k << " " << scan.Radii[i];
        } else if (scan.Radii[i] > 7.2 - 2 * hb) {  // the difference towards the outside
          EXPECT_NEAR(scan.ByBottom[c][i], (value(bp, i) - value(base, i)) / hb,
                      0.02 * std::abs(scan.ByBottom[c][i]))
              << k << " " << scan.Radii[i];
        }
      }
    }
  }
}

TEST(ExactProfiles, TheSameOnOneAndOnSeveralWorkers) {
  const ProfileRun run = TwoSpeciesRun();
  const auto alone = ComputeExactProfiles(run.Inputs, run.Values, run.Radii);
  for (int workers : {1, 3, 8}) {
    SCOPED_TRACE(workers);
    WorkerPool pool(workers);
    const auto pooled = ComputeExactProfiles(run.Inputs, run.Values, run.Radii, TaskRunnerOf(pool));
    ASSERT_EQ(pooled->Scans.size(), alone->Scans.size());
    for (std::size_t k = 0; k < alone->Scans.size(); ++k)
      for (int c = 0; c < 2; ++c)
        for (auto member :
             {&ExactProfiles::Scan::Value, &ExactProfiles::Scan::ByS, &ExactProfiles::Scan::ByD,
              &ExactProfiles::Scan::ByMeniscus, &ExactProfiles::Scan::ByBottom}) {
          const std::vector<double>& a = (alone->Scans[k].*member)[c];
          const std::vector<double>& b = (pooled->Scans[k].*member)[c];
          ASSERT_EQ(a.size(), b.size());
          EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << k;
        }
  }
}

}  // namespace
}  // namespace kevo::lamm
