#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "models/Catalogue.h"
#include "models/SpecialFunctions.h"
#include "models/VectorModels.h"

namespace kevo {
namespace {

// One scan of a run at `rpm`: components of s_c = s (1 + 0.7 (c - 1)) Svedberg, D_c = d / c,
// meniscus 5.9 cm, bottom 7.2 cm, radii from the meniscus to the bottom.
struct Case {
  const char* Name;
  char Letter;
  int Components;
  double Svedberg;
  double D;         // cm^2/s
  double ScanTime;  // s
  double PerCm;     // s per cm of the slit's travel
  int Mode;         // component 2: 0 D free, 1 fixed molar mass, 2 fixed friction ratio
  bool Separate;    // N: meniscus and bottom parts apart
};

struct ScanRun {
  ModelInputs In;
  ParameterVector P;
  std::vector<double> Radii;
};

ScanRun MakeRun(const Case& c, double rpm = 50000.0) {
  ScanRun run;
  const ModelKind kind = *ModelKindFromLetter(c.Letter);
  run.In.ReferenceOmega2 = Omega2FromRpm(rpm);
  run.In.Scans = {ScanInputs{1.0, c.ScanTime, 5.9}};
  run.In.ScanTimePerCm = c.PerCm;
  run.In.ReferenceRadius = 5.9;
  run.In.ValidityFactor = 0.8;
  run.In.SeparateBoundaryParts = c.Separate;
  ParameterVector& p = run.P;
  p = MakeParameterVector(kind, c.Components);
  const double w2 = run.In.ReferenceOmega2;
  for (int k = 1; k <= p.Components(); ++k) {
    const ComponentSlots s = SlotsOf(kind, k);
    p[s.Amplitude] = 0.8 / k;
    p[s.S] = c.Svedberg * (1.0 + 0.7 * (k - 1)) * 1e-13 * w2;
    p[s.D] = c.D / k;
  }
  if (c.Components >= 2 && c.Mode == 1) {
    run.In.Relations[2].FixedMolarMass = true;
    run.In.Relations[2].K = p[SlotsOf(kind, 2).D] / p[SlotsOf(kind, 2).S];
  } else if (c.Components >= 2 && c.Mode == 2) {
    run.In.Relations[2].FixedFrictionRatio = true;
    run.In.Relations[2].K = p[SlotsOf(kind, 2).D] * std::sqrt(p[SlotsOf(kind, 2).S]);
  }
  p[3] = 0.05;
  p[4] = 5.9;
  if (kind == ModelKind::N) {
    p[5] = 7.2;
    p[6] = 0.01;
  }
  ApplyDiffusionModes(run.In, p);
  const double last = kind == ModelKind::N ? 7.2 : 7.3;
  for (double r = 5.9005; r <= last; r += 0.0013) run.Radii.push_back(r);
  run.Radii.push_back(last);
  return run;
}

ScanState StartState(const ScanRun& run) {
  ScanState st;
  ComputeBottomCoefficients(run.In, run.P, 1, st);
  st.BeginScan(true);
  return st;
}

// The quantities of an output that the model fills: value, bottom part, derivatives and the
// components' contributions (model N).
std::vector<double> Quantities(const ModelOutput& o, const ParameterVector& p) {
  std::vector<double> q{o.Value, o.BottomPart};
  for (int k = 1; k <= p.Npar; ++k) q.push_back(o.Grad[static_cast<std::size_t>(k)]);
  if (p.Kind == ModelKind::N)
    for (int c = 1; c <= p.Components(); ++c)
      q.push_back(o.Contribution[static_cast<std::size_t>(c)]);
  return q;
}

const Case kCases[] = {
    // name, model, components, s, D, time, slit, mode, separate
    {"N typical", 'N', 1, 4.4, 6e-7, 3000.0, 0.0, 0, false},
    {"N early, boundary at the meniscus", 'N', 1, 4.4, 6e-7, 120.0, 0.0, 0, false},
    {"N late, boundary far beyond the bottom", 'N', 1, 4.4, 6e-7, 40000.0, 0.0, 0, false},
    {"N small epsilon", 'N', 1, 40.0, 5e-8, 2500.0, 0.0, 0, false},
    {"N large epsilon", 'N', 1, 1.0, 8e-6, 6000.0, 0.0, 0, false},
    {"N four components, slit travel", 'N', 4, 3.0, 9e-7, 4000.0, 30.0, 0, false},
    {"N two, fixed molar mass", 'N', 2, 4.4, 6e-7, 5000.0, 0.0, 1, false},
    {"N two, fixed friction ratio, parts apart", 'N', 2, 4.4, 6e-7, 5000.0, 0.0, 2, true},
    {"N epsilon at its floor, boundary far past the bottom", 'N', 1, 100.0, 1e-9, 30000.0, 0.0, 0,
     false},
    {"C typical", 'C', 1, 4.4, 6e-7, 3000.0, 0.0, 0, false},
    {"C early", 'C', 1, 4.4, 6e-7, 120.0, 0.0, 0, false},
    {"C late, boundary beyond the cell", 'C', 1, 4.4, 6e-7, 40000.0, 0.0, 0, false},
    {"C small epsilon", 'C', 1, 40.0, 5e-8, 2500.0, 0.0, 0, false},
    {"C epsilon at its floor", 'C', 1, 100.0, 1e-9, 3000.0, 0.0, 0, false},
    {"C four components, slit travel", 'C', 4, 3.0, 9e-7, 4000.0, 30.0, 2, false},
    // A small epsilon with the boundary inside the cell: the reflection terms of about
    // 1 / eps^2 times the derivatives cancel there.
    {"C small epsilon, boundary in the cell", 'C', 1, 40.0, 1.2e-7, 1500.0, 0.0, 0, false},
    {"C epsilon near its floor, early", 'C', 1, 40.0, 2e-7, 500.0, 0.0, 0, false},
    {"N small epsilon, boundary in the cell", 'N', 1, 40.0, 2.4e-7, 1500.0, 0.0, 0, false},
};

// Each quantity close to the extended functions' value, relative to the largest size the
// quantity takes over the scan (a derivative that passes through 0 is held to its scale, not to
// its last digits near the zero): the values and every derivative within 1e-12; the validity
// bookkeeping the same.
TEST(VectorModels, HoldTheExtendedValuesAndDerivatives) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ScanRun run = MakeRun(c);
    const std::size_t n = run.Radii.size();
    ScanState ref_state = StartState(run);
    std::vector<ModelOutput> ref(n);
    for (std::size_t i = 0; i < n; ++i) {
      const ModelPoint pt{1, run.Radii[i], i == 0 ? NoPreviousRadius : run.Radii[i - 1]};
      ConcentrationFunction(run.In, run.P, pt, ref_state, ref[i]);
    }
    ScanState st = StartState(run);
    std::vector<ModelOutput> out(n);
    ConcentrationScan(run.In, run.P, 1, run.Radii, NoPreviousRadius, st, out);

