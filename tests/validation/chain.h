// The numerical chain as the program runs it, for the validation tests: a scan series is
// loaded by the reader and prepared as at the end of loading (every question answered with
// Enter), start values are estimated from the data, the model is fitted with the damped
// least-squares iteration, and the truth of a simulated run is read from its truth.txt.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/FitSetup.h"
#include "data/Distribution.h"
#include "data/Preparation.h"
#include "data/ScanReader.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"
#include "tests/app/finish_loading.h"
#include "tests/util/test_util.h"

namespace kevo::validation {

// ---- Loading ----

using RadialMarks = test::SeriesMarks;
using SeriesSpec = test::SeriesToLoad;

// Loads the series simultaneously, applies the operator's radii and finishes loading with
// Enter at every question (all scans, no value limit beyond the data's own maximum).
inline RunData LoadRun(const SeriesSpec& spec) {
  RunData run;
  test::LoadSeriesAsTheDialogue(spec, run);
  // The slit-speed step of the fit set-up: the effective time of every scan.
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    d.EffectiveScanTime = d.ScanTime + (d.Radius[1] - run.ReferenceFirstRadius) * run.ScanTimePerCm;
  }
  return run;
}

// ---- Start values estimated from the data ----

struct Solvent {
  double Vbar = 0.736;
  double Density = 1.0;
  double Viscosity = 1.002;  // cP
};

struct StartValues {
  ParameterVector P;
  double AMax = 0.0;  // 1.025 x the mean plateau
  double MeanPlateau = 0.0;
};

// The estimation of the fit set-up (app/FitSetup.h): the plateau from cubics near the end of
// the first half of the scans, s from the half-height radius of a reference scan, D of a
// friction ratio of 1.84; baseline 0, meniscus and (N, R) bottom from the run's radii.
inline StartValues StartFromData(const RunData& run, ModelKind kind, bool ti_noise,
                                 const Solvent& solvent) {
  EstimationInputs in;
  in.Kind = kind;
  in.EliminateTI = ti_noise;
  in.Vbar1 = solvent.Vbar;
  in.Density = solvent.Density;
  const StartEstimate e = EstimateStartValues(run, in);
  StartValues sv;
  sv.P = MakeParameterVector(kind, 1);
  ApplyStartEstimate(run, e, sv.P);
  sv.AMax = e.AMax;
  sv.MeanPlateau = e.MeanPlateau;
  return sv;
}

// Components of model N or C from the radial distribution of the scans up to window position
// last_position, marked the way an operator marks them with the cross hairs: at the tallest
// peak times each of `ratios` (1 for the peak itself, 1.5 for a dimer shoulder, ...).
inline ParameterVector ComponentsFromDistribution(const RunData& run, ModelKind kind,
                                                  const StartValues& one,
                                                  const std::vector<double>& ratios,
                                                  const Solvent& solvent, int last_position) {
  const PlateauSearch pl = SearchPlateau(run, last_position, DistributionStep(run));
  const DistributionGroup g{std::max(pl.LastPosition, 1), 0, 0};
  const DistributionProfile prof =
      ComputeDistribution(run, DistributionMethod::Radial, g, pl.PlateauPoint);
  int top = 0;
  for (int i = std::max(prof.FirstShownPoint(), 1); i <= prof.PlateauPoint; ++i)
    if (top == 0 || prof.Corrected[i] > prof.Corrected[top]) top = i;
  if (top == 0) throw std::runtime_error("empty distribution");
  const double peak_s = prof.SvedbergAt(prof.Radius[top]);
  std::vector<double> svals;
  for (double q : ratios) svals.push_back(q * peak_s);
  std::sort(svals.begin(), svals.end());
  PeakMarks marks;
  for (std::size_t i = 0; i < svals.size(); ++i) marks.Mark(static_cast<int>(i) + 1, svals[i]);
  std::vector<DistributionPeak> peaks = PeaksFromMarks(marks);
  ComputePeakHeights(prof, peaks, 0.0);
  const WidthEstimate est = EstimateDistributionDiffusion(prof, peaks, true);
  SetPeakFractions(peaks);
  PeakSolvent ps;
  ps.Temperature = run.Temperature;
  ps.Viscosity = solvent.Viscosity;
  for (int c = 1; c <= 4; ++c) {
    ps.Vbar[static_cast<std::size_t>(c)] = solvent.Vbar;
    ps.VbarRho[static_cast<std::size_t>(c)] = solvent.Vbar * solvent.Density;
  }
  const std::vector<ComponentStart> starts = ComponentsFromPeaks(
      peaks, one.AMax, run.ReferenceOmega2, ps, est.Diffusion.value_or(1.0), est.AnalysedPeak);
  ParameterVector p = MakeParameterVector(kind, static_cast<int>(starts.size()));
  for (int i = 1; i <= one.P.Npar && i <= p.Npar; ++i) p[i] = one.P[i];
  SetComponentStarts(p, starts);
  return p;
}

// ---- Fitting ----

struct FitRun {
  ParameterVector P;
  FitResult Result;
  NoiseTerms Noise;
  ValidityResult Validity;
  double Seconds = 0.0;
  std::vector<double> ScanRms;  // rms residual of each scan of the window, in list order
};

// The free list of the set-up: every position, less those held fixed; with TI or RI removal
// the baseline (3) and with TI removal the rotation parameter (6) of N and R are not fitted.
inline std::vector<int> FreePositions(const ParameterVector& p, bool ti, bool ri,
                                      const std::vector<int>& fixed = {}) {
  std::vector<int> free;
  for (int k = 1; k <= p.Npar; ++k) {
    if (std::find(fixed.begin(), fixed.end(), k) != fixed.end()) continue;
    if ((ti || ri) && k == 3) continue;
    if (ti && k == 6 && LayoutOf(p.Kind) == Layout::LayoutC) continue;
    free.push_back(k);
  }
  return free;
}

