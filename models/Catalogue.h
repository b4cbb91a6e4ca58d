// The model catalogue: model letters, the three parameter layouts, the parameter vector with
// its free list, the run-wide quantities every model reads, the per-scan state a caller owns,
// the output of one evaluation and the dispatch from the letter to the model functions.
//
// Thread safety: a model call reads ModelInputs and ParameterVector (both const) and writes only
// its ModelOutput and the ScanState it is given, so the scans of a pass can be evaluated on
// several threads, each with its own ScanState. Values that depend on the parameters alone
// (dependent D values, bottom coefficients) are computed before a pass by ApplyDiffusionModes
// and ComputeBottomCoefficients.
//
// One evaluation pass:
//   ApplyDiffusionModes(inputs, p);                      // once, after the parameters change
//   for each scan j of the list (any thread, one ScanState per scan):
//     ComputeBottomCoefficients(inputs, p, j, state);    // models N and R
//     state.BeginScan(true);                             // memory 0, validity test enabled
//     for each point in ascending radius (previous radius NoPreviousRadius at the first):
//       ConcentrationFunction(inputs, p, {j, r, r_prev}, state, out);
//   ValidityResult v; v.Add(j, state_j) for the scans in list order.
// Displays do the same per scan with BeginScan(false); the Archibald masses call
// EvaluateArchibald with the state the last evaluation of the scan left.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "models/ExactProfiles.h"

namespace kevo {

// Limits of the parameter vector (the same numbers as the run tables' limits).
inline constexpr int ModelMaxComponents = 4;
inline constexpr int MaxParameters = 16;

// A start value at a D position above this is a molar mass (scaled by 1e-7).
inline constexpr double MolarMassThreshold = 2e-5;

// Previous radius before the first point of a scan.
inline constexpr double NoPreviousRadius = -1e34;

// The model letter chosen in the fit set-up.
enum class ModelKind : char {
  H = 'H',  // synthetic boundary, Hiester and Vermeulen
  P = 'P',  // synthetic boundary, ln x - tau form
  S = 'S',  // synthetic boundary, concentration-dependent s
  R = 'R',  // synthetic boundary with bottom boundary
  N = 'N',  // standard sector cell, meniscus and bottom boundary, 1..4 components
  C = 'C',  // improved Faxen-type solution, 1..4 components
  M = 'M',  // Faxen-type solution, concentration-dependent s
  O = 'O',  // Faxen-type solution (Holladay)
  D = 'D',  // Faxen-type solution (Philo)
  L = 'L',  // standard sector cell, finite-element solution of the Lamm equation, 1..4 components
};

// The letter's model, or nothing for a letter that names no model (upper case only).
std::optional<ModelKind> ModelKindFromLetter(char letter);
inline char ModelLetter(ModelKind kind) { return static_cast<char>(kind); }

enum class Layout {
  LayoutA,  // H, P, C, O, D: amplitude, S, baseline, meniscus, D (+3 per extra component)
  LayoutB,  // S, M: amplitude, S0, baseline, meniscus, k, D
  LayoutC,  // N, R, L: amplitude, S, baseline, meniscus, bottom, rotation, D (+3 per component)
};

Layout LayoutOf(ModelKind kind);
// 4 for N, C and L, 1 for the others.
int MaxComponentsOf(ModelKind kind);
// NPAR for a number of components (1..MaxComponentsOf(kind)).
int ParameterCount(ModelKind kind, int components);
// Number of components that a parameter count NPAR holds.
int ComponentCount(ModelKind kind, int npar);
// Position of component 1's D: 5, 6 or 7 for the three layouts.
int DIndex(ModelKind kind);

// Named positions (1-based, as the dialogues and the report number them). Every layout starts
// with component 1's amplitude and S, the baseline and the meniscus; LayoutB continues with
// the concentration dependence k, LayoutC with the bottom and the rotation parameter. The
// positions of each component are SlotsOf; component 1's D is DIndex.
inline constexpr int AmplitudePosition = 1;
inline constexpr int SPosition = 2;
inline constexpr int BaselinePosition = 3;
inline constexpr int MeniscusPosition = 4;
inline constexpr int DPositionA = 5;                       // LayoutA: component 1's D
inline constexpr int ConcentrationDependencePosition = 5;  // LayoutB: k of S = S0 (1 - k c)
inline constexpr int DPositionB = 6;                       // LayoutB: D
inline constexpr int BottomPosition = 5;                   // LayoutC
inline constexpr int RotationPosition = 6;                 // LayoutC: the baseline's slope
inline constexpr int DPositionC = 7;                       // LayoutC: component 1's D

// The positions (1-based) of one component's amplitude, ScaledS and D.
struct ComponentSlots {
  int Amplitude = 0;
  int S = 0;
  int D = 0;
};
ComponentSlots SlotsOf(ModelKind kind, int component);
// Whether `position` holds the ScaledS (the D) of one of the first `components` components.
bool IsSPosition(ModelKind kind, int position, int components);
bool IsDPosition(ModelKind kind, int position, int components);

// The up to 16 parameters by position, P[1..16], and the free list: the free positions in
// ascending order, FreeIndex[0..NFree - 1] (0-based like the rows of the normal equations,
// which follow it). The fit works on Values() and FreeList() directly.
struct ParameterVector {
  ModelKind Kind = ModelKind::N;
  int Npar = 0;
  std::array<double, MaxParameters + 1> P{};   // P[0] unused
  std::array<int, MaxParameters> FreeIndex{};  // FreeIndex[k] for k = 0..NFree - 1
  int NFree = 0;

