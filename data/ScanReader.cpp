#include "data/ScanReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <numbers>

#include "data/DataText.h"
#include "data/Preparation.h"
#include "data/ScanLimits.h"
#include "text/Format.h"

namespace kevo {

namespace {

constexpr std::size_t kLineLength = 72;
constexpr int kMinPoints = 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number of the series from the name: the last two characters (old files) or the digits in
// front of the extension.
std::optional<long> SeriesNumber(char source, std::string_view name, const SeriesNaming& naming) {
  if (source == 'O') {
    if (name.size() < 2) return std::nullopt;
    return datatext::ToInteger(name.substr(name.size() - 2));
  }
  const std::size_t ext = naming.Extension.size();
  const std::size_t digits = static_cast<std::size_t>(std::max(naming.NumberDigits, 1));
  if (name.size() < ext + digits) return std::nullopt;
  const std::string_view number = name.substr(name.size() - ext - digits, digits);
  if (!std::all_of(number.begin(), number.end(), IsDigit)) return std::nullopt;
  return datatext::ToInteger(number);
}

// Smallest positive spacing of consecutive radii of scan 1, in cm.
double SmallestSpacing(const RunData& run) {
  if (run.ScanCount < 1) return 0.0;
  const DataSet& d = run.Scan(1);
  double smallest = 0.0;
  for (int p = 2; p <= d.LastPoint; ++p) {
    const double gap = d.Radius[p] - d.Radius[p - 1];
    if (gap > 0.0 && (smallest == 0.0 || gap < smallest)) smallest = gap;
  }
  return smallest;
}

void KeepRange(DataSet& d, double lo, double hi) {
  std::vector<double>& radii = d.Radius.Items();
  std::vector<double>& values = d.Value.Items();
  std::size_t n = 0;
  for (int p = 1; p <= d.LastPoint; ++p) {
    if (d.Radius[p] >= lo && d.Radius[p] <= hi) {
      radii[n] = d.Radius[p];
      values[n] = d.Value[p];
      ++n;
    }
  }
  radii.resize(n);
  values.resize(n);
  d.PointUsed.assign(n, 1);
  d.FirstPoint = 1;
  d.LastPoint = static_cast<int>(n);
  d.LoadedPoints = static_cast<int>(n);
}

// The meniscus and the radial limits from the operator's choice: a meniscus marked above the
// start radius (by more than 2 %) becomes the start radius, the start radius the lower cut.
void SetRadialLimits(RunData& run) {
  const double start = run.FirstRadius;
  if (run.Meniscus <= 1.02 * start) {
    run.FitStartRadius = start;
    run.LowCut = run.Meniscus;
  } else {
    run.LowCut = run.FitStartRadius = start;
    run.FirstRadius = run.Meniscus;
  }
  run.FitEndRadius = run.LastRadius;
}

// Keeps the points of a scan between the lower and the upper cut; scan 1 gives the radial step.
void KeepAndTakeStep(RunData& run, int s, bool simultaneous) {
  KeepRange(run.Scan(s), run.LowCut, run.HighCut);
  if (s != 1) return;
  const bool absorbance = run.DataKind != 'P';
  if (absorbance || (simultaneous && run.Cell == 9)) {
    const double spacing = SmallestSpacing(run);
    run.RadialStepUnits = static_cast<std::int32_t>(std::lround(spacing * 10000.0));
    if (!absorbance && spacing > 0.0) run.InterferenceStep = spacing;
  } else if (simultaneous) {
    run.RadialStepUnits = 0;
  }
}

// Fills the gaps of absorbance scans (when asked for) and cuts the scan to its fit range.
// The fit range runs from the start mark to the end mark for both optics, so that the optical
// spike at the meniscus stays out of the fit. Interference radii lie on one grid for every
// scan, so cutting each scan at the same radii keeps the positions of the time-independent
// noise aligned across scans.
void InterpolateAndTrim(RunData& run, int s) {
  DataSet& d = run.Scan(s);
  if (run.DataKind != 'P' && run.Options.InterpolateMissing)
    InterpolateMissingPoints(d, run.RadialStepUnits);
  KeepRange(d, run.FitStartRadius, run.FitEndRadius);
}

}  // namespace

std::optional<std::string> NextFileName(char source, std::string_view current,
                                        const SeriesNaming& naming) {
  const auto number = SeriesNumber(source, current, naming);
  if (!number) return std::nullopt;
  if (source == 'O') {
    const long next = *number + 1;
    if (next > 99) return std::nullopt;
    return std::string(current.substr(0, current.size() - 2)) + TwoDigitStr(next);
  }
  const long next = *number + std::max(naming.Step, 1);
  return naming.Prefix + ZeroPadStr(next, naming.NumberDigits) + naming.Extension;
}

bool IsHeaderLine(std::string_view line, char kind) {
  return line.size() >= 5 && line[0] == kind && line[1] == ' ' && line[2] >= '1' &&
         line[2] <= '9' && line[3] == ' ' && IsDigit(line[4]);
}

std::optional<ScanHeader> ParseHeaderNumbers(std::string_view header_line) {
  if (header_line.empty()) return std::nullopt;
  std::string text(header_line.substr(1));
  for (char& c : text) {
    if (c == 'e') c = 'E';
    const bool allowed = c == ' ' || c == 'E' || c == '+' || c == '-' || c == '.' || IsDigit(c);
    if (!allowed) return std::nullopt;
  }
  const auto numbers = datatext::NumberList(text);
  if (!numbers || numbers->size() < 7) return std::nullopt;
  const auto& n = *numbers;
  // Cell and count are whole numbers of a few digits; one beyond the range of an int is no
  // header this reader can use.
  if (!(std::fabs(n[0]) < 2147483647.0) || !(std::fabs(n[6]) < 2147483647.0)) return std::nullopt;
  ScanHeader h;
  h.Cell = static_cast<int>(std::lround(n[0]));
  h.Temperature = n[1];
  h.Rpm = n[2];
  h.ElapsedTime = n[3];
  h.Omega2t = n[4];
  h.Wavelength = n[5];
  h.ReadingsCount = static_cast<int>(std::lround(n[6]));
  return h;
}

std::optional<double> InterferenceStepFromTitle(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && !IsDigit(line[i])) ++i;
  if (i == line.size()) return std::nullopt;
  const std::string_view t = line.substr(i, 13);
  // The longest leading decimal number of those characters.
  std::size_t j = 0;
  while (j < t.size() && IsDigit(t[j])) ++j;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && IsDigit(t[j])) ++j;
  }
  std::size_t end = j;
  if (j < t.size() && (t[j] == 'E' || t[j] == 'e')) {
    std::size_t k = j + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    if (k < t.size() && IsDigit(t[k])) {
      while (k < t.size() && IsDigit(t[k])) ++k;
      end = k;
    }
  }
  return datatext::ToNumber(t.substr(0, end));
}

