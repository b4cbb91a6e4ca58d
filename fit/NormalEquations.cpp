/*
 * Turns accumulated normal equations into a scaled, damped system in double precision, solves it
 * and derives standard deviations. AssembleScaled must run first; CholeskyFactor then overwrites
 * ScaledMatrix with U, which SolveFactored and InverseDiagonal read. UndampedResidual refills
 * ScaledVector from Step, so the same factor can be solved again for a correction. Solutions stay
 * in scaled units: entry i times 2^ScaleExponent[i] is in natural units.
 */
#include "fit/NormalEquations.h"

#include <cmath>

namespace kevo {

void NormalEquations::SetSize(int free_count) {
  NFREE = free_count;
  NFREEW = NFREE + 1;
  NPACK = NFREE * (NFREE + 1) / 2;
}

void NormalEquations::ClearSums() {
  for (int i = 0; i < NPACK; ++i) NormalMatrix[i] = 0.0L;
  for (int i = 0; i < NFREE; ++i) NormalVector[i] = 0.0L;
}

void AssembleScaled(NormalEquations& eq) {
  const int n = eq.NFREE;
  const long double lambda2 = eq.DampingSquare;
  for (int i = 0; i < n; ++i) {
    const long double nii = eq.NormalMatrix[PackedIndex(n, i, i)];
    // Above the cutoff, v lies in [2^(e-1), 2^e), so applying 2^e from both sides brings g into
    // (1, 4]. For g = 100, v is 0.1, e is -3 and the scaled value is 100 / 64 = 1.5625. The cutoff
    // keeps a zero diagonal from dividing by zero.
    const long double g = std::fabs(nii) + std::fabs(lambda2 * eq.DampingWeights[i]);
    const long double v = g < 1e-322L ? 1e161L : 1.0L / std::sqrt(g);
    int e = 0;
    (void)std::frexp(v, &e);
    eq.ScaleExponent[i] = e;
  }
  // This is a second loop because element (i, j) also needs the exponent of the later parameter j.
  for (int i = 0; i < n; ++i) {
    const int ei = eq.ScaleExponent[i];
    const int base = PackedIndex(n, i, i);
    for (int j = i + 1; j < n; ++j)
      eq.ScaledMatrix[base + (j - i)] = static_cast<double>(
          std::ldexp(eq.NormalMatrix[base + (j - i)], ei + eq.ScaleExponent[j]));
    eq.ScaledMatrix[base] = static_cast<double>(
        std::ldexp(lambda2 * eq.DampingWeights[i] + eq.NormalMatrix[base], 2 * ei));
    eq.ScaledVector[i] = static_cast<double>(std::ldexp(eq.NormalVector[i], ei));
  }
}

void CholeskyFactor(NormalEquations& eq) {
  const int n = eq.NFREE;
  double* a = eq.ScaledMatrix.data();
  // Row i uses only the finished rows above it, so the input can be overwritten on the way. For
  // the matrix with rows (4, 2) and (2, 5), the packed factor is 2, 1, 2.
  for (int i = 0; i < n; ++i) {
    const int ii = PackedIndex(n, i, i);
    long double d = a[ii];
    for (int k = 0; k < i; ++k) {
      const long double u = a[PackedIndex(n, k, i)];
      d -= u * u;
    }
    // A zero pivot would divide by zero below; treat it like a negative one.
    if (!(d > 0.0L)) d = 1e-100L;
    const double uii = static_cast<double>(std::sqrt(d));
    a[ii] = uii;
    for (int j = i + 1; j < n; ++j) {
      long double s = a[ii + (j - i)];
      for (int k = 0; k < i; ++k)
        s -= static_cast<long double>(a[PackedIndex(n, k, i)]) * a[PackedIndex(n, k, j)];
      a[ii + (j - i)] = static_cast<double>(s / uii);
    }
  }
}

void SolveFactored(NormalEquations& eq) {
  const int n = eq.NFREE;
  const double* u = eq.ScaledMatrix.data();
  double* y = eq.ScaledVector.data();
  for (int i = 0; i < n; ++i) {
    long double s = y[i];
    for (int k = 0; k < i; ++k) s -= static_cast<long double>(u[PackedIndex(n, k, i)]) * y[k];
    y[i] = static_cast<double>(s / u[PackedIndex(n, i, i)]);
  }
  // With the packed factor 2, 1, 2 and right-hand side (8, 12), the forward pass leaves (4, 4) and
  // this backward pass gives (1, 2).
  for (int i = n - 1; i >= 0; --i) {
    long double s = y[i];
    for (int k = i + 1; k < n; ++k) s -= static_cast<long double>(u[PackedIndex(n, i, k)]) * y[k];
    y[i] = static_cast<double>(s / u[PackedIndex(n, i, i)]);
  }
}

void UndampedResidual(NormalEquations& eq, bool keep) {
  const int n = eq.NFREE;
  for (int i = 0; i < n; ++i) {
    long double b = eq.NormalVector[i];
    for (int j = 0; j < n; ++j) {
      const long double nij =
          j < i ? eq.NormalMatrix[PackedIndex(n, j, i)] : eq.NormalMatrix[PackedIndex(n, i, j)];
      b -= nij * eq.Step[j];
    }
    eq.ScaledVector[i] = static_cast<double>(std::ldexp(b, eq.ScaleExponent[i]));
    // The residual replaces the damping weights, so a later AssembleScaled needs them set anew.
    if (keep) eq.DampingWeights[i] = static_cast<double>(b);
  }
}

void InverseDiagonal(NormalEquations& eq, double rmsd) {
  const int n = eq.NFREE;
  const double* u = eq.ScaledMatrix.data();
  // Rows of X = U^-1 from the last one up; (A^-1)_jj = sum over row j of X squared.
  std::array<long double, kMaxPacked> x{};
  for (int i = n - 1; i >= 0; --i) {
    const double uii = u[PackedIndex(n, i, i)];
    x[PackedIndex(n, i, i)] = 1.0L / uii;
    for (int j = i + 1; j < n; ++j) {
      long double s = 0.0L;
      for (int k = i + 1; k <= j; ++k)
        s += static_cast<long double>(u[PackedIndex(n, i, k)]) * x[PackedIndex(n, k, j)];
      x[PackedIndex(n, i, j)] = -s / uii;
    }
  }
  for (int j = 0; j < n; ++j) {
    long double y = 0.0L;
    for (int k = j; k < n; ++k) {
      const long double v = x[PackedIndex(n, j, k)];
      y += v * v;
    }
    // The scale applies to the inverse from both sides, so its square root takes the exponent
    // once.
    eq.Step[j] = static_cast<double>(std::ldexp(rmsd * std::sqrt(y), eq.ScaleExponent[j]));
  }
}

namespace {
// Compacting in place works because the write position never passes the read position. For n = 3
// and k = 1, entries 0, 2 and 5 move to 0, 1 and 2, and the rest are zeroed.
template <typename T>
void RemovePacked(std::array<T, kMaxPacked>& m, int n, int k) {
  int out = 0;
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    for (int j = i; j < n; ++j) {
      if (j == k) continue;
      m[out++] = m[PackedIndex(n, i, j)];
    }
  }
  for (int i = out; i < n * (n + 1) / 2; ++i) m[i] = T{};
}
}  // namespace

void RemoveFreeParameter(NormalEquations& eq, int k, std::span<int> free_list) {
  const int n = eq.NFREE;
  if (k < 0 || k >= n) return;
  // Indexing still needs the old n, so SetSize comes last. ScaleExponent and ScaledVector are not
  // shifted; AssembleScaled rebuilds both.
  RemovePacked(eq.NormalMatrix, n, k);
  RemovePacked(eq.ScaledMatrix, n, k);
  for (int i = k; i + 1 < n; ++i) {
    eq.NormalVector[i] = eq.NormalVector[i + 1];
    eq.DampingWeights[i] = eq.DampingWeights[i + 1];
    eq.Step[i] = eq.Step[i + 1];
  }
  eq.NormalVector[n - 1] = 0.0L;
  eq.DampingWeights[n - 1] = 0.0;
  eq.Step[n - 1] = 0.0;
  if (static_cast<int>(free_list.size()) >= n) {
    for (int i = k; i + 1 < n; ++i) free_list[i] = free_list[i + 1];
    free_list[n - 1] = 0;
  }
  eq.SetSize(n - 1);
}

}  // namespace kevo
