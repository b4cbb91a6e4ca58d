// The double kernel of models N and C, written once for any SIMD width (internal to
// kevo_models; included by one source file per instruction set, each compiled for it).
#pragma once

#include <xsimd/xsimd.hpp>

#include <array>
#include <cstddef>
#include <utility>

#include "models/Catalogue.h"
#include "models/SpecialFunctions.h"

namespace kevo::vector_kernel {

// What the kernel reads of one scan and the parameters, in double precision.
struct Component {
  double A = 0.0, S = 0.0, W = 0.0, D = 0.0, Eps = 0.0;
  double BottomA = 0.0, BottomB = 0.0;
  ComponentSlots Slots;
  int Mode = 0;  // 0 D stored, 1 fixed molar mass, 2 fixed friction ratio
  double K = 0.0;
};
struct Scan {
  ModelKind Kind = ModelKind::N;
  int Npar = 0;
  int Ncomp = 0;
  bool Separate = false;
  bool Derivatives = true;  // false: values only (Grad, the derivatives, left 0)
  bool Gradient = false;    // true: the radial gradient dc/dr alone, into Value
  double Rm = 0.0, Rb = 0.0, RelW = 1.0;
  double ScanTime = 0.0, FirstRadius = 0.0, PerCm = 0.0, ReferenceRadius = 0.0;
  double Baseline = 0.0, Rotation = 0.0;
  Component C[ModelMaxComponents + 1];
};

// The results of `count` points: out[i], the meniscus and bottom parts of each component
// (m[i * 4 + c - 1], bt[...], model N) and whether point i needs the extended function.
struct Results {
  ModelOutput* Out = nullptr;
  double* M = nullptr;
  double* Bt = nullptr;
  unsigned char* Fallback = nullptr;
};

constexpr double kCutoff = 106.5;
constexpr double kKappa = static_cast<double>(1.12837916709551L);
constexpr double kInvSqrtPi = static_cast<double>(kScaledErfcInvSqrtPi);
constexpr double kSlopeGap = static_cast<double>(2.0L * kScaledErfcInvSqrtPi - 1.12837916709551L);
// From this epsilon up, the radial reflection part is formed as written (see ReflectionRadial).
constexpr double kPlainRadialEpsilon = 1e-3;
// Largest exponent (and exp argument) the double kernel takes; beyond, the extended function.
constexpr double kRange = 690.0;

template <class Arch>
struct Kernel {
  using B = xsimd::batch<double, Arch>;
  using Mask = xsimd::batch_bool<double, Arch>;
  static constexpr std::size_t W = B::size;

  // exp(x^2) erfc(x) for x >= 0 of L batches at once (independent chains side by side), by the
  // algorithms of ScaledErfc: Gautschi's recurrence below 4.29, the continued fraction above.
  // Both are evaluated as ratios of linear recurrences (the numerators and denominators of
  // their fractions, all terms positive) with one division at the end instead of one per step;
  // their results are those of the extended algorithm to a few units in the last place.
  // What the reflection terms (arguments 1 and 2 of a ScaledErfc call: u2 and u3) need beside
  // their values: the slope 2 x v - 2 kInvSqrtPi as the extended ScaledErfcWithSlope forms it,
  // and the continued fraction's partial denominators (t after the steps 4, 3.5, ..., 1; of
  // 4.29 in lanes below it).
  struct Reflection {
    std::array<B, 2> Slope;
    std::array<std::array<B, 7>, 2> Chain;
  };

  // v in the lanes of m, else 0: a bitwise and (a mask of these widths has all bits of its true
  // lanes set).
  static B Keep(const Mask& m, const B& v) { return B(m.data) & v; }

  // With `refl`, also its slopes (when `slopes`) and partial denominators (when `chains`).
  template <std::size_t L>
  [[gnu::always_inline]] static void ScaledErfc(const std::array<B, L>& x, std::array<B, L>& out,
                                                Reflection* refl = nullptr, bool slopes = false,
                                                bool chains = false) {
    bool any_small = false, any_large = false;
    std::array<Mask, L> large;
    for (std::size_t j = 0; j < L; ++j) {
      large[j] = !(x[j] < B(4.29));
      any_small = any_small || !xsimd::all(large[j]);
      any_large = any_large || xsimd::any(large[j]);
    }
    const bool extras = refl != nullptr;
    std::array<B, L> cf{};
    std::array<B, 2> cf_slope{};
    if (any_large) {
      // t = x + 4 / x, t = x + 3.5 / t, ..., t = x + 1 / t, v = c / (x + 0.5 / t): with
      // t = x T / U and z = 1 / x^2, T' = T + a z U and U' = T, so that
      // v = c T / (x (T + 0.5 z U)) and the slope -v / t = -c z U / (T + 0.5 z U). T and U stay
      // near 1 (and z is 0 where x^2 overflows: v = c / x).
      constexpr double a[7] = {4.0, 3.5, 3.0, 2.5, 2.0, 1.5, 1.0};
      for (std::size_t j = 0; j < L; ++j) {
        const B xj = xsimd::select(large[j], x[j], B(4.29));
        const B z = B(1.0) / (xj * xj);
        B T = B(1.0) + B(a[0]) * z, U(1.0);
        for (std::size_t i = 1; i < 7; ++i) {
          const B next = T + (B(a[i]) * z) * U;
          U = T;
          T = next;
        }
        const B den = T + (B(0.5) * z) * U;
        cf[j] = B(kInvSqrtPi) * T / (xj * den);
        if (extras && (j == 1 || j == 2)) {
          if (slopes) cf_slope[j - 1] = -(B(kInvSqrtPi) * z * U) / den;
          if (chains) {
            std::array<B, 7>& t = refl->Chain[j - 1];
            t[0] = xj + B(a[0]) / xj;
            for (std::size_t i = 1; i < 7; ++i) t[i] = xj + B(a[i]) / t[i - 1];
          }
        }
      }
    }
    if (!any_small) {
      out = cf;
      if (extras && slopes) refl->Slope = cf_slope;
      return;
    }
    // The recurrence for the batches with a lane below 4.29 only (packed side by side; the
    // other lanes of those batches take x = 0).
    std::array<std::size_t, L> pick;
    std::size_t k = 0;
    for (std::size_t j = 0; j < L; ++j)
      if (!xsimd::all(large[j])) pick[k++] = j;
    out = cf;
    if (extras && slopes) refl->Slope = cf_slope;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((k == I + 1 ? Packed<I + 1>(pick, x, large, out, extras && slopes ? refl : nullptr)
                   : void()),
       ...);
    }
    (std::make_index_sequence<L>{});
  }

