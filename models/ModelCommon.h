// Helpers shared by the model functions (internal to kevo_models).
#pragma once

#include <cmath>
#include <limits>

#include "models/Catalogue.h"
#include "models/SpecialFunctions.h"

namespace kevo::model_functions {

using Ld = long double;

// Factors such as e^4000 meet erfc values of the same small order, and the validity test adds
// 1e-1000: the models need the exponent range and the 64-bit mantissa of extended precision.
static_assert(std::numeric_limits<Ld>::max_exponent10 >= 4932 &&
                  std::numeric_limits<Ld>::digits >= 64,
              "the model functions need extended precision");

inline constexpr Ld kKappa = 1.12837916709551L;   // 2 / sqrt(pi) as the models write it
inline constexpr Ld kSqrtPi = 1.77245385090552L;  // sqrt(pi) where a formula divides by it
inline constexpr Ld kPi = 3.141592653589793238462643383279502884L;
inline constexpr Ld kCutoff = 106.5L;
// 2 u ScaledErfc(u) - kKappa = slope + kSlopeGap: the models' 2 / sqrt(pi) is not twice the
// scaled erfc's 1 / sqrt(pi) to the last digit.
inline constexpr Ld kSlopeGap = 2.0L * kScaledErfcInvSqrtPi - kKappa;

inline std::size_t Ix(int k) { return static_cast<std::size_t>(k); }

// pre * S * f with S = (mul / div) * exp(a) and f the erfc (ExpErfc) or the Gaussian factor
// (ExpGauss) of e. Written as that product wherever S is finite. Where exp(a) has overflowed
// (a boundary far past the cell, a very small epsilon) the product is formed as
// (mul / div) * exp(a - u^2) [* ScaledErfc(u)], which is finite wherever the true product is,
// instead of inf * 0 = NaN; beyond the cut-off, where the factor is 0, the term is 0.
inline Ld ExpProductSlow(Ld pre, Ld a, Ld mul, Ld div, const ErfcPair& e, bool erfc) {
  if (erfc && e.U < 0.0L) return pre * (mul / div) * std::exp(a) * e.Erfc;  // truly huge
  if (e.Gauss == 0.0L) return 0.0L;                                         // beyond the cut-off
  const Ld g = pre * (mul / div) * std::exp(a - e.U * e.U);
  return erfc ? g * e.Scaled : g;
}
inline Ld ExpErfc(Ld pre, Ld s, Ld a, Ld mul, Ld div, const ErfcPair& e) {
  if (std::isfinite(s)) return pre * s * e.Erfc;
  return ExpProductSlow(pre, a, mul, div, e, true);
}
inline Ld ExpGauss(Ld pre, Ld s, Ld a, Ld mul, Ld div, const ErfcPair& e) {
  if (std::isfinite(s)) return pre * s * e.Gauss;
  return ExpProductSlow(pre, a, mul, div, e, false);
}

// S erfc(u) and S exp(-u^2) with S = (mul / div) exp(a). Where u >= 0 both come from the one
// exponential exp(a - u^2), finite wherever the products are (also where exp(a) alone would
// overflow); where u < 0, erfc(u) = 2 - exp(-u^2) ScaledErfc(-u) needs S itself. Beyond the
// cut-off the Gaussian factor is 0.
struct ExpTerm {
  Ld T = 0.0L;  // S erfc(u)
  Ld G = 0.0L;  // S exp(-u^2)
  // Where u >= 0 (T = G Scaled): ScaledErfc(u) and 2 u ScaledErfc(u) - kKappa, both 0 beyond
  // the cut-off (G is 0 there).
  bool Scaled = false;
  Ld Sc = 0.0L;
  Ld H = 0.0L;
};
inline ExpTerm MakeExpTerm(Ld a, Ld mul, Ld div, Ld u) {
  ExpTerm t;
  t.Scaled = u >= 0.0L;
  if (u > kCutoff) return t;
  const Ld f = mul / div;
  if (u >= 0.0L) {
    const ScaledErfcSlope sc = ScaledErfcWithSlope(u);
    t.G = f * std::exp(a - u * u);
    t.T = t.G * sc.Value;
    t.Sc = sc.Value;
    t.H = sc.Slope + kSlopeGap;
    return t;
  }
  const Ld s = f * std::exp(a);
  if (u < -kCutoff) {
    t.T = 2.0L * s;
    return t;
  }
  const Ld gauss = std::exp(-u * u);
  t.T = s * (2.0L - gauss * ScaledErfc(-u));
  t.G = std::isfinite(s) ? s * gauss : f * std::exp(a - u * u);
  return t;
}

// Time of a point: the scan's time plus the slit's travel from the scan's first radius.
inline Ld PointTime(const ModelInputs& in, int scan, Ld r) {
  const ScanInputs& s = in.Scan(scan);
  return static_cast<Ld>(s.ScanTime) +
         (r - static_cast<Ld>(s.FirstRadius)) * static_cast<Ld>(in.ScanTimePerCm);
}

// D and epsilon = 2 D / (w r_m^2) of a component under its diffusion mode, floored at `floor`
// (no floor when floor <= 0).
struct Diffusion {
  Ld D = 0.0L;
  Ld Eps = 0.0L;
};

inline Diffusion ComponentDiffusion(const ComponentRelation& rel, Ld stored_d, Ld s, Ld w, Ld rm2,
                                    Ld rel_omega2, Ld floor) {
  Diffusion out;
  const Ld k = rel.K;
  if (rel.FixedMolarMass) {
    out.D = s * k;
    out.Eps = (2.0L * k / rm2) / rel_omega2;
  } else if (rel.FixedFrictionRatio) {
    out.D = k / std::sqrt(s);
    out.Eps = 2.0L * out.D / w / rm2;
  } else {
    out.D = stored_d;
    out.Eps = 2.0L * out.D / w / rm2;
  }
  if (floor > 0.0L && out.Eps < floor) out.Eps = floor;
  return out;
}

// The derivative by S with the chain term of the component's diffusion mode.
inline Ld WithModeTerm(const ComponentRelation& rel, Ld grad_s, Ld grad_d, Ld s, Ld d) {
  if (rel.FixedMolarMass) return grad_s + static_cast<Ld>(rel.K) * grad_d;
  if (rel.FixedFrictionRatio) return grad_s - d * grad_d / (2.0L * s);
  return grad_s;
}

// Validity test of models N and R at the end of a point.
inline void ValidityStep(const ModelInputs& in, const ModelPoint& pt, ScanState& st, Ld m_now,
                         Ld m_prev, Ld bt_now, Ld bt_prev, Ld x, Ld h, Ld eps) {
  if (!st.ValidityEnabled) return;
  if ((m_now - m_prev + 1e-1000L) / (bt_now - bt_prev + 1e-1000L) > 1.0001L) return;
  if (x <= h - 1.0L) return;
  const Ld v = (bt_now - bt_prev) * 0.21L / (static_cast<Ld>(pt.Radius) - pt.PreviousRadius) *
               (35.0L * eps + 1.0L) / static_cast<Ld>(in.ValidityFactor);
  st.ValidityValue = static_cast<double>(v);
  st.HasValidity = true;
  st.ValidityEnabled = false;
}

}  // namespace kevo::model_functions
