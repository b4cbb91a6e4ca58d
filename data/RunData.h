// The tables of one sedimentation velocity run: one DataSet per loaded scan file and the
// run-wide values around them. Every table is indexed from 1 (scans 1..ScanCount, points
// 1..number of points of the scan). The per-scan tables grow with the data actually loaded,
// up to MaxScans scans of MaxPoints points; the limits are enforced where data enter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kevo {

inline constexpr int MaxScans = 700;
inline constexpr int MaxPoints = 2800;
inline constexpr int MaxComponents = 4;

// Radial spacing of interference data until an interference file gives its own.
inline constexpr double DefaultInterferenceStep = 0.00072625799;

// A growable table indexed from 1: element i is t[i] for i = 1..size().
template <class T>
class OneBased {
 public:
  OneBased() = default;
  explicit OneBased(std::size_t n, const T& value = T()) : items_(n, value) {}

  T& operator[](std::size_t i) { return items_[i - 1]; }
  const T& operator[](std::size_t i) const { return items_[i - 1]; }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void resize(std::size_t n, const T& value = T()) { items_.resize(n, value); }
  void assign(std::size_t n, const T& value) { items_.assign(n, value); }
  void clear() { items_.clear(); }
  void push_back(const T& value) { items_.push_back(value); }
  void pop_back() { items_.pop_back(); }
  T& back() { return items_.back(); }
  const T& back() const { return items_.back(); }

  // The elements 1..size() as a 0-based vector (element i at index i - 1).
  std::vector<T>& Items() { return items_; }
  const std::vector<T>& Items() const { return items_; }

  bool operator==(const OneBased&) const = default;

 private:
  std::vector<T> items_;
};

// One scan (one loaded scan file).
struct DataSet {
  OneBased<double> Radius;            // cm, strictly increasing
  OneBased<double> Value;             // OD or fringes (interference: minus ValueOffset)
  OneBased<std::uint16_t> PointUsed;  // 1 for points 1..LoadedPoints after loading
  int FirstPoint = 1;                 // first point of the fit range
  int LastPoint = 0;                  // last point of the fit range
  int LoadedPoints = 0;               // points kept after loading and preparation
  double ScanTime = 0.0;              // s: header omega^2 t / Omega2
  double EffectiveScanTime =
      0.0;                      // s: ScanTime + (Radius[1] - ReferenceFirstRadius) x ScanTimePerCm
  double Omega2 = 0.0;          // rad^2/s^2 of this scan, (pi x rpm / 30)^2
  double RelativeOmega2 = 0.0;  // Omega2 / ReferenceOmega2 (set when loading finishes)
  std::string HeaderLine;       // the header line of the file, at most 72 characters
  double RINoise = 0.0;         // radially independent offset, set by the fit

  // Number of points held in the tables (at least LastPoint).
  int PointCount() const { return static_cast<int>(Radius.size()); }

  bool operator==(const DataSet&) const = default;
};

// The answers of the loading questions.
struct LoadOptions {
  bool InterpolateMissing = false;        // "Interpolate missing data points"
  bool CorrectOutliers = false;           // "correct data outlies"
  bool CalculateLastBottomPoint = false;  // "calculation of last bottom point"
  bool LoadSimultaneously = true;         // false: one by one
  bool Mode3000Rpm = false;               // the next file read is the 3000 rpm file

  bool operator==(const LoadOptions&) const = default;
};

// The numbers of a scan file's header line.
struct ScanHeader {
  int Cell = 0;
  double Temperature = 0.0;  // degrees C
  double Rpm = 0.0;
  double ElapsedTime = 0.0;  // s
  double Omega2t = 0.0;      // rad^2/s
  double Wavelength = 0.0;   // nm
  int ReadingsCount = 0;
};

struct RunData {
  // Scans 1..ScanCount; Scans.size() == ScanCount outside the reader.
  OneBased<DataSet> Scans;
  int ScanCount = 0;

  // Fit order and window.
  OneBased<int> ScanOrder = OneBased<int>(MaxScans, 0);  // positions 1..MaxScans
  int WindowStart = 1;
  int WindowEnd = 0;
  int OmittedCount = 0;
  int SequenceStep = 1;
  int SecondSeriesStart = 0;

  // Per radial position 1..MaxPoints.
  OneBased<double> TINoise = OneBased<double>(MaxPoints, 0.0);
  OneBased<int> UsedScanCount = OneBased<int>(MaxPoints, 0);
  int LargestLastPoint = 0;
  int LargestLastScan = 0;

  // Header values and the kind of data.
  char DataKind = 'R';    // 'R' absorbance, 'P' interference
  char DataSource = 'N';  // 'O' old absorbance, 'N' new absorbance, 'I' interference
  int Cell = 0;
  int ReadingsCount = 0;
  double Temperature = 0.0;
  double Wavelength = 0.0;
  double FirstRpm = 0.0;
  double LastRpm = 0.0;
  double ReferenceOmega2 = 0.0;
  double TimeDifference = 0.0;

  // Radial grid and value scaling.
  double InterferenceStep = DefaultInterferenceStep;
  double InterferenceOrigin = 0.0;
  double ValueOffset = 0.0;
  double ValueUpperLimit = 3.0;
  std::int32_t RadialStepUnits = 0;  // smallest spacing of scan 1 in 0.0001 cm
  double ScanTimePerCm = 0.0;
  double ReferenceFirstRadius = 0.0;

