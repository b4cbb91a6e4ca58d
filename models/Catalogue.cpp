/*
 * Turns a model kind into parameter positions, per-scan terms and calls of the model functions.
 * LayoutOf is the root: the counts, the D position and the component slots all follow from the
 * layout it gives, and the numerical code reads parameters through those slots. Before points are
 * evaluated, dependent D values are written into the vector, then the bottom terms are formed from
 * them into a ScanState, which carries them to the model calls. The gradient maximum and the
 * Archibald evaluation are built on that same state and dispatch.
 */
#include "models/Catalogue.h"

#include "models/VectorModels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "models/ModelFunctions.h"
#include "models/SpecialFunctions.h"

namespace kevo {

// The enumerators have the letters as their values, so the cast needs no table; the case list is
// what keeps a character without an enumerator from being cast. Lower case gives nothing.
std::optional<ModelKind> ModelKindFromLetter(char letter) {
  switch (letter) {
    case 'H':
    case 'P':
    case 'S':
    case 'R':
    case 'N':
    case 'C':
    case 'M':
    case 'O':
    case 'D':
    case 'L':
      return static_cast<ModelKind>(letter);
    default:
      return std::nullopt;
  }
}

// A kind not named here falls into LayoutA, so a new kind with a bottom or a concentration
// dependence must be added to the cases, or its positions come out wrong everywhere.
Layout LayoutOf(ModelKind kind) {
  switch (kind) {
    case ModelKind::S:
    case ModelKind::M:
      return Layout::LayoutB;
    case ModelKind::N:
    case ModelKind::R:
    case ModelKind::L:
      return Layout::LayoutC;
    default:
      return Layout::LayoutA;
  }
}

int MaxComponentsOf(ModelKind kind) {
  return (kind == ModelKind::N || kind == ModelKind::C || kind == ModelKind::L) ? ModelMaxComponents
                                                                                : 1;
}

// Component counts outside the model's range are clamped, which keeps the vector within
// MaxParameters: four components of N need 7 + 3 x 3 = 16 positions, exactly the limit.
int ParameterCount(ModelKind kind, int components) {
  components = std::clamp(components, 1, MaxComponentsOf(kind));
  switch (LayoutOf(kind)) {
    case Layout::LayoutA:
      return 5 + 3 * (components - 1);
    case Layout::LayoutB:
      return 6;
    case Layout::LayoutC:
      return 7 + 3 * (components - 1);
  }
  return 0;
}

// Inverse of ParameterCount. The integer division drops an incomplete component: in LayoutC both
// 10 and 12 parameters give 2 components. Counts below one component's worth are clamped to 1.
int ComponentCount(ModelKind kind, int npar) {
  switch (LayoutOf(kind)) {
    case Layout::LayoutA:
      return std::clamp(1 + (npar - 5) / 3, 1, MaxComponentsOf(kind));
    case Layout::LayoutB:
      return 1;
    case Layout::LayoutC:
      return std::clamp(1 + (npar - 7) / 3, 1, MaxComponentsOf(kind));
  }
  return 1;
}

int DIndex(ModelKind kind) {
  switch (LayoutOf(kind)) {
    case Layout::LayoutA:
      return DPositionA;
    case Layout::LayoutB:
      return DPositionB;
    case Layout::LayoutC:
      return DPositionC;
  }
  return DPositionA;
}

// Component 1 is spread over the layout's named positions, while later components follow as blocks
// of amplitude, S, D. For N, component 2 has 8, 9, 10 and component 4 has 14, 15, 16; for C,
// component 2 has 6, 7, 8. The component number is not checked against the model's maximum.
ComponentSlots SlotsOf(ModelKind kind, int component) {
  if (component <= 1) return {AmplitudePosition, SPosition, DIndex(kind)};
  const int base = (LayoutOf(kind) == Layout::LayoutC ? 8 : 6) + 3 * (component - 2);
  return {base, base + 1, base + 2};
}

bool IsSPosition(ModelKind kind, int position, int components) {
  for (int c = 1; c <= components; ++c)
    if (SlotsOf(kind, c).S == position) return true;
  return false;
}

bool IsDPosition(ModelKind kind, int position, int components) {
  for (int c = 1; c <= components; ++c)
    if (SlotsOf(kind, c).D == position) return true;
  return false;
}

// Searches the used slots alone, so the zeros that pad the rest of the array are not taken for a
// position.
int ParameterVector::FreeSlotOf(int position) const {
  for (int k = 0; k < NFree; ++k)
    if (FreeIndex[k] == position) return k;
  return -1;
}

// The positions are gathered in a separate vector before FreeIndex is cleared, so the span may
// refer to this vector's own free list. After filtering and removing repeats at most Npar entries
// are left, which fit the array. With Npar still 0 nothing becomes free.
void ParameterVector::SetFree(std::span<const int> positions) {
  std::vector<int> sorted;
  for (int pos : positions)
    if (pos >= 1 && pos <= Npar) sorted.push_back(pos);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  FreeIndex.fill(0);
  std::copy(sorted.begin(), sorted.end(), FreeIndex.begin());
  NFree = static_cast<int>(sorted.size());
}

// Closes the gap by shifting the later positions down, which keeps the ascending order but changes
// their slots; a slot number obtained earlier from FreeSlotOf may no longer hold.
void ParameterVector::RemoveFree(int position) {
  const auto end = std::remove(FreeIndex.begin(), FreeIndex.begin() + NFree, position);
  std::fill(end, FreeIndex.end(), 0);
  NFree = static_cast<int>(end - FreeIndex.begin());
}

ParameterVector MakeParameterVector(ModelKind kind, int components) {
  ParameterVector p;
  p.Kind = kind;
  p.Npar = ParameterCount(kind, components);
  return p;
}

double SvedbergFromScaledS(double scaled_s, double reference_omega2) {
  return scaled_s * 1e13 / reference_omega2;
}

// At 60000 rpm omega^2 is about 3.948e7, so 4 Svedberg become 4e-13 x 3.948e7 = 1.58e-5 per
// second.
double ScaledSFromSvedberg(double svedberg, double reference_omega2) {
  return svedberg * 1e-13 * reference_omega2;
}

double Omega2FromRpm(double rpm) {
  const double omega = std::numbers::pi * rpm / 30.0;
  return omega * omega;
}

// Bottom coefficients and exact profiles are left alone, so they may be computed before this call.
// The kept time terms are invalidated, so none formed for an earlier scan or parameter set is
// reused.
void ScanState::BeginScan(bool validity_enabled) {
  MeniscusSum.fill(0.0L);
  BottomSum.fill(0.0L);
  for (TimeTerms& k : Kept) k.Valid = false;
  ValidityEnabled = validity_enabled;
  HasValidity = false;
  ValidityValue = 0.0;
}

// Measure is the largest value, whereas Scan stops moving once the measure exceeds 1: values 0.4,
// 0.9, 1.3 for scans 1, 2, 3 leave Measure 1.3 and Scan 2. The result therefore depends on the
// order of the calls. Of equal values the first keeps its scan.
void ValidityResult::Add(int scan, const ScanState& state) {
  if (!state.HasValidity) return;
  if (state.ValidityValue > Measure) {
    Measure = state.ValidityValue;
    if (Measure <= 1.0) Scan = scan;
  }
}

// D is derived from S alone, so repeating the call changes nothing. Components without a fixed
// mode keep their D. A fixed friction ratio needs S above 0, since the root is divided by.
void ApplyDiffusionModes(const ModelInputs& inputs, ParameterVector& p) {
  const int n = p.Components();
  for (int c = 1; c <= n; ++c) {
    const ComponentRelation& rel = inputs.Relations[c];
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    const long double s = p[slots.S];
    if (rel.FixedMolarMass) {
      p[slots.D] = static_cast<double>(s * static_cast<long double>(rel.K));
    } else if (rel.FixedFrictionRatio) {
      p[slots.D] = static_cast<double>(static_cast<long double>(rel.K) / std::sqrt(s));
    }
  }
}

// Uses D as stored, so ApplyDiffusionModes has to come first. The meniscus and S must not be 0, as
// both are divided by. With D = 6e-7, meniscus 6, S = 1.58e-5 and relative omega^2 of 1, epsilon
// is 1.2e-6 / 5.69e-4, about 0.0021.
void ComputeBottomCoefficients(const ModelInputs& inputs, const ParameterVector& p, int scan,
                               ScanState& state) {
  if (LayoutOf(p.Kind) != Layout::LayoutC) return;
  if (p.Kind == ModelKind::L) {
    // Without a source the state keeps the profiles it already had.
    if (inputs.Exact) state.Exact = inputs.Exact->Profiles(inputs, p);
    return;
  }
  const long double rel_omega2 = inputs.Scan(scan).RelativeOmega2;
  const long double rm = p[MeniscusPosition];
  const int n = p.Components();
  for (int c = 1; c <= n; ++c) {
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    // Formed in extended precision, rounded once to the coefficients' double argument.
    const auto epsilon = static_cast<double>(
        2.0L * p[slots.D] / (rm * rm * static_cast<long double>(p[slots.S]) * rel_omega2));
    state.BottomA[c] = BottomCoefficientA(epsilon);
    state.BottomB[c] = BottomCoefficientB(epsilon);
  }
}

namespace {

// Value and gradient functions are paired so that both dispatchers pick the same model for a kind.
struct ModelEntry {
  model_functions::Concentration Concentration;
  model_functions::Gradient Gradient;
};

std::optional<ModelEntry> EntryOf(ModelKind kind) {
  using namespace model_functions;
  switch (kind) {
    case ModelKind::R:
      return ModelEntry{RConcentration, RGradient};
    case ModelKind::N:
      return ModelEntry{NConcentration, NGradient};
    case ModelKind::S:
      return ModelEntry{SConcentration, SGradient};
    case ModelKind::P:
      return ModelEntry{PConcentration, PGradient};
    case ModelKind::C:
      return ModelEntry{CConcentration, CGradient};
    case ModelKind::H:
      return ModelEntry{HConcentration, HGradient};
    case ModelKind::D:
      return ModelEntry{DConcentration, DGradient};
    case ModelKind::M:
      return ModelEntry{MConcentration, MGradient};
    case ModelKind::O:
      return ModelEntry{OConcentration, OGradient};
    case ModelKind::L:
      return ModelEntry{LConcentration, LGradient};
  }
  // Reached for a value that is no enumerator; the dispatchers then leave the output untouched.
  return std::nullopt;
}

}  // namespace

void ConcentrationFunction(const ModelInputs& inputs, const ParameterVector& p,
                           const ModelPoint& point, ScanState& state, ModelOutput& out) {
  if (auto entry = EntryOf(p.Kind)) entry->Concentration(inputs, p, point, state, out);
}

void GradientFunction(const ModelInputs& inputs, const ParameterVector& p, const ModelPoint& point,
                      const ScanState& state, ModelOutput& out) {
  if (auto entry = EntryOf(p.Kind)) entry->Gradient(inputs, p, point, state, out);
}

// Offsets count list positions, not scan numbers. For a list of 10 with offsets 2 and 1 and step
// 3, first is 3 and last is 9, giving the scans at positions 3, 6 and 9. Negative offsets count as
// 0, and offsets that use up the list give an empty result.
std::vector<int> MaxGradientScans(const std::vector<int>& fit_list, int first_offset,
                                  int end_offset, int step) {
  if (step < 1) step = 1;
  const int first = 1 + std::max(first_offset, 0);
  const int last = static_cast<int>(fit_list.size()) - std::max(end_offset, 0);
  std::vector<int> scans;
  for (int k = first; k <= last; k += step) scans.push_back(fit_list[k - 1]);
  return scans;
}

std::optional<double> ScanMaxGradient(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                      const GradientGrid& grid) {
  std::optional<double> largest;
  ScanState state;
  ComputeBottomCoefficients(inputs, p, scan, state);
  state.BeginScan(false);
  // Along the grid a block of radii at a time.
  constexpr int kBlock = 64;
  std::array<double, kBlock> radii{};
  std::array<ModelOutput, kBlock> outs{};
  // The grid has Count + 1 radii because the origin is included: Count = 100 takes one block of 64
  // and one of 37.
  for (int i0 = 0; i0 <= grid.Count; i0 += kBlock) {
    const int len = std::min(kBlock, grid.Count - i0 + 1);
    const auto n = static_cast<std::size_t>(len);
    for (int k = 0; k < len; ++k) {
      // Formed from the index rather than by repeated addition, so rounding errors do not build up
      // along the grid.
      radii[k] = grid.Origin + (i0 + k) * grid.Step;
      outs[k].Value = 0.0;
    }
    GradientScan(inputs, p, scan, std::span<const double>(radii.data(), n), state,
                 std::span<ModelOutput>(outs.data(), n));
    for (std::size_t k = 0; k < n; ++k) {
      const double v = outs[k].Value;
      // Starting from nothing instead of 0 lets a scan whose gradients are all negative return its
      // true maximum.
      if (std::isfinite(v) && (!largest || v > *largest)) largest = v;
    }
  }
  return largest;
}

double MaxGradient(const ModelInputs& inputs, const ParameterVector& p,
                   const std::vector<int>& fit_list, int first_offset, int end_offset, int step,
                   const GradientGrid& grid) {
  std::optional<double> largest;
  for (int scan : MaxGradientScans(fit_list, first_offset, end_offset, step)) {
    const std::optional<double> m = ScanMaxGradient(inputs, p, scan, grid);
    if (m && (!largest || *m > *largest)) largest = m;
  }
  // 0 also stands for no scan selected or no finite gradient, so callers cannot tell these cases
  // from a real maximum of 0.
  return largest.value_or(0.0);
}

ArchibaldEvaluation EvaluateArchibald(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                      const ScanState& last_state) {
  ArchibaldEvaluation result;
  switch (p.Kind) {
    case ModelKind::H:
    case ModelKind::P:
    case ModelKind::S:
      return result;
    default:
      break;
  }
  const bool with_bottom = LayoutOf(p.Kind) == Layout::LayoutC;
  // Works on a copy, so the caller's running sums and validity value survive the two extra
  // evaluations.
  ScanState state = last_state;
  state.ValidityEnabled = false;
  ModelOutput out;
  // The concentration function works with the dependent D of a fixed mode, and the gradient
  // function that follows it reads that D from its position.
  ParameterVector q = p;
  ApplyDiffusionModes(inputs, q);

  // Both functions write out.Value, so the concentration is saved before the gradient replaces it.
  // Each radius is evaluated as a scan's first point, so the bottom is not treated as the
  // successor of the meniscus.
  const auto evaluate = [&](double r, ArchibaldPoint& target) {
    const ModelPoint point{scan, r, NoPreviousRadius};
    ConcentrationFunction(inputs, q, point, state, out);
    target.Value = out.Value;
    GradientFunction(inputs, q, point, state, out);
    target.Gradient = out.Value;
    target.Present = true;
  };

  evaluate(p[MeniscusPosition], result.Meniscus);
  {
    double denominator = result.Meniscus.Value - p[BaselinePosition];
    if (denominator < 1e-300) denominator = 1e-300;
    if (with_bottom)
      denominator -= p[RotationPosition] * (p[MeniscusPosition] - inputs.ReferenceRadius);
    result.Meniscus.Denominator = denominator;
  }
  if (with_bottom) {
    evaluate(p[BottomPosition], result.Bottom);
    double c = result.Bottom.Value;
    if (c < 1e-300) c = 1e-300;
    result.Bottom.Denominator = c - p[BaselinePosition] -
                                p[RotationPosition] * (p[BottomPosition] - inputs.ReferenceRadius);
  }
  return result;
}

}  // namespace kevo
