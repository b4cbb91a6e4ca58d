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
  std::filesystem::path Out;
  CellCase Cell;
  int Scans = 40;
  double First = 600.0;  // s, time of the first scan
  double Every = 300.0;  // s between scans
  double Noise = 0.005;  // Gaussian noise per point (standard deviation)
  std::uint64_t Seed = 1;
  double Ti = 0.0;            // standard deviation of the time-independent noise per radius
  double Ri = 0.0;            // standard deviation of the radially independent noise per scan
  double Baseline = 0.0;      // constant added to every value
  double SecondsPerCm = 0.0;  // scanner delay: a point at r is taken (r - start) * this later
  bool Interference = false;
  std::optional<double> GivenStep, GivenStart, GivenEnd;  // cm; defaults below
  double Temperature = 20.0;                              // degrees C, written to the headers only
  bool Check = false;
  bool Force = false;  // write into a folder holding scan files that kevo-sim did not write
  std::vector<std::string> Arguments;  // the command line as given, for truth.txt

  double Step() const { return GivenStep ? *GivenStep : (Interference ? 0.0007 : 0.003); }
  double Start() const { return GivenStart ? *GivenStart : Cell.Meniscus; }
  double End() const { return GivenEnd ? *GivenEnd : Cell.Bottom; }
};

// Parses the arguments after the program name. Throws UsageError. `--help` sets `help`.
SimOptions ParseCommandLine(const std::vector<std::string>& args, bool& help);
std::string HelpText();

struct SimScan {
  std::string FileName;      // 00001.RA1 ...
  double NominalTime = 0.0;  // s, as asked (first + k * every)
  std::string HeaderLine;    // without line end
  double Time = 0.0;         // s, the time a reader takes from the header (w2t / omega^2)
  double RiOffset = 0.0;
  std::vector<double> Exact;   // noise-free sedimentation signal (components only)
  std::vector<double> Values;  // as written: exact + baseline + TI + RI + noise
};

struct SimSeries {
  SimOptions Options;
  std::string TitleLine;                // line 1 of every file
  std::vector<std::string> RadiusText;  // radius column as written
  std::vector<double> Radii;            // the radius each value belongs to
  std::vector<double> TiOffsets;        // per radial point
  std::vector<SimScan> Scans;
  SolverGrid Grid;
  std::string Extension;  // ".RA1" or ".IP1"
};

// Validates the options against what KEVO reads (UsageError) and computes the whole series.
SimSeries BuildSeries(const SimOptions& options, int refine = 1);

// Largest difference of the noise-free values between the solution of `options` and the one
// on half the grid spacing and time step.
struct CheckResult {
  double LargestDifference = 0.0;
  double LargestValue = 0.0;
  std::size_t Nodes = 0, FineNodes = 0;
};
CheckResult CheckConvergence(const SimOptions& options);

std::string ScanFileText(const SimSeries& series, std::size_t scan);
std::string TruthText(const SimSeries& series);

// Writes every scan file and then truth.txt into options.Out (created if needed). Refuses,
// before writing anything, a folder holding numbered files of the same kind beyond the run,
// and, unless options.Force, a folder holding scan files of the same kind without the
// truth.txt of an earlier kevo-sim run (they may be measured scans).
// Throws std::runtime_error naming the file on failure.
void WriteSeries(const SimSeries& series);

// Runs the program; returns the exit code (0 done, 1 failure, 2 usage error).
int RunKevoSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kevo::sim