  double& operator[](int position) { return P[position]; }
  double operator[](int position) const { return P[position]; }
  // Positions 1..16 as a 0-based span: element position - 1.
  std::span<double, MaxParameters> Values() {
    return std::span<double, MaxParameters>(P.data() + 1, MaxParameters);
  }
  std::span<const int> FreeList() const {
    return {FreeIndex.data(), static_cast<std::size_t>(NFree)};
  }

  int Components() const { return ComponentCount(Kind, Npar); }
  bool IsFree(int position) const { return FreeSlotOf(position) >= 0; }
  // The slot k of a free position in the free list (0-based), or -1 for a fixed one.
  int FreeSlotOf(int position) const;
  // Makes the free list the given positions, sorted ascending without repeats; positions
  // outside 1..Npar are ignored.
  void SetFree(std::span<const int> positions);
  void SetFree(std::initializer_list<int> positions) {
    SetFree(std::span<const int>(positions.begin(), positions.size()));
  }
  // Removes a position from the free list (nothing when it is not free).
  void RemoveFree(int position);
};

// A parameter vector of the model for the number of components, all values 0, nothing free.
ParameterVector MakeParameterVector(ModelKind kind, int components);

// ScaledS = s x ReferenceOmega2 (1/s); s in Svedberg units is ScaledS x 1e13 / ReferenceOmega2.
double SvedbergFromScaledS(double scaled_s, double reference_omega2);
double ScaledSFromSvedberg(double svedberg, double reference_omega2);
// (pi x rpm / 30)^2.
double Omega2FromRpm(double rpm);

// What a model reads of one scan.
struct ScanInputs {
  double RelativeOmega2 = 1.0;  // omega^2 of the scan / ReferenceOmega2
  double ScanTime = 0.0;        // the scan's EffectiveScanTime, s
  double FirstRadius = 0.0;     // radius of the scan's point 1, cm
};

// How a component's D is obtained.
struct ComponentRelation {
  bool FixedMolarMass = false;      // D = S x K (wins when both are set)
  bool FixedFrictionRatio = false;  // D = K / sqrt(S)
  double K = 0.0;                   // relation constant
};

// The run-wide quantities every model reads besides the parameter vector.
struct ModelInputs {
  double ReferenceOmega2 = 0.0;   // rad^2/s^2 of the first loaded scan
  std::vector<ScanInputs> Scans;  // Scans[s - 1] belongs to scan number s
  double ScanTimePerCm = 0.0;     // s per cm of radius, or 0
  double TimeShift = 0.0;         // t0 of the synthetic boundary models, s
  double ReferenceRadius = 0.0;   // r_ref of the rotation-parameter term (N and R)
  std::array<ComponentRelation, ModelMaxComponents + 1> Relations{};  // [1..4]
  double ValidityFactor = 1.0;         // ValidityScale(meniscus) of the validity test
  bool SeparateBoundaryParts = false;  // N and R: value = meniscus part, second = bottom part
  // Model L: where its profiles come from (installed with the scan inputs of a run).
  std::shared_ptr<const ExactSolutionSource> Exact;

