// The bottom-boundary terms shared by models N and R (internal to kevo_models).
#pragma once

#include "models/ModelCommon.h"

namespace kevo::model_functions {

struct BottomTerms {
  Ld Q, B, Beps, Btau, Qtau, Qeps, iB, sigb, gam, gamp;
  Ld u4, u5, u6, a5, a6;
  ErfcPair e4;
  Ld T5, T6, G5, G6, Bt;  // S5 erfc(u5), S6 erfc(u6), S5 exp(-u5^2), S6 exp(-u6^2)
};

// The terms that do not depend on the radius: eps, h = sqrt(e^tau), tau, q eps = (r_m / r_b)^2
// eps and the coefficient b.
struct BottomTimeTerms {
  Ld B, Beps, Btau, iB, sigb, gam, gamp;
};
inline BottomTimeTerms MakeBottomTimeTerms(Ld eps, Ld h, Ld tau, Ld qeps, Ld b) {
  BottomTimeTerms t;
  t.B = (eps * b * (h - 1.0L) + 1.0L) * qeps;
  t.Beps = (h - 1.0L) * b * qeps;
  t.Btau = qeps * b * eps * h / 2.0L;
  t.iB = 1.0L / t.B;
  t.sigb = 0.5L / std::sqrt(t.B * tau);
  t.gam = t.B / 2.0L + 1.0L;
  t.gamp = 2.0L - t.gam;
  return t;
}

// With those, rho = r / r_b and the coefficient a.
inline BottomTerms MakeBottomTerms(const BottomTimeTerms& bt, Ld eps, Ld h, Ld tau, Ld rho, Ld a) {
  BottomTerms t;
  t.Q = 2.0L * rho * (eps * a * (h - 1.0L) + 1.0L) - 2.0L;
  t.B = bt.B;
  t.Beps = bt.Beps;
  t.Btau = bt.Btau;
  t.Qtau = rho * a * eps * h;
  t.Qeps = 2.0L * a * rho * (h - 1.0L);
  t.iB = bt.iB;
  t.sigb = bt.sigb;
  t.gam = bt.gam;
  t.gamp = bt.gamp;
  t.u4 = (t.gamp * tau - t.Q) * t.sigb;
  t.u5 = -(t.gamp * tau + t.Q) * t.sigb;
  t.u6 = -(t.gam * tau + t.Q) * t.sigb;
  t.a5 = t.gamp * t.Q * t.iB;
  t.a6 = tau / 2.0L + t.Q * t.iB;
  t.e4 = ErfcWithCutoff(t.u4, kCutoff);
  // S5 = 2 exp(a5) / B, S6 = 2 exp(a6) / B.
  const ExpTerm x5 = MakeExpTerm(t.a5, 2.0L * t.iB, 1.0L, t.u5);
  const ExpTerm x6 = MakeExpTerm(t.a6, 2.0L * t.iB, 1.0L, t.u6);
  t.T5 = x5.T;
  t.G5 = x5.G;
  t.T6 = x6.T;
  t.G6 = x6.G;
  t.Bt = t.gam * t.T6 - t.e4.Erfc - t.T5;
  return t;
}

// eps, h = sqrt(e^tau), tau, rho = r / r_b, q eps = (r_m / r_b)^2 eps, and the coefficients.
inline BottomTerms MakeBottomTerms(Ld eps, Ld h, Ld tau, Ld rho, Ld qeps, Ld a, Ld b) {
  return MakeBottomTerms(MakeBottomTimeTerms(eps, h, tau, qeps, b), eps, h, tau, rho, a);
}

}  // namespace kevo::model_functions