  // The recurrence's values (and slopes of arguments 1 and 2 when `refl`) of the K batches
  // pick[0..K) into the lanes below 4.29 of out (and refl->Slope).
  template <std::size_t K, std::size_t L>
  [[gnu::always_inline]] static void Packed(const std::array<std::size_t, L>& pick,
                                            const std::array<B, L>& x,
                                            const std::array<Mask, L>& large, std::array<B, L>& out,
                                            Reflection* refl) {
    std::array<B, K> px, pv, ps;
    for (std::size_t i = 0; i < K; ++i) px[i] = xsimd::select(large[pick[i]], B(0.0), x[pick[i]]);
    Recurrence<K>(px, pv, refl != nullptr ? &ps : nullptr);
    for (std::size_t i = 0; i < K; ++i) {
      const std::size_t j = pick[i];
      out[j] = xsimd::select(large[j], out[j], pv[i]);
      if (refl != nullptr && (j == 1 || j == 2))
        refl->Slope[j - 1] = xsimd::select(large[j], refl->Slope[j - 1], ps[i]);
    }
  }

  // Gautschi's recurrence of K batches of arguments below 4.29, with the slopes when `slope`.
  // The recurrence r = 0.5 / (xh + n r) from r = 0.5 / xh (steps n = nu .. n_top + 1, then
  // n_top .. 2) with r = 0.5 P / Q: Q' = xh Q + (n / 2) P, P' = Q, from P = 0, Q = 1 (r = 0,
  // whose step with any n gives 0.5 / xh); a lane before its first step takes steps with
  // n = 0, which keep r at 0.5 / xh. The sum s = r (lambda + s) with lambda = h2^(n - 1) and the
  // last steps' + h2 and r s + 1 are, over the common denominator, one polynomial in h with
  // the successive Q as coefficients: v = c H / (xh Q2 + 0.5 Q3), H the sum over n = 1 .. n_top
  // of h^(n - 1) Q(n + 1) (Q(n) after the step n), by Horner's rule as the Q come.
  template <std::size_t K>
  [[gnu::always_inline]] static void Recurrence(const std::array<B, K>& x, std::array<B, K>& v,
                                                std::array<B, K>* slope) {
    std::array<B, K> xh, h, q, pq, hs, ntop, nu;
    for (std::size_t j = 0; j < K; ++j) {
      h[j] = B(1.6) - B(static_cast<double>(0.372960372960373L)) * x[j];
      xh[j] = h[j] + x[j];
      ntop[j] = xsimd::nearbyint(B(30.0) - B(static_cast<double>(5.36130536130536L)) * x[j]);
      nu[j] = xsimd::nearbyint(B(30.0) - B(static_cast<double>(4.8951048951049L)) * x[j]);
      q[j] = B(1.0);
      pq[j] = B(0.0);
      hs[j] = B(0.0);
    }
    // From n = 31 in every lane (nu <= 30), so that a lane's rounding does not depend on the
    // others' arguments.
    for (double n = 31.0; n >= 3.0; n -= 1.0) {
      const B bn(n), half(0.5 * n);
      for (std::size_t j = 0; j < K; ++j) {
        const B next = xh[j] * q[j] + Keep(bn <= nu[j], half) * pq[j];
        hs[j] = h[j] * hs[j] + Keep(bn <= ntop[j], q[j]);
        pq[j] = q[j];
        q[j] = next;
      }
    }
    for (std::size_t j = 0; j < K; ++j) {
      // q = Q3, pq = Q4 (hs has taken Q4); the step n = 2.
      const B h3 = h[j] * hs[j] + q[j];
      const B q2 = xh[j] * q[j] + pq[j];
      const B den = xh[j] * q2 + B(0.5) * q[j];
      v[j] = B(kInvSqrtPi) * (h[j] * h3 + q2) / den;
      // 2 c (x r s + (x - xh) - r) / (xh + r) over the common denominator.
      if (slope != nullptr)
        (*slope)[j] = B(2.0 * kInvSqrtPi) * (h[j] * (x[j] * h3 - q2) - B(0.5) * q[j]) / den;
    }
  }

