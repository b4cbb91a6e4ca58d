// The program at full size: memory of a fit pass with the run loaded (target: the whole
// process below 150 MB at 700 scans x 2800 points and 16 free parameters), the evaluation
// pass and a whole fit on 1, 2, 4 and all cores, and whole headless `kevo --keys` runs timed
// as processes.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "fit/RunFit.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

// One pass of the full-size fit (model N, 4 components, TI and RI removal, 16 free
// parameters) with the run loaded from its 700 files. Argument: worker threads (0: all
// cores). peak_MB is the peak resident size from before loading the run to the end.
void BM_FullSizeFitPass(benchmark::State& state) {
  bench::SimulatedSeries(bench::kFullSize);  // written before the memory is measured
  const bool reset = bench::ResetPeakResident();
  const double before = bench::StatusMB("VmRSS");
  auto f = bench::LoadForFit(bench::SimulatedFiles(bench::kFullSize));
  SedimentationFit fit(static_cast<int>(state.range(0)));
  const FitSettings settings = bench::NoiseRemoval();
  for (auto _ : state)
    benchmark::DoNotOptimize(fit.Evaluate(f->Run, f->Inputs, f->P, settings, nullptr));
  state.counters["threads"] = fit.ThreadCount();
  state.counters["free"] = f->P.NFree;
  state.counters["points"] = static_cast<double>(CountFitPoints(f->Run).Points);
  state.counters["rss_before_MB"] = before;
  state.counters["peak_MB"] = bench::PeakResidentMB();
  if (!reset) state.SetLabel("peak includes earlier benchmarks (clear_refs refused)");
}
BENCHMARK(BM_FullSizeFitPass)
    ->Apply(bench::ThreadArgs)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A whole fit from a start 3 % off (16 free parameters). Arguments: 0 the typical run
// (120 x 1800) or 1 the full-size run (700 x 2800); worker threads (0: all cores).
void BM_WholeFitThreads(benchmark::State& state) {
  const bench::SimulatedSize& size = state.range(0) == 0 ? bench::kTypicalSize : bench::kFullSize;
  auto f = bench::LoadForFit(bench::SimulatedFiles(size));
  SedimentationFit fit(static_cast<int>(state.range(1)));
  const FitPointTotals totals = CountFitPoints(f->Run);
  const ParameterVector start = f->P;
  FitResult result;
  for (auto _ : state) {
    ParameterVector p = start;
    result = FitResult{};
    result.NPoints = totals.Points;
    result.DataSumSquares = totals.SumSquares;
    FitSettings settings = bench::NoiseRemoval();
    settings.IterationLimit = 200;
    fit.RunFit(f->Run, f->Inputs, p, start[1], settings, result, nullptr);
    benchmark::DoNotOptimize(result.SSR);
  }
  state.counters["threads"] = fit.ThreadCount();
  state.counters["fit_iterations"] = result.Iterations;
  state.counters["rmsd"] = result.Rmsd;
  state.SetLabel(size.Name);
}
BENCHMARK(BM_WholeFitThreads)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- Whole program runs

const fs::path kSource = KEVO_BENCH_SOURCE_DIR;
const fs::path kKevo = fs::path(KEVO_BENCH_BIN_DIR) / "kevo";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A working folder like the one of the analysis tests: runs/demo/sample and runs/sim/<series>
// (the bundled simulated series and the full-size one).
class ProgramRig {
 public:
  ProgramRig() : dir_("program") {
    const fs::path fixtures = kSource / "tests" / "fixtures";
    fs::create_directories(dir_.Path() / "runs" / "demo");
    fs::create_directories(dir_.Path() / "runs" / "sim");
    fs::create_directory_symlink(fixtures / "sample", dir_.Path() / "runs" / "demo" / "sample");
    // The demonstration script walks from the repository's root to tests/fixtures/sample.
    fs::create_directories(dir_.Path() / "tests");
    fs::create_directory_symlink(fixtures, dir_.Path() / "tests" / "fixtures");
    for (const auto& e : fs::directory_iterator(fixtures / "sim"))
      if (e.is_directory())
        fs::create_directory_symlink(e.path(), dir_.Path() / "runs" / "sim" / e.path().filename());
  }
  void AddFullSize() {
    const fs::path link = dir_.Path() / "runs" / "sim" / "full";
    if (!fs::exists(link))
      fs::create_directory_symlink(bench::SimulatedSeries(bench::kFullSize), link);
  }
  const fs::path& Path() const { return dir_.Path(); }

