// Faxen-type models with a meniscus boundary only: C (one to four components), M
// (concentration-dependent s), O (Holladay) and D (Philo).
#include <cmath>

#include "models/ModelCommon.h"
#include "models/ModelFunctions.h"
#include "models/MovingBoundary.h"

namespace kevo::model_functions {

namespace {

// Evaluates, at one radius of one scan, closed-form concentration values with their parameter
// derivatives, and separately the radial slope. The concentration functions turn S and D into tau
// = 2 w t and the reduced diffusion eps, let a Make helper build the shared erfc and exponential
// terms, and chain the partial derivatives into out.Grad. The gradient functions rebuild the same
// terms and write the slope to out.Value. Nothing is kept between points. The helpers fill their
// fields in order of dependence, so assignments cannot be reordered freely, and they need tau > 0
// and eps > 0 because both end up in divisors.
constexpr Ld kFaxenFloor = 0.00005L;

// ---- Model C ----

struct CTerms {
  Ld E, h, sigm, beta, Ap, u1, a2, k, rho2, a3, u2, u3;
  ErfcPair e1;
  ExpTerm x2, x3;
  Ld T2, T3, M;
  // nu1, nu2 and nu3 are the derivatives of M by u1, u2 and u3. c13 is du1/dx, c14 serves as both
  // du2/dx and du3/dx, and c9 is the part of dM/dx that comes through the exponents a2 and a3.
  // Together dM/dx = nu1 c13 + c9 + (nu2 + nu3) c14.
  Ld nu1, nu2, nu3, c9, c13, c14;
};

// x is r / r_m - 1. Far ahead of the boundary erfc(u1) tends to 2 while T2 and T3 vanish, so Ap M
// tends to the diluted plateau A / E: A = 1 and tau = 0.02 give about 0.980. At tau = 0 both sigm
// and rho2 are 0 and the quotients are no longer finite.
CTerms MakeCTerms(Ld A, Ld eps, Ld tau, Ld x) {
  CTerms c;
  c.E = std::exp(tau);
  c.h = std::sqrt(c.E);
  c.sigm = std::sqrt((c.E - 1.0L) * eps);
  c.beta = 1.0L - eps / 2.0L;
  c.Ap = A / 2.0L / c.E;
  // Apart from the small eps term, u1 changes sign at x = h - 1, the boundary position. With tau =
  // 0.02, h is 1.01005, so for a meniscus at 6.0 the boundary lies near 6.06.
  c.u1 = (eps / 4.0L * (1.0L / c.h - c.h) + (c.h - x - 1.0L)) / c.sigm;
  c.a2 = 2.0L * c.beta * x / eps;
  c.k = 2.0L * (std::sqrt(c.E) - 1.0L);
  c.rho2 = 2.0L * std::sqrt(eps * c.k);
  c.a3 = (2.0L * x + (1.0L - c.beta) * c.k) / eps;
  c.u2 = (c.k * c.beta + 2.0L * x) / c.rho2;
  c.u3 = ((2.0L - c.beta) * c.k + 2.0L * x) / c.rho2;
  c.e1 = ErfcWithCutoff(c.u1, kCutoff);
  // S2 = exp(a2) / (1 - beta), S3 = exp(a3) / (1 - beta).
  c.x2 = MakeExpTerm(c.a2, 1.0L, 1.0L - c.beta, c.u2);
  // a2 - u2^2 and a3 - u3^2 are the same number, -((k beta - 2 x) / rho2)^2, so x2.G and x3.G
  // agree below the cut-off. CConcentration relies on this to cancel large terms by hand; the
  // formulas of a2, a3, u2, u3 and rho2 can only be changed together.
  c.x3 = MakeExpTerm(c.a3, 1.0L, 1.0L - c.beta, c.u3);
  const ExpTerm &x2 = c.x2, &x3 = c.x3;
  c.T2 = x2.T;
  c.T3 = x3.T;
  // T2 and T3 both carry the factor 1 / (1 - beta) = 2 / eps, which is 40000 at the floor, and
  // their leading digits cancel here when they are large. Extended precision leaves enough digits
  // after that loss.
  c.M = (2.0L - c.beta) * c.T3 + (c.e1.Erfc - c.T2);
  c.nu1 = -kKappa * c.e1.Gauss;
  c.nu2 = kKappa * x2.G;
  c.nu3 = -kKappa * (2.0L - c.beta) * x3.G;
  c.c9 = -2.0L * (c.beta * c.T2 - (2.0L - c.beta) * c.T3) / eps;
  c.c13 = -1.0L / c.sigm;
  c.c14 = 2.0L / c.rho2;
  return c;
}

// ---- Models M and S: the concentration-dependent moving boundary ----

Ld ScaledErfcOfMinus(Ld u) {
  // e^(u^2) erfc(-u)
  const Ld au = std::fabs(u);
  // e^(u^2) would overflow a long double a little above |u| = 106, so it is held at 1e4343 beyond
  // 100. The step is small on that scale, since e^10000 is about 0.9e4343, and the quotients
  // formed from it stay finite.
  const Ld x = au > 100.0L ? 1e4343L : std::exp(u * u);
  // For u < 0 the argument -u is positive and the scaled erfc applies directly. Otherwise erfc(-u)
  // = 2 - erfc(u), multiplied through by e^(u^2).
  return u < 0.0L ? ScaledErfc(au) : 2.0L * x - ScaledErfc(au);
}

Ld ScaledErfcOfPlus(Ld u) {
  // e^(u^2) erfc(u)
  const Ld au = std::fabs(u);
  const Ld x = au > 100.0L ? 1e4343L : std::exp(u * u);
  return u >= 0.0L ? ScaledErfc(au) : 2.0L * x - ScaledErfc(au);
}

}  // namespace

// ET and theta let the spreading width sigm follow a different growth than tau: sigm is built from
// ET - 1, and theta enters tfac as d(ln ET)/dtau. The callers here pass ET = exp(tau) and theta =
// 1, which makes the two the same.
MovingBoundary MakeMovingBoundary(Ld A, Ld r, Ld rm, Ld tau, Ld ET, Ld theta, Ld kc, Ld eps, Ld D,
                                  Ld w, Ld relw) {
  MovingBoundary m;
  constexpr Ld q = static_cast<double>(0.564189583547755L);
  m.xi = r / rm;
  m.tau = tau;
  m.E = std::exp(tau);
  m.h = std::sqrt(m.E);
  const Ld E = m.E, h = m.h, xi = m.xi;
  // The expression under the root must stay positive, which limits kc to less than E / (E - 1).
  // With E = 1.25 and kc = 0.1 it is 1 - 0.2 * 0.1 = 0.98; with kc = 0, d is 1 and th1 equals th2.
  m.d = std::sqrt(1.0L - (1.0L - 1.0L / E) * kc);
  const Ld d = m.d, d2 = d * d;
  m.sigm = std::sqrt((ET - 1.0L) * eps);
  const Ld sigm = m.sigm;
  m.Af = A / xi / d2 / E;
  const Ld Af = m.Af;
  const Ld hm = h - 1.0L / h;
  const Ld hp = 1.0L / h + h;
  m.th1 = ((d2 * h - xi) + eps / 4.0L * hm) / d / sigm;
  m.th2 = (eps / 4.0L * hm + (h - xi)) / sigm;
  // The erfc factors are kept multiplied by e^(th^2), so that num and den do not both underflow
  // far from the boundary. W1 takes erfc(th1) and W2 takes erfc(-th2): one dominates ahead of the
  // boundary and the other behind it.
  m.W1 = ScaledErfcOfPlus(m.th1);
  m.W2 = ScaledErfcOfMinus(m.th2);
  const Ld W1 = m.W1, W2 = m.W2;
  m.num = std::sqrt((E - 1.0L) * eps / kPi) * d + (xi - eps / 4.0L * hm) * W1;
  m.den = d * W2 + W1;
  // Ahead of the boundary W1 dominates and R approaches xi - eps hm / 4, so Af R approaches about
  // A / (d^2 E): A = 1, E = 1.25 and d^2 = 0.98 give 0.816. Behind the boundary W2 dominates and R
  // falls towards 0.
  m.R = m.num / m.den;
  const Ld R = m.R, den = m.den;

  // Partial derivatives of R with the other intermediates held fixed: f1 by eps, f9 by d, f10 by
  // tau, f13 by th1 and f14 by th2. f3 and f8 are the derivatives of d by kc and by tau, and f7 is
  // that of th1 by d. A change to num, den or the th formulas has to be carried into these.
  m.f1 = (std::sqrt((E - 1.0L) / kPi / eps) * d / 2.0L - hm / 4.0L * W1) / den;
  m.f2 = R / xi / d2 / E;
  m.f3 = -(1.0L - 1.0L / E) / 2.0L / d;
  m.f4 = -m.th2 / (2.0L * eps) + (hm / 4.0L) / sigm;
  m.f5 = -m.th1 / (2.0L * eps) + (hm / 4.0L) / sigm / d;
  m.f7 = ((d2 * h + xi) - eps / 4.0L * hm) / d2 / sigm;
  m.f8 = -kc / 2.0L / E / d;
  m.f9 = std::sqrt((E - 1.0L) * eps / kPi) / den - (R / den) * W2;
  m.f10 = (std::sqrt(eps / kPi / (E - 1.0L)) * d / 2.0L * E - eps / 8.0L * hp * W1) / den;
  const Ld tfac = ET * theta / (ET - 1.0L);
  m.f11 = ((d2 * h + eps / 4.0L * hp) / sigm / d - m.th1 * tfac) / 2.0L;
  m.f12 = ((eps / 4.0L * hp + h) / sigm - m.th2 * tfac) / 2.0L;
  m.f13 = 2.0L * (W1 * m.th1 - q) * ((xi - eps / 4.0L * hm) - R) / den;
  m.f14 = (-2.0L * R / den) * d * (W2 * m.th2 + q);
  // kc acts only through d here, hence the common factor f3. The term -2 R / d comes from the 1 /
  // d^2 inside Af.
  m.f15 = ((m.f13 * m.f7 + m.f9) - 2.0L * R / d) * Af * m.f3;
  m.f16 = (((xi / sigm - 2.0L * m.f4 * eps) * m.f14 + (xi / sigm / d - 2.0L * m.f5 * eps) * m.f13 -
            2.0L * m.f1 * eps) +
           R) *
          Af / rm;
  // S changes w, and with it tau in proportion and eps in inverse proportion, so the tau terms
  // enter with plus and the eps terms with minus. The f8 terms follow tau through d, and -tau R
  // comes from the 1 / E in Af.
  m.f17 =
      Af * relw *
      ((m.f12 * tau - m.f4 * eps) * m.f14 + (m.f11 * tau - m.f5 * eps + m.f7 * m.f8 * tau) * m.f13 +
       m.f10 * tau + m.f9 * m.f8 * tau - tau * R - (2.0L * R / d) * m.f8 * tau - m.f1 * eps) /
      w;
  m.f18 = (m.f14 * m.f4 + m.f13 * m.f5 + m.f1) * Af * eps / D;
  return m;
}

Ld MovingBoundarySlope(const MovingBoundary& m, Ld rm) {
  // d(Af R)/dr with Af = A / (xi d^2 E) and R = num / den, through xi = r / r_m: dtheta1/dxi =
  // -1/(d sigm), dtheta2/dxi = -1/sigm, dW1/dtheta1 = 2 (W1 theta1 - 1/sqrt(pi)) and
  // dW2/dtheta2 = 2 (W2 theta2 + 1/sqrt(pi)), so that
  // dR/dxi = W1/den - f13/(d sigm) - f14/sigm.
  const Ld dR = m.W1 / m.den - m.f13 / (m.d * m.sigm) - m.f14 / m.sigm;
  // The term -R / xi comes from the 1 / xi in Af, and the division by rm from dxi/dr.
  return m.Af * (dR - m.R / m.xi) / rm;
}

namespace {

// Meniscus reflection of model M.
struct MReflection {
  Ld xm, k, beta, Bm, rho2, a2, S2, a3, S3, u2, u3;
  ErfcPair e2, e3;
  Ld T2, T3, Mm, nu2, nu3, e6, e9, Z;
};

// Builds the same two exponential terms as MakeCTerms but leaves out erfc(u1), because the moving
// boundary supplies that part and the caller adds Bm Mm to Af R. xi, E and h come from the
// MovingBoundary, which therefore has to be made first.
MReflection MakeMReflection(Ld A, Ld xi, Ld tau, Ld E, Ld h, Ld kc, Ld eps) {
  MReflection m;
  // The distance from the meniscus is stretched with kc: kc = 0.1 and xi = 1.02 give 1.0475 * 0.02
  // = 0.02095. Derivatives by r, the meniscus and kc must include this factor.
  m.xm = (1.0L + 0.475L * kc) * (xi - 1.0L);
  m.k = 2.0L * (h - 1.0L);
  m.beta = 1.0L - eps / 2.0L;
  m.Bm = std::exp(tau * kc) * A / 2.0L / E;
  m.rho2 = 2.0L * std::sqrt(eps * m.k);
  m.a2 = 2.0L * m.beta * m.xm / eps;
  m.S2 = std::exp(m.a2) / (1.0L - m.beta);
  m.a3 = (2.0L * m.xm + (1.0L - m.beta) * m.k) / eps;
  m.S3 = std::exp(m.a3) / (1.0L - m.beta);
  m.u2 = (m.k * m.beta + 2.0L * m.xm) / m.rho2;
  m.u3 = ((2.0L - m.beta) * m.k + 2.0L * m.xm) / m.rho2;
  m.e2 = ErfcWithCutoff(m.u2, kCutoff);
  m.e3 = ErfcWithCutoff(m.u3, kCutoff);
  // S2 can overflow: xm = 0.3 with eps = 0.00005 gives a2 near 12000, beyond the range of exp.
  // ExpErfc then rebuilds the product from a2, 1 and 1 - beta, so these arguments must describe
  // exactly the same S2.
  m.T2 = ExpErfc(1.0L, m.S2, m.a2, 1.0L, 1.0L - m.beta, m.e2);
  m.T3 = ExpErfc(1.0L, m.S3, m.a3, 1.0L, 1.0L - m.beta, m.e3);
  m.Mm = (2.0L - m.beta) * m.T3 - m.T2;
  m.nu2 = ExpGauss(kKappa, m.S2, m.a2, 1.0L, 1.0L - m.beta, m.e2);
  m.nu3 = ExpGauss(-kKappa * (2.0L - m.beta), m.S3, m.a3, 1.0L, 1.0L - m.beta, m.e3);
  m.e6 = -2.0L * (m.beta * m.T2 - (2.0L - m.beta) * m.T3) / eps;
  m.e9 = 2.0L / m.rho2;
  m.Z = m.nu2 * m.e9 + m.e6 + m.nu3 * m.e9;
  return m;
}

// ---- Model O ----

struct OTerms {
  Ld y, y1, tau, Em, phi, Ap, phim, phip, rho, a2, a3, S2, S3, u1, u2, u3;
  ErfcPair e1, e2, e3;
  Ld T2, T3, M;
};

Ld OTime(const ModelInputs& in, int scan, Ld r) {
  const ScanInputs& s = in.Scan(scan);
  return static_cast<Ld>(s.ScanTime) +
         (r - 5.0L - 0.0001L * static_cast<Ld>(s.FirstRadius)) * static_cast<Ld>(in.ScanTimePerCm);
}

OTerms MakeOTerms(Ld A, Ld r, Ld rm, Ld w, Ld t, Ld eps) {
  OTerms o;
  o.y = (r / rm) * (r / rm);
  o.y1 = o.y - 1.0L;
  o.tau = 2.0L * w * t;
  o.Em = std::exp(-o.tau);
  // phi tau equals e^tau - 1, so rho is 2 sqrt(eps (e^tau - 1)). At tau = 0 this line is 0 / 0, so
  // a point needs a positive time and w.
  o.phi = (std::exp(o.tau) - 1.0L) / o.tau;
  o.Ap = A / 2.0L * o.Em;
  o.phim = o.phi - eps;
  o.phip = o.phi + eps;
  o.rho = 2.0L * std::sqrt(o.phi * eps * o.tau);
  o.a2 = o.phim * o.y1 / (o.phi * eps);
  o.a3 = (eps * o.tau + o.y1) / eps;
  o.S2 = std::exp(o.a2);
  o.S3 = std::exp(o.a3);
  // u1 is 0 where y = e^tau - eps tau, which puts the boundary near r = r_m e^(tau/2). Also a2 -
  // u2^2 = a3 - u3^2 = -u1^2, so S2 and S3 times their Gaussian factors both reduce to exp(-u1^2).
  o.u1 = (o.tau * o.phim - o.y1) / o.rho;
  o.u2 = (o.tau * o.phim + o.y1) / o.rho;
  o.u3 = (o.tau * o.phip + o.y1) / o.rho;
  o.e1 = ErfcWithCutoff(o.u1, kCutoff);
  o.e2 = ErfcWithCutoff(o.u2, kCutoff);
  o.e3 = ErfcWithCutoff(o.u3, kCutoff);
  o.T2 = ExpErfc(1.0L, o.S2, o.a2, 1.0L, 1.0L, o.e2);
  o.T3 = ExpErfc(1.0L, o.S3, o.a3, 1.0L, 1.0L, o.e3);
  // phi / eps is about 20000 for phi near 1 and eps = 0.00005, so the bracket is a small
  // difference of large products. T2 and T3 must come from equally precise erfc values.
  o.M = o.e1.Erfc - (o.phi * o.T2 - o.phip * o.T3) / eps;
  return o;
}

// ---- Model D ----

struct DTerms {
  Ld L, tau, E, sigma, Leps, z0, z1, z2;
  ErfcPair e1;
  Ld h2, F2, Gq, V;
};

// Stretches the argument of the main erfc as tau grows: at tau = 0.2 the factor is 1.04974. It
// enters z1 only; Gq keeps the unstretched z0, so the derivatives of the two differ.
constexpr Ld kAlpha = 0.2487L;

DTerms MakeDTerms(Ld r, Ld rm, Ld w, Ld t, Ld D, Ld eps) {
  DTerms m;
  m.L = 2.0L * std::log(r / rm);
  m.tau = 2.0L * w * t;
  m.E = std::exp(m.tau);
  m.sigma = std::sqrt(D * t);
  m.Leps = m.L / eps;
  m.z0 = (rm / 4.0L) * (m.tau - m.L) / m.sigma;
  m.z1 = (kAlpha * m.tau + 1.0L) * m.z0;
  m.z2 = (rm / 4.0L) * (m.tau + m.L) / m.sigma;
  m.e1 = ErfcWithCutoff(m.z1, kCutoff);
  // The exponents are combined before exp is taken, because exp(L / eps) alone can overflow where
  // its product with exp(-z2^2) is tiny. The bound 11356 is close to the exponent limit of a long
  // double; past it h2 is set to 0.
  const Ld ex = -m.z2 * m.z2 + m.Leps;
  m.h2 = std::fabs(ex) > 11356.0L ? 0.0L : std::exp(ex);
  const Ld sc = ScaledErfc(std::fabs(m.z2));
  // F2 is exp(L / eps) erfc(z2). For negative z2, at radii well below the meniscus, it uses
  // erfc(z) = 2 - erfc(-z), where the exponential is needed by itself.
  m.F2 = m.z2 >= 0.0L ? m.h2 * sc : 2.0L * std::exp(m.Leps) - m.h2 * sc;
  m.Gq = std::exp(-m.z0 * m.z0 - (m.tau - m.L) * (m.tau - m.L) / 2.0L);
  m.V = m.e1.Erfc - kKappa * std::sqrt(m.tau / eps) * m.Gq + ((m.tau + m.L) / eps + 1.0L) * m.F2;
  return m;
}

}  // namespace

void CConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const int ncomp = p.Components();
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld x = r / rm - 1.0L;
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  // Grad is indexed from 1. Clearing it first leaves 0 in the slots that no component writes.
  for (int k = 1; k <= p.Npar; ++k) out.Grad[Ix(k)] = 0.0;
  Ld value = 0.0L, grad4 = 0.0L;
  for (int n = 1; n <= ncomp; ++n) {
    const ComponentSlots slots = SlotsOf(p.Kind, n);
    const ComponentRelation& rel = in.Relations[Ix(n)];
    const Ld A = p[slots.Amplitude];
    const Ld S = p[slots.S];
    const Ld w = S * relw;
    const Diffusion dif = ComponentDiffusion(rel, p[slots.D], S, w, rm * rm, relw, kFaxenFloor);
    const Ld eps = dif.Eps, D = dif.D;
    const Ld tau = 2.0L * w * t;
    const CTerms c = MakeCTerms(A, eps, tau, x);
    const Ld h = c.h, beta = c.beta, E = c.E;
    // Components add up linearly, and the base line is added once after the loop.
    value += c.Ap * c.M;

    const Ld c1 = 2.0L * (c.T2 * c.a2 - (2.0L - beta) * c.T3 * c.a3) / eps;
    const Ld c2 = ((1.0L / h - h) / 2.0L) / c.sigm - c.u1 / eps;
    const Ld c3 = -c.u2 / eps;
    const Ld c4 = -c.u3 / eps;
    const Ld c5 = 2.0L * ((2.0L - beta) * (1.0L - beta) * c.T3 / eps * h - c.M);
    const Ld c6 =
        (c.T3 - c.T2) / (1.0L - beta) - (2.0L * c.T2 * x + (2.0L - beta) * c.T3 * c.k) / eps;
    const Ld c7 = c.k / c.rho2;
    const Ld c10 = (h - eps / 4.0L * (1.0L / h + h)) / c.sigm - c.u1 * E / (E - 1.0L);
    const Ld c11 = ((beta * c.k - 2.0L * x) * h / c.k) / c.rho2;
    const Ld c12 = (((2.0L - beta) * c.k - 2.0L * x) * h / c.k) / c.rho2;
    Ld lam, s23;
    // The sign of u2 alone decides the form, since u3 is larger than u2 for positive k and eps. Sc
    // and H are only filled by MakeExpTerm when its argument is not negative.
    if (c.x2.Scaled) {
      // u3 > u2 >= 0: T = G Sc, and a - u^2 = -w^2 in both terms. Written with
      // H = 2 u Sc - kappa the terms of about 1 / eps^2 times lam that cancel in c1, c6 and
      // the Gaussian terms are gone: 2 a Sc - kappa u = u H - 2 w^2 Sc.
      const Ld wb = (c.k * beta - 2.0L * x) / c.rho2;
      const Ld wsq = wb * wb;
      const Ld kc7 = eps * kKappa * c7 / 2.0L;
      const Ld g2 = c.x2.Sc * (1.0L + x - 2.0L * wsq) + c.u2 * c.x2.H - kc7;
      const Ld g3 =
          (2.0L - beta) * (c.x3.Sc * (c.k / 2.0L + 2.0L * wsq) - c.u3 * c.x3.H - kc7) - c.x3.Sc;
      lam = (c.x2.G * g2 + c.x3.G * g3) / eps + c.nu1 * c2;
      // nu2 c11 + nu3 c12 with c12 = c11 + eps h / rho2 and x2.G = x3.G (unless u3 is beyond
      // the cut-off).
      const Ld d23 = c.u3 > kCutoff ? c.x2.G : 0.0L;
      s23 = kKappa * (d23 * c11 - eps * c.x3.G * (c11 / 2.0L + (2.0L - beta) * h / c.rho2));
    } else {
      // Reached when 2 x < -k beta, at radii well inside the meniscus. With k = 0.02 and beta near
      // 1 that means x < -0.01, or r below about 5.94 for a meniscus at 6.0.
      lam = -c6 / 2.0L + c1 + c.nu1 * c2 + (c3 - c7 / 2.0L) * c.nu2 + (c4 + c7 / 2.0L) * c.nu3;
      s23 = c.nu2 * c11 + c.nu3 * c12;
    }
    // eps is proportional to D / (w r_m^2), so this one term serves three derivatives: divided by
    // D with plus, divided by w with minus, and doubled (lam eps) in the meniscus sum.
    const Ld psi = lam * eps / 2.0L;

    const Ld grad_d = c.Ap * psi / D;
    // c5, c10 and the factors in s23 hold twice the derivatives by tau, hence tau / 2. relw
    // converts a derivative by w into one by S.
    const Ld grad_s = c.Ap * relw * ((c.nu1 * c10 + c5 + s23) * tau / 2.0L - psi) / w;
    out.Grad[Ix(slots.Amplitude)] = static_cast<double>(c.M / 2.0L / E);
    out.Grad[Ix(slots.D)] = static_cast<double>(grad_d);
    out.Grad[Ix(slots.S)] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
    grad4 += -(c.Ap / rm) *
             (lam * eps + (c.nu1 * c.c13 + c.c9 + c.nu2 * c.c14 + c.nu3 * c.c14) * r / rm);
  }
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(grad4);
  out.Value = static_cast<double>(value + static_cast<Ld>(p[BaselinePosition]));
}

void CGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const int ncomp = p.Components();
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld x = r / rm - 1.0L;
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  Ld sum = 0.0L;
  for (int n = 1; n <= ncomp; ++n) {
    const ComponentSlots slots = SlotsOf(p.Kind, n);
    const ComponentRelation& rel = in.Relations[Ix(n)];
    const Ld S = p[slots.S];
    const Ld w = S * relw;
    Ld D = p[slots.D];
    if (n > 1 && rel.FixedMolarMass) D = S * static_cast<Ld>(rel.K);
    Ld eps = 2.0L * D / w / (rm * rm);
    // Uses the same floor as CConcentration, so that at very small eps the slope is taken from the
    // equally broadened curve.
    if (eps < kFaxenFloor) eps = kFaxenFloor;
    const CTerms c = MakeCTerms(p[slots.Amplitude], eps, 2.0L * w * t, x);
    // The base line is constant in r and drops out; 1 / rm is dx/dr.
    sum += c.Ap * (c.nu1 * c.c13 + c.c9 + c.nu2 * c.c14 + c.nu3 * c.c14) / rm;
  }
  out.Value = static_cast<double>(sum);
}

void MConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition], kc = p[ConcentrationDependencePosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  const Diffusion dif = ComponentDiffusion(rel, p[DPositionB], S, w, rm * rm, relw, kFaxenFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const Ld tau = 2.0L * w * t;
  const MovingBoundary f =
      MakeMovingBoundary(A, r, rm, tau, std::exp(tau), 1.0L, kc, eps, D, w, relw);
  const MReflection m = MakeMReflection(A, f.xi, tau, f.E, f.h, kc, eps);
  const Ld beta = m.beta, k = m.k;

  const Ld e0 = 2.0L * (m.T2 * m.a2 - (2.0L - beta) * m.T3 * m.a3) / eps;
  const Ld e1 = -m.u2 / eps;
  const Ld e2 = -m.u3 / eps;
  const Ld e5 = 2.0L * ((2.0L - beta) * (1.0L - beta) * m.T3 / eps - (1.0L - kc) * m.Mm);
  const Ld e3 =
      (m.T3 - m.T2) / (1.0L - beta) - (2.0L * m.T2 * m.xm + (2.0L - beta) * m.T3 * k) / eps;
  const Ld e4 = k / m.rho2;
  const Ld e7 = ((beta * k - 2.0L * m.xm) * f.h / k) / m.rho2;
  const Ld e8 = (((2.0L - beta) * k - 2.0L * m.xm) * f.h / k) / m.rho2;
  const Ld lam = -e3 / 2.0L + e0 + (e1 - e4 / 2.0L) * m.nu2 + (e2 + e4 / 2.0L) * m.nu3;
  const Ld psi = lam * eps / 2.0L;

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  const Ld grad_d = m.Bm * psi / D + f.f18;
  const Ld grad_s = m.Bm * relw * ((m.nu2 * e7 + e5 + m.nu3 * e8) * tau / 2.0L - psi) / w + f.f17;
  // The amplitude is linear in both parts: f2 is the moving boundary divided by A, the other term
  // the reflection divided by A.
  out.Grad[AmplitudePosition] = static_cast<double>(std::exp(tau * kc) * m.Mm / 2.0L / f.E + f.f2);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] =
      static_cast<double>(-(m.Bm / rm) * (lam * eps + m.Z * f.xi * (0.475L * kc + 1.0L)) + f.f16);
  // kc reaches the reflection by two routes, the factor exp(tau kc) in Bm, which gives Mm tau, and
  // the stretch of xm, which gives Z (xi - 1) 0.475. f15 adds the moving boundary's share.
  out.Grad[ConcentrationDependencePosition] =
      static_cast<double>((m.Mm * tau + m.Z * (f.xi - 1.0L) * 0.475L) * m.Bm + f.f15);
  out.Grad[DPositionB] = static_cast<double>(grad_d);
  out.Value = static_cast<double>(f.Af * f.R + m.Bm * m.Mm + static_cast<Ld>(p[BaselinePosition]));
}

void MGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition], kc = p[ConcentrationDependencePosition],
           D = p[DPositionB];
  const Ld w = S * relw;
  Ld eps = 2.0L * D / w / (rm * rm);
  if (eps < kFaxenFloor) eps = kFaxenFloor;
  const Ld tau = 2.0L * w * t;
  const MovingBoundary f =
      MakeMovingBoundary(A, r, rm, tau, std::exp(tau), 1.0L, kc, eps, D, w, relw);
  const MReflection m = MakeMReflection(A, f.xi, tau, f.E, f.h, kc, eps);
  // The reflection terms depend on r through x_m = (1 + 0.475 k)(r / r_m - 1); Z is their
  // derivative by x_m.
  out.Value =
      static_cast<double>((m.Bm / rm) * m.Z * (1.0L + 0.475L * kc) + MovingBoundarySlope(f, rm));
}

void OConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = OTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  const Diffusion dif = ComponentDiffusion(rel, p[DPositionA], S, w, rm * rm, relw, kFaxenFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const OTerms o = MakeOTerms(A, r, rm, w, t, eps);
  const Ld tau = o.tau, phi = o.phi, rho = o.rho;

  const Ld nu1 = -kKappa * o.e1.Gauss;
  const Ld nu2 = ExpGauss(kKappa * (phi / eps), o.S2, o.a2, 1.0L, 1.0L, o.e2);
  const Ld nu3 = ExpGauss(-kKappa * (o.phip / eps), o.S3, o.a3, 1.0L, 1.0L, o.e3);
  const Ld eps2 = eps * eps;
  const Ld o2 =
      (phi * o.T2 * (o.y1 / eps + 1.0L) - o.phip * o.T3 * (o.y1 / eps + 1.0L) + o.T3 * eps) / eps2;
  const Ld o3 = o.phip * o.T3 / eps;
  const Ld o4 = (-o.phim * o.T2 + o.phip * o.T3) / eps2;
  // Equal to rho / 2 as long as eps = 2 D / (w r_m^2) holds.
  const Ld sigp = std::sqrt(2.0L * phi * tau * D / w) / rm;

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  // o2 is the derivative of M by eps with the erfc arguments held fixed, and the nu terms add the
  // change through u1, u2 and u3. The factor eps / D turns the sum into a derivative by D.
  const Ld grad_d =
      (o2 - (tau / rho + o.u1 / (2.0L * eps)) * nu1 - (tau / rho + o.u2 / (2.0L * eps)) * nu2 +
       (tau / rho - o.u3 / (2.0L * eps)) * nu3) *
      o.Ap * eps / D;
  const Ld grad_s =
      o.Ap * relw * (-o2 * eps / w + ((nu1 + nu2 + nu3) * phi / rho + o3 - o.M) * tau / w);
  out.Grad[AmplitudePosition] = static_cast<double>(o.M * o.Em / 2.0L);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(
      (o.Ap / rm) *
      (-2.0L * o2 * eps - 2.0L * o4 + ((tau * phi + 1.0L) / sigp - o.u1) * nu1 +
       ((tau * phi - 1.0L) / sigp - o.u2) * nu2 + ((tau * phi - 1.0L) / sigp - o.u3) * nu3));
  out.Grad[DPositionA] = static_cast<double>(grad_d);
  out.Value = static_cast<double>(o.Ap * o.M + static_cast<Ld>(p[BaselinePosition]));
}

void OGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = OTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld w = static_cast<Ld>(p[SPosition]) * relw;
  const Ld eps = 2.0L * static_cast<Ld>(p[DPositionA]) / w / (rm * rm);
  const OTerms o = MakeOTerms(p[AmplitudePosition], r, rm, w, t, eps);
  const Ld pip = 1.0L / std::sqrt(kPi * o.phi * eps * o.tau);
  const Ld eps2 = eps * eps;
  out.Value =
      static_cast<double>(2.0L * o.Ap * (o.y / r) *
                          ((o.phip / eps2) * o.T3 + pip * o.e1.Gauss - (o.phim / eps2) * o.T2 +
                           ExpGauss((o.phi / eps) * pip, o.S2, o.a2, 1.0L, 1.0L, o.e2) -
                           ExpGauss((o.phip / eps) * pip, o.S3, o.a3, 1.0L, 1.0L, o.e3)));
}

void DConcentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
                    ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld A = p[AmplitudePosition], S = p[SPosition];
  const Ld w = S * relw;
  const ComponentRelation& rel = in.Relations[1];
  const Diffusion dif = ComponentDiffusion(rel, p[DPositionA], S, w, rm * rm, relw, kFaxenFloor);
  const Ld eps = dif.Eps, D = dif.D;
  const DTerms m = MakeDTerms(r, rm, w, t, D, eps);
  const Ld tau = m.tau, L = m.L, sigma = m.sigma, Gq = m.Gq, F2 = m.F2, V = m.V;
  const Ld Ae = A / m.E;

  // Derivative of z1 by tau. sigma is held fixed, because it depends on D and t but not on w.
  const Ld d1 = ((rm / 4.0L) / sigma) * ((kAlpha * tau + 1.0L) + (tau - L) * kAlpha);
  const Ld eta1 = -Ae * m.e1.Gauss / kSqrtPi;
  const Ld eta2 = -((tau + L) / eps + 1.0L) * Ae * m.h2 / kSqrtPi;
  const Ld d2 = (((1.0L / eps + 2.0L * tau) * (tau - L) - 1.0L) * Gq / std::sqrt(tau * eps * kPi) +
                 (F2 / eps - V)) *
                Ae / 2.0L;
  const Ld d3 = (-std::sqrt(tau / eps / kPi) * Gq * (tau - L) * (1.0L / (eps * tau) + 2.0L) +
                 ((tau + L) / eps + 2.0L) * F2 / eps) *
                Ae / 2.0L;
  const Ld d4 =
      (std::sqrt(tau / kPi / eps) * Gq - (2.0L * L + tau + (tau + L) * L / eps) * F2 / eps) * Ae /
      2.0L / eps;
  const Ld qp = std::sqrt(tau / eps / kPi) * Ae * Gq;
  // Collects how D acts through sigma: z0, z1 and z2 all vary as D^(-1/2). The action of D through
  // eps is d4, so grad_d needs both.
  const Ld wp = m.z0 * m.z0 * qp + (eta1 / 2.0L) * m.z1 + (eta2 / 2.0L) * m.z2;

  for (int j = 1; j <= p.Npar; ++j) out.Grad[Ix(j)] = 0.0;
  const Ld grad_d = (d4 * eps - wp) / D;
  // The factor 2 t relw is dtau/dS, and -d4 eps / w is the effect of w on eps. A D that itself
  // follows S is handled by WithModeTerm afterwards.
  const Ld grad_s =
      (-d4 * eps / w + (eta1 * d1 + d2 + (eta2 / 4.0L) * rm / sigma) * 2.0L * t) * relw;
  out.Grad[AmplitudePosition] = static_cast<double>(V / 2.0L / m.E);
  out.Grad[SPosition] = static_cast<double>(WithModeTerm(rel, grad_s, grad_d, S, D));
  out.Grad[BaselinePosition] = 1.0;
  out.Grad[MeniscusPosition] = static_cast<double>(
      (eta1 / 4.0L) * ((tau - L) + 2.0L) * (kAlpha * tau + 1.0L) / sigma +
      (eta2 / 4.0L) * ((tau + L) - 2.0L) / sigma - 2.0L * d4 * eps / rm - 2.0L * d3 / rm);
  out.Grad[DPositionA] = static_cast<double>(grad_d);
  out.Value = static_cast<double>(A * V / 2.0L / m.E + static_cast<Ld>(p[BaselinePosition]));
}

void DGradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,
               const ScanState&, ModelOutput& out) {
  const Ld r = pt.Radius;
  const Ld t = PointTime(in, pt.Scan, r);
  const Ld rm = p[MeniscusPosition];
  const Ld relw = in.Scan(pt.Scan).RelativeOmega2;
  const Ld w = static_cast<Ld>(p[SPosition]) * relw;
  const Ld D = p[DPositionA];
  const Ld eps = 2.0L * D / w / (rm * rm);
  const DTerms m = MakeDTerms(r, rm, w, t, D, eps);
  const Ld tau = m.tau, L = m.L;
  const Ld App = static_cast<Ld>(p[AmplitudePosition]) / 2.0L / m.E;
  // Stands in for rm / (2 sigma sqrt(pi)). The two are equal only because eps is taken directly
  // from D above, so any change to eps there would make this factor disagree with z0, z1 and z2.
  const Ld pipp = 1.0L / std::sqrt(kPi * eps * tau);
  out.Value = static_cast<double>(
      (2.0L * App / r) *
      (((kAlpha * tau + 1.0L) * m.e1.Gauss - ((2.0L * eps * tau + 1.0L) * (tau - L) / eps) * m.Gq -
        ((tau + L) / eps + 1.0L) * m.h2) *
           pipp +
       ((tau + L) / eps + 2.0L) * m.F2 / eps));
}

}  // namespace kevo::model_functions