    const std::size_t nq = Quantities(ref[0], run.P).size();
    std::vector<double> scale(nq, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<double> q = Quantities(ref[i], run.P);
      for (std::size_t k = 0; k < nq; ++k) scale[k] = std::max(scale[k], std::fabs(q[k]));
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<double> a = Quantities(out[i], run.P);
      const std::vector<double> b = Quantities(ref[i], run.P);
      for (std::size_t k = 0; k < nq; ++k) {
        ASSERT_TRUE(std::isfinite(a[k])) << "point " << i << " quantity " << k;
        const double err = scale[k] > 0.0 ? std::fabs(a[k] - b[k]) / scale[k] : a[k] - b[k];
        worst = std::max(worst, std::fabs(err));
        const double bound = 1e-12;
        EXPECT_LE(std::fabs(err), bound)
            << "r = " << run.Radii[i] << " quantity " << k << ": " << a[k] << " vs " << b[k];
      }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty(std::string(c.Name), text);
    EXPECT_EQ(st.HasValidity, ref_state.HasValidity);
    EXPECT_EQ(st.ValidityEnabled, ref_state.ValidityEnabled);
    // The validity measure is compared with 1, so 1 is its scale.
    EXPECT_NEAR(st.ValidityValue, ref_state.ValidityValue,
                1e-12 * std::max(1.0, std::fabs(ref_state.ValidityValue)));
    for (int k = 1; k <= run.P.Components(); ++k) {
      const auto kz = static_cast<std::size_t>(k);
      const auto close = [](long double a, long double b) {
        return std::fabs(static_cast<double>(a - b)) <=
               1e-12 * std::max(1.0, std::fabs(static_cast<double>(b)));
      };
      EXPECT_TRUE(close(st.MeniscusSum[kz], ref_state.MeniscusSum[kz])) << k;
      EXPECT_TRUE(close(st.BottomSum[kz], ref_state.BottomSum[kz])) << k;
    }
  }
}

// The radial gradient of N and C (the gradient view, the largest gradient of a fit) close to
// GradientFunction within 1e-12 relative to its largest size over the scan, exactly 0 where the
// extended gradient is 0 throughout.
TEST(VectorModels, GradientHoldsTheExtendedGradient) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ScanRun run = MakeRun(c);
    const std::size_t n = run.Radii.size();
    const ScanState st = StartState(run);
    std::vector<ModelOutput> out(n);
    GradientScan(run.In, run.P, 1, run.Radii, st, out);
    std::vector<double> ref(n);
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      ModelOutput o;
      GradientFunction(run.In, run.P, ModelPoint{1, run.Radii[i], NoPreviousRadius}, st, o);
      ref[i] = o.Value;
      scale = std::max(scale, std::fabs(o.Value));
    }
    const double bound = 1e-12;
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_LE(std::fabs(out[i].Value - ref[i]), bound * scale)
          << "r = " << run.Radii[i] << ": " << out[i].Value << " vs " << ref[i];
  }
}