  // Radial limits (cm).
  double FirstRadius = 0.0;
  double LastRadius = 0.0;
  double InitialFirstRadius = 0.0;
  double Meniscus = 0.0;
  double LowCut = 0.0;
  double HighCut = 0.0;
  double FitStartRadius = 0.0;
  double FitEndRadius = 0.0;
  double BottomRadius = 0.0;
  double MaxValueNearBottom = 0.0;  // 1e-10 or less: no limit
  double WindowMinRadius = 0.0;
  double WindowMaxRadius = 0.0;

  // Title lines 1..3 of the first series and 4..6 of the second series.
  OneBased<std::string> TitleLines = OneBased<std::string>(6);

  LoadOptions Options;

  DataSet& Scan(int s) { return Scans[s]; }
  const DataSet& Scan(int s) const { return Scans[s]; }
  // The scan at position k of the fit order.
  DataSet& ScanAt(int k) { return Scan(ScanOrder[k]); }
  const DataSet& ScanAt(int k) const { return Scan(ScanOrder[k]); }
  // The scan at position k of the fit order; nullptr where the run holds none there.
  const DataSet* FindScanAt(int k) const {
    if (k < 1 || k > static_cast<int>(ScanOrder.size())) return nullptr;
    const int s = ScanOrder[k];
    if (s < 1 || s > static_cast<int>(Scans.size())) return nullptr;
    return &Scan(s);
  }
  // Largest window end the window question accepts.
  int AvailableScanCount() const { return ScanCount - OmittedCount; }

  // Field by field (numbers by value).
  bool operator==(const RunData&) const = default;
};

// What the data preparation keeps beside RunData until the next restart: the 3000 rpm
// reference scan and the concentration found for it.
struct PreparationState {
  // Interference 3000 rpm contour (values lowered by their own minimum).
  OneBased<double> ContourRadius;
  OneBased<double> ContourValue;
  double ContourFirstLimit = 0.0;  // first contour radius - 0.000001
  double ContourLastLimit = 0.0;   // last contour radius + 0.000001
  OneBased<int> ContourStart;      // per scan: matching contour point of its point 1, less one
  int ContourMinStart = 0;         // smallest contour start over all scans
  int ContourMaxEnd = 0;           // largest contour end index over all scans
  // Absorbance 3000 rpm file.
  double PlateauAbsorbance = 0.0;
  double PlateauSlope = 0.0;
  double LoadingConcentration =
      -1.0;  // mg/ml; above 0 once an absorbance 3000 rpm file was handled
  double ConcentrationDivisor = 1.0;
};

// ---- Operations on the run tables ----

// Empties the run: no scans, window start 1, no second series, empty title lines, noise 0.
// Header values, options and radial limits are left as they are (the dialogue sets them).
void ResetRun(RunData& run);

// Stores scan number s (1 <= s <= ScanCount + 1, s <= MaxScans) from the kept points:
// Radius, Value, LastPoint = LoadedPoints = number of points, FirstPoint = 1, PointUsed = 1,
// HeaderLine, Omega2 and ScanTime from the header. Appends when s = ScanCount + 1.
// Returns false (and stores nothing) when s or the number of points is out of range.
bool StoreScan(RunData& run, int s, std::span<const double> radii, std::span<const double> values,
               const ScanHeader& header, const std::string& header_line);

// Loading finished, part one: RelativeOmega2 of every scan, WindowEnd = ScanCount,
// OmittedCount = 0, SequenceStep = 1, ScanOrder[k] = k.
void SetRelativeOmegaAndOrder(RunData& run);

// Interference data: ValueOffset = half the smallest kept value of all scans, subtracted
// from every value. Absorbance: ValueOffset = 0.
void ApplyValueOffset(RunData& run);

// LargestLastPoint/Scan over all scans; PointUsed = 1 for 1..LastPoint and 0 beyond;
// LoadedPoints = LastPoint; ScanOrder[k] = k; FirstPoint = 1; RINoise = 0; TINoise = 0;
// UsedScanCount over all scans.
void InitialiseWindowTables(RunData& run);

struct WindowStats {
  double MinRadius = 1e33;
  double MaxRadius = -1e33;
  double MaxValue = -1e33;
};

// Smallest and largest radius and largest value over the fit ranges of the scans at
// positions WindowStart..WindowEnd. Does not change the run.
WindowStats ComputeWindowStatistics(const RunData& run);
// The same, storing WindowMinRadius and WindowMaxRadius; returns the largest value.
double WindowStatistics(RunData& run);

// Largest value inside the fit ranges of every SequenceStep-th position from WindowStart.
double WindowMaximum(const RunData& run);

// LargestLastPoint, LargestLastScan (first on ties) and UsedScanCount over the window.
void RecountWindow(RunData& run);

// Loading finished, after the window questions: values of points 1..LastPoint above
// MaxValueNearBottom are set to it (nothing when MaxValueNearBottom <= 1e-10: no limit).
void CutValuesAboveMax(RunData& run);

}  // namespace kevo