  const ScanInputs& Scan(int scan) const { return Scans[scan - 1]; }
};

// The point a model is evaluated at.
struct ModelPoint {
  int Scan = 1;
  double Radius = 0.0;
  double PreviousRadius = NoPreviousRadius;  // radius of the scan's previous point
};

// State of one scan during a pass, owned by the caller (one per scan being evaluated).
struct ScanState {
  // Bottom coefficients a_c, b_c of components 1..4 (models N and R).
  std::array<double, ModelMaxComponents + 1> BottomA{};
  std::array<double, ModelMaxComponents + 1> BottomB{};
  // Meniscus and bottom sums of each component at the previous point (models N and R).
  std::array<long double, ModelMaxComponents + 1> MeniscusSum{};
  std::array<long double, ModelMaxComponents + 1> BottomSum{};
  // Terms of a component that depend on its epsilon and the point's time alone (model N), kept
  // with the values they were formed from: the points of a scan share one time unless the
  // slit's travel is timed, so they are formed once per scan and component.
  struct TimeTerms {
    bool Valid = false;
    std::array<long double, 4> Key{};
    std::array<long double, 13> Value{};
  };
  std::array<TimeTerms, ModelMaxComponents + 1> Kept{};
  // Validity bookkeeping: enabled until the scan's first qualifying point gives its value.
  bool ValidityEnabled = false;
  bool HasValidity = false;
  double ValidityValue = 0.0;
  // Model L: the profiles of the parameters last evaluated.
  std::shared_ptr<const ExactProfiles> Exact;

  // Before the first point of a scan: memory to 0, validity test enabled or not.
  void BeginScan(bool validity_enabled);
};

// The validity measure of a pass: the scans' values combined in list order.
struct ValidityResult {
  double Measure = 0.0;
  int Scan = 0;
  void Add(int scan, const ScanState& state);
};

// Output of one evaluation: value and GRAD[1..Npar] (dc/dP[k], fixed positions included).
// A gradient function writes only Value (dc/dr).
struct ModelOutput {
  double Value = 0.0;
  double BottomPart = 0.0;                                    // N and R with SeparateBoundaryParts
  std::array<double, MaxParameters + 1> Grad{};          // Grad[0] unused
  std::array<double, ModelMaxComponents + 1> Contribution{};  // N: A'_c (M_c + Bt_c), [1..4]
};

// Writes the D of every component in a fixed mode into its D position: K / sqrt(S) for a fixed
// friction ratio, S x K for a fixed molar mass (which wins). Run before each pass.
void ApplyDiffusionModes(const ModelInputs& inputs, ParameterVector& p);

// Bottom coefficients of every component of a scan (models N and R) from the stored values
// (for model L: the profiles of the parameters):
// epsilon_c = 2 P[D_c] / (P4^2 P[S_c] RelativeOmega2), a_c = BottomCoefficientA(epsilon_c),
// b_c = BottomCoefficientB(epsilon_c).
void ComputeBottomCoefficients(const ModelInputs& inputs, const ParameterVector& p, int scan,
                               ScanState& state);

// The model's value and derivatives at a point (dispatch by p.Kind).
void ConcentrationFunction(const ModelInputs& inputs, const ParameterVector& p,
                           const ModelPoint& point, ScanState& state, ModelOutput& out);
// The model's radial gradient dc/dr at a point into out.Value (amplitude-weighted, no baseline
// terms). Reads D from the D positions as stored.
void GradientFunction(const ModelInputs& inputs, const ParameterVector& p, const ModelPoint& point,
                      const ScanState& state, ModelOutput& out);

// The radius grid of a derivative plot: Origin, then Origin + i x Step for i = 1..Count.
struct GradientGrid {
  double Origin = 0.0;
  double Step = 0.0;
  int Count = 0;
};

// Largest radial gradient of the fitted model over the scans of the fit list from position
// 1 + first_offset to size - end_offset, every step-th, along the grid. The bottom coefficients
// of each scan are computed for it.
double MaxGradient(const ModelInputs& inputs, const ParameterVector& p,
                   const std::vector<int>& fit_list, int first_offset, int end_offset, int step,
                   const GradientGrid& grid);
// The scans MaxGradient takes, in list order.
std::vector<int> MaxGradientScans(const std::vector<int>& fit_list, int first_offset,
                                  int end_offset, int step);
// Largest finite radial gradient of one scan along the grid; nothing when no value is finite.
// MaxGradient is the largest of these over its scans (callers may evaluate the scans apart).
std::optional<double> ScanMaxGradient(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                      const GradientGrid& grid);

// What the Archibald masses need of the model at the meniscus and (N and R) at the bottom.
struct ArchibaldPoint {
  bool Present = false;
  double Value = 0.0;        // concentration function
  double Gradient = 0.0;     // gradient function
  double Denominator = 0.0;  // the concentration above the baseline terms, floored
};
struct ArchibaldEvaluation {
  ArchibaldPoint Meniscus;
  ArchibaldPoint Bottom;
};

// Evaluations at r = P4 and (N and R) r = P5 of a scan, with the validity bookkeeping off and
// the bottom coefficients that `last_state` holds; the D of a component in a fixed mode follows
// its S as in a pass. Nothing is present for H, P and S.
ArchibaldEvaluation EvaluateArchibald(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                      const ScanState& last_state);

}  // namespace kevo