ScanFileText SplitScanText(std::string_view text, char kind) {
  ScanFileText f;
  int number = 0;
  bool header_found = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, stop - start);
    start = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header_found) {
      ++number;
      if (line.size() > kLineLength) line = line.substr(0, kLineLength);
      f.EchoLines.emplace_back(line);
      if (number >= 2 && IsHeaderLine(line, kind)) {
        f.HeaderLine = std::string(line);
        header_found = true;
      } else if (number <= 3) {
        f.TitleLines.emplace_back(line);
      }
      continue;
    }
    // A data line: radius and value (absorbance files carry a third number, ignored).
    std::array<std::string_view, 2> tokens;
    std::size_t count = 0;
    const char* c = line.data();
    const char* const end = c + line.size();
    while (true) {
      while (c != end && (*c == ' ' || *c == '\t')) ++c;
      if (c == end) break;
      const char* const b = c;
      while (c != end && *c != ' ' && *c != '\t') ++c;
      if (count < tokens.size())
        tokens[count] = std::string_view(b, static_cast<std::size_t>(c - b));
      ++count;
    }
    if (count == 0) continue;
    const auto r = count >= 2 ? datatext::ToNumber(tokens[0]) : std::nullopt;
    const auto v = count >= 2 ? datatext::ToNumber(tokens[1]) : std::nullopt;
    if (!r || !v) {
      f.BadDataLine = true;
      break;
    }
    f.Radius.push_back(*r);
    f.Value.push_back(*v);
  }
  return f;
}

