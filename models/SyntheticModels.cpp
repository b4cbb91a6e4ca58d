// Synthetic-boundary models: H (Hiester and Vermeulen), P (ln x - tau form), S
// (concentration-dependent s) and R (synthetic boundary with the bottom boundary of model N).
#include <cmath>

#include "models/BottomTerms.h"
#include "models/ModelCommon.h"
#include "models/ModelFunctions.h"
#include "models/MovingBoundary.h"

namespace kevo::model_functions {

namespace {

// Evaluates four closed-form boundary profiles whose spreading starts at -t0, with t0 taken from
// TimeShift, together with their slopes by the parameters and by radius. Each concentration
// function turns the parameters into reduced quantities such as eps and tau, passes them to a
// helper that its gradient function also uses, and fills the slopes and the value. H, P and S
// ignore the ScanState. R reads its bottom coefficients from the state, which must therefore be
// set beforehand, and its concentration function leaves its sums there for the next call, so the
// order of those calls matters.
constexpr Ld kSyntheticFloor = 0.00005L;

struct HTerms {
  // E0 = e^(2 w t0) and Et = e^(-2 w t). rp is the radius carried back to time zero, r e^(-w t),
  // so the boundary's midpoint is where rp equals rm. H1 is the main erfc term and H2 a correction
  // carrying the Gaussian factor.
  Ld E0, Et, rp, dE, x;
  ErfcPair ex;
  Ld H1, H2;
};

HTerms MakeHTerms(Ld r, Ld rm, Ld w, Ld t, Ld t0, Ld eps, Ld cutoff) {
  HTerms h;
  h.E0 = std::exp(2.0L * w * t0);
  h.Et = std::exp(-2.0L * w * t);
  h.rp = std::sqrt(h.Et) * r;
  h.dE = h.E0 - h.Et;
  // Needs eps dE > 0, thus w (t + t0) > 0 for a positive eps. With w t = w t0 = 0.05, rm = 6, r =
  // 6.3 and eps = 0.001: dE = 1.1052 - 0.9048 = 0.2003, rp = 5.9927 and x = 0.0073 / 0.01415,
  // about 0.51. A positive x lies on the meniscus side of the midpoint, where erfc is below 1.
  h.x = (rm - h.rp) / std::sqrt(eps * h.dE);
  h.ex = ErfcWithCutoff(h.x, cutoff);
  h.H1 = h.Et * h.ex.Erfc;
  h.H2 = std::sqrt(h.Et * eps * h.dE) * h.ex.Gauss / std::sqrt(kPi * h.rp) /
         (std::sqrt(h.rp) + std::sqrt(rm));
  return h;
}

struct PTerms {
  // taup is w t, half of the tau used by S and R. Pi is sqrt(pi) times the diffusion length sqrt(D
  // (t + t0)), and k0 is the amplitude times dilution and Gaussian factor, shared by the slopes.
  Ld taup, Pi, z;
  ErfcPair ez;
  Ld k0;
};

PTerms MakePTerms(Ld A, Ld r, Ld rm, Ld S, Ld relw, Ld t, Ld t0, Ld D, Ld cutoff) {
  PTerms p;
  p.taup = t * S * relw;
  p.Pi = std::sqrt(kPi * D * (t + t0));
  // Movement counts from t alone, spreading from t + t0. z is 0 where ln(r / rm) = taup. With taup
  // = 0.05, rm = 6, r = 6.3 and a diffusion length of 0.01: (0.05 - 0.04879) * 3 / 0.01, about
  // 0.36.
  p.z = (p.taup - std::log(r / rm)) * (rm / 2.0L) / std::sqrt((t + t0) * D);
  p.ez = ErfcWithCutoff(p.z, cutoff);
  p.k0 = std::exp(-2.0L * p.taup) * A * p.ez.Gauss;
  return p;
}

// Time-dependent factors of model S and R: theta = t0 / t + 1 and E_T = e^(tau theta).
struct SyntheticTime {
  Ld theta, ET;
};

SyntheticTime MakeSyntheticTime(Ld t0, Ld t, Ld tau) {
  SyntheticTime s;
  // tau theta equals 2 w (t + t0), so E_T covers the whole spreading time. t must not be 0. With t
  // = 1000, t0 = 100 and tau = 0.1, theta is 1.1 and E_T = e^0.11 = 1.116.
  s.theta = t0 / t + 1.0L;
  s.ET = std::exp(tau * s.theta);
  return s;
}

struct RTerms {
  Ld x, E, h, sigm, Ap, u1;
  ErfcPair e1;
  BottomTerms b;
};

RTerms MakeRTerms(Ld A, Ld r, Ld rm, Ld rb, Ld tau, Ld ET, Ld eps, Ld a, Ld bcoef) {
  RTerms m;
  m.x = r / rm - 1.0L;
  const Ld rho = r / rb;
  const Ld q = (rm / rb) * (rm / rb);
  m.E = std::exp(tau);
  m.h = std::sqrt(m.E);
  // The width uses E_T, so it includes the time before t = 0, whereas E and h use tau alone and
  // place and dilute the boundary by the time t. Apart from this, u1 has the form of model N's;
  // there are no meniscus reflection terms.
  m.sigm = std::sqrt((ET - 1.0L) * eps);
  m.Ap = A / 2.0L / m.E;
  m.u1 = (eps / 4.0L * (1.0L / m.h - m.h) + (m.h - m.x - 1.0L)) / m.sigm;
  m.e1 = ErfcWithCutoff(m.u1, kCutoff);
  m.b = MakeBottomTerms(eps, m.h, tau, rho, q * eps, a, bcoef);
  return m;
}

}  // namespace

void HConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld t0 = in.TimeShift;
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  // This model's epsilon is not divided by the meniscus radius squared.
  const Diffusion dif = ComponentDiffusion(rel, p[DPositionA], S, w, 1.0L, relw, kSyntheticFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const HTerms h = MakeHTerms(r, rm, w, t, t0, eps, 1106.5L);
  const Ld x = h.x, H1 = h.H1, H2 = h.H2, Et = h.Et, dE = h.dE, rp = h.rp;
  const Ld srp = std::sqrt(rp), srm = std::sqrt(rm);

  const Ld k1 = 2.0L * Et * h.ex.Gauss;
  // k2, k3 and k4 are the slopes of x by w, eps and rm. In k2 the first part comes from rp
  // shrinking with w, the second from dE growing with it.
  const Ld k2 = (rp / std::sqrt(eps * dE) - (h.E0 * t0 / t + Et) * x / dE) * t;
  const Ld k3 = -x / (2.0L * eps);
  const Ld k4 = 1.0L / std::sqrt(eps * dE);
  // Slope of H1 by w at fixed eps: one part through x, the other from its factor Et = e^(-2 w t).
  const Ld ja = -k1 * k2 / kSqrtPi - 2.0L * H1 * t;
  const Ld jb = -k1 * k3 / kSqrtPi;
  const Ld jc = -k1 * k4 / kSqrtPi;
  const Ld jd =
      ((2.0L - ((Et + 1.0L) / 2.0L) / dE - (srp / 2.0L) / (srp + srm)) * t + 2.0L * x * k2) * H2;
  const Ld je = -2.0L * x * H2 * k3 + H2 / eps;
  const Ld jf = ((-H2 / 2.0L) / (srp + srm)) / srm - 2.0L * H2 * x * k4;

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  const Ld half_a = A / 2.0L;
  // eps is proportional to D, so eps / D turns the slope by eps into one by D.
  const Ld grad_d = half_a * (jb + je) * eps / D;
  // At fixed D, eps goes as 1 / w, so its share is taken off with the factor eps / w; relw then
  // turns the slope by w into one by S.
  const Ld grad_s = ((ja + jd) - jb * eps / w - je * eps / w) * half_a * relw;
  out.Grad[AmplitudePosition] = static_cast<double>((H1 + H2) / 2.0L);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(half_a * (jc + jf));
  out.Grad[DPositionA] = static_cast<double>(grad_d);
  out.Value = static_cast<double>(A * (H1 + H2) / 2.0L + static_cast<Ld>(p[BaselinePosition]));
}

void HGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld w = static_cast<Ld>(p[SPosition]) * relw;
  const Ld eps = 2.0L * static_cast<Ld>(p[DPositionA]) / w;
  // Beyond |x| = 20 the Gaussian factor, at most e^(-400), is set to 0, which makes the radial
  // slope exactly 0 there.
  const HTerms h = MakeHTerms(r, rm, w, t, in.TimeShift, eps, 20.0L);
  // The value A (H1 + H2) / 2 depends on r through r' = sqrt(Et) r: dx/dr' = -1/sqrt(eps dE),
  // d erfc(x)/dr' = kappa e^(-x^2) / sqrt(eps dE) and
  // dH2/dr' = H2 (2 x / sqrt(eps dE) - 1/(2 r') - 1/(2 sqrt(r') (sqrt(r') + sqrt(r_m)))).
  const Ld srp = std::sqrt(h.rp), srm = std::sqrt(rm);
  const Ld k4 = 1.0L / std::sqrt(eps * h.dE);
  const Ld dH1 = h.Et * kKappa * h.ex.Gauss * k4;
  const Ld dH2 = h.H2 * (2.0L * h.x * k4 - 0.5L / h.rp - 0.5L / (srp * (srp + srm)));
  // sqrt(Et) is dr'/dr and brings the slope back to the measured radius.
  out.Value = static_cast<double>(static_cast<Ld>(p[AmplitudePosition]) / 2.0L * std::sqrt(h.Et) *
                                  (dH1 + dH2));
}

void PConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  // The scan's time alone: no radius shift.
  const Ld t = in.Scan(pt.Scan).ScanTime;
  const Ld t0 = in.TimeShift;
  const Ld r = pt.Radius;
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition];
  const ComponentRelation& rel = in.Relations[1];
  // Only D is taken from this result; the helper of this model works with D directly and has no
  // eps.
  const Diffusion dif = ComponentDiffusion(rel, p[DPositionA], S, S * relw, 1.0L, relw, 0.0L);
  const Ld D = dif.D;
  const PTerms m = MakePTerms(A, r, rm, S, relw, t, t0, D, kCutoff);
  const Ld e2 = std::exp(-2.0L * m.taup);

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  // From dz/dD = -z / (2 D): the slope is positive where z > 0, as diffusion carries material
  // towards the meniscus side, and negative beyond the midpoint.
  const Ld grad_d = m.k0 * m.z / D / 2.0L / kSqrtPi;
  const Ld grad_s = -m.k0 * t * ((rm / 2.0L) / m.Pi + m.ez.Scaled) * relw;
  out.Grad[AmplitudePosition] = static_cast<double>(e2 * m.ez.Erfc / 2.0L);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  // rm stands in z twice, in the logarithm and as the factor rm / 2; the 1 comes from the
  // logarithm, the rest from the factor.
  out.Grad[MeniscusPosition] =
      static_cast<double>(((m.taup - std::log(r / rm) + 1.0L) * (-m.k0) / m.Pi) / 2.0L);
  out.Grad[DPositionA] = static_cast<double>(grad_d);
  out.Value = static_cast<double>(A * e2 * m.ez.Erfc / 2.0L + static_cast<Ld>(p[BaselinePosition]));
}

void PGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  // Must be the same time as in PConcentration, or the slope would belong to another profile.
  const Ld t = in.Scan(pt.Scan).ScanTime;
  const Ld r = pt.Radius;
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const PTerms m = MakePTerms(p[AmplitudePosition], r, rm, p[SPosition], relw, t, in.TimeShift,
                              p[DPositionA], 20.0L);
  // From dz/dr = -(rm / r) / (2 sqrt(D (t + t0))). The minus sign cancels that of the erfc slope,
  // so the result has the sign of the amplitude.
  out.Value = static_cast<double>(m.k0 * (rm / r) / m.Pi / 2.0L);
}

void SConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition], kc = p[ConcentrationDependencePosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  const Diffusion dif =
      ComponentDiffusion(rel, p[DPositionB], S, w, rm * rm, relw, kSyntheticFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const Ld tau = 2.0L * w * t;
  const SyntheticTime st = MakeSyntheticTime(in.TimeShift, t, tau);
  // theta and E_T carry the start at -t0 into the boundary shared with model M, which has 1 and
  // e^tau in their place.
  const MovingBoundary f = MakeMovingBoundary(A, r, rm, tau, st.ET, st.theta, kc, eps, D, w, relw);

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  // The shared boundary has already formed the slopes: f2 by amplitude, f15 by kc, f16 by
  // meniscus, f17 by S and f18 by D. WithModeTerm needs both f17 and f18, because under a relation
  // D depends on S.
  out.Grad[AmplitudePosition] = static_cast<double>(f.f2);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, f.f17, f.f18, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(f.f16);
  out.Grad[ConcentrationDependencePosition] = static_cast<double>(f.f15);
  out.Grad[DPositionB] = static_cast<double>(f.f18);
  out.Value = static_cast<double>(f.Af * f.R + static_cast<Ld>(p[BaselinePosition]));
}

void SGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition], kc = p[ConcentrationDependencePosition],
           D = p[DPositionB];
  const Ld w = S * relw;
  Ld eps = 2.0L * D / w / (rm * rm);
  // Only eps is raised to the floor; D goes on unchanged. With rm = 6 and 2 D / w = 0.0009, eps
  // would be 0.000025 and becomes 0.00005.
  if (eps < kSyntheticFloor) eps = kSyntheticFloor;
  const Ld tau = 2.0L * w * t;
  const SyntheticTime st = MakeSyntheticTime(in.TimeShift, t, tau);
  const MovingBoundary f = MakeMovingBoundary(A, r, rm, tau, st.ET, st.theta, kc, eps, D, w, relw);
  out.Value = static_cast<double>(MovingBoundarySlope(f, rm));
}

void RConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState& state, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition], rb = p[BottomPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  const Diffusion dif =
      ComponentDiffusion(rel, p[DPositionC], S, w, rm * rm, relw, kSyntheticFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const Ld tau = 2.0L * t * w;
  const SyntheticTime st = MakeSyntheticTime(in.TimeShift, t, tau);
  const RTerms m = MakeRTerms(A, r, rm, rb, tau, st.ET, eps, state.BottomA[1], state.BottomB[1]);
  const BottomTerms& b = m.b;
  const Ld h = m.h, Ap = m.Ap, Mr = m.e1.Erfc, Bt = b.Bt;

  const Ld v = -tau * b.sigb / 2.0L;
  // Same scheme as in model N: slopes of the erfc terms by their arguments. nu2 and nu3 are absent
  // because this model has no reflection at the meniscus.
  const Ld nu1 = -kKappa * m.e1.Gauss;
  const Ld nu4 = kKappa * b.e4.Gauss;
  const Ld nu5 = kKappa * b.G5;
  const Ld nu6 = -kKappa * b.gam * b.G6;
  const Ld d1 = ((1.0L / h - h) / 4.0L) / m.sigm - m.u1 / (2.0L * eps);
  const Ld d4 = -b.u4 / (2.0L * b.B);
  const Ld d5 = -b.u5 / (2.0L * b.B);
  const Ld d6 = -b.u6 / (2.0L * b.B);
  const Ld m2 = (b.gam * b.T6 - b.T5 * b.gamp) / b.B;
  const Ld m6 = b.T5 * b.Q / (2.0L * b.B);
  const Ld m9 = (b.a5 + 1.0L) * b.T5 / b.B - (b.gam * b.Q / b.B + 1.0L) * b.T6 / b.B;
  // -Mr - Bt is the slope of the prefactor e^(-tau), applied to the meniscus and bottom parts
  // together.
  const Ld m4 = b.gam / 2.0L * b.T6 - Mr - Bt;
  // Slope of u1 by tau. theta does not depend on tau, so dE_T/dtau = theta E_T, which takes the
  // place of model N's E in the width's part.
  const Ld m10 =
      ((h - eps / 4.0L * (1.0L / h + h)) / m.sigm - m.u1 * st.ET * st.theta / (st.ET - 1.0L)) /
      2.0L;
  const Ld m13 = -b.u5 / (2.0L * tau);
  const Ld m14 = -b.u4 / (2.0L * tau);
  const Ld m15 = -b.u6 / (2.0L * tau) - b.gam * b.sigb;
  const Ld m16 = -1.0L / m.sigm;
  const Ld dB = (m6 + m9) + (v + d4) * nu4 + (d5 - v) * nu5 + (v + d6) * nu6;
  const Ld dQ = -(nu4 + nu5 + nu6) * b.sigb + m2;
  const Ld deps = nu1 * d1 + dQ * b.Qeps + dB * b.Beps;
  const Ld phi = deps * eps + dB * b.B;

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  const Ld slope_arm = r - static_cast<Ld>(in.ReferenceRadius);
  // phi is D times the slope by D, so it is divided by D here and subtracted in grad_s, where S
  // acts on eps in the opposite direction.
  const Ld grad_d = phi / D * Ap;
  const Ld grad_s =
      Ap * relw *
      ((nu1 * m10 + dQ * b.Qtau + dB * b.Btau + m4 + nu4 * m13 + nu5 * m14 + nu6 * m15) * tau -
       phi) /
      w;
  out.Grad[AmplitudePosition] = static_cast<double>((Mr + Bt) / 2.0L / m.E);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(-Ap * (nu1 * m16 + 2.0L * deps * eps) / rm);
  out.Grad[BottomPosition] = static_cast<double>(-Ap * (2.0L * dB * b.B + (b.Q + 2.0L) * dQ) / rb);
  out.Grad[RotationPosition] = static_cast<double>(slope_arm);
  out.Grad[DPositionC] = static_cast<double>(grad_d);
  out.Contribution.fill(0.0);
  // Components count from 1. The contribution holds both boundary parts even where Value and
  // BottomPart are returned separately.
  out.Contribution[1] = static_cast<double>(Ap * (Mr + Bt));
  if (in.SeparateBoundaryParts) {
    out.Value = static_cast<double>(Ap * Mr);
    out.BottomPart = static_cast<double>(Ap * Bt);
  } else {
    out.Value = static_cast<double>(Ap * (Mr + Bt) + static_cast<Ld>(p[BaselinePosition]) +
                                    static_cast<Ld>(p[RotationPosition]) * slope_arm);
    out.BottomPart = 0.0;
  }

  // Read before the two assignments below, which would otherwise make the previous sums equal to
  // the present ones in ValidityStep.
  const Ld m_prev = state.MeniscusSum[1], bt_prev = state.BottomSum[1];
  state.MeniscusSum[1] = Mr;
  state.BottomSum[1] = Bt;
  ValidityStep(in, pt, state, Mr, m_prev, Bt, bt_prev, m.x, h, eps);
}

void RGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState& state, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition], rb = p[BottomPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld w = static_cast<Ld>(p[SPosition]) * relw;
  const Ld eps = 2.0L * static_cast<Ld>(p[DPositionC]) / w / (rm * rm);
  const Ld tau = 2.0L * t * w;
  const SyntheticTime st = MakeSyntheticTime(in.TimeShift, t, tau);
  // The bottom coefficients come from the same state entries as in RConcentration, so value and
  // slope agree only while these are unchanged between the two calls.
  const RTerms m = MakeRTerms(p[AmplitudePosition], r, rm, rb, tau, st.ET, eps, state.BottomA[1],
                              state.BottomB[1]);
  const BottomTerms& b = m.b;
  const Ld nu1 = -kKappa * m.e1.Gauss;
  const Ld nu4 = kKappa * b.e4.Gauss;
  const Ld nu5 = kKappa * b.G5;
  const Ld nu6 = -kKappa * b.gam * b.G6;
  const Ld qh = b.Q / 2.0L;
  const Ld lamb = -1.0L / std::sqrt(b.B * tau);
  // Bottom terms reach r through Q with the factor (Q / 2 + 1) / r; the one meniscus term does so
  // through x, with du1/dx = -1 / sigm and dx/dr = 1 / rm. Base line and rotation parameter are
  // not part of this slope.
  out.Value = static_cast<double>(
      m.Ap * ((nu4 * lamb + (-2.0L * b.T5 * b.gamp + 2.0L * b.gam * b.T6) / b.B + nu5 * lamb +
               nu6 * lamb) *
                  (qh + 1.0L) / r +
              nu1 * (-1.0L / m.sigm) / rm));
}

}  // namespace kevo::model_functions