  // ScaledErfc(q) - ScaledErfc(p) for the reflection terms' 0 <= p <= q (q - p = delta,
  // values sp, sq): where both lie in the continued fraction's range, by the differences of its
  // partial denominators (no cancellation), else sq - sp.
  static B ScaledErfcDifference(const B& p, const B& q, const B& delta, const B& sp, const B& sq,
                                const Reflection& rf) {
    const Mask cf = p >= B(4.29);
    if (!xsimd::any(cf)) return sq - sp;
    const B pc = xsimd::select(cf, p, B(4.29)), qc = xsimd::select(cf, q, B(4.29));
    B d = delta * (B(1.0) - B(4.0) / (pc * qc));
    constexpr double a[7] = {3.5, 3.0, 2.5, 2.0, 1.5, 1.0, 0.5};
    for (std::size_t i = 0; i < 7; ++i) d = delta - B(a[i]) * d / (rf.Chain[0][i] * rf.Chain[1][i]);
    return xsimd::select(cf, -(sp * sq) * d / B(kInvSqrtPi), sq - sp);
  }

  // c9 + (nu2 + nu3) c14 of C, m7 + (nu2 + nu3) m17 of N: -2 (beta T2 - (2 - beta) T3) / eps +
  // 2 kappa (x2.G - (2 - beta) x3.G) sig2 with sig2 = 1 / (2 sqrt(eps k)). Where
  // 0 <= u2 < u3 <= the cut-off (x2.G = x3.G) it is x2.G ((2 / eps) (Sc3 - Sc2) + Sc2 + Sc3 -
  // kappa eps sig2) with Sc3 - Sc2 formed as a difference of itself (u3 - u2 = eps k sig2):
  // from the terms it loses the digits of 1 / eps. `plain` is the sum as written.
  static B ReflectionRadial(const B& plain, const B& u2, const B& u3, const B& eps, const B& k,
                            const B& sig2, const B& sc2, const B& sc3, const B& g,
                            const Reflection& rf) {
    // The plain sum loses the digits of 1 / eps: a few at the epsilons of most runs (and the
    // partial denominators are formed below kPlainRadialEpsilon only).
    if (!(eps.get(0) < kPlainRadialEpsilon)) return plain;
    const Mask close = u2 >= B(0.0) && u3 <= B(kCutoff);
    if (!xsimd::any(close)) return plain;
    const B dsc = ScaledErfcDifference(u2, u3, eps * k * sig2, sc2, sc3, rf);
    return xsimd::select(close, g * (B(2.0) / eps * dsc + (sc2 + sc3) - B(kKappa) * eps * sig2),
                         plain);
  }

  struct ErfcPair {
    B Erfc, Gauss;
  };
  // erfc(u) and exp(-u^2), both from the scaled value sc = ScaledErfc(|u|), cut off beyond
  // |u| > 106.5.
  static ErfcPair ErfcWithCutoff(const B& u, const B& sc) {
    const Mask pos = u >= B(0.0);
    const Mask beyond = xsimd::abs(u) > B(kCutoff);
    const B gauss = xsimd::exp(-(u * u));
    const B ew = gauss * sc;
    ErfcPair e;
    e.Gauss = xsimd::select(beyond, B(0.0), gauss);
    e.Erfc = xsimd::select(beyond, xsimd::select(pos, B(0.0), B(2.0)),
                           xsimd::select(pos, ew, B(2.0) - ew));
    return e;
  }

  struct ExpTerm {
    B T, G;  // f exp(a) erfc(u), f exp(a) exp(-u^2)
  };
  // With e_pos = exp(a - u^2), formed by the caller without the cancellation of a - u^2 (the
  // pairs of terms of the models share one closed form of it).
  static ExpTerm MakeExpTerm(const B& a, const B& f, const B& u, const B& sc, const B& e_pos,
                             Mask& fallback) {
    const Mask pos = u >= B(0.0);
    ExpTerm t;
    t.G = f * e_pos;
    t.T = t.G * sc;
    if (!xsimd::all(pos)) {
      const Mask neg = !pos;
      fallback = fallback || (neg && (a > B(kRange)));
      const B ea = f * xsimd::exp(xsimd::select(neg, xsimd::min(a, B(kRange)), B(0.0)));
      const B gauss = xsimd::exp(-(u * u));
      const Mask below = u < B(-kCutoff);
      t.T = xsimd::select(pos, t.T, xsimd::select(below, B(2.0) * ea, ea * (B(2.0) - gauss * sc)));
      t.G = xsimd::select(pos, t.G, xsimd::select(below, B(0.0), ea * gauss));
    }
    const Mask beyond = u > B(kCutoff);
    t.T = xsimd::select(beyond, B(0.0), t.T);
    t.G = xsimd::select(beyond, B(0.0), t.G);
    return t;
  }

  static B WithModeTerm(const Component& c, const B& grad_s, const B& grad_d) {
    if (c.Mode == 1) return grad_s + B(c.K) * grad_d;
    if (c.Mode == 2) return grad_s - B(c.D) * grad_d / B(2.0 * c.S);
    return grad_s;
  }