ScanFileText SplitScanFile(std::istream& in, char kind) {
  std::string text;
  std::array<char, 1 << 16> buffer;
  while (in.read(buffer.data(), buffer.size()), in.gcount() > 0)
    text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  return SplitScanText(text, kind);
}

FileOutcome OutcomeOf(ScanProblem problem) {
  switch (problem) {
    case ScanProblem::None:
      return FileOutcome::Stored;
    case ScanProblem::TooFewPoints:
    case ScanProblem::NoAbsorbance:
      return FileOutcome::Skipped;
    case ScanProblem::TooManyPoints:
      return FileOutcome::TooManyPoints;
    case ScanProblem::NoHeader:
    case ScanProblem::BadHeader:
    case ScanProblem::NoScanTime:
    case ScanProblem::SameRadius:
    case ScanProblem::BadDataLine:
    case ScanProblem::TooManyScans:
      break;
  }
  return FileOutcome::Rejected;
}

bool LoadsOneByOne(const RunData& run) {
  return !run.Options.LoadSimultaneously && !run.Options.Mode3000Rpm && run.DataKind != 'P';
}

CheckedScan CheckScanFile(const RunData& run, const ScanFileText& f, double lower_radius) {
  CheckedScan c;
  const auto fail = [&c](ScanProblem problem) {
    c.Problem = problem;
    c.Radius.clear();
    c.Value.clear();
    return c;
  };
  const bool interference = run.DataKind == 'P';
  if (f.HeaderLine.empty()) return fail(ScanProblem::NoHeader);
  const auto header = ParseHeaderNumbers(f.HeaderLine);
  if (!header) return fail(ScanProblem::BadHeader);

  c.InterferenceStep = run.InterferenceStep;
  if (interference && !f.TitleLines.empty()) {
    if (const auto step = InterferenceStepFromTitle(f.TitleLines[0])) c.InterferenceStep = *step;
  }
  const double omega = std::numbers::pi * header->Rpm / 30.0;
  c.Omega2 = omega * omega;
  // A rotor speed of 0 (or one so large that omega^2 overflows) gives no scan time: such a
  // header is rejected like any other unreadable one.
  if (!(c.Omega2 > 0.0) || !std::isfinite(c.Omega2)) return fail(ScanProblem::NoScanTime);
  c.ScanTime = header->Omega2t / c.Omega2;
  if (!std::isfinite(c.ScanTime)) return fail(ScanProblem::NoScanTime);
  c.Header = header;

  // The first file of the run gives the lower radius limit and the interference grid.
  c.FirstFile = run.ScanCount == 0;
  c.InterferenceOrigin = run.InterferenceOrigin;
  c.ReferenceFirstRadius = run.ReferenceFirstRadius;
  c.LowerRadius = lower_radius;
  const std::size_t lines = f.Radius.size();
  if (c.FirstFile && lines > 0) {
    c.LowerRadius = f.Radius[0] - 0.01;
    if (header->Cell < 9) {
      double previous = -1000.0;
      for (std::size_t i = 0; i < lines; ++i) {
        const double y = f.Value[i];
        if (f.Radius[i] >= kMeniscusSearchEnd) break;
        if (previous - std::fabs(y) > kMeniscusDrop && std::fabs(y) < 0.5 * std::fabs(previous)) {
          c.LowerRadius = f.Radius[i] - 0.1;
          break;
        }
        previous = y;
      }
    }
    long double sum = 0.0L;
    for (double r : f.Radius) sum += r;
    const long double n = static_cast<long double>(lines);
    c.InterferenceOrigin = static_cast<double>((sum - n * (n - 1) / 2 * c.InterferenceStep) / n);
    c.ReferenceFirstRadius = f.Radius[0];
  }

  std::vector<double>& radii = c.Radius;
  std::vector<double>& values = c.Value;
  radii.reserve(std::min(lines, static_cast<std::size_t>(MaxPoints)));
  values.reserve(radii.capacity());
  long double value_sum = 0.0L;
  bool stopped = false;
  for (std::size_t i = 0; i < lines; ++i) {
    double r = f.Radius[i];
    const double y = f.Value[i];
    // The stop rules come first: a line of radius and value 0 ends the data even though its
    // radius lies below the lower limit.
    if ((r > kBottomZoneRadius && (y < kLowestValueNearBottom || y > run.ValueUpperLimit)) ||
        (r == 0.0 && y == 0.0)) {
      stopped = true;
      break;
    }
    if (r < c.LowerRadius) continue;
    if (interference && header->Cell >= 1 && header->Cell <= 8)
      r = c.InterferenceOrigin + static_cast<double>(i) * c.InterferenceStep;
    if (radii.size() + 1 > static_cast<std::size_t>(MaxPoints))
      return fail(ScanProblem::TooManyPoints);
    if (r < 0.0) r = 0.0;
    if (!radii.empty() && std::fabs(r - radii.back()) < kSameRadius)
      return fail(ScanProblem::SameRadius);
    radii.push_back(r);
    values.push_back(y);
    value_sum += y;
  }
  if (!stopped && f.BadDataLine) return fail(ScanProblem::BadDataLine);
  if (static_cast<int>(radii.size()) < kMinPoints) return fail(ScanProblem::TooFewPoints);
  if (!(value_sum >= kLeastAbsorbanceSum || interference || run.Options.Mode3000Rpm))
    return fail(ScanProblem::NoAbsorbance);

  // Trailing points whose radius decreases are dropped. A scan left with fewer than the
  // smallest number of points (radii falling to the end, down to a single point) is skipped
  // like any other short scan.
  while (radii.size() >= 2 && radii.back() < radii[radii.size() - 2]) {
    radii.pop_back();
    values.pop_back();
  }
  if (static_cast<int>(radii.size()) < kMinPoints) return fail(ScanProblem::TooFewPoints);
  if (run.ScanCount + 1 > MaxScans) return fail(ScanProblem::TooManyScans);
  return c;
}

