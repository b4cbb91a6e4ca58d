// The apparent sedimentation coefficient distribution g*(s) of a group of consecutive scans,
// from the radial derivative or from the time derivative of the concentration profiles; its
// peaks as start values of the components of models N and C; the width estimate of the
// diffusion coefficient that caps their D start values.
//
// Everything here is pure: the routines read the run tables and return what they compute.
// The questions around the calculation are in DistributionDialogue.h.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "data/RunData.h"
#include "models/Catalogue.h"

namespace kevo {

enum class DistributionMethod { Radial, Time };

inline constexpr int DistributionSmoothingPasses = 100;
inline constexpr int PlateauSmoothingPasses = 200;
inline constexpr int MaxAveragingCount = 9;  // ten files
inline constexpr int MaxDistributionPeaks = 4;

// ---- Smoothing and derivative (0-based vectors of the points of one profile) ----

// One pass of the 53-point quadratic Savitzky-Golay smoothing (weights 421 - k^2, divisor
// 9911); a point closer than 27 points to an end becomes the mean of the largest symmetric
// window that fits (point i of n: the 2 min(i, n + 1 - i) - 1 points centred on it).
void SmoothOnce(std::vector<double>& y);
void Smooth(std::vector<double>& y, int passes);

// First derivative by point index: the 53-point Savitzky-Golay derivative, near the ends the
// least-squares slope of the largest symmetric window; 0 at the two end points (no window).
std::vector<double> Derivative(const std::vector<double>& y);

// ---- Plateau search ----

// The plateau point (1-based) of one scan's values (points 1..n as given, index 0 is point 1):
// the values smoothed PlateauSmoothingPasses times, then for u from n - 6 down to (n - 6) / 2
// the first u at which the 11-point slope d1 (per cm, step h) lies in (0, 0.03) and the
// curvature |d2| (per cm^2) is below 15. nullopt when there is none.
std::optional<int> FindScanPlateau(const std::vector<double>& values, double h);

struct PlateauSearch {
  int LastPosition = 0;  // window position of the last scan used
  int PlateauPoint = 0;  // its plateau point
  bool Found = false;    // false: no scan had a plateau, the search ended at the window start
};

// From window position `last_position` down to WindowStart + 1, the first scan that has a
// plateau. Without one the search ends at WindowStart with the point where the search of
// that scan's profile stopped, (LastPoint - 6) / 2.
PlateauSearch SearchPlateau(const RunData& run, int last_position, double h);

// ---- The distribution of one group of scans ----

// The scans used: window positions First .. First + AveragingCount + Spacing.
struct DistributionGroup {
  int First = 1;
  int AveragingCount = 0;
  int Spacing = 0;  // 0 for the radial derivative
  int Last() const { return First + AveragingCount + Spacing; }
  int Middle() const { return (2 * First + AveragingCount + Spacing) / 2; }
};

struct DistributionProfile {
  DistributionMethod Method = DistributionMethod::Radial;
  DistributionGroup Group;
  int PlateauPoint = 0;       // last point of the distribution
  int MiddleScan = 0;         // scan number of the group's middle scan
  double MiddleTime = 0.0;    // its ScanTime
  double MeanTime = 0.0;      // mean ScanTime of the first scan and the scan a count later
  double Meniscus = 0.0;      // cm
  double Omega2 = 0.0;        // ReferenceOmega2
  OneBased<double> Radius;    // radii of the middle scan, points 1..n
  OneBased<double> Value;     // smoothed values of the middle scan
  OneBased<double> Ordinate;  // the distribution ordinate of each point
  // The ordinate after the profile correction of the time-derivative method (equal to
  // Ordinate for the radial derivative and before the correction is applied).
  OneBased<double> Corrected;

