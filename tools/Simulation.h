// kevo-sim: a simulated sedimentation velocity run written as a scan series that KEVO reads.
//
// The command line becomes `SimOptions`; `BuildSeries` solves the Lamm equation at every
// measured point and adds baseline and noise; `ScanFileText` and `TruthText` give the bytes
// of every file (CR LF line ends); `WriteSeries` puts them into the output folder, each file
// whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lamm/LammSolver.h"

namespace kevo::sim {

using lamm::CellCase;
using lamm::Component;
using lamm::MakeGrid;
using lamm::Omega2;
using lamm::SamplePoint;
using lamm::SolveAt;
using lamm::SolverGrid;

// A bad command line; the message names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SimOptions {
  std::filesystem::path out;
  CellCase cell;
  int scans = 40;
  double first = 600.0;  // s, time of the first scan
  double every = 300.0;  // s between scans
  double noise = 0.005;  // Gaussian noise per point (standard deviation)
  std::uint64_t seed = 1;
  double ti = 0.0;              // standard deviation of the time-independent noise per radius
  double ri = 0.0;              // standard deviation of the radially independent noise per scan
  double baseline = 0.0;        // constant added to every value
  double seconds_per_cm = 0.0;  // scanner delay: a point at r is taken (r - start) * this later
  bool interference = false;
  std::optional<double> step, start, end;  // cm; defaults below
  double temperature = 20.0;               // degrees C, written to the headers only
  bool check = false;
  bool force = false;  // write into a folder holding scan files that kevo-sim did not write
  std::vector<std::string> arguments;  // the command line as given, for truth.txt

  double Step() const { return step ? *step : (interference ? 0.0007 : 0.003); }
  double Start() const { return start ? *start : cell.meniscus; }
  double End() const { return end ? *end : cell.bottom; }
};

// Parses the arguments after the program name. Throws UsageError. `--help` sets `help`.
SimOptions ParseCommandLine(const std::vector<std::string>& args, bool& help);
std::string HelpText();

struct SimScan {
  std::string file_name;      // 00001.RA1 ...
  double nominal_time = 0.0;  // s, as asked (first + k * every)
  std::string header_line;    // without line end
  double time = 0.0;          // s, the time a reader takes from the header (w2t / omega^2)
  double ri_offset = 0.0;
  std::vector<double> exact;   // noise-free sedimentation signal (components only)
  std::vector<double> values;  // as written: exact + baseline + TI + RI + noise
};

struct SimSeries {
  SimOptions options;
  std::string title_line;                // line 1 of every file
  std::vector<std::string> radius_text;  // radius column as written
  std::vector<double> radii;             // the radius each value belongs to
  std::vector<double> ti_offsets;        // per radial point
  std::vector<SimScan> scans;
  SolverGrid grid;
  std::string extension;  // ".RA1" or ".IP1"
};

// Validates the options against what KEVO reads (UsageError) and computes the whole series.
SimSeries BuildSeries(const SimOptions& options, int refine = 1);

// Largest difference of the noise-free values between the solution of `options` and the one
// on half the grid spacing and time step.
struct CheckResult {
  double largest_difference = 0.0;
  double largest_value = 0.0;
  std::size_t nodes = 0, fine_nodes = 0;
};
CheckResult CheckConvergence(const SimOptions& options);

std::string ScanFileText(const SimSeries& series, std::size_t scan);
std::string TruthText(const SimSeries& series);

// Writes every scan file and then truth.txt into options.out (created if needed). Refuses,
// before writing anything, a folder holding numbered files of the same kind beyond the run,
// and, unless options.force, a folder holding scan files of the same kind without the
// truth.txt of an earlier kevo-sim run (they may be measured scans).
// Throws std::runtime_error naming the file on failure.
void WriteSeries(const SimSeries& series);

// Runs the program; returns the exit code (0 done, 1 failure, 2 usage error).
int RunKevoSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kevo::sim
