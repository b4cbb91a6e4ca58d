/*
 * Simulates a sedimentation velocity run and writes it as a numbered scan series with a file of
 * true values. RunKevoSim parses the arguments; BuildSeries lays out radii, headers and times,
 * solves for the exact values at those points and adds baseline and noise; WriteSeries stores the
 * result. Precision is settled in MakeLayout: numbers are formatted for the files first and read
 * back, so the solution belongs to what a reader will find and not to the unrounded options.
 * UsageError stands for wrong input and gives exit code 2, other standard exceptions give 1.
 */
#include "tools/Simulation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <system_error>

#include "files/WholeFile.h"

namespace kevo::sim {
namespace {

// The first line of truth.txt: it marks a folder that kevo-sim wrote.
constexpr const char* kTruthTitle =
    "kevo-sim: true values of a simulated sedimentation velocity run";

constexpr int kMaxScans = 700;    // KEVO loads at most this many scans
constexpr int kMaxPoints = 2800;  // KEVO stops on a scan with more points
constexpr int kMinPoints = 20;    // KEVO skips a scan with fewer points
constexpr std::size_t kMaxComponents = 4;
constexpr int kAbsorbanceWavelength = 280;
constexpr int kInterferenceWavelength = 675;

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  // Text beyond 255 characters is cut. snprintf returns the length it wanted, which can exceed the
  // buffer, or a negative value on an error; the clamp covers both. Text of open length, such as a
  // path, has to be joined as strings instead.
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, 255)));
}

// errno has to be cleared first, because strtod sets it on overflow but leaves it alone on
// success. The end pointer must reach the end of the text, so 3x is refused and not read as 3.
double ParseNumber(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    throw UsageError(option + " needs a number, got '" + text + "'");
  return v;
}

long long ParseInteger(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
    throw UsageError(option + " needs a whole number, got '" + text + "'");
  return v;
}

// Splits the text at commas and each item at its first =. The keys may come in any order and are
// case-sensitive; a repeated key takes the later value. The sign of s is not restricted. A comma
// at the end leaves an empty last item, which is refused.
Component ParseComponent(const std::string& text) {
  Component c;
  bool have_c = false, have_s = false, have_d = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string item = text.substr(pos, comma - pos);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos)
      throw UsageError("--component needs c=...,s=...,D=..., got '" + text + "'");
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    const std::string name = "--component " + key;
    if (key == "c") {
      c.Concentration = ParseNumber(name, value);
      have_c = true;
    } else if (key == "s") {
      c.SSvedberg = ParseNumber(name, value);
      have_s = true;
    } else if (key == "D") {
      c.Diffusion = ParseNumber(name, value);
      have_d = true;
    } else {
      throw UsageError("--component: unknown key '" + key + "' (use c, s and D)");
    }
    pos = comma + 1;
  }
  if (!have_c || !have_s || !have_d)
    throw UsageError("--component needs all of c, s and D, got '" + text + "'");
  if (!(c.Concentration > 0.0)) throw UsageError("--component c must be positive");
  if (!(c.Diffusion > 0.0)) throw UsageError("--component D must be positive (cm^2/s)");
  // Catches a D typed in units of 1e-7 cm^2/s: 6.1 instead of 6.1e-7 is far above the limit.
  if (c.Diffusion > 1e-3)
    throw UsageError("--component D is in cm^2/s (for example D=6.1e-7), got '" +
                     Format("%g", c.Diffusion) + "'");
  return c;
}