  static void Store(const B& v, double* lanes) { v.store_unaligned(lanes); }
  // The output's tables as plain arrays (no member function of the shared types is called
  // here, so no inline copy compiled for a wider instruction set can stand in for the others').
  static double* Grad(ModelOutput& o) { return reinterpret_cast<double*>(&o.Grad); }
  static double* Contribution(ModelOutput& o) { return reinterpret_cast<double*>(&o.Contribution); }

  // The radii of points i0.. of the block, the last repeated beyond its end.
  static B LoadRadii(const double* radii, std::size_t i0, std::size_t count) {
    alignas(64) double rin[W];
    for (std::size_t l = 0; l < W; ++l) rin[l] = radii[i0 + l < count ? i0 + l : count - 1];
    return B::load_aligned(rin);
  }
  using ComponentGrads = std::array<std::array<B, 3>, ModelMaxComponents + 1>;
  // Lane l of v into point i0 + l of the block's first n points.
  template <class Put>
  static void Scatter(const B& v, const Results& res, std::size_t i0, std::size_t n, Put&& put) {
    alignas(64) double lanes[W];
    Store(v, lanes);
    for (std::size_t l = 0; l < n; ++l) put(res.Out[i0 + l], lanes[l]);
  }
  // The end of a block of points, the same in N and C: the outputs cleared (the components'
  // contributions too when `contributions`), the value, the meniscus derivative and each
  // component's amplitude, D and S derivatives written, and every point whose quantities are
  // not all finite (or `bad` already) marked for the extended function. Returns the block's
  // number of points.
  static std::size_t Finish(const Scan& sc, std::size_t i0, std::size_t count, const Results& res,
                            Mask bad, const B& total, const B& grad4, const ComponentGrads& grads,
                            bool contributions);

  // ScaledErfc and its slope at n arguments >= 0 (as the reflection terms take them).
  static void ScaledErfcs(const double* x, std::size_t n, double* value, double* slope) {
    for (std::size_t i0 = 0; i0 < n; i0 += W) {
      const B xb = LoadRadii(x, i0, n);
      const std::array<B, 2> args{xb, xb};
      std::array<B, 2> v;
      Reflection rf;
      ScaledErfc<2>(args, v, &rf, true, false);
      alignas(64) double lv[W], ls[W];
      Store(v[0], lv);
      Store(rf.Slope[0], ls);
      for (std::size_t l = 0; l < W && i0 + l < n; ++l) {
        value[i0 + l] = lv[l];
        slope[i0 + l] = ls[l];
      }
    }
  }

  static void N(const Scan& sc, const double* radii, std::size_t count, const Results& res);
  static void C(const Scan& sc, const double* radii, std::size_t count, const Results& res);
};

