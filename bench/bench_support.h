// Shared pieces of the benchmarks: simulated series written once into a temporary folder, a
// run loaded from scan files the way the dialogue loads it, the model N parameters of the
// full-size case and the process's resident memory.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Crt/KeyScript.h"
#include "app/PreparationQuestions.h"
#include "data/FileAccess.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "data/ScanReader.h"
#include "fit/Evaluation.h"
#include "fit/RunFit.h"
#include "models/Catalogue.h"
#include "tests/app/finish_loading.h"
#include "tests/util/SimulatedRun.h"
#include "tools/Simulation.h"

namespace kevo::bench {

namespace fs = std::filesystem;

// ---- Memory of this process

// A value of /proc/self/status in MB (VmHWM: peak resident, VmRSS: resident now); 0 when the
// file cannot be read.
inline double StatusMB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field + ":") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0.0;
}
inline double PeakResidentMB() { return StatusMB("VmHWM"); }

// CPU time of the whole process (every thread, user and system) in ms: on a shared machine
// the work a benchmark does, where its wall time measures the machine's load as well.
inline double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Lowers the peak resident size to the size now, so a later PeakResidentMB() measures only
// what follows (Linux: writing 5 to clear_refs). False when the kernel does not allow it.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// ---- Simulated series

// A folder of this process under the system's temporary folder, removed at exit.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("kevo-bench-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The simulated runs of the benchmarks: absorbance at 50000 rpm, meniscus 5.9 cm, four
// components (4.3, 6.7, 9 and 11 S), TI and RI noise.
struct SimulatedSize {
  const char* Name;
  int Scans;
  int Points;  // per scan, radii 5.9 .. 7.3 cm
};
inline constexpr SimulatedSize kTypicalSize{"typical", 120, 1800};
inline constexpr SimulatedSize kFullSize{"full", MaxScans, MaxPoints};

inline sim::SimOptions SimulatedOptions(const SimulatedSize& size, const fs::path& out) {
  sim::SimOptions o;
  o.Out = out;
  o.Cell.Rpm = 50000;
  o.Cell.Meniscus = 5.9;
  o.Cell.Bottom = 7.3;
  o.Cell.Components = {{0.5, 4.3, 6e-7}, {0.2, 6.7, 4.6e-7}, {0.1, 9.0, 4e-7}, {0.1, 11.0, 3.5e-7}};
  o.Scans = size.Scans;
  o.First = 300;
  o.Every = 14000.0 / size.Scans;
  o.Noise = 0.005;
  o.Ti = 0.01;
  o.Ri = 0.01;
  o.GivenStart = 5.9;
  o.GivenStep = 1.4 / size.Points;
  o.GivenEnd = 5.9 + (size.Points - 0.5) * *o.GivenStep;
  return o;
}

// The folder of a simulated series, written on first use (kevo-sim's own writer).
inline const fs::path& SimulatedSeries(const SimulatedSize& size) {
  static TempFolder typical("typical");
  static TempFolder full("full");
  static bool typical_written = false, full_written = false;
  const bool is_full = size.Scans == kFullSize.Scans;
  TempFolder& folder = is_full ? full : typical;
  bool& written = is_full ? full_written : typical_written;
  if (!written) {
    sim::WriteSeries(sim::BuildSeries(SimulatedOptions(size, folder.Path())));
    written = true;
  }
  return folder.Path();
}

// ---- Loading

// A numbered series and the operator's marks on the picture of all scans.
struct SeriesFiles {
  fs::path Folder;
  char Source = 'N';  // 'N' new absorbance files, 'I' interference
  std::string Extension;
  double Meniscus = 0, Start = 0, End = 0, HighCut = 0;
};

inline SeriesFiles SimulatedFiles(const SimulatedSize& size) {
  return {SimulatedSeries(size), 'N', ".RA1", 5.9, 5.95, 7.25, 7.29};
}

// Loads the series the way the dialogue does (LoadSeries, the files split on `tasks` when
// given, relative omega squared, radial limits, FinishLoading with the default answers)
// into run. Throws when the series does not load to its end.
inline void LoadRun(const SeriesFiles& series, RunData& run, const FileTaskRunner& tasks = {}) {
  test::SeriesToLoad load{series.Folder.string(),
                          series.Extension,
                          series.Source,
                          1,
                          0.0,
                          {series.Meniscus, series.Start, series.End, series.HighCut}};
  load.Tasks = tasks;
  test::LoadSeriesAsTheDialogue(load, run);
}

