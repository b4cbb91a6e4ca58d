// The double kernel of models N and C for AVX2 (this file alone is compiled for it).
#include "models/VectorKernel.h"

namespace kevo::vector_kernel {

void RunN_avx2(const Scan& s, const double* r, std::size_t n, const Results& out) {
  Kernel<xsimd::avx2>::N(s, r, n, out);
}
void RunC_avx2(const Scan& s, const double* r, std::size_t n, const Results& out) {
  Kernel<xsimd::avx2>::C(s, r, n, out);
}
void RunScaledErfc_avx2(const double* x, std::size_t n, double* value, double* slope) {
  Kernel<xsimd::avx2>::ScaledErfcs(x, n, value, slope);
}

}  // namespace kevo::vector_kernel