template <class Arch>
void Kernel<Arch>::N(const Scan& sc, const double* radii, std::size_t count, const Results& res) {
  alignas(64) double lanes[W];
  // Each block sets the entries of the scan's components (or leaves them 0, for the whole scan).
  ComponentGrads grads{};
  std::array<B, ModelMaxComponents + 1> mparts{}, bparts{}, contrib{};
  for (std::size_t i0 = 0; i0 < count; i0 += W) {
    const B r = LoadRadii(radii, i0, count);
    const B t = B(sc.ScanTime) + (r - B(sc.FirstRadius)) * B(sc.PerCm);
    const B rm(sc.Rm), rb(sc.Rb);
    const B x = r / rm - B(1.0);
    const B rho = r / rb;
    const double qd = (sc.Rm / sc.Rb) * (sc.Rm / sc.Rb);
    const B relw(sc.RelW);
    Mask fallback(false);
    B value(0.0), bottom_value(0.0), grad4(0.0), grad5(0.0), gsum(0.0);
    for (int ci = 1; ci <= sc.Ncomp; ++ci) {
      const Component& c = sc.C[ci];
      const B eps(c.Eps), D(c.D), w(c.W), A(c.A);
      const B qeps(qd * c.Eps);
      const B ieps(1.0 / c.Eps);
      const B tau = B(2.0) * t * w;
      // Meniscus terms.
      const B E = xsimd::exp(tau);
      const B h = xsimd::sqrt(E);
      const B sigm = xsimd::sqrt((E - B(1.0)) * eps);
      const B beta = B(1.0) - eps / B(2.0);
      // 1 - beta as eps / 2 exactly: formed from the rounded beta it would lose the digits of
      // 1 / eps that the extended functions keep.
      const B omb = eps * B(0.5);
      const B k = B(2.0) * (h - B(1.0));
      const B sig2 = B(0.5) / xsimd::sqrt(eps * k);
      const B u1 = (eps / B(4.0) * (B(1.0) / h - h) + (h - x - B(1.0))) / sigm;
      const B a2 = B(2.0) * beta * x * ieps;
      const B a3 = (B(2.0) * x + omb * k) * ieps;
      const B u2 = (k * beta + B(2.0) * x) * sig2;
      const B u3 = ((B(2.0) - beta) * k + B(2.0) * x) * sig2;
      // Bottom terms.
      const B bB = (eps * B(c.BottomB) * (h - B(1.0)) + B(1.0)) * qeps;
      const B Beps = (h - B(1.0)) * B(c.BottomB) * qeps;
      const B Btau = qeps * B(c.BottomB) * eps * h / B(2.0);
      const B iB = B(1.0) / bB;
      const B sigb = B(0.5) / xsimd::sqrt(bB * tau);
      const B gam = bB / B(2.0) + B(1.0);
      const B gamp = B(2.0) - gam;
      // 2 rho (eps a (h - 1) + 1) - 2 as 2 (rho - 1) + 2 rho eps a (h - 1): near the bottom
      // the second term is a few millionths, and from 2 rho (...) - 2 it would keep only the
      // digits the extended function's longer mantissa keeps.
      const B Q = B(2.0) * ((r - rb) / rb) + B(2.0) * rho * (eps * B(c.BottomA) * (h - B(1.0)));
      const B Qtau = rho * B(c.BottomA) * eps * h;
      const B Qeps = B(2.0) * B(c.BottomA) * rho * (h - B(1.0));
      const B u4 = (gamp * tau - Q) * sigb;
      const B u5 = -(gamp * tau + Q) * sigb;
      const B u6 = -(gam * tau + Q) * sigb;
      const B a5 = gamp * Q * iB;
      const B a6 = tau / B(2.0) + Q * iB;

      std::array<B, 6> au{xsimd::abs(u1), xsimd::abs(u2), xsimd::abs(u3),
                          xsimd::abs(u4), xsimd::abs(u5), xsimd::abs(u6)};
      std::array<B, 6> scl;
      Reflection rf;
      const bool slopes = sc.Derivatives && !sc.Gradient;
      const bool chains = (sc.Gradient || sc.Derivatives) && c.Eps < kPlainRadialEpsilon;
      ScaledErfc<6>(au, scl, slopes || chains ? &rf : nullptr, slopes, chains);
      const ErfcPair e1 = ErfcWithCutoff(u1, scl[0]);
      const B f23 = B(1.0) / omb;
      // a2 - u2^2 = a3 - u3^2 = -((k beta - 2 x) sig2)^2 and a5 - u5^2 = a6 - u6^2 = -u4^2.
      const B w23 = (k * beta - B(2.0) * x) * sig2;
      const B e23 = xsimd::exp(-(w23 * w23));
      const ExpTerm x2 = MakeExpTerm(a2, f23, u2, scl[1], e23, fallback);
      const ExpTerm x3 = MakeExpTerm(a3, f23, u3, scl[2], e23, fallback);
      const ErfcPair e4 = ErfcWithCutoff(u4, scl[3]);
      const B f56 = B(2.0) * iB;
      const B e56 = xsimd::exp(-(u4 * u4));
      const ExpTerm x5 = MakeExpTerm(a5, f56, u5, scl[4], e56, fallback);
      const ExpTerm x6 = MakeExpTerm(a6, f56, u6, scl[5], e56, fallback);
      if (sc.Gradient) {
        // dc/dr, as NGradient forms it.
        const B nu1 = -B(kKappa) * e1.Gauss;
        const B nu2 = B(kKappa) * x2.G;
        const B nu3 = -B(kKappa) * (B(2.0) - beta) * x3.G;
        const B nu4 = B(kKappa) * e4.Gauss;
        const B nu5 = B(kKappa) * x5.G;
        const B nu6 = -B(kKappa) * gam * x6.G;
        const B m7 = -B(2.0) * (beta * x2.T - (B(2.0) - beta) * x3.T) / eps;
        const B m16 = -B(1.0) / sigm;
        const B m17 = B(2.0) * sig2;
        const B qh = Q / B(2.0);
        const B lamb = -B(1.0) / xsimd::sqrt(bB * tau);
        const B m5b = -B(2.0) * x5.T * gamp / bB + B(2.0) * gam * x6.T / bB;
        const B radial = nu1 * m16 + ReflectionRadial(m7 + nu2 * m17 + nu3 * m17, u2, u3, eps, k,
                                                      sig2, scl[1], scl[2], x2.G, rf);
        gsum += B(0.5) * A / E *
                (((nu4 * lamb + m5b + nu5 * lamb + nu6 * lamb) * (qh + B(1.0))) / r + radial / rm);
        continue;
      }
      const B M = e1.Erfc - x2.T + (B(2.0) - beta) * x3.T;
      const B Bt = gam * x6.T - e4.Erfc - x5.T;
      const B Ap = B(0.5) * A / E;
      mparts[ci] = M;
      bparts[ci] = Bt;
      const B contribution = Ap * (M + Bt);
      contrib[ci] = contribution;
      value += sc.Separate ? Ap * M : contribution;
      bottom_value += Ap * Bt;

      if (!sc.Derivatives) continue;
      const B nu1 = -B(kKappa) * e1.Gauss;
      const B nu2 = B(kKappa) * x2.G;
      const B nu3 = -B(kKappa) * (B(2.0) - beta) * x3.G;
      const B nu4 = B(kKappa) * e4.Gauss;
      const B nu5 = B(kKappa) * x5.G;
      const B nu6 = -B(kKappa) * gam * x6.G;

      const B heps = ieps / B(2.0);
      const B hB = iB / B(2.0);
      const B m1 = (x2.T * a2 - (B(2.0) - beta) * x3.T * a3) * ieps;
      const B m2 = (gam * x6.T - x5.T * gamp) * iB;
      const B d1 = ((B(1.0) / h - h) / B(4.0)) / sigm - u1 * heps;
      const B d2 = -u2 * heps;
      const B d3 = -u3 * heps;
      const B d4 = -u4 * hB;
      const B d5 = -u5 * hB;
      const B d6 = -u6 * hB;
      const B v = ci == 1 ? -tau * sigb / B(2.0) : tau * sigb;

      const B m3 = (B(2.0) - beta) / B(2.0) * x3.T * h - M;
      const B m4 = gam / B(2.0) * x6.T - Bt;
      const B m5 = ((x3.T - x2.T) - x2.T * x - x3.T / B(4.0) * (eps + B(2.0)) * k) * ieps;
      const B m6 = x5.T * Q * hB;
      const B m7 = -B(2.0) * (beta * x2.T - (B(2.0) - beta) * x3.T) * ieps;
      const B m8 = k / B(2.0) * sig2;
      const B m9 = (a5 + B(1.0)) * x5.T * iB - (gam * Q * iB + B(1.0)) * x6.T * iB;
      const B m10 = ((h - eps / B(4.0) * (B(1.0) / h + h)) / sigm - u1 * E / (E - B(1.0))) / B(2.0);
      const B m11 = (beta * sig2 - u2 / B(2.0) / k) * h;
      const B m12 = ((B(2.0) - beta) * sig2 - u3 / B(2.0) / k) * h;
      const B m13 = -u5 / B(2.0) / tau;
      const B m14 = -u4 / B(2.0) / tau;
      const B m15 = -u6 / B(2.0) / tau - gam * sigb;
      const B m16 = -B(1.0) / sigm;
      const B m17 = B(2.0) * sig2;

      // The reflection's part of deps and nu2 m11 + nu3 m12, as the extended N forms them.
      const Mask scaled = u2 >= B(0.0);
      const bool all_scaled = xsimd::all(scaled);
      B refl_eps(0.0), s23(0.0);
      if (!all_scaled) {
        refl_eps = (m1 + m5) + (m8 + d2) * nu2 + (d3 - m8) * nu3;
        s23 = nu2 * m11 + nu3 * m12;
      }
      if (xsimd::any(scaled)) {
        const B wsq = w23 * w23;
        const B H2 = rf.Slope[0] + B(kSlopeGap), H3 = rf.Slope[1] + B(kSlopeGap);
        const B ke = B(kKappa) * eps * m8;
        const B g2 = scl[1] * (-B(1.0) - x - wsq) + u2 * H2 / B(2.0) + ke;
        const B g3 = scl[2] * (B(1.0) - (eps + B(2.0)) * k / B(4.0) + (B(2.0) - beta) * wsq) +
                     (B(2.0) - beta) * (ke - u3 * H3 / B(2.0));
        const B refl_new = (x2.G * g2 + x3.G * g3) * ieps;
        refl_eps = all_scaled ? refl_new : xsimd::select(scaled, refl_new, refl_eps);
        const B d23 = xsimd::select(u3 > B(kCutoff), x2.G, B(0.0));
        const B s23_new = B(kKappa) * (d23 * m11 + h * x3.G * eps / B(2.0) *
                                                       (u3 / B(2.0) / k - (B(2.0) + omb) * sig2));
        s23 = all_scaled ? s23_new : xsimd::select(scaled, s23_new, s23);
      }
      const B dB = (v + d4) * nu4 + (m6 + m9) + (d5 - v) * nu5 + (v + d6) * nu6;
      const B dQ = -(nu4 + nu5 + nu6) * sigb + m2;
      const B deps = nu1 * d1 + refl_eps + dQ * Qeps + dB * Beps;
      const B phi = deps * eps + dB * bB;

      const B grad_amp = (M + Bt) * B(0.5) / E;
      const B grad_d = phi / D * Ap;
      const B grad_s =
          Ap * relw / w *
          ((nu1 * m10 + m3 + s23 + dQ * Qtau + dB * Btau + m4 + nu4 * m13 + nu5 * m14 + nu6 * m15) *
               tau -
           phi);
      const B radial = nu1 * m16 + ReflectionRadial(m7 + nu2 * m17 + nu3 * m17, u2, u3, eps, k,
                                                    sig2, scl[1], scl[2], x2.G, rf);
      grad4 += -Ap * (B(2.0) * deps * eps + radial * (x + B(1.0))) / rm;
      grad5 += -Ap * (B(2.0) * dB * bB + (Q + B(2.0)) * dQ) / rb;
      grads[ci] = {grad_amp, grad_d, WithModeTerm(c, grad_s, grad_d)};
    }
    const B slope_arm = r - B(sc.ReferenceRadius);
    B total = value, bottom = bottom_value;
    if (sc.Gradient) {
      total = gsum;
      bottom = B(0.0);
    } else if (!sc.Separate) {
      total = value + B(sc.Baseline) + B(sc.Rotation) * slope_arm;
      bottom = B(0.0);
    }
    // Anything not finite goes to the extended function.
    const Mask bad = fallback || !xsimd::isfinite(grad5);
    const std::size_t n = Finish(sc, i0, count, res, bad, total, grad4, grads, true);
    auto scatter = [&](const B& v, auto&& put) { Scatter(v, res, i0, n, put); };
    scatter(bottom, [](ModelOutput& o, double d) { o.BottomPart = d; });
    scatter(slope_arm, [](ModelOutput& o, double d) { Grad(o)[RotationPosition] = d; });
    scatter(grad5, [](ModelOutput& o, double d) { Grad(o)[BottomPosition] = d; });
    for (int ci = 1; ci <= sc.Ncomp; ++ci) {
      const auto cz = static_cast<std::size_t>(ci);
      scatter(contrib[cz], [cz](ModelOutput& o, double d) { Contribution(o)[cz] = d; });
      Store(mparts[cz], lanes);
      for (std::size_t l = 0; l < n; ++l) res.M[(i0 + l) * 4 + cz - 1] = lanes[l];
      Store(bparts[cz], lanes);
      for (std::size_t l = 0; l < n; ++l) res.Bt[(i0 + l) * 4 + cz - 1] = lanes[l];
    }
  }
}