  struct Outcome {
    int Code = -1;
    double Seconds = 0;
    double MaxRssMb = 0;
  };
  // kevo --keys script in the working folder, output to files there.
  Outcome Run(const fs::path& script) const {
    const std::string dir = dir_.Path().string();
    const std::string kevo = kKevo.string();
    const std::string keys = script.string();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const char* argv[] = {kevo.c_str(), "--keys", keys.c_str(), "--transcript", "t.txt",
                            "--screen",   "s.txt",  "--printer",  "p.pdf",        nullptr};
      std::freopen("/dev/null", "r", stdin);
      std::freopen("out.txt", "w", stdout);
      std::freopen("err.txt", "w", stderr);
      ::execv(kevo.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    // The child's own peak resident size, VmHWM of its /proc status, read while it runs
    // (ru_maxrss of wait4 would also count this process's memory copied at the fork).
    Outcome o;
    int status = 0;
    const fs::path child_status = fs::path("/proc") / std::to_string(pid) / "status";
    while (pid > 0) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        o.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (done < 0) break;
      std::ifstream in(child_status);
      std::string key, name;
      in >> key >> name;  // "Name: kevo" once the child runs the program (not yet before exec)
      while (name == "kevo" && in >> key) {
        if (key == "VmHWM:") {
          double kb = 0;
          in >> kb;
          o.MaxRssMb = std::max(o.MaxRssMb, kb / 1024.0);
          break;
        }
        in.ignore(1 << 16, '\n');
      }
      ::usleep(2000);
    }
    o.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return o;
  }

 private:
  bench::TempFolder dir_;
};

void TimeProgram(benchmark::State& state, ProgramRig& rig, const fs::path& script) {
  if (!fs::exists(kKevo)) {
    state.SkipWithError(("program not built: " + kKevo.string()).c_str());
    return;
  }
  ProgramRig::Outcome o;
  for (auto _ : state) {
    o = rig.Run(script);
    state.SetIterationTime(o.Seconds);
    if (o.Code != 0) {
      state.SkipWithError(("kevo ended with code " + std::to_string(o.Code) + ": " +
                           ReadText(rig.Path() / "err.txt"))
                              .c_str());
      return;
    }
  }
  state.counters["peak_MB"] = o.MaxRssMb;
  // What the report says was fitted, so a script that went astray does not pass unnoticed.
  static const std::regex fitted("Data points/files/time offset/TI-noise +([0-9]+)/ *([0-9]+)");
  const std::string transcript = ReadText(rig.Path() / "t.txt");
  std::smatch m;
  if (!std::regex_search(transcript, m, fitted)) {
    state.SkipWithError("no results report in the transcript");
    return;
  }
  state.counters["fit_points"] = std::stod(m[1]);
  state.counters["fit_files"] = std::stod(m[2]);
}

// The bundled scripts: the demonstration run (sample run, model N) and the simulated series
// with TI and RI noise removed.
void BM_KevoScript(benchmark::State& state, const std::string& script) {
  ProgramRig rig;
  TimeProgram(state, rig, kSource / "tests" / "scripts" / script);
}
BENCHMARK_CAPTURE(BM_KevoScript, demo, std::string("demo.keys"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KevoScript, analysis_n_noise, std::string("analysis_n_noise.keys"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The noise-removal analysis on the full-size series (700 files of 2800 points): loading,
// the picture of all scans, model N with TI and RI removal, report and displays. Loading 700
// files ends without the end-of-loading key, so that key is left out of the script.
void BM_KevoFullSize(benchmark::State& state) {
  ProgramRig rig;
  rig.AddFullSize();
  std::istringstream in(ReadText(kSource / "tests" / "scripts" / "analysis_n_noise.keys"));
  std::string line, script;
  bool after_chooser = false;
  while (std::getline(in, line)) {
    if (line == "ti-ri{Enter}") {
      line = "full{Enter}";
      after_chooser = true;
    } else if (after_chooser && line == "e") {
      after_chooser = false;
      continue;
    }
    script += line + "\n";
  }
  const fs::path path = rig.Path() / "full.keys";
  std::ofstream(path, std::ios::binary) << script;
  TimeProgram(state, rig, path);
}
BENCHMARK(BM_KevoFullSize)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kevo
