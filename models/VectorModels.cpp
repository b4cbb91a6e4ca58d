/*
 * Evaluates a scan's points in blocks through the SIMD kernel, or one by one through the extended
 * functions for kinds without a kernel. KernelScan rounds the scan's constants to double once; the
 * kernel then fills the outputs, the sums per component and a flag per point, and flagged points
 * are done again in extended precision. For model N the concentration pass then walks the points
 * to update the validity state, and ScanState carries the sums into the next block, so the blocks
 * must run in ascending order. The gradient pass changes no state.
 */
#include "models/VectorModels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "models/ModelCommon.h"
#include "models/ModelFunctions.h"
#include "models/VectorKernel.h"

namespace kevo {

namespace {

using model_functions::Ld;
namespace vk = vector_kernel;

using Run = void (*)(const vk::Scan&, const double*, std::size_t, const vk::Results&);
using RunScaledErfc = void (*)(const double*, std::size_t, double*, double*);

struct Target {
  const char* Name;
  Run N;
  Run C;
  RunScaledErfc ScaledErfc;
};

// The order matters: the avx2 entry is recognised by its place at index 0, not by its name,
// wherever the processor is checked.
const std::array<Target, 2> kTargets{
    {{"avx2", vk::RunN_avx2, vk::RunC_avx2, vk::RunScaledErfc_avx2},
     {"sse2", vk::RunN_sse2, vk::RunC_sse2, vk::RunScaledErfc_sse2}}};

// Asked once and kept. The avx2 entries may run only when this is true, since a processor without
// the instructions would stop on the first of them.
bool Avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

const Target& BestTarget() { return Avx2Available() ? kTargets[0] : kTargets[1]; }

// Null stands both for an unknown name and for avx2 on a processor without it, so callers need a
// single test.
const Target* TargetNamed(const char* name) {
  for (const Target& t : kTargets) {
    if (std::strcmp(t.Name, name) != 0) continue;
    if (&t == &kTargets[0] && !Avx2Available()) return nullptr;
    return &t;
  }
  return nullptr;
}

// The scan's and the parameters' quantities the kernel reads, formed as the extended functions
// form them and rounded once.
vk::Scan KernelScan(const ModelInputs& in, const ParameterVector& p, int scan, const ScanState& st,
                    bool gradient = false) {
  vk::Scan s;
  s.Kind = p.Kind;
  s.Npar = p.Npar;
  s.Ncomp = p.Components();
  s.Separate = in.SeparateBoundaryParts;
  const ScanInputs& si = in.Scan(scan);
  s.Rm = p[MeniscusPosition];
  s.Rb = p.Kind == ModelKind::N ? p[BottomPosition] : 1.0;
  s.RelW = si.RelativeOmega2;
  s.ScanTime = si.ScanTime;
  s.FirstRadius = si.FirstRadius;
  s.PerCm = in.ScanTimePerCm;
  s.ReferenceRadius = in.ReferenceRadius;
  s.Baseline = p[BaselinePosition];
  s.Rotation = p.Kind == ModelKind::N ? p[RotationPosition] : 0.0;
  const Ld relw = si.RelativeOmega2;
  const Ld rm = p[MeniscusPosition];
  const Ld floor = p.Kind == ModelKind::N ? 0.0001L : 0.00005L;
  for (int c = 1; c <= s.Ncomp; ++c) {
    vk::Component& k = s.C[c];
    const ComponentRelation& rel = in.Relations[c];
    k.Slots = SlotsOf(p.Kind, c);
    const Ld S = p[k.Slots.S];
    const Ld w = S * relw;
    const model_functions::Diffusion dif =
        model_functions::ComponentDiffusion(rel, p[k.Slots.D], S, w, rm * rm, relw, floor);
    if (gradient) {
      // The gradient functions read D as stored (a fixed molar mass of a further component
      // aside) and floor only C's epsilon.
      Ld d = p[k.Slots.D];
      if (c > 1 && rel.FixedMolarMass) d = S * static_cast<Ld>(rel.K);
      // With rm 6, w 1e-4 and d 3.6e-8 this gives 7.2e-8 / 1e-4 / 36 = 0.00002, which model C
      // lifts to 0.00005 and model N keeps. D is not adjusted to the lifted value.
      Ld eps = 2.0L * d / w / (rm * rm);
      if (p.Kind == ModelKind::C && eps < floor) eps = floor;
      k.D = static_cast<double>(d);
      k.Eps = static_cast<double>(eps);
    }
    k.A = p[k.Slots.Amplitude];
    k.S = p[k.Slots.S];
    k.W = static_cast<double>(w);
    if (!gradient) {
      k.D = static_cast<double>(dif.D);
      k.Eps = static_cast<double>(dif.Eps);
    }
    // A fixed molar mass wins when both flags are set.
    k.Mode = rel.FixedMolarMass ? 1 : rel.FixedFrictionRatio ? 2 : 0;
    k.K = rel.K;
    k.BottomA = st.BottomA[c];
    k.BottomB = st.BottomB[c];
  }
  return s;
}

// Points per block: the kernel's buffers live on the stack, so a pass allocates nothing.
constexpr std::size_t kBlock = 64;

// Needs 1 to kBlock points: the buffers have a fixed size, and for model N the last point is read
// at n - 1 with no test for an empty block. Kinds other than N go to the C kernel, so the caller
// checks HasVectorKernel first.
void EvaluateBlock(const Target& target, const vk::Scan& s, const ModelInputs& in,
                   const ParameterVector& p, int scan, std::span<const double> radii,
                   double previous_radius, ScanState& st, std::span<ModelOutput> out) {
  const std::size_t n = radii.size();
  // Four slots a point, component c in slot c - 1: component 3 of point 2 is at 2 * 4 + 2 = 10. A
  // fifth component would run into the next point's slots.
  std::array<double, kBlock * 4> m{}, bt{};
  std::array<unsigned char, kBlock> fallback{};
  const vk::Results res{out.data(), m.data(), bt.data(), fallback.data()};
  const bool n_model = p.Kind == ModelKind::N;
  (n_model ? target.N : target.C)(s, radii.data(), n, res);
  const int ncomp = s.Ncomp;
  auto previous = [&](std::size_t i) { return i == 0 ? previous_radius : radii[i - 1]; };

  // Points the double kernel cannot hold: the extended function, with a state of their own.
  for (std::size_t i = 0; i < n; ++i) {
    if (fallback[i] == 0) continue;
    // Working on st itself would disturb the sums of the preceding point. The sums that end up in
    // `own` go into the buffers instead, so the bookkeeping below treats these points like the
    // others.
    ScanState own;
    own.BottomA = st.BottomA;
    own.BottomB = st.BottomB;
    own.BeginScan(false);
    ConcentrationFunction(in, p, ModelPoint{scan, radii[i], previous(i)}, own, out[i]);
    for (int c = 1; c <= ncomp; ++c) {
      m[i * 4 + static_cast<std::size_t>(c - 1)] = static_cast<double>(own.MeniscusSum[c]);
      bt[i * 4 + static_cast<std::size_t>(c - 1)] = static_cast<double>(own.BottomSum[c]);
    }
  }
  if (!n_model) return;

  // The validity bookkeeping of model N, point by point as the extended function keeps it.
  auto sum = [&](const std::array<double, kBlock * 4>& v, std::size_t i) {
    Ld total = 0.0L;
    for (int c = 1; c <= ncomp; ++c) total += v[i * 4 + static_cast<std::size_t>(c - 1)];
    return total;
  };
  // In a later block these are the sums of the previous block's last point, so the first
  // difference spans the block boundary.
  Ld m_prev = 0.0L, bt_prev = 0.0L;
  for (int c = 1; c <= ncomp; ++c) {
    m_prev += st.MeniscusSum[c];
    bt_prev += st.BottomSum[c];
  }
  for (std::size_t i = 0; i < n && st.ValidityEnabled; ++i) {
    const Ld m_now = sum(m, i);
    const Ld bt_now = sum(bt, i);
    // The tiny terms avoid 0 / 0: when neither sum has changed the ratio is 1 and passes the test.
    // Beside an ordinary difference they vanish in rounding.
    if ((m_now - m_prev + 1e-1000L) / (bt_now - bt_prev + 1e-1000L) <= 1.0001L) {
      // The point's x and the last component's h and epsilon, as the extended function has them.
      const Ld r = radii[i];
      const Ld t = model_functions::PointTime(in, scan, r);
      const vk::Component& last = s.C[ncomp];
      const Ld relw = s.RelW;
      const Ld w = static_cast<Ld>(p[last.Slots.S]) * relw;
      // Computed again in extended precision because `s` holds rounded doubles. The floor has to
      // stay equal to the one KernelScan uses for model N.
      const model_functions::Diffusion dif = model_functions::ComponentDiffusion(
          in.Relations[ncomp], p[last.Slots.D], p[last.Slots.S], w,
          static_cast<Ld>(p[MeniscusPosition]) * p[MeniscusPosition], relw, 0.0001L);
      const Ld h = std::sqrt(std::exp(2.0L * t * w));
      model_functions::ValidityStep(in, ModelPoint{scan, radii[i], previous(i)}, st, m_now, m_prev,
                                    bt_now, bt_prev,
                                    r / static_cast<Ld>(p[MeniscusPosition]) - 1.0L, h, dif.Eps);
    }
    m_prev = m_now;
    bt_prev = bt_now;
  }
  // Read from the buffers, not from m_prev and bt_prev, so the sums are the last point's even when
  // the loop above stopped early.
  for (int c = 1; c <= ncomp; ++c) {
    const std::size_t k = (n - 1) * 4 + static_cast<std::size_t>(c - 1);
    st.MeniscusSum[c] = m[k];
    st.BottomSum[c] = bt[k];
  }
}

// 150 points make blocks of 64, 64 and 22, the second starting with radii[63] as its previous
// radius. A null target or a kind without a kernel takes the extended path, where `what` has no
// effect.
void Evaluate(const Target* target, const ModelInputs& in, const ParameterVector& p, int scan,
              std::span<const double> radii, double previous_radius, ScanState& st,
              std::span<ModelOutput> out, ScanOutputs what) {
  const std::size_t n = radii.size();
  if (target == nullptr || !HasVectorKernel(p.Kind)) {
    for (std::size_t i = 0; i < n; ++i) {
      const ModelPoint pt{scan, radii[i], i == 0 ? previous_radius : radii[i - 1]};
      ConcentrationFunction(in, p, pt, st, out[i]);
    }
    return;
  }
  vk::Scan s = KernelScan(in, p, scan, st);
  s.Derivatives = what == ScanOutputs::ValuesAndDerivatives;
  for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
    const std::size_t len = n - i0 < kBlock ? n - i0 : kBlock;
    EvaluateBlock(*target, s, in, p, scan, radii.subspan(i0, len),
                  i0 == 0 ? previous_radius : radii[i0 - 1], st, out.subspan(i0, len));
  }
}

// Each point stands alone here, with no previous radius and a const state. The buffers m and bt
// exist because the kernel's Results takes them; their contents are dropped.
void EvaluateGradient(const ModelInputs& in, const ParameterVector& p, int scan,
                      std::span<const double> radii, const ScanState& st,
                      std::span<ModelOutput> out) {
  const std::size_t n = radii.size();
  if (!HasVectorKernel(p.Kind)) {
    for (std::size_t i = 0; i < n; ++i)
      GradientFunction(in, p, ModelPoint{scan, radii[i], NoPreviousRadius}, st, out[i]);
    return;
  }
  vk::Scan s = KernelScan(in, p, scan, st, true);
  s.Gradient = true;
  s.Derivatives = false;
  const Target& target = BestTarget();
  for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
    const std::size_t len = n - i0 < kBlock ? n - i0 : kBlock;
    std::array<double, kBlock * 4> m{}, bt{};
    std::array<unsigned char, kBlock> fallback{};
    const vk::Results res{out.data() + i0, m.data(), bt.data(), fallback.data()};
    (p.Kind == ModelKind::N ? target.N : target.C)(s, radii.data() + i0, len, res);
    for (std::size_t i = 0; i < len; ++i)
      if (fallback[i] != 0)
        GradientFunction(in, p, ModelPoint{scan, radii[i0 + i], NoPreviousRadius}, st, out[i0 + i]);
  }
}

}  // namespace