  int PointCount() const { return static_cast<int>(Ordinate.size()); }
  // First point shown and exported: 30 (radial) or the plateau point div 16 (time).
  int FirstShownPoint() const;
  // s in Svedberg of a radius at the middle time.
  double SvedbergAt(double radius) const;
  // Boundary radius of s (Svedberg) at the middle time.
  double RadiusOf(double svedberg) const;
};

// The radial step of the data: InterferenceStep for interference data, 0.0001 x
// RadialStepUnits for absorbance data.
double DistributionStep(const RunData& run);

// The distribution of the group ending at the plateau point: the scans of the group smoothed
// DistributionSmoothingPasses times, the time-weighted radial derivatives or the
// time differences summed, the sum smoothed as often, and the ordinate of every point
// 1..n (n: the shortest fit range of the group, the plateau point at most n).
DistributionProfile ComputeDistribution(const RunData& run, DistributionMethod method,
                                        const DistributionGroup& group, int plateau_point);

// The distribution as shown: for each point from FirstShownPoint() to the plateau point, s in
// Svedberg at the mean time and the ordinate (time derivative: lowered by
// TimeDerivativeCorrection with `mean_s`); the radii of the first and last point.
struct DistributionCurve {
  std::vector<double> S;
  std::vector<double> G;
  double FirstRadius = 0.0;
  double LastRadius = 0.0;
};
DistributionCurve CurveOf(const DistributionProfile& profile, double mean_s);

// The amount by which the time-derivative method lowers the ordinate of point p for the
// weighted mean s (Svedberg) of the peaks: 2e-25 x value x S x q^2 / ln(r / meniscus),
// q = omega^2 t r / meniscus. 0 at the meniscus itself.
double TimeDerivativeCorrection(const DistributionProfile& profile, int p, double mean_s);

// The correction applied to the whole profile from the plateau point div 16 to the plateau
// point (time-derivative method; nothing for the radial derivative): Corrected = Ordinate -
// correction.
void ApplyProfileCorrection(DistributionProfile& profile, double mean_s);

// ---- Peaks ----

// The start values S1..S4 as the cross hairs leave them (index 1..4).
struct PeakMarks {
  std::array<double, MaxDistributionPeaks + 1> S{};
  std::array<bool, MaxDistributionPeaks + 1> Chosen{};
  void Mark(int key, double svedberg) {
    S[key] = svedberg;
    Chosen[key] = true;
  }
};

struct DistributionPeak {
  double S = 0.0;         // Svedberg
  int Label = 0;          // the key (1..4) with which it was marked
  int PointIndex = 0;     // point of the middle scan at or beyond the boundary radius
  double Height = 0.0;    // PeakHeight
  double Fraction = 0.0;  // height / sum of the heights
};

// The chosen marks as peaks sorted by increasing s (equal s keep their key order).
std::vector<DistributionPeak> PeaksFromMarks(const PeakMarks& marks);

// Point index and height of every peak; for the time-derivative method the height is lowered
// by TimeDerivativeCorrection with `mean_s`.
void ComputePeakHeights(const DistributionProfile& profile, std::vector<DistributionPeak>& peaks,
                        double mean_s);

// Sum over the peaks of s_i x fraction_i.
double WeightedPeakS(const std::vector<DistributionPeak>& peaks);

struct WidthEstimate {
  // The estimate to store; nullopt when peak 1 was analysed but key 1 was not used, so the
  // previous value stays.
  std::optional<double> Diffusion;
  int AnalysedPeak = 0;    // 1-based index of the peak analysed last
  bool FromWidth = false;  // false: no side fell to 0.7 of the height, the estimate is 1.0
};

// The width estimate of the diffusion coefficient (cm^2/s) from the ordinates along the middle
// scan: the tallest peak, or peak 1 when it reaches 0.75 of the tallest (the tallest then being
// the fall-back); the side that falls furthest, to half way between its lowest ratio and the
// top; D = dr^2 / (ln 2 - ln(1 + ratio)) / t / 6.
WidthEstimate EstimateDistributionDiffusion(const DistributionProfile& profile,
                                            const std::vector<DistributionPeak>& peaks,
                                            bool key1_chosen);

// fraction_i = height_i / sum of the heights, when that sum is above 0.
void SetPeakFractions(std::vector<DistributionPeak>& peaks);

// ---- State kept between distributions ----

struct DistributionState {
  // Averaging counts by method (radial, time) and data kind (absorbance, interference).
  std::array<std::array<int, 2>, 2> AveragingCounts{};
  int TimeSpacing = 1;
  DistributionMethod Method = DistributionMethod::Radial;
  std::vector<DistributionPeak> Peaks;
  PeakMarks Marks;
  bool MultiComponent = false;
  // The width estimate; 1.0 (caps nothing) until a distribution gives one.
  double DistributionDiffusion = 1.0;
  int AnalysedPeak = 0;
  double CorrectionS = 0.0;  // the mean s the last peak heights were corrected with
  // The friction ratio of the components' start D: 1.3, or the one c(s) fitted when its peaks
  // were marked last.
  double FrictionRatio = 1.3;
  std::optional<DistributionProfile> Profile;

  int& AveragingCount(DistributionMethod method, char data_kind);
  int AveragingCount(DistributionMethod method, char data_kind) const;
  // Clears the peaks, their fractions and the marks (start of a distribution); the friction
  // ratio returns to 1.3.
  void ClearPeaks();
};

// ---- Components of models N and C from the peaks ----

struct PeakSolvent {
  double Temperature = 20.0;                               // degrees C
  double Viscosity = 1.0;                                  // cP
  std::array<double, MaxDistributionPeaks + 1> Vbar{};     // partial specific volume [1..4]
  std::array<double, MaxDistributionPeaks + 1> VbarRho{};  // times the density [1..4]
  double FrictionRatio = 1.3;  // of the start D (c(s): the friction ratio it fitted)
};

struct ComponentStart {
  double Amplitude = 0.0;
  double ScaledS = 0.0;
  double D = 0.0;  // cm^2/s
};

// One start component per peak with s > 0, in the order of the peaks: amplitude = height / sum
// of the heights x first_amplitude, ScaledS = 1e-13 s omega^2, D of the solvent's friction ratio;
// then every D divided by D_k / distribution_diffusion when that ratio exceeds 1 (k the peak
// analysed last; a distribution_diffusion of 0 or less caps nothing).
std::vector<ComponentStart> ComponentsFromPeaks(const std::vector<DistributionPeak>& peaks,
                                                double first_amplitude, double reference_omega2,
                                                const PeakSolvent& solvent,
                                                double distribution_diffusion, int analysed_peak);

// Writes the components into the amplitude, s and D positions of a vector of model N or C
// sized for them (MakeParameterVector(kind, starts.size())).
void SetComponentStarts(ParameterVector& p, const std::vector<ComponentStart>& starts);

}  // namespace kevo