StoredScan StoreCheckedScan(RunData& run, const CheckedScan& c, const ScanFileText& f,
                            double& lower_radius, int title_offset) {
  const ScanHeader& header = *c.Header;
  StoredScan before{
      run.ScanCount + 1,        run.Cell,           run.ReadingsCount,    run.Temperature,
      run.Wavelength,           run.TimeDifference, run.InterferenceStep, run.InterferenceOrigin,
      run.ReferenceFirstRadius, run.TitleLines};
  const int s = before.Scan;
  StoreScan(run, s, c.Radius, c.Value, header, f.HeaderLine);
  run.Scan(s).Omega2 = c.Omega2;
  run.Cell = header.Cell;
  run.Temperature = header.Temperature;
  run.Wavelength = header.Wavelength;
  run.ReadingsCount = header.ReadingsCount;
  run.TimeDifference = std::fabs(header.ElapsedTime - c.ScanTime);
  if (run.DataKind == 'P') run.InterferenceStep = c.InterferenceStep;
  if (c.FirstFile) {
    lower_radius = c.LowerRadius;
    run.InterferenceOrigin = c.InterferenceOrigin;
    run.ReferenceFirstRadius = c.ReferenceFirstRadius;
  }
  const bool first_of_series = run.ScanCount - 1 == (title_offset == 0 ? 0 : run.SecondSeriesStart);
  if (first_of_series) {
    for (int k = 1; k <= 3; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 1);
      run.TitleLines[title_offset + k] = i < f.TitleLines.size() ? f.TitleLines[i] : std::string();
    }
  }
  if (run.FirstRadius == 0.0 || run.LastRadius == 0.0) {
    run.FirstRadius = c.Radius.front();
    run.LastRadius = c.Radius.back();
  }
  return before;
}