// ---- Model N with four components and noise removal: 16 free parameters

inline ParameterVector FourComponentStart(const RunData& run) {
  ParameterVector p = MakeParameterVector(ModelKind::N, 4);
  const double omega2 = run.ReferenceOmega2;
  const double svedberg[4] = {4.3, 6.7, 9.0, 11.0};
  const double amplitude[4] = {0.5, 0.2, 0.1, 0.1};
  const double diffusion[4] = {6e-7, 4.6e-7, 4e-7, 3.5e-7};
  for (int c = 1; c <= 4; ++c) {
    const ComponentSlots slots = SlotsOf(ModelKind::N, c);
    p[slots.Amplitude] = 1.03 * amplitude[c - 1];
    p[slots.S] = 1.03 * ScaledSFromSvedberg(svedberg[c - 1], omega2);
    p[slots.D] = 1.03 * diffusion[c - 1];
  }
  p[3] = 0.0;
  p[4] = run.Meniscus;
  p[5] = 7.3;
  p[6] = 0.0;
  std::vector<int> free;
  for (int k = 1; k <= p.Npar; ++k) free.push_back(k);
  p.SetFree(free);
  return p;
}

inline FitSettings NoiseRemoval() {
  FitSettings s;
  s.EliminateTI = true;
  s.EliminateRI = true;
  return s;
}

// A loaded run with model N (four components, TI and RI removal) set up for the fit.
struct FittedRun {
  RunData Run;
  ModelInputs Inputs;
  ParameterVector P;
};
inline std::unique_ptr<FittedRun> LoadForFit(const SeriesFiles& series) {
  auto f = std::make_unique<FittedRun>();
  LoadRun(series, f->Run);
  FillScanInputs(f->Run, f->Inputs);
  f->Inputs.ReferenceRadius = f->Run.Meniscus;
  f->P = FourComponentStart(f->Run);
  ApplyDiffusionModes(f->Inputs, f->P);
  return f;
}

// ---- Model N runs simulated in memory

inline constexpr double kBenchRpm = 50000.0;

// Model N with `components` components: 4.3, 6.7, 9 and 11 S.
inline ParameterVector BenchParameters(int components) {
  ParameterVector p = MakeParameterVector(ModelKind::N, components);
  const double omega2 = Omega2FromRpm(kBenchRpm);
  const double svedberg[4] = {4.3, 6.7, 9.0, 11.0};
  for (int c = 1; c <= components; ++c) {
    const ComponentSlots slots = SlotsOf(ModelKind::N, c);
    p[slots.Amplitude] = c == 1 ? 1.0 : 0.2;
    p[slots.S] = ScaledSFromSvedberg(svedberg[c - 1], omega2);
    p[slots.D] = 6e-7 / c;
  }
  p[3] = 0.02;
  p[4] = 6.1;
  p[5] = 7.25;
  p[6] = 0.0;
  return p;
}

struct BenchRun {
  RunData Run;
  ModelInputs Inputs;
};

// A run simulated in memory with model N at `truth`: `scans` scans of `points` points from
// 6.15 cm, a small sine and scatter over the model values.
inline std::unique_ptr<BenchRun> MakeRun(int scans, int points, const ParameterVector& truth) {
  auto sim = std::make_unique<BenchRun>();
  test::SimulatedRunSpec spec;
  spec.Scans = scans;
  spec.Points = points;
  spec.Rpm = kBenchRpm;
  spec.Radius = [points](int i) { return 6.15 + 1.05 * (i - 1) / points; };
  spec.Seconds = [scans](int s) { return 300.0 + 7000.0 * s / scans; };
  spec.PointOffset = [](int i) { return 0.01 * std::sin(0.05 * i); };
  spec.Scatter = 0.005;
  spec.Seed = 1;
  spec.Title = "bench";
  test::SimulateRun(spec, truth, sim->Run, sim->Inputs);
  sim->Run.Meniscus = truth[4];
  return sim;
}

// The thread counts of the scaling benchmarks: 1, 2, 4 and every core (0).
inline void ThreadArgs(benchmark::internal::Benchmark* b) {
  for (int t : {1, 2, 4, 0}) b->Arg(t);
}

}  // namespace kevo::bench