inline FitRun Fit(const RunData& run, ParameterVector p, double amax, bool ti, bool ri, int threads,
                  const std::vector<int>& fixed = {}, const ComponentRelation& relation1 = {}) {
  FitRun out;
  p.SetFree(FreePositions(p, ti, ri, fixed));
  ModelInputs inputs;
  FillScanInputs(run, inputs);
  inputs.ReferenceOmega2 = run.ReferenceOmega2;
  inputs.ReferenceRadius = run.Meniscus;
  inputs.ScanTimePerCm = run.ScanTimePerCm;
  inputs.Relations[1] = relation1;
  FitSettings settings;
  settings.EliminateTI = ti;
  settings.EliminateRI = ri;
  settings.ScanTimePerCm = run.ScanTimePerCm;
  settings.IterationLimit = 200;
  const FitPointTotals totals = CountFitPoints(run);
  out.Result.NPoints = totals.Points;
  out.Result.DataSumSquares = totals.SumSquares;
  SedimentationFit fit(threads);
  const auto t0 = std::chrono::steady_clock::now();
  fit.RunFit(run, inputs, p, amax, settings, out.Result, nullptr);
  out.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.P = p;
  out.Noise = fit.Tables().Noise;
  out.Validity = fit.Tables().Validity;
  for (int scan : fit.Tables().FitList()) {
    const DataSet& d = run.Scan(scan);
    double ss = 0.0;
    int n = 0;
    for (int i = d.FirstPoint; i <= d.LastPoint; ++i, ++n) {
      const double r = d.Value[static_cast<std::size_t>(i)] - fit.Tables().FittedValue(scan, i);
      ss += r * r;
    }
    out.ScanRms.push_back(n > 0 ? std::sqrt(ss / n) : 0.0);
  }
  return out;
}

// A fixture folder of the repository, and the truth of a simulated one.
inline std::string Fixture(const char* sub) { return test::FixturePath(sub).string(); }

// s in Svedberg of a fitted component.
inline double Svedberg(const FitRun& f, int component, double w) {
  return SvedbergFromScaledS(f.P[SlotsOf(f.P.Kind, component).S], w);
}

// Standard deviation of the parameter at a position (the fit gives them in free-list order).
inline double StdDevOf(const FitRun& f, int position) {
  const int k = f.P.FreeSlotOf(position);
  return k >= 0 ? f.Result.StdDev[k] : 0.0;
}

// The same fit to the bit: parameters, SSR, standard deviations, iterations, TI and RI noise.
inline bool SameBits(const FitRun& a, const FitRun& b) {
  return std::memcmp(a.P.P.data(), b.P.P.data(), sizeof a.P.P) == 0 &&
         std::memcmp(&a.Result.SSR, &b.Result.SSR, sizeof(double)) == 0 &&
         std::memcmp(a.Result.StdDev.data(), b.Result.StdDev.data(), sizeof a.Result.StdDev) == 0 &&
         a.Result.Iterations == b.Result.Iterations &&
         a.Noise.TINoise.Items() == b.Noise.TINoise.Items() &&
         a.Noise.RINoise.Items() == b.Noise.RINoise.Items();
}

// ---- Truth of a simulated run ----

struct TruthComponent {
  double C = 0.0, S = 0.0, D = 0.0;  // loading concentration, Svedberg, cm^2/s
};

struct Truth {
  double Rpm = 0.0, Temperature = 0.0, Meniscus = 0.0, Bottom = 0.0, Baseline = 0.0;
  double Synthetic = 0.0;  // synthetic boundary radius, 0 for a uniform start
  std::vector<TruthComponent> Components;
  std::vector<double> RI;                     // per scan
  std::vector<std::pair<double, double>> TI;  // radius, offset
};

inline double NumberAfter(const std::string& line, const std::string& key) {
  const auto at = line.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + line);
  return std::stod(line.substr(at + key.size()));
}

inline Truth ReadTruth(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Truth t;
  std::string line;
  enum { None, Scans, Ti } section = None;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto starts = [&](const char* k) { return line.rfind(k, 0) == 0; };
    if (starts("rotor speed (rpm): "))
      t.Rpm = NumberAfter(line, ": ");
    else if (starts("temperature (C): "))
      t.Temperature = NumberAfter(line, ": ");
    else if (starts("meniscus (cm): "))
      t.Meniscus = NumberAfter(line, ": ");
    else if (starts("bottom (cm): "))
      t.Bottom = NumberAfter(line, ": ");
    else if (starts("baseline: "))
      t.Baseline = NumberAfter(line, ": ");
    else if (starts("start: synthetic boundary at (cm): "))
      t.Synthetic = NumberAfter(line, "(cm): ");
    else if (starts("component ") && line.find("c=") != std::string::npos)
      t.Components.push_back(
          {NumberAfter(line, "c="), NumberAfter(line, " s="), NumberAfter(line, " D=")});
    else if (starts("scans ("))
      section = Scans;
    else if (starts("TI offsets"))
      section = Ti;
    else if (section == Scans && !line.empty() &&
             std::isdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream ls(line);
      std::string name;
      double elapsed = 0, time = 0, ri = 0;
      ls >> name >> elapsed >> time >> ri;
      t.RI.push_back(ri);
    } else if (section == Ti && !line.empty()) {
      std::istringstream ls(line);
      double r = 0, v = 0;
      if (ls >> r >> v) t.TI.emplace_back(r, v);
    }
  }
  return t;
}

inline Truth TruthOf(const char* sub) { return ReadTruth(Fixture(sub) + "/truth.txt"); }

}  // namespace kevo::validation