void RecordRotorSpeed(RunData& run, int scan, const ScanHeader& header, double omega2) {
  if (scan == 1) {
    run.ReferenceOmega2 = omega2;
    run.FirstRpm = header.Rpm;
  } else {
    run.LastRpm = header.Rpm;
  }
}

void TakeBackScan(RunData& run, const StoredScan& b) {
  run.Scans.pop_back();
  --run.ScanCount;
  run.Cell = b.Cell;
  run.ReadingsCount = b.ReadingsCount;
  run.Temperature = b.Temperature;
  run.Wavelength = b.Wavelength;
  run.TimeDifference = b.TimeDifference;
  run.InterferenceStep = b.InterferenceStep;
  run.InterferenceOrigin = b.InterferenceOrigin;
  run.ReferenceFirstRadius = b.ReferenceFirstRadius;
  run.TitleLines = b.TitleLines;
}

RadiiChoice JudgeScanRadii(const RunData& run) {
  const double start = run.FirstRadius, end = run.LastRadius;
  if (std::fabs(start - end) <= 0.05) return RadiiChoice::EndOfLoading;
  // A start radius above the end radius leaves the scan no data to fit: the file is
  // rejected, however little the two lie apart.
  if (start > end) return RadiiChoice::StartAboveEnd;
  return RadiiChoice::Kept;
}

FileOutcome ReadScanFile(RunData& run, const ScanFileText& file, double& lower_radius,
                         int title_offset) {
  const CheckedScan scan = CheckScanFile(run, file, lower_radius);
  if (scan.Problem != ScanProblem::None) return OutcomeOf(scan.Problem);
  const StoredScan stored = StoreCheckedScan(run, scan, file, lower_radius, title_offset);
  RecordRotorSpeed(run, stored.Scan, *scan.Header, scan.Omega2);
  return FileOutcome::Stored;
}

FileOutcome ReadScanFile(RunData& run, std::istream& in, double& lower_radius, int title_offset) {
  return ReadScanFile(run, SplitScanFile(in, run.DataKind), lower_radius, title_offset);
}

void ApplyRadialLimits(RunData& run, int scan) {
  SetRadialLimits(run);
  KeepAndTakeStep(run, scan, false);
  InterpolateAndTrim(run, scan);
}

void ApplyRadialLimitsToAll(RunData& run) {
  if (run.LastRadius < run.FirstRadius) std::swap(run.FirstRadius, run.LastRadius);
  SetRadialLimits(run);
  for (int s = 1; s <= run.ScanCount; ++s) KeepAndTakeStep(run, s, true);
  for (int s = 1; s <= run.ScanCount; ++s) InterpolateAndTrim(run, s);
}

namespace {

// The files of a series opened and split ahead of the reader: from the file asked for, the
// names that follow it in the series, a batch at a time, on the tasks. Which file gives a
// scan is decided in series order by the reader alone, so reading ahead changes nothing of
// what is loaded. A file that could not be opened ahead is tried again when its turn comes
// (it may have appeared meanwhile).
class SeriesReadAhead {
 public:
  SeriesReadAhead(const FileAccess& files, const FileTaskRunner& tasks, char source, char kind)
      : files_(files), tasks_(tasks), source_(source), kind_(kind) {}

  // The file `name` split, or nullopt when it cannot be opened; `batch` files from it are
  // read at once when it is not at hand.
  std::optional<ScanFileText> Take(const std::string& name, const SeriesNaming& naming, int batch) {
    if (ahead_.empty() || ahead_.front().Name != name || naming_ != naming)
      Fill(name, naming, batch);
    Entry entry = std::move(ahead_.front());
    ahead_.pop_front();
    if (entry.Failure) std::rethrow_exception(entry.Failure);
    if (!entry.File && entry.Ahead) entry.File = Read(name);
    return std::move(entry.File);
  }

 private:
  struct Entry {
    std::string Name;
    std::optional<ScanFileText> File;
    std::exception_ptr Failure;  // what reading the file threw, passed on at its turn
    bool Ahead = false;          // read before its turn
  };

