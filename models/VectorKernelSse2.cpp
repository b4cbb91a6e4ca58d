// The double kernel of models N and C for SSE2, which every x86-64 processor has.
#include "models/VectorKernel.h"

namespace kevo::vector_kernel {

void RunN_sse2(const Scan& s, const double* r, std::size_t n, const Results& out) {
  Kernel<xsimd::sse2>::N(s, r, n, out);
}
void RunC_sse2(const Scan& s, const double* r, std::size_t n, const Results& out) {
  Kernel<xsimd::sse2>::C(s, r, n, out);
}
void RunScaledErfc_sse2(const double* x, std::size_t n, double* value, double* slope) {
  Kernel<xsimd::sse2>::ScaledErfcs(x, n, value, slope);
}

}  // namespace kevo::vector_kernel