void GradientScan(const ModelInputs& inputs, const ParameterVector& p, int scan,
                  std::span<const double> radii, const ScanState& state,
                  std::span<ModelOutput> out) {
  EvaluateGradient(inputs, p, scan, radii, state, out);
}

// Guards the dispatch above, which sends each kind that passes and is not N to the C kernel.
// Admitting another kind here without extending that choice would evaluate it as model C.
bool HasVectorKernel(ModelKind kind) { return kind == ModelKind::N || kind == ModelKind::C; }

void ConcentrationScan(const ModelInputs& inputs, const ParameterVector& p, int scan,
                       std::span<const double> radii, double previous_radius, ScanState& state,
                       std::span<ModelOutput> out, ScanOutputs what) {
  Evaluate(&BestTarget(), inputs, p, scan, radii, previous_radius, state, out, what);
}

std::span<const char* const> VectorKernelTargets() {
  // Built on the first call and kept for the life of the program, so the returned span stays
  // valid.
  static const std::vector<const char*> names = [] {
    std::vector<const char*> v;
    for (const Target& t : kTargets)
      if (&t != &kTargets[0] || Avx2Available()) v.push_back(t.Name);
    return v;
  }();
  return names;
}

void ConcentrationScanOn(const char* target, const ModelInputs& inputs, const ParameterVector& p,
                         int scan, std::span<const double> radii, double previous_radius,
                         ScanState& state, std::span<ModelOutput> out) {
  // With an unknown or unavailable target, `out` and `state` stay as they were and nothing is
  // reported.
  if (const Target* t = TargetNamed(target))
    Evaluate(t, inputs, p, scan, radii, previous_radius, state, out,
             ScanOutputs::ValuesAndDerivatives);
}

void VectorScaledErfcOn(const char* target, std::span<const double> x, std::span<double> value,
                        std::span<double> slope) {
  // The shortest of the three spans sets the count, so no span is overrun.
  if (const Target* t = TargetNamed(target))
    t->ScaledErfc(x.data(), std::min({x.size(), value.size(), slope.size()}), value.data(),
                  slope.data());
}

}  // namespace kevo