  std::optional<ScanFileText> Read(const std::string& name) const {
    auto in = files_.Open(name);
    if (!in) return std::nullopt;
    return SplitScanFile(*in, kind_);
  }

  void Fill(const std::string& name, const SeriesNaming& naming, int batch) {
    ahead_.clear();
    naming_ = naming;
    ahead_.push_back({name, std::nullopt, nullptr, false});
    while (static_cast<int>(ahead_.size()) < batch) {
      auto next = NextFileName(source_, ahead_.back().Name, naming);
      if (!next) break;
      ahead_.push_back({std::move(*next), std::nullopt, nullptr, true});
    }
    const auto read = [this](int i) {
      Entry& e = ahead_[static_cast<std::size_t>(i)];
      try {
        e.File = Read(e.Name);
      } catch (...) {
        e.Failure = std::current_exception();
      }
    };
    if (ahead_.size() == 1 || !tasks_)
      for (int i = 0; i < static_cast<int>(ahead_.size()); ++i) read(i);
    else
      tasks_(static_cast<int>(ahead_.size()), read);
  }

  const FileAccess& files_;
  const FileTaskRunner& tasks_;
  const char source_;
  const char kind_;
  SeriesNaming naming_;
  std::deque<Entry> ahead_;
};

// Files split at once: simultaneous loading only. Loading one by one waits for the
// operator at every file and the 3000 rpm file stands alone.
constexpr int kReadAheadFiles = 64;

}  // namespace

LoadResult LoadSeries(RunData& run, const FileAccess& files, ScanLoadHost& host,
                      const FileTaskRunner& tasks) {
  LoadResult result;
  auto naming = host.ChooseFirstFile(false);
  if (!naming) {
    result.End = LoadEnd::Restart;
    return result;
  }
  result.Naming = *naming;
  std::string name = naming->FirstFileName;
  bool second_series = false;
  double lower_radius = 0.0;
  SeriesReadAhead ahead(files, tasks, run.DataSource, run.DataKind);
  const bool read_ahead = tasks && !LoadsOneByOne(run) && !run.Options.Mode3000Rpm;

  for (;;) {
    const int batch = read_ahead ? std::clamp(MaxScans - run.ScanCount, 1, kReadAheadFiles) : 1;
    const std::optional<ScanFileText> file = ahead.Take(name, result.Naming, batch);
    if (!file) {
      if (second_series) return result;
      const auto skip = NextFileName(run.DataSource, name, result.Naming);
      if (skip && files.Exists(*skip)) {
        name = *skip;
        continue;
      }
      if (!host.FurtherFiles()) return result;
      run.SecondSeriesStart = run.ScanCount;
      second_series = true;
      naming = host.ChooseFirstFile(true);
      if (!naming) {
        result.End = LoadEnd::Restart;
        return result;
      }
      result.Naming = *naming;
      name = naming->FirstFileName;
      continue;
    }

    const FileOutcome outcome = host.ReadFile(run, *file, lower_radius, second_series ? 3 : 0);
    host.FileRead(run, name, outcome);
    if (outcome == FileOutcome::TooManyPoints) {
      result.End = LoadEnd::TooManyPoints;
      return result;
    }
    if (outcome == FileOutcome::EndOfLoading) return result;
    const bool stored = outcome == FileOutcome::Stored;
    if (stored && run.Options.Mode3000Rpm) {
      result.ReferenceDirectory =
          name.size() > 16 ? name.substr(0, name.size() - 16) : std::string();
      run.Options.Mode3000Rpm = false;
      result.End = LoadEnd::ReferenceFileLoaded;
      return result;
    }
    if (run.ScanCount >= MaxScans) return result;
    if (run.DataSource == 'O' && stored && run.ScanCount == 99) return result;
    const auto next = NextFileName(run.DataSource, name, result.Naming);
    if (!next) return result;
    name = *next;
    host.NextFile(run, name, stored);
  }
}

}  // namespace kevo