// Every instruction set the machine has gives the same bits, so a result does not depend on
// the machine a pass runs on.
TEST(VectorModels, EveryWidthGivesTheSameBits) {
  const auto targets = VectorKernelTargets();
  ASSERT_FALSE(targets.empty());
  if (targets.size() < 2) GTEST_SKIP() << "only " << targets[0] << " on this machine";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ScanRun run = MakeRun(c);
    const std::size_t n = run.Radii.size();
    std::vector<std::vector<ModelOutput>> outs;
    for (const char* t : targets) {
      ScanState st = StartState(run);
      outs.emplace_back(n);
      ConcentrationScanOn(t, run.In, run.P, 1, run.Radii, NoPreviousRadius, st, outs.back());
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<double> a = Quantities(outs[0][i], run.P);
      const std::vector<double> b = Quantities(outs[1][i], run.P);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
          << targets[0] << " and " << targets[1] << " differ at r = " << run.Radii[i];
    }
  }
}

// The kernel's scaled erfc follows the extended ScaledErfc (not the true function: the
// recurrence's truncation is part of the value) to a few units in the last place, its slope
// likewise, on a dense grid over [0, 30] (both algorithms, the branch point, the jumps of the
// recurrence's lengths) and at large arguments; every width gives the same bits.
TEST(VectorModels, ScaledErfcFollowsTheExtendedFunction) {
  std::vector<double> x;
  for (int i = 0; i <= 100000; ++i) x.push_back(30.0 * i / 100000.0 + 1e-7 * (i % 11));
  for (double b : {4.29, 1e3, 1e8, 1e20, 1e160, 1e300}) {
    x.push_back(b);
    x.push_back(std::nextafter(b, 0.0));
  }
  const auto targets = VectorKernelTargets();
  ASSERT_FALSE(targets.empty());
  const std::size_t n = x.size();
  std::vector<std::vector<double>> values(targets.size(), std::vector<double>(n));
  std::vector<std::vector<double>> slopes = values;
  for (std::size_t t = 0; t < targets.size(); ++t)
    VectorScaledErfcOn(targets[t], x, values[t], slopes[t]);
  // In units of the last place of the extended result rounded to double (at least of the
  // smallest normal double: the slope of 1e160 is -c / x^2, below the normal range).
  const auto ulps = [](double v, long double ref) {
    const double d = static_cast<double>(ref);
    const double ulp = std::max(std::nextafter(std::fabs(d), INFINITY) - std::fabs(d),
                                std::numeric_limits<double>::min());
    return static_cast<double>(std::fabs(static_cast<long double>(v) - ref) / ulp);
  };
  double worst_value = 0.0, worst_slope = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const ScaledErfcSlope e = ScaledErfcWithSlope(x[i]);
    const double uv = ulps(values[0][i], e.Value), us = ulps(slopes[0][i], e.Slope);
    worst_value = std::max(worst_value, uv);
    worst_slope = std::max(worst_slope, us);
    ASSERT_LE(uv, 6.0) << "x = " << x[i] << ": " << values[0][i] << " vs "
                       << static_cast<double>(e.Value);
    ASSERT_LE(us, 12.0) << "x = " << x[i] << ": slope " << slopes[0][i] << " vs "
                        << static_cast<double>(e.Slope);
    for (std::size_t t = 1; t < targets.size(); ++t) {
      ASSERT_EQ(std::memcmp(&values[0][i], &values[t][i], sizeof(double)), 0) << x[i];
      ASSERT_EQ(std::memcmp(&slopes[0][i], &slopes[t][i], sizeof(double)), 0) << x[i];
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3g / %.3g", worst_value, worst_slope);
  RecordProperty("worst ulp of value / slope", text);
}

}  // namespace
}  // namespace kevo