template <class Arch>
void Kernel<Arch>::C(const Scan& sc, const double* radii, std::size_t count, const Results& res) {
  // Each block sets the entries of the scan's components (or leaves them 0, for the whole scan).
  ComponentGrads grads{};
  for (std::size_t i0 = 0; i0 < count; i0 += W) {
    const B r = LoadRadii(radii, i0, count);
    const B t = B(sc.ScanTime) + (r - B(sc.FirstRadius)) * B(sc.PerCm);
    const B rm(sc.Rm);
    const B x = r / rm - B(1.0);
    const B relw(sc.RelW);
    Mask fallback(false);
    B value(0.0), grad4(0.0), gsum(0.0);
    for (int ci = 1; ci <= sc.Ncomp; ++ci) {
      const Component& c = sc.C[ci];
      const B eps(c.Eps), D(c.D), w(c.W), A(c.A);
      const B tau = B(2.0) * w * t;
      const B E = xsimd::exp(tau);
      const B h = xsimd::sqrt(E);
      const B sigm = xsimd::sqrt((E - B(1.0)) * eps);
      const B beta = B(1.0) - eps / B(2.0);
      const B omb = eps * B(0.5);  // 1 - beta, see N
      const B Ap = A / B(2.0) / E;
      const B u1 = (eps / B(4.0) * (B(1.0) / h - h) + (h - x - B(1.0))) / sigm;
      const B a2 = B(2.0) * beta * x / eps;
      const B k = B(2.0) * (xsimd::sqrt(E) - B(1.0));
      const B rho2 = B(2.0) * xsimd::sqrt(eps * k);
      const B a3 = (B(2.0) * x + omb * k) / eps;
      const B u2 = (k * beta + B(2.0) * x) / rho2;
      const B u3 = ((B(2.0) - beta) * k + B(2.0) * x) / rho2;
      std::array<B, 3> au{xsimd::abs(u1), xsimd::abs(u2), xsimd::abs(u3)};
      std::array<B, 3> scl;
      Reflection rf;
      const bool slopes = sc.Derivatives && !sc.Gradient;
      const bool chains = (sc.Gradient || sc.Derivatives) && c.Eps < kPlainRadialEpsilon;
      ScaledErfc<3>(au, scl, slopes || chains ? &rf : nullptr, slopes, chains);
      const ErfcPair e1 = ErfcWithCutoff(u1, scl[0]);
      const B f23 = B(1.0) / omb;
      // a2 - u2^2 = a3 - u3^2 = -((k beta - 2 x) / rho2)^2.
      const B w23 = (k * beta - B(2.0) * x) / rho2;
      const B e23 = xsimd::exp(-(w23 * w23));
      const ExpTerm x2 = MakeExpTerm(a2, f23, u2, scl[1], e23, fallback);
      const ExpTerm x3 = MakeExpTerm(a3, f23, u3, scl[2], e23, fallback);
      const B T2 = x2.T, T3 = x3.T;
      const B M = (B(2.0) - beta) * T3 + (e1.Erfc - T2);
      const B nu1 = -B(kKappa) * e1.Gauss;
      const B nu2 = B(kKappa) * x2.G;
      const B nu3 = -B(kKappa) * (B(2.0) - beta) * x3.G;
      const B c9 = -B(2.0) * (beta * T2 - (B(2.0) - beta) * T3) / eps;
      const B c13 = -B(1.0) / sigm;
      const B c14 = B(2.0) / rho2;
      // The radial part nu1 c13 + c9 + (nu2 + nu3) c14.
      const B radial = nu1 * c13 + ReflectionRadial(c9 + nu2 * c14 + nu3 * c14, u2, u3, eps, k,
                                                    B(1.0) / rho2, scl[1], scl[2], x2.G, rf);
      if (sc.Gradient) {  // dc/dr, as CGradient forms it
        gsum += Ap * radial / rm;
        continue;
      }
      value += Ap * M;

      if (!sc.Derivatives) continue;
      const B c1 = B(2.0) * (T2 * a2 - (B(2.0) - beta) * T3 * a3) / eps;
      const B c2 = ((B(1.0) / h - h) / B(2.0)) / sigm - u1 / eps;
      const B c3 = -u2 / eps;
      const B c4 = -u3 / eps;
      const B c5 = B(2.0) * ((B(2.0) - beta) * omb * T3 / eps * h - M);
      const B c6 = (T3 - T2) / omb - (B(2.0) * T2 * x + (B(2.0) - beta) * T3 * k) / eps;
      const B c7 = k / rho2;
      const B c10 = (h - eps / B(4.0) * (B(1.0) / h + h)) / sigm - u1 * E / (E - B(1.0));
      const B c11 = ((beta * k - B(2.0) * x) * h / k) / rho2;
      const B c12 = (((B(2.0) - beta) * k - B(2.0) * x) * h / k) / rho2;
      const Mask scaled = u2 >= B(0.0);
      const bool all_scaled = xsimd::all(scaled);
      B lam(0.0), s23(0.0);
      if (!all_scaled) {
        lam = -c6 / B(2.0) + c1 + nu1 * c2 + (c3 - c7 / B(2.0)) * nu2 + (c4 + c7 / B(2.0)) * nu3;
        s23 = nu2 * c11 + nu3 * c12;
      }
      if (xsimd::any(scaled)) {
        // The same without the differences of terms of about 1 / eps^2 times the result, as
        // the extended C forms it.
        const B w23sq = w23 * w23;
        const B H2 = rf.Slope[0] + B(kSlopeGap), H3 = rf.Slope[1] + B(kSlopeGap);
        const B kc7 = eps * B(kKappa) * c7 / B(2.0);
        const B g2 = scl[1] * (B(1.0) + x - B(2.0) * w23sq) + u2 * H2 - kc7;
        const B g3 =
            (B(2.0) - beta) * (scl[2] * (k / B(2.0) + B(2.0) * w23sq) - u3 * H3 - kc7) - scl[2];
        const B lam_new = (x2.G * g2 + x3.G * g3) / eps + nu1 * c2;
        lam = all_scaled ? lam_new : xsimd::select(scaled, lam_new, lam);
        const B d23 = xsimd::select(u3 > B(kCutoff), x2.G, B(0.0));
        const B s23_new =
            B(kKappa) * (d23 * c11 - eps * x3.G * (c11 / B(2.0) + (B(2.0) - beta) * h / rho2));
        s23 = all_scaled ? s23_new : xsimd::select(scaled, s23_new, s23);
      }
      const B psi = lam * eps / B(2.0);
      const B grad_d = Ap * psi / D;
      const B grad_s = Ap * relw * ((nu1 * c10 + c5 + s23) * tau / B(2.0) - psi) / w;
      grads[ci] = {M / B(2.0) / E, grad_d, WithModeTerm(c, grad_s, grad_d)};
      grad4 += -(Ap / rm) * (lam * eps + radial * r / rm);
    }
    const B total = sc.Gradient ? gsum : value + B(sc.Baseline);
    Finish(sc, i0, count, res, fallback, total, grad4, grads, false);
  }
}

