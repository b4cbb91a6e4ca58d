// Model N: sector cell with meniscus and bottom boundary, one to four components.
#include "models/BottomTerms.h"
#include "models/ModelFunctions.h"

namespace kevo::model_functions {

namespace {

// Meniscus terms of one component (shared by the concentration and gradient functions).
struct MeniscusTerms {
  // E = e^tau and h = e^(tau / 2). u1, u2 and u3 are the arguments of the three erfc terms, a2 and
  // a3 the exponents that go with u2 and u3. M sums the three terms, still without the factor A /
  // (2 E).
  Ld E, h, sigm, beta, u1, a2, k, a3, sig2, u2, u3;
  ErfcPair e1;
  Ld T2, T3, G2, G3, M;  // S2 erfc(u2), S3 erfc(u3), S2 exp(-u2^2), S3 exp(-u3^2)
  ExpTerm x2, x3;
};

// The meniscus terms that depend on eps and tau alone.
struct MeniscusTimeTerms {
  // TimeTermsOf fills these by position from the kept array, so a new order here must be repeated
  // there.
  Ld E, h, sigm, beta, k, sig2;
};
// Needs tau > 0 and eps > 0: at tau = 0, sigm and k are 0 and sig2 is infinite. For E = 1.21 and
// eps = 0.01: h = 1.1, k = 0.2, beta = 0.995, sigm = sqrt(0.0021) = 0.0458 and sig2 = 0.5 /
// sqrt(0.002) = 11.18.
MeniscusTimeTerms MakeMeniscusTimeTerms(Ld eps, Ld tau) {
  MeniscusTimeTerms m;
  m.E = std::exp(tau);
  m.h = std::sqrt(m.E);
  m.sigm = std::sqrt((m.E - 1.0L) * eps);
  m.beta = 1.0L - eps / 2.0L;
  m.k = 2.0L * (m.h - 1.0L);
  m.sig2 = 0.5L / std::sqrt(eps * m.k);
  return m;
}

MeniscusTerms MakeMeniscusTerms(const MeniscusTimeTerms& mt, Ld eps, Ld x) {
  MeniscusTerms m;
  const Ld ieps = 1.0L / eps;
  m.E = mt.E;
  m.h = mt.h;
  m.sigm = mt.sigm;
  m.beta = mt.beta;
  m.u1 = (eps / 4.0L * (1.0L / m.h - m.h) + (m.h - x - 1.0L)) / m.sigm;
  m.a2 = 2.0L * m.beta * x * ieps;
  m.k = mt.k;
  m.a3 = (2.0L * x + (1.0L - m.beta) * m.k) * ieps;
  m.sig2 = mt.sig2;
  m.u2 = (m.k * m.beta + 2.0L * x) * m.sig2;
  m.u3 = ((2.0L - m.beta) * m.k + 2.0L * x) * m.sig2;
  m.e1 = ErfcWithCutoff(m.u1, kCutoff);
  // S2 = exp(a2) / (1 - beta), S3 = exp(a3) / (1 - beta).
  m.x2 = MakeExpTerm(m.a2, 1.0L, 1.0L - m.beta, m.u2);
  m.x3 = MakeExpTerm(m.a3, 1.0L, 1.0L - m.beta, m.u3);
  const ExpTerm &x2 = m.x2, &x3 = m.x3;
  m.T2 = x2.T;
  m.G2 = x2.G;
  m.T3 = x3.T;
  m.G3 = x3.G;
  m.M = m.e1.Erfc - m.T2 + (2.0L - m.beta) * m.T3;
  return m;
}

// For NGradient, whose const state leaves no place to keep time terms.
MeniscusTerms MakeMeniscusTerms(Ld eps, Ld tau, Ld x) {
  return MakeMeniscusTerms(MakeMeniscusTimeTerms(eps, tau), eps, x);
}

// Tells +0 from -0. A NaN never equals itself, so a key with a NaN has the terms formed anew.
bool SameValue(Ld a, Ld b) { return a == b && std::signbit(a) == std::signbit(b); }

// The time terms of component c from the scan's state where they were formed from the same
// eps, tau, q eps and bottom coefficient b; formed and kept otherwise.
void TimeTermsOf(ScanState& st, int c, Ld eps, Ld tau, Ld qeps, Ld b, MeniscusTimeTerms& mt,
                 BottomTimeTerms& bt) {
  ScanState::TimeTerms& kept = st.Kept[Ix(c)];
  const std::array<Ld, 4> key{eps, tau, qeps, b};
  bool same = kept.Valid;
  for (std::size_t i = 0; same && i < key.size(); ++i) same = SameValue(kept.Key[i], key[i]);
  auto& v = kept.Value;
  if (same) {
    // Same order as v is filled below: six meniscus values, then seven bottom values.
    mt = {v[0], v[1], v[2], v[3], v[4], v[5]};
    bt = {v[6], v[7], v[8], v[9], v[10], v[11], v[12]};
    return;
  }
  mt = MakeMeniscusTimeTerms(eps, tau);
  bt = MakeBottomTimeTerms(eps, mt.h, tau, qeps, b);
  v = {mt.E,    mt.h,    mt.sigm, mt.beta, mt.k,   mt.sig2, bt.B,
       bt.Beps, bt.Btau, bt.iB,   bt.sigb, bt.gam, bt.gamp};
  kept.Key = key;
  kept.Valid = true;
}

}  // namespace

void NConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState& st, ModelOutput& out) {
  const int npar = p.Npar;
  const int ncomp = p.Components();
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld rb = p[BottomPosition];
  const Ld x = r / rm - 1.0L;
  const Ld rho = r / rb;
  const Ld q = (rm / rb) * (rm / rb);
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld rm2 = rm * rm;

  for (int k = 1; k <= npar; ++k) out.Grad[Ix(k)] = 0.0;
  out.Contribution.fill(0.0);

  Ld value = 0.0L, bottom_value = 0.0L;
  Ld grad4 = 0.0L, grad5 = 0.0L;
  Ld m_now = 0.0L, m_prev = 0.0L, bt_now = 0.0L, bt_prev = 0.0L;
  Ld last_h = 1.0L, last_eps = 0.0L;

  for (int c = 1; c <= ncomp; ++c) {
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    const ComponentRelation& rel = in.Relations[Ix(c)];
    const Ld A = p[slots.Amplitude];
    const Ld S = p[slots.S];
    const Ld w = S * relw;
    const Diffusion dif = ComponentDiffusion(rel, p[slots.D], S, w, rm2, relw, 0.0001L);
    const Ld eps = dif.Eps;
    const Ld D = dif.D;

    // This is eps with the bottom radius in place of the meniscus: 2 D / (w rm^2) times (rm /
    // rb)^2 is 2 D / (w rb^2).
    const Ld qeps = q * eps;
    const Ld ieps = 1.0L / eps;
    const Ld tau = 2.0L * t * w;
    MeniscusTimeTerms mt;
    BottomTimeTerms bt;
    TimeTermsOf(st, c, eps, tau, qeps, st.BottomB[Ix(c)], mt, bt);
    const MeniscusTerms m = MakeMeniscusTerms(mt, eps, x);
    const Ld E = m.E, h = m.h, beta = m.beta;
    const Ld Ap = 0.5L * A / E;
    const BottomTerms b = MakeBottomTerms(bt, eps, h, tau, rho, st.BottomA[Ix(c)]);

    // The sums left by the preceding call must be read before they are overwritten, because
    // ValidityStep needs the old and the new ones. They carry no amplitude.
    m_prev += st.MeniscusSum[Ix(c)];
    bt_prev += st.BottomSum[Ix(c)];
    st.MeniscusSum[Ix(c)] = m.M;
    st.BottomSum[Ix(c)] = b.Bt;
    m_now += m.M;
    bt_now += b.Bt;

    const Ld contribution = Ap * (m.M + b.Bt);
    out.Contribution[Ix(c)] = static_cast<double>(contribution);
    // With separate parts, value holds the meniscus part alone and bottom_value the rest;
    // otherwise value holds both and bottom_value is not returned.
    value += in.SeparateBoundaryParts ? Ap * m.M : contribution;
    bottom_value += Ap * b.Bt;

    // Derivative quantities.
    const Ld nu1 = -kKappa * m.e1.Gauss;
    const Ld nu2 = kKappa * m.G2;
    const Ld nu3 = -kKappa * (2.0L - beta) * m.G3;
    const Ld nu4 = kKappa * b.e4.Gauss;
    const Ld nu5 = kKappa * b.G5;
    const Ld nu6 = -kKappa * b.gam * b.G6;

    const Ld heps = ieps / 2.0L;
    const Ld hB = b.iB / 2.0L;
    const Ld m1 = (m.T2 * m.a2 - (2.0L - beta) * m.T3 * m.a3) * ieps;
    const Ld m2 = (b.gam * b.T6 - b.T5 * b.gamp) * b.iB;
    const Ld d1 = ((1.0L / h - h) / 4.0L) / m.sigm - m.u1 * heps;
    const Ld d2 = -m.u2 * heps;
    const Ld d3 = -m.u3 * heps;
    const Ld d4 = -b.u4 * hB;
    const Ld d5 = -b.u5 * hB;
    const Ld d6 = -b.u6 * hB;
    const Ld v = c == 1 ? -tau * b.sigb / 2.0L : tau * b.sigb;

    // The -M here and the -Bt in m4 come from the prefactor 1 / E = e^(-tau), whose slope by tau
    // is -1 / E.
    const Ld m3 = (2.0L - beta) / 2.0L * m.T3 * h - m.M;
    const Ld m4 = b.gam / 2.0L * b.T6 - b.Bt;
    const Ld m5 = ((m.T3 - m.T2) - m.T2 * x - m.T3 / 4.0L * (eps + 2.0L) * m.k) * ieps;
    const Ld m6 = b.T5 * b.Q * hB;
    const Ld m7 = -2.0L * (beta * m.T2 - (2.0L - beta) * m.T3) * ieps;
    const Ld m8 = m.k / 2.0L * m.sig2;
    const Ld m9 = (b.a5 + 1.0L) * b.T5 * b.iB - (b.gam * b.Q * b.iB + 1.0L) * b.T6 * b.iB;
    // m10, m11 and m12 are the slopes of u1, u2 and u3 by tau, using dh/dtau = h / 2 and dk/dtau =
    // h.
    const Ld m10 = ((h - eps / 4.0L * (1.0L / h + h)) / m.sigm - m.u1 * E / (E - 1.0L)) / 2.0L;
    const Ld m11 = (beta * m.sig2 - m.u2 / 2.0L / m.k) * h;
    const Ld m12 = ((2.0L - beta) * m.sig2 - m.u3 / 2.0L / m.k) * h;
    const Ld m13 = -b.u5 / 2.0L / tau;
    const Ld m14 = -b.u4 / 2.0L / tau;
    const Ld m15 = -b.u6 / 2.0L / tau - b.gam * b.sigb;
    // Slopes by x: u1 changes by -1 / sigm, u2 and u3 by 2 sig2 each.
    const Ld m16 = -1.0L / m.sigm;
    const Ld m17 = 2.0L * m.sig2;

    // The meniscus reflection's part of deps and nu2 m11 + nu3 m12 (of dS), written where
    // u3 > u2 >= 0 without the differences of terms of about 1 / eps^2 (1 / eps) times the
    // result: as in model C, with T = G Sc, a - u^2 = -w^2 and H = 2 u Sc - kappa,
    // a Sc - kappa u / 2 = (u H - 2 w^2 Sc) / 2, and m12 - m11 = eps k sig2 h.
    Ld refl_eps, s23;
    if (m.x2.Scaled) {
      // With E = 1.21, eps = 0.01 and x = 0.1: a2 = 19.9 and u2^2 = 19.900125, a3 = 20.1 and u3^2
      // = 20.100125. Both differences are -0.000125, which -wb^2 gives without subtracting the
      // large numbers.
      const Ld wb = (m.k * beta - 2.0L * x) * m.sig2;
      const Ld wsq = wb * wb;
      const Ld ke = kKappa * eps * m8;
      const Ld g2 = m.x2.Sc * (-1.0L - x - wsq) + m.u2 * m.x2.H / 2.0L + ke;
      const Ld g3 = m.x3.Sc * (1.0L - (eps + 2.0L) * m.k / 4.0L + (2.0L - beta) * wsq) +
                    (2.0L - beta) * (ke - m.u3 * m.x3.H / 2.0L);
      refl_eps = (m.x2.G * g2 + m.x3.G * g3) * ieps;
      // G2 and G3 are equal while both are formed, as a - u^2 and the divisor agree, so their
      // difference is 0. Once u3 passes the cut-off, G3 counts as 0 and the difference is all of
      // G2.
      const Ld d23 = m.u3 > kCutoff ? m.x2.G : 0.0L;
      s23 = kKappa * (d23 * m11 +
                      h * m.x3.G * eps / 2.0L * (m.u3 / 2.0L / m.k - (2.0L + eps / 2.0L) * m.sig2));
    } else {
      refl_eps = (m1 + m5) + (m8 + d2) * nu2 + (d3 - m8) * nu3;
      s23 = nu2 * m11 + nu3 * m12;
    }
    const Ld dB = (v + d4) * nu4 + (m6 + m9) + (d5 - v) * nu5 + (v + d6) * nu6;
    const Ld dQ = -(nu4 + nu5 + nu6) * b.sigb + m2;
    const Ld deps = nu1 * d1 + refl_eps + dQ * b.Qeps + dB * b.Beps;
    // phi is D times the slope by D, since eps is proportional to D. It enters grad_s with a minus
    // sign, because S stands in the denominator of eps.
    const Ld phi = deps * eps + dB * b.B;

    const Ld grad_amp = (m.M + b.Bt) * 0.5L / E;
    const Ld grad_d = phi / D * Ap;
    // relw / w is 1 / S. tau is proportional to S, so the slope by tau is multiplied by tau before
    // phi is taken off.
    const Ld grad_s = Ap * relw / w *
                      ((nu1 * m10 + m3 + s23 + dQ * b.Qtau + dB * b.Btau + m4 + nu4 * m13 +
                        nu5 * m14 + nu6 * m15) *
                           tau -
                       phi);
    // rm acts through eps, which goes as 1 / rm^2, and through x, with dx/drm = -(x + 1) / rm.
    grad4 += -Ap * (2.0L * deps * eps + (nu1 * m16 + m7 + nu2 * m17 + nu3 * m17) * (x + 1.0L)) / rm;
    grad5 += -Ap * (2.0L * dB * b.B + (b.Q + 2.0L) * dQ) / rb;

    out.Grad[Ix(slots.Amplitude)] = static_cast<double>(grad_amp);
    out.Grad[Ix(slots.D)] = static_cast<double>(grad_d);
    out.Grad[Ix(slots.S)] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));

    // After the loop these belong to the last component, while the sums passed to ValidityStep
    // cover all of them.
    last_h = h;
    last_eps = eps;
  }

  const Ld slope_arm = r - static_cast<Ld>(in.ReferenceRadius);
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[RotationPosition] = static_cast<double>(slope_arm);
  out.Grad[MeniscusPosition] = static_cast<double>(grad4);
  out.Grad[BottomPosition] = static_cast<double>(grad5);
  if (in.SeparateBoundaryParts) {
    out.Value = static_cast<double>(value);
    out.BottomPart = static_cast<double>(bottom_value);
  } else {
    out.Value = static_cast<double>(value + static_cast<Ld>(p[BaselinePosition]) +
                                    static_cast<Ld>(p[RotationPosition]) * slope_arm);
    out.BottomPart = 0.0;
  }

  ValidityStep(in, pt, st, m_now, m_prev, bt_now, bt_prev, x, last_h, last_eps);
}

void NGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState& st, ModelOutput& out) {
  const int ncomp = p.Components();
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld rb = p[BottomPosition];
  const Ld x = r / rm - 1.0L;
  const Ld rho = r / rb;
  const Ld q = (rm / rb) * (rm / rb);
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld rm2 = rm * rm;

  Ld sum = 0.0L;
  for (int c = 1; c <= ncomp; ++c) {
    const ComponentSlots slots = SlotsOf(p.Kind, c);
    const ComponentRelation& rel = in.Relations[Ix(c)];
    const Ld A = p[slots.Amplitude];
    const Ld S = p[slots.S];
    const Ld w = S * relw;
    Ld D = p[slots.D];
    if (c > 1 && rel.FixedMolarMass) D = S * static_cast<Ld>(rel.K);
    const Ld eps = 2.0L * D / w / rm2;
    const Ld tau = 2.0L * t * w;
    const MeniscusTerms m = MakeMeniscusTerms(eps, tau, x);
    const Ld beta = m.beta;
    const Ld Ap = 0.5L * A / m.E;
    const BottomTerms b =
        MakeBottomTerms(eps, m.h, tau, rho, q * eps, st.BottomA[Ix(c)], st.BottomB[Ix(c)]);

    const Ld nu1 = -kKappa * m.e1.Gauss;
    const Ld nu2 = kKappa * m.G2;
    const Ld nu3 = -kKappa * (2.0L - beta) * m.G3;
    const Ld nu4 = kKappa * b.e4.Gauss;
    const Ld nu5 = kKappa * b.G5;
    const Ld nu6 = -kKappa * b.gam * b.G6;
    const Ld m7 = -2.0L * (beta * m.T2 - (2.0L - beta) * m.T3) / eps;
    const Ld m16 = -1.0L / m.sigm;
    const Ld m17 = 2.0L * m.sig2;
    const Ld qh = b.Q / 2.0L;
    const Ld lamb = -1.0L / std::sqrt(b.B * tau);
    const Ld m5b = -2.0L * b.T5 * b.gamp / b.B + 2.0L * b.gam * b.T6 / b.B;
    // The bottom terms reach r through Q, with the factor (Q / 2 + 1) / r, and the meniscus terms
    // through x, with dx/dr = 1 / rm. Ap weights each component; base line and rotation parameter
    // add nothing to this sum.
    sum += Ap * (((nu4 * lamb + m5b + nu5 * lamb + nu6 * lamb) * (qh + 1.0L)) / r +
                 (nu1 * m16 + m7 + nu2 * m17 + nu3 * m17) / rm);
  }
  out.Value = static_cast<double>(sum);
}

}  // namespace kevo::model_functions
