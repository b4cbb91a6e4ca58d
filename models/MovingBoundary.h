// The concentration-dependent moving boundary shared by models M and S (internal).
#pragma once

#include "models/ModelCommon.h"

namespace kevo::model_functions {

struct MovingBoundary {
  Ld xi, tau, E, h, d, sigm, Af, th1, th2, W1, W2, num, den, R;
  Ld f1, f2, f3, f4, f5, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18;
};

// E_T = e^(tau theta) and theta are e^tau and 1 in model M; model S forms its boundary at -t0.
MovingBoundary MakeMovingBoundary(Ld A, Ld r, Ld rm, Ld tau, Ld ET, Ld theta, Ld kc, Ld eps, Ld D,
                                  Ld w, Ld relw);

// The radial derivative d(Af R)/dr of the moving boundary (at the point's time).
Ld MovingBoundarySlope(const MovingBoundary& m, Ld rm);

}  // namespace kevo::model_functions