template <class Arch>
std::size_t Kernel<Arch>::Finish(const Scan& sc, std::size_t i0, std::size_t count,
                                 const Results& res, Mask bad, const B& total, const B& grad4,
                                 const ComponentGrads& grads, bool contributions) {
  bad = bad || !xsimd::isfinite(total) || !xsimd::isfinite(grad4);
  for (int ci = 1; ci <= sc.Ncomp; ++ci)
    for (const B& gv : grads[ci]) bad = bad || !xsimd::isfinite(gv);
  const std::size_t n = count - i0 < W ? count - i0 : W;
  auto scatter = [&](const B& v, auto&& put) { Scatter(v, res, i0, n, put); };
  for (std::size_t l = 0; l < n; ++l) {
    ModelOutput& o = res.Out[i0 + l];
    for (int kk = 1; kk <= sc.Npar; ++kk) Grad(o)[kk] = 0.0;
    if (contributions)
      for (int cc = 0; cc <= ModelMaxComponents; ++cc) Contribution(o)[cc] = 0.0;
    Grad(o)[BaselinePosition] = 1.0;
  }
  scatter(total, [](ModelOutput& o, double d) { o.Value = d; });
  scatter(grad4, [](ModelOutput& o, double d) { Grad(o)[MeniscusPosition] = d; });
  for (int ci = 1; ci <= sc.Ncomp; ++ci) {
    const ComponentSlots& s = sc.C[ci].Slots;
    const auto a = static_cast<std::size_t>(s.Amplitude), sd = static_cast<std::size_t>(s.D),
               ss = static_cast<std::size_t>(s.S);
    scatter(grads[ci][0], [a](ModelOutput& o, double d) { Grad(o)[a] = d; });
    scatter(grads[ci][1], [sd](ModelOutput& o, double d) { Grad(o)[sd] = d; });
    scatter(grads[ci][2], [ss](ModelOutput& o, double d) { Grad(o)[ss] = d; });
  }
  alignas(64) double lanes[W];
  Store(xsimd::select(bad, B(1.0), B(0.0)), lanes);
  for (std::size_t l = 0; l < n; ++l) res.Fallback[i0 + l] = lanes[l] != 0.0 ? 1 : 0;
  return n;
}

// The entry points one source file per instruction set defines.
void RunN_avx2(const Scan&, const double*, std::size_t, const Results&);
void RunC_avx2(const Scan&, const double*, std::size_t, const Results&);
void RunN_sse2(const Scan&, const double*, std::size_t, const Results&);
void RunC_sse2(const Scan&, const double*, std::size_t, const Results&);
void RunScaledErfc_avx2(const double*, std::size_t, double*, double*);
void RunScaledErfc_sse2(const double*, std::size_t, double*, double*);

}  // namespace kevo::vector_kernel
