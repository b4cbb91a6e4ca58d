// Model L: sector cell with meniscus and bottom, one to four components, the values of the
// finite-element solution of the Lamm equation that the installed source computes. The
// layout is model N's: amplitude, S, base line, meniscus, bottom, rotation parameter, D.
#include <algorithm>
#include <cmath>
#include <limits>

#include "models/ModelCommon.h"
#include "models/ModelFunctions.h"

namespace kevo {

// Interpolates tabulated profiles of the Lamm equation, and their slopes by s, D, meniscus and
// bottom, at a point's radius. ExactValuesOf turns the parameters into s and D per species,
// ProfilesFor reuses the profiles held in ScanState while Matches finds those values unchanged,
// and StencilAt with Apply reads the tables. LConcentration stores the profiles in the state, so
// calling it before LGradient spares the latter a new request. Matches compares without tolerance:
// the smallest parameter change asks for new profiles, and a NaN never matches.
bool ExactProfiles::Matches(int species, const std::array<double, ExactMaxSpecies>& s,
                            const std::array<double, ExactMaxSpecies>& d, double meniscus,
                            double bottom) const {
  if (species != Species || meniscus != Meniscus || bottom != Bottom) return false;
  for (int c = 0; c < species; ++c)
    if (s[c] != S[c] || d[c] != D[c]) return false;
  return true;
}

ExactSpeciesValues ExactValuesOf(const ModelInputs& inputs, const ParameterVector& p) {
  ExactSpeciesValues v;
  v.Species = std::min(p.Components(), ExactMaxSpecies);
  v.Meniscus = p[MeniscusPosition];
  v.Bottom = p[BottomPosition];
  for (int c = 1; c <= v.Species; ++c) {
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    const ComponentRelation& rel = inputs.Relations[c];
    const double s = p[slots.S];
    double d = p[slots.D];
    // D follows from s where the component has a relation; fixed molar mass is tested first and
    // wins if both flags are set. With s = 4 and K = 6 it gives d = 24, while a fixed friction
    // ratio gives d = 6 / 2 = 3.
    if (rel.FixedMolarMass)
      d = s * rel.K;
    else if (rel.FixedFrictionRatio)
      d = rel.K / std::sqrt(s);
    v.S[c - 1] = s;
    v.D[c - 1] = d;
  }
  return v;
}

namespace model_functions {
namespace {

// Weights of the cubic through the four table radii around r (or the one radius equal to r),
// and of its derivative by r.
struct Stencil {
  std::size_t First = 0, Count = 0;
  double W[4] = {0, 0, 0, 0};
  double Dw[4] = {0, 0, 0, 0};
};

Stencil StencilAt(const std::vector<double>& radii, double r) {
  Stencil st;
  const std::size_t n = radii.size();
  if (n == 0) return st;
  // The radii must ascend without duplicates: the search relies on the order, and equal radii
  // would divide by zero in the weights. r may lie a hair below or above its table radius, so both
  // k and k - 1 are tested for a match.
  const auto it = std::lower_bound(radii.begin(), radii.end(), r);
  const std::size_t k = static_cast<std::size_t>(it - radii.begin());
  const double tol = 1e-9;
  if (k < n && std::abs(radii[k] - r) <= tol) {
    st.First = k;
    st.Count = 1;
    st.W[0] = 1.0;
    // The derivative from the cubic through the neighbours.
  } else if (k > 0 && std::abs(radii[k - 1] - r) <= tol) {
    st.First = k - 1;
    st.Count = 1;
    st.W[0] = 1.0;
  }
  // Too few radii for a cubic: without a match the value is that of the first radius above r, or
  // of the last one, and Dw stays 0.
  if (n < 4) {
    if (st.Count == 0) {
      st.First = std::min(k, n - 1);
      st.Count = 1;
      st.W[0] = 1.0;
    }
    return st;
  }
  // Two radii on each side of r, shifted inward at the ends. With 10 radii, k = 5 takes radii 3 to
  // 6, k = 1 takes 0 to 3 and k = 10 takes 6 to 9, so an r outside the table is extrapolated.
  const std::size_t j0 = std::min(k >= 2 ? k - 2 : 0, n - 4);
  double w[4], dw[4];
  for (std::size_t a = 0; a < 4; ++a) {
    double prod = 1.0, deriv = 0.0;
    const double ra = radii[j0 + a];
    for (std::size_t b = 0; b < 4; ++b) {
      if (b == a) continue;
      const double f = 1.0 / (ra - radii[j0 + b]);
      // Product rule: deriv must be updated before prod, since it needs the product without the
      // current factor.
      deriv = deriv * (r - radii[j0 + b]) * f + prod * f;
      prod *= (r - radii[j0 + b]) * f;
    }
    w[a] = prod;
    dw[a] = deriv;
  }
  for (std::size_t a = 0; a < 4; ++a) st.Dw[a] = dw[a];
  if (st.Count == 1) {
    // Exact radius: value from the table point, derivative from the cubic.
    const std::size_t exact = st.First;
    st.First = j0;
    st.Count = 4;
    // The four radii always include the matched one, so exactly one weight is 1.
    for (std::size_t a = 0; a < 4; ++a) st.W[a] = j0 + a == exact ? 1.0 : 0.0;
    return st;
  }
  st.First = j0;
  st.Count = 4;
  for (std::size_t a = 0; a < 4; ++a) st.W[a] = w[a];
  return st;
}

double Apply(const double* weights, const std::vector<double>& table, const Stencil& st) {
  // An empty table counts as zero.
  if (table.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t a = 0; a < st.Count; ++a) sum += weights[a] * table[st.First + a];
  return sum;
}

std::shared_ptr<const ExactProfiles> ProfilesFor(const ModelInputs& in, const ParameterVector& p,
                                                 const std::shared_ptr<const ExactProfiles>& held) {
  const ExactSpeciesValues v = ExactValuesOf(in, p);
  if (held && held->Matches(v.Species, v.S, v.D, v.Meniscus, v.Bottom)) return held;
  if (!in.Exact) return nullptr;
  return in.Exact->Profiles(in, p);
}

}  // namespace

void LConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState& st, ModelOutput& out) {
  const int npar = p.Npar;
  for (int k = 1; k <= npar; ++k) out.Grad[Ix(k)] = 0.0;
  out.Contribution.fill(0.0);
  out.BottomPart = 0.0;
  st.Exact = ProfilesFor(in, p, st.Exact);
  const double slope_arm = pt.Radius - in.ReferenceRadius;
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[RotationPosition] = slope_arm;
  const ExactProfiles* prof = st.Exact.get();
  // Scans count from 1, so 0 must be refused before the index is formed. The value is then NaN,
  // while the slopes by base line and rotation are already set.
  if (!prof || pt.Scan < 1 || static_cast<std::size_t>(pt.Scan) > prof->Scans.size()) {
    out.Value = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const ExactProfiles::Scan& scan = prof->Scans[pt.Scan - 1];
  const Stencil sten = StencilAt(scan.Radii, pt.Radius);
  double value = 0.0, grad4 = 0.0, grad5 = 0.0;
  for (int c = 1; c <= prof->Species; ++c) {
    const std::size_t i = static_cast<std::size_t>(c - 1);
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    const ComponentRelation& rel = in.Relations[Ix(c)];
    const double A = p[slots.Amplitude];
    const double u = Apply(sten.W, scan.Value[i], sten);
    const double grad_s = A * Apply(sten.W, scan.ByS[i], sten);
    const double grad_d = A * Apply(sten.W, scan.ByD[i], sten);
    value += A * u;
    grad4 += A * Apply(sten.W, scan.ByMeniscus[i], sten);
    grad5 += A * Apply(sten.W, scan.ByBottom[i], sten);
    out.Grad[Ix(slots.Amplitude)] = u;
    out.Grad[Ix(slots.D)] = grad_d;
    out.Grad[Ix(slots.S)] =
        static_cast<double>(WithModeTerm(rel, grad_s, grad_d, prof->S[i], prof->D[i]));
    out.Contribution[Ix(c)] = A * u;
  }
  out.Grad[MeniscusPosition] = grad4;
  out.Grad[BottomPosition] = grad5;
  out.Value = in.SeparateBoundaryParts
                  ? value
                  : value + p[BaselinePosition] + p[RotationPosition] * slope_arm;
}

void LGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState& st, ModelOutput& out) {
  // The state is const here, so profiles obtained after a mismatch serve this call and are not
  // kept.
  const std::shared_ptr<const ExactProfiles> prof = ProfilesFor(in, p, st.Exact);
  if (!prof || pt.Scan < 1 || static_cast<std::size_t>(pt.Scan) > prof->Scans.size()) {
    out.Value = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const ExactProfiles::Scan& scan = prof->Scans[pt.Scan - 1];
  const Stencil sten = StencilAt(scan.Radii, pt.Radius);
  double slope = 0.0;
  for (int c = 1; c <= prof->Species; ++c)
    slope += p[SlotsOf(p.Kind, c).Amplitude] * Apply(sten.Dw, scan.Value[c - 1], sten);
  out.Value = slope;
}

}  // namespace model_functions
}  // namespace kevo