// Gaussian numbers from a 64-bit Mersenne twister and the Box-Muller transform: the same
// sequence for the same seed on every platform.
class Gaussian {
 public:
  explicit Gaussian(std::uint64_t seed) : engine_(seed) {}
  double operator()() {
    // Shifting by 11 leaves 53 bits, as many as a double holds exactly. Adding 1 keeps u1 above 0,
    // where the logarithm would be infinite; the smallest u1, 2^-53, limits the result to about
    // 8.57. The two draws are separate statements so that their order is settled. The sine half of
    // the transform is not used, so each number costs two engine outputs.
    const double u1 = static_cast<double>((engine_() >> 11) + 1) * 0x1.0p-53;  // (0, 1]
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1.0p-53;        // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 engine_;
};

// Whole speeds are padded to five characters, others get three decimals: 3000 gets one leading
// blank and 42040.5 becomes 42040.500. This rounding is why MakeLayout reads the speed back.
std::string RpmText(double rpm) {
  if (rpm == std::floor(rpm)) return Format("%5.0f", rpm);
  return Format("%.3f", rpm);
}

// What the files will hold, before the solution: radii, header lines and the time of every
// point.
struct Layout {
  SimSeries Series;
  // Point p of scan k is at index k * count + p; BuildSeries cuts the solution by this rule.
  std::vector<SamplePoint> Points;  // scan after scan
};

// Checks the ranges that ParseCommandLine leaves open. Many tests are negated comparisons such as
// !(x > 0), which refuse NaN as well. MakeLayout relies on the positive step and speed for its
// divisions, and TruthText on there being at least one scan.
void Validate(const SimOptions& o) {
  const CellCase& cell = o.Cell;
  if (cell.Components.empty()) throw UsageError("at least one --component is required");
  if (cell.Components.size() > kMaxComponents)
    throw UsageError("at most 4 --component options are allowed");
  if (!(cell.Rpm > 0.0) || cell.Rpm > 99999.0)
    throw UsageError("--rpm must lie between 0 and 99999");
  if (!(cell.Meniscus > 0.0)) throw UsageError("--meniscus must be positive");
  if (!(cell.Bottom > cell.Meniscus)) throw UsageError("--bottom must lie beyond --meniscus");
  if (o.Scans < 1 || o.Scans > kMaxScans)
    throw UsageError("--scans must lie between 1 and 700 (KEVO loads at most 700 scans)");
  if (!(o.First > 0.0)) throw UsageError("--first must be positive");
  if (!(o.Every > 0.0)) throw UsageError("--every must be positive");
  if (o.Noise < 0.0) throw UsageError("--noise must not be negative");
  if (o.Ti < 0.0) throw UsageError("--ti must not be negative");
  if (o.Ri < 0.0) throw UsageError("--ri must not be negative");
  if (o.SecondsPerCm < 0.0) throw UsageError("--seconds-per-cm must not be negative");
  if (o.Interference && o.SecondsPerCm != 0.0)
    throw UsageError("--seconds-per-cm applies to absorbance scans only");
  if (cell.SyntheticBoundary &&
      !(*cell.SyntheticBoundary > cell.Meniscus && *cell.SyntheticBoundary < cell.Bottom))
    throw UsageError("--synthetic must lie between --meniscus and --bottom");
  // The radii are written with five decimals, so a step of two units in the last place keeps
  // neighbouring radii apart after rounding.
  if (!(o.Step() >= 0.00002)) throw UsageError("--step must be at least 0.00002 cm");
  if (o.Step() >= 1.0) throw UsageError("--step must be below 1 cm");
  if (!(o.Start() > 0.0)) throw UsageError("--start must be positive");
  if (!(o.End() > o.Start())) throw UsageError("--end must lie beyond --start");
  if (o.End() > cell.Bottom + 1e-9) throw UsageError("--end must not lie beyond --bottom");
  // 99.95 would be printed as 100.0 and no longer fit the four characters of the header field
  // %04.1f.
  if (!(o.Temperature >= 0.0 && o.Temperature < 99.95))
    throw UsageError("--temperature must lie between 0 and 99.9");
  // The time of the last scan; the test adds the scanner's travel to the last point. The limit is
  // the largest number of seven digits, the width of the time field in the header line.
  const double last = o.First + (o.Scans - 1) * o.Every;
  if (last + (o.End() - o.Start()) * o.SecondsPerCm > 9999999.0)
    throw UsageError("the run must end within 9999999 s");
}

// Settles what the files will say before anything is solved. The radii, the speed and omega^2 t
// are formatted and parsed again, and the parsed values are used. Series keeps the given options,
// with the speed replaced by the written one.
Layout MakeLayout(const SimOptions& o) {
  Validate(o);
  Layout layout;
  SimSeries& s = layout.Series;
  s.Options = o;
  s.Extension = o.Interference ? ".IP1" : ".RA1";
  const double step = o.Step();
  // The 1e-9 absorbs rounding in the division: from 6.0 to 7.2 in steps of 0.003 the quotient may
  // come out just below 400, and the point at the end would be lost; with it the count is 401. The
  // count stays a double until the limits are tested, so a huge one cannot overflow the
  // conversion.
  const double count_real = std::floor((o.End() - o.Start()) / step + 1e-9) + 1.0;
  if (count_real > kMaxPoints)
    throw UsageError(
        Format("--step gives %.0f points per scan; KEVO reads at most 2800", count_real));
  if (count_real < kMinPoints)
    throw UsageError(
        Format("--step gives %.0f points per scan; KEVO needs at least 20", count_real));
  const auto count = static_cast<std::size_t>(count_real);
  for (std::size_t p = 0; p < count; ++p) {
    const std::string text = Format("%10.5f", o.Start() + static_cast<double>(p) * step);
    s.RadiusText.push_back(text);
    s.Radii.push_back(std::strtod(text.c_str(), nullptr));
  }
  // Neighbouring radii must differ by at least one unit of the fifth decimal; 0.000009 instead of
  // 0.00001 leaves room for binary rounding.
  for (std::size_t p = 1; p < count; ++p)
    if (!(s.Radii[p] - s.Radii[p - 1] >= 0.000009))
      throw UsageError("--step is too small for the written radii");
  if (o.Interference) {
    // A reader replaces the radii of an interference scan by a regular grid from the step of
    // line 1 and the mean of the written radii; the values belong to that grid.
    const std::string step_text = Format("%.11f", step);
    s.TitleLine = "Radial step (cm): " + step_text + "  kevo-sim interference scan";
    const double step_read = std::strtod(step_text.c_str(), nullptr);
    // The mean of a regular grid lies (n - 1) / 2 steps beyond its first point, so the origin is
    // the mean minus that. For 6.0000, 6.0007 and 6.0014 the mean is 6.0007, and taking off one
    // step of 0.0007 gives 6.0. RadiusText stays as it is, since the file holds the plain radii.
    long double sum = 0.0L;
    for (double r : s.Radii) sum += r;
    const long double n = static_cast<long double>(count);
    const long double origin = (sum - n * (n - 1.0L) / 2.0L * step_read) / n;
    for (std::size_t p = 0; p < count; ++p)
      s.Radii[p] = static_cast<double>(origin + static_cast<long double>(p) * step_read);
  } else {
    s.TitleLine = "kevo-sim absorbance scan";
  }
  const std::string rpm_text = RpmText(o.Cell.Rpm);
  const double rpm_read = std::strtod(rpm_text.c_str(), nullptr);
  s.Options.Cell.Rpm = rpm_read;
  const double w2 = Omega2(rpm_read);
  for (int k = 0; k < o.Scans; ++k) {
    SimScan scan;
    scan.FileName = Format("%05d", k + 1) + s.Extension;
    scan.NominalTime = o.First + k * o.Every;
    // The written omega^2 t has eight significant digits, and dividing it by omega^2 gives the
    // time a reader finds. Time may therefore differ slightly from NominalTime; the points use
    // Time, and the header shows NominalTime in whole seconds.
    const std::string w2t_text = Format("%.7E", w2 * scan.NominalTime);
    scan.Time = std::strtod(w2t_text.c_str(), nullptr) / w2;
    scan.HeaderLine = Format("%c 1 %04.1f %s %07.0f %s %d 1", o.Interference ? 'P' : 'R',
                             o.Temperature, rpm_text.c_str(), scan.NominalTime, w2t_text.c_str(),
                             o.Interference ? kInterferenceWavelength : kAbsorbanceWavelength);
    // The delay counts from the first radius: at 20 s/cm a point 0.5 cm further out is taken 10 s
    // after the scan time. Without a delay the points of a scan share one time.
    for (std::size_t p = 0; p < count; ++p)
      layout.Points.push_back({s.Radii[p], scan.Time + (s.Radii[p] - s.Radii[0]) * o.SecondsPerCm});
    s.Scans.push_back(std::move(scan));
  }
  return layout;
}

// Turns the solver's complaint about its input into a UsageError, so that it is reported as wrong
// input and not as a failure while working. The points stay the same for each value of refine.
std::vector<double> Solve(const Layout& layout, int refine) {
  try {
    return SolveAt(layout.Series.Options.Cell, layout.Points, refine);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

// The limits and defaults in this text are typed by hand and do not follow the constants above or
// SimOptions; they have to be changed together.
std::string HelpText() {
  return "Usage: kevo-sim --out DIR --rpm RPM --meniscus CM --bottom CM\n"
         "                --component c=C,s=S,D=D [--component ...] [options]\n"
         "Simulates a sedimentation velocity run by solving the Lamm equation in a sector\n"
         "cell (finite elements, Crank-Nicolson) and writes it as a scan series that KEVO\n"
         "reads (00001.RA1 ... or 00001.IP1 ...) with truth.txt holding every true value.\n"
         "\n"
         "  --out DIR              folder for the files (created if needed)\n"
         "  --rpm RPM              rotor speed (constant)\n"
         "  --meniscus CM          meniscus radius\n"
         "  --bottom CM            bottom radius\n"
         "  --component c=C,s=S,D=D\n"
         "                         a component: loading concentration C (OD or fringes),\n"
         "                         s in Svedberg, D in cm^2/s; 1 to 4 of them\n"
         "  --scans N              number of scans (default 40)\n"
         "  --first T              time of the first scan, s (default 600)\n"
         "  --every T              time between scans, s (default 300)\n"
         "  --noise SIGMA          Gaussian noise per point (default 0.005; 0 writes exact\n"
         "                         values)\n"
         "  --seed N               seed of the noise (default 1)\n"
         "  --ti SIGMA             time-independent noise: one offset per radius\n"
         "  --ri SIGMA             radially independent noise: one offset per scan\n"
         "  --baseline B           constant added to every value (default 0)\n"
         "  --seconds-per-cm T     scanner delay: a point at radius r is taken\n"
         "                         (r - first radius) * T later (absorbance only)\n"
         "  --synthetic R0         synthetic-boundary cell: solvent up to R0 at time 0\n"
         "  --interference         interference scans (P, .IP1) instead of absorbance\n"
         "  --step CM              radial spacing (default 0.003, interference 0.0007)\n"
         "  --start CM             first radius (default the meniscus)\n"
         "  --end CM               last radius (default the bottom)\n"
         "  --temperature C        temperature written to the headers (default 20.0)\n"
         "  --check                also solve on half the grid spacing and time step and\n"
         "                         print the largest difference (--out is then optional)\n"
         "  --force                write into a folder that holds scan files of the same\n"
         "                         kind but no truth.txt of kevo-sim (they are overwritten)\n"
         "  --help                 this text\n";
}

// Reads the options from left to right; a repeated option takes the later value, except
// --component, which adds one more. Mostly presence is checked here, and Validate tests the ranges
// later. When help is set the options are incomplete, so the caller has to look at help first.
SimOptions ParseCommandLine(const std::vector<std::string>& args, bool& help) {
  SimOptions o;
  help = false;
  o.Arguments = args;
  bool have_rpm = false, have_meniscus = false, have_bottom = false, have_out = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (name.rfind("--", 0) == 0) {
      // Split at the first =, so --component=c=1,s=4,D=6e-7 keeps the rest of its text as the
      // value.
      const std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    }
    auto flag = [&]() {
      if (inline_value) throw UsageError(name + " takes no value");
    };
    // Takes the inline text, or else moves i to the next argument, which the loop then passes
    // over. That argument is taken even if it starts with a dash, so --baseline -0.1 works.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    auto number = [&]() { return ParseNumber(name, value()); };
    if (name == "--help" || name == "-h") {
      help = true;
      return o;
    } else if (name == "--out") {
      o.Out = value();
      have_out = true;
    } else if (name == "--rpm") {
      o.Cell.Rpm = number();
      have_rpm = true;
    } else if (name == "--meniscus") {
      o.Cell.Meniscus = number();
      have_meniscus = true;
    } else if (name == "--bottom") {
      o.Cell.Bottom = number();
      have_bottom = true;
    } else if (name == "--component") {
      o.Cell.Components.push_back(ParseComponent(value()));
      if (o.Cell.Components.size() > kMaxComponents)
        throw UsageError("at most 4 --component options are allowed");
    } else if (name == "--scans") {
      const long long n = ParseInteger(name, value());
      if (n < 1 || n > kMaxScans)
        throw UsageError("--scans must lie between 1 and 700 (KEVO loads at most 700 scans)");
      o.Scans = static_cast<int>(n);
    } else if (name == "--first") {
      o.First = number();
    } else if (name == "--every") {
      o.Every = number();
    } else if (name == "--noise") {
      o.Noise = number();
    } else if (name == "--seed") {
      const long long n = ParseInteger(name, value());
      if (n < 0) throw UsageError("--seed must not be negative");
      o.Seed = static_cast<std::uint64_t>(n);
    } else if (name == "--ti") {
      o.Ti = number();
    } else if (name == "--ri") {
      o.Ri = number();
    } else if (name == "--baseline") {
      o.Baseline = number();
    } else if (name == "--seconds-per-cm") {
      o.SecondsPerCm = number();
    } else if (name == "--synthetic") {
      o.Cell.SyntheticBoundary = number();
    } else if (name == "--interference") {
      flag();
      o.Interference = true;
    } else if (name == "--step") {
      o.GivenStep = number();
    } else if (name == "--start") {
      o.GivenStart = number();
    } else if (name == "--end") {
      o.GivenEnd = number();
    } else if (name == "--temperature") {
      o.Temperature = number();
    } else if (name == "--check") {
      flag();
      o.Check = true;
    } else if (name == "--force") {
      flag();
      o.Force = true;
    } else {
      throw UsageError("unknown option '" + args[i] + "'");
    }
  }
  if (have_out && o.Out.empty()) throw UsageError("--out needs a folder name");
  if (!have_out && !o.Check) throw UsageError("--out is required");
  if (!have_rpm) throw UsageError("--rpm is required");
  if (!have_meniscus) throw UsageError("--meniscus is required");
  if (!have_bottom) throw UsageError("--bottom is required");
  if (o.Cell.Components.empty()) throw UsageError("at least one --component is required");
  return o;
}

// Solves for the noise-free values and then adds the disturbances. The offsets stay in TiOffsets
// and RiOffset, where TruthText finds them, and Exact keeps the undisturbed solution. refine acts
// on the grid and not on the points, and the grid is stored for the report in truth.txt.
SimSeries BuildSeries(const SimOptions& options, int refine) {
  Layout layout = MakeLayout(options);
  SimSeries& s = layout.Series;
  const std::vector<double> exact = Solve(layout, refine);
  s.Grid = MakeGrid(s.Options.Cell, refine);
  const std::size_t count = s.Radii.size();
  // Separate streams, so that switching one kind of noise on leaves the others as they were.
  Gaussian point_noise(options.Seed);
  Gaussian ti_noise(options.Seed + 0x9E3779B97F4A7C15ULL);
  Gaussian ri_noise(options.Seed + 2 * 0x9E3779B97F4A7C15ULL);
  s.TiOffsets.assign(count, 0.0);
  if (options.Ti > 0.0)
    for (double& t : s.TiOffsets) t = options.Ti * ti_noise();
  for (std::size_t k = 0; k < s.Scans.size(); ++k) {
    SimScan& scan = s.Scans[k];
    scan.RiOffset = options.Ri > 0.0 ? options.Ri * ri_noise() : 0.0;
    scan.Exact.assign(exact.begin() + static_cast<std::ptrdiff_t>(k * count),
                      exact.begin() + static_cast<std::ptrdiff_t>((k + 1) * count));
    scan.Values.resize(count);
    for (std::size_t p = 0; p < count; ++p) {
      double v = scan.Exact[p] + options.Baseline + s.TiOffsets[p] + scan.RiOffset;
      // Drawn scan after scan, so adding scans to a run leaves the noise of the earlier ones
      // unchanged.
      if (options.Noise > 0.0) v += options.Noise * point_noise();
      scan.Values[p] = v;
    }
  }
  // layout.Series is a member of a local, which a plain return would copy; the move avoids copying
  // the scans.
  return std::move(layout.Series);
}

// Solves the same points twice, without noise, and compares them one by one. The difference is
// absolute, so LargestValue is returned with it as a scale. The node counts use the same refine
// values as the two solutions.
CheckResult CheckConvergence(const SimOptions& options) {
  const Layout layout = MakeLayout(options);
  const std::vector<double> coarse = Solve(layout, 1);
  const std::vector<double> fine = Solve(layout, 2);
  CheckResult result;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    result.LargestDifference = std::max(result.LargestDifference, std::abs(coarse[i] - fine[i]));
    result.LargestValue = std::max(result.LargestValue, std::abs(fine[i]));
  }
  result.Nodes = MakeGrid(layout.Series.Options.Cell, 1).Nodes.size();
  result.FineNodes = MakeGrid(layout.Series.Options.Cell, 2).Nodes.size();
  return result;
}

// at() throws for a scan number out of range. The radius column comes from RadiusText, because for
// interference Radii holds the reader's grid and not the written numbers.
std::string ScanFileText(const SimSeries& series, std::size_t scan) {
  const SimScan& sc = series.Scans.at(scan);
  std::string text = series.TitleLine + "\r\n" + sc.HeaderLine + "\r\n";
  // 44 is the length of an absorbance line: 10 for the radius, 16 for each of two values with its
  // blank, and 2 for the line end.
  text.reserve(text.size() + sc.Values.size() * 44);
  for (std::size_t p = 0; p < sc.Values.size(); ++p) {
    text += series.RadiusText[p];
    text += Format(" %15.8E", sc.Values[p]);
    if (!series.Options.Interference) text += Format(" %15.8E", series.Options.Noise);
    text += "\r\n";
  }
  return text;
}

// The title must stay the first line, as WriteSeries recognises its own folders by it. The speed
// is the written one, which MakeLayout put into the options. The lines end in CRLF, like those of
// the scan files.
std::string TruthText(const SimSeries& s) {
  const SimOptions& o = s.Options;
  std::string t;
  auto line = [&](const std::string& l) { t += l + "\r\n"; };
  std::string command = "kevo-sim";
  for (const std::string& a : o.Arguments) command += " " + a;
  line(kTruthTitle);
  line("command: " + command);
  line(std::string("optics: ") + (o.Interference ? "interference (P)" : "absorbance (R)"));
  line("files: " + s.Scans.front().FileName + " to " + s.Scans.back().FileName);
  line("cell: 1");
  line("rotor speed (rpm): " + Format("%.10g", o.Cell.Rpm));
  line("omega^2 (rad^2/s^2): " + Format("%.12E", Omega2(o.Cell.Rpm)));
  line("temperature (C): " + Format("%.1f", o.Temperature));
  line("wavelength (nm): " +
       Format("%d", o.Interference ? kInterferenceWavelength : kAbsorbanceWavelength));
  line("meniscus (cm): " + Format("%.10g", o.Cell.Meniscus));
  line("bottom (cm): " + Format("%.10g", o.Cell.Bottom));
  if (o.Cell.SyntheticBoundary)
    line("start: synthetic boundary at (cm): " + Format("%.10g", *o.Cell.SyntheticBoundary));
  else
    line("start: uniform");
  line("radial step (cm): " + Format("%.11g", o.Step()));
  line("points per scan: " + Format("%zu", s.Radii.size()));
  line("first radius (cm): " + Format("%.10g", s.Radii.front()));
  line("last radius (cm): " + Format("%.10g", s.Radii.back()));
  line("scan time per cm (s/cm): " + Format("%.10g", o.SecondsPerCm));
  // 1 cm is 10 mm, so 20 s/cm is a slit speed of 0.5 mm/s. Without a delay this would divide by
  // zero, and the line is left out.
  if (o.SecondsPerCm > 0.0) line("slit speed (mm/s): " + Format("%.10g", 10.0 / o.SecondsPerCm));
  line("baseline: " + Format("%.10g", o.Baseline));
  line("noise sigma: " + Format("%.10g", o.Noise));
  line("TI noise sigma: " + Format("%.10g", o.Ti));
  line("RI noise sigma: " + Format("%.10g", o.Ri));
  line("seed: " + Format("%llu", static_cast<unsigned long long>(o.Seed)));
  line("components: " + Format("%zu", o.Cell.Components.size()));
  const double w2 = Omega2(o.Cell.Rpm);
  for (std::size_t c = 0; c < o.Cell.Components.size(); ++c) {
    const Component& k = o.Cell.Components[c];
    // One Svedberg is 1e-13 s, hence the factor before omega^2. D is printed twice, in cm^2/s and
    // in units of 1e-7: 6.1e-7 shows as 6.1.
    line(
        Format("component %zu: c=%.10g s=%.10g S D=%.10g cm^2/s (D=%.10g e-7 cm^2/s, "
               "s*omega^2=%.10E 1/s)",
               c + 1, k.Concentration, k.SSvedberg, k.Diffusion, k.Diffusion * 1e7,
               k.SSvedberg * 1e-13 * w2));
  }
  double smallest = 1e300, largest = 0.0;
  for (std::size_t i = 1; i < s.Grid.Nodes.size(); ++i) {
    smallest = std::min(smallest, s.Grid.Nodes[i] - s.Grid.Nodes[i - 1]);
    largest = std::max(largest, s.Grid.Nodes[i] - s.Grid.Nodes[i - 1]);
  }
  line(Format("solver: finite elements, %zu nodes, spacing %.4g to %.4g cm, time step %.4g s",
              s.Grid.Nodes.size(), smallest, largest, s.Grid.TimeStep));
  line("time of a point: scan time + (radius - first radius) * scan time per cm");
  line("scans (file, elapsed time s, scan time s = omega^2 t / omega^2, RI offset):");
  for (const SimScan& sc : s.Scans)
    line(Format("%s %.10g %.12g %.10E", sc.FileName.c_str(), sc.NominalTime, sc.Time, sc.RiOffset));
  if (o.Ti > 0.0) {
    line("TI offsets (radius cm, offset):");
    for (std::size_t p = 0; p < s.Radii.size(); ++p)
      line(Format("%.10g %.10E", s.Radii[p], s.TiOffsets[p]));
  }
  return t;
}

// One file of the series, whole or not at all.
static void WriteSeriesFile(const std::filesystem::path& path, const std::string& bytes) {
  if (std::string failure = kevo::WriteFileWhole(path, bytes); !failure.empty())
    throw std::runtime_error(failure);
}

// The order matters: create the folder, test for foreign files, remove truth.txt, write the scans,
// write truth.txt. The tests come before the first change to a file, so a refusal leaves the files
// as they were. A run that fails half-way leaves scans without truth.txt, and the next run into
// that folder then needs --force.
void WriteSeries(const SimSeries& series) {
  namespace fs = std::filesystem;
  const fs::path& dir = series.Options.Out;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir))
    throw std::runtime_error("cannot create the folder " + dir.string());
  // Scan files of this kind in a folder that kevo-sim did not write may be measured runs:
  // they are never overwritten unless asked for.
  const std::string first_truth_line = [&] {
    std::ifstream in(dir / "truth.txt", std::ios::binary);
    std::string l;
    std::getline(in, l);
    return l;
  }();
  // Only the start is compared, because the line read still ends in a carriage return. Without a
  // truth.txt the line is empty and the folder counts as foreign.
  const bool own_folder = first_truth_line.rfind(kTruthTitle, 0) == 0;
  auto scan_of_this_kind = [&](const fs::directory_entry& e) {
    const std::string name = e.path().filename().string();
    // Nine characters are five digits and a four-character extension such as .RA1. The extension
    // is compared in upper case, so 00001.ra1 counts too.
    if (name.size() != 9 || !e.is_regular_file()) return false;
    std::string ext = name.substr(5);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return ext == series.Extension && std::all_of(name.begin(), name.begin() + 5,
                                                  [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  if (!own_folder && !series.Options.Force) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (scan_of_this_kind(e))
        throw std::runtime_error(dir.string() + " holds " + e.path().filename().string() +
                                 " but no truth.txt of kevo-sim: its scan files may be measured "
                                 "ones; use an empty folder, or --force to overwrite them");
  }
  // A numbered file of the same kind beyond this run would be read as part of it.
  std::set<std::string> ours;
  for (const SimScan& sc : series.Scans) ours.insert(sc.FileName);
  // This test holds even for an own folder and with --force: after a run of 60 scans, one of 40 is
  // refused, because 00041 to 00060 would be left over. They are reported and not deleted.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() != 9 || ours.count(name)) continue;
    std::string ext = name.substr(5);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    const bool numbered =
        std::all_of(name.begin(), name.begin() + 5, [](char ch) { return ch >= '0' && ch <= '9'; });
    if (numbered && ext == series.Extension)
      throw std::runtime_error(dir.string() + " already holds " + name +
                               ", which is not part of this run; use an empty folder");
  }
  // A folder that cannot be opened for listing sets ec and gives an empty loop, so the failure is
  // caught here, before anything is removed.
  if (ec) throw std::runtime_error("cannot list the folder " + dir.string());
  // truth.txt is written last: a run that fails on the way leaves none, so the scans of a
  // half-written run are never taken for a complete one.
  fs::remove(dir / "truth.txt", ec);
  if (ec) throw std::runtime_error("cannot replace " + (dir / "truth.txt").string());
  for (std::size_t k = 0; k < series.Scans.size(); ++k)
    WriteSeriesFile(dir / series.Scans[k].FileName, ScanFileText(series, k));
  WriteSeriesFile(dir / "truth.txt", TruthText(series));
}

