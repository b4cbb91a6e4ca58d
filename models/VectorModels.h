// Models N and C in double precision, several points of a scan at once (SIMD lanes), beside the
// extended-precision model functions they follow.
//
// The extended functions stay the reference: the double kernel reproduces their formulas (the
// same scaled erfc algorithm, the same branches at the cut-off), and a point whose terms leave
// the range where double precision holds them (an exponent beyond +-690, a very small epsilon, a
// value that is not finite) is evaluated by the extended function instead. The lanes of one call
// do not depend on each other, and the result of a point does not depend on which instruction
// set runs it (no fused multiply-add, the same operations on every width), so a pass gives the
// same bits on any thread count and any x86-64 machine.
#pragma once

#include <span>

#include "models/Catalogue.h"

namespace kevo {

// What a scan's evaluation gives: everything a pass needs, or (a display's curve) the values
// alone, out.Value, out.BottomPart and out.Contribution, the derivatives left 0 where the
// double kernel runs.
enum class ScanOutputs { ValuesAndDerivatives, Values };

// Whether the model has the double kernel (N and C).
bool HasVectorKernel(ModelKind kind);

// The values and derivatives of the model at consecutive points of one scan in ascending radius
// (`previous_radius` the radius before radii[0], NoPreviousRadius at the scan's first point),
// with `state` as ConcentrationFunction uses it point by point (bottom coefficients computed,
// BeginScan called): the validity bookkeeping and the sums `state` keeps are those the last point
// leaves. Models N and C run the double kernel, the others their extended functions point by
// point. out.size() == radii.size(); nothing is allocated.
void ConcentrationScan(const ModelInputs& inputs, const ParameterVector& p, int scan,
                       std::span<const double> radii, double previous_radius, ScanState& state,
                       std::span<ModelOutput> out,
                       ScanOutputs what = ScanOutputs::ValuesAndDerivatives);

// The radial gradient dc/dr at each radius into out[i].Value, as GradientFunction gives it point
// by point with `state` (N and C through the double kernel).
void GradientScan(const ModelInputs& inputs, const ParameterVector& p, int scan,
                  std::span<const double> radii, const ScanState& state,
                  std::span<ModelOutput> out);

// The instruction sets the kernel can run on this machine ("avx2", "sse2"), widest first, and
// the same call run on one of them (for tests comparing the widths).
std::span<const char* const> VectorKernelTargets();
void ConcentrationScanOn(const char* target, const ModelInputs& inputs, const ParameterVector& p,
                         int scan, std::span<const double> radii, double previous_radius,
                         ScanState& state, std::span<ModelOutput> out);
// The kernel's exp(x^2) erfc(x) and its slope 2 x v - 2 / sqrt(pi) (ScaledErfcWithSlope's) at
// arguments x >= 0, on one of the targets.
void VectorScaledErfcOn(const char* target, std::span<const double> x, std::span<double> value,
                        std::span<double> slope);

}  // namespace kevo