// Returns 0 on success or help, 1 for a failure while working and 2 for wrong input. The check and
// the writing are independent and can both run in one call; BuildSeries finishes before
// WriteSeries starts, so options out of range are reported before a file is touched.
int RunKevoSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    bool help = false;
    const SimOptions options = ParseCommandLine(args, help);
    if (help) {
      out << HelpText();
      return 0;
    }
    if (options.Check) {
      const CheckResult c = CheckConvergence(options);
      out << Format(
          "kevo-sim: largest difference to the solution on half the grid spacing and time "
          "step: %.3E (largest value %.6g; %zu and %zu nodes)\n",
          c.LargestDifference, c.LargestValue, c.Nodes, c.FineNodes);
    }
    if (!options.Out.empty()) {
      const SimSeries series = BuildSeries(options);
      WriteSeries(series);
      out << "kevo-sim: wrote " << series.Scans.size() << " scans of " << series.Radii.size()
          << " points (" << series.Scans.front().FileName << " to " << series.Scans.back().FileName
          << ") and truth.txt to " << options.Out.string() << "\n";
    }
    return 0;
  } catch (const UsageError& e) {
    err << "kevo-sim: " << e.what() << " (see kevo-sim --help)\n";
    return 2;
  } catch (const std::exception& e) {
    err << "kevo-sim: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kevo::sim
