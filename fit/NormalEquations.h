// Packed normal equations of a least-squares problem with up to 16 free parameters, and
// the routines that scale, factor and solve them.
//
// Indexing: free parameters are numbered 0..n-1 here (slot k of the free list). The packed
// matrices hold the upper triangle row by row: element (i, j), i <= j, is at PackedIndex(n, i, j).
// The accumulators are extended precision; factor and solution are doubles. All scalings are
// exact powers of two.
#pragma once

#include <array>
#include <span>

namespace kevo {

inline constexpr int kMaxFree = 16;
inline constexpr int kMaxPacked = kMaxFree * (kMaxFree + 1) / 2;  // 136

// Position of element (i, j), 0 <= i <= j < n, in the packed upper triangle of an n x n matrix.
constexpr int PackedIndex(int n, int i, int j) { return i * n - i * (i - 1) / 2 + (j - i); }

struct NormalEquations {
  int NFREE = 0;   // number of free parameters (NFREE)
  int NFREEW = 1;  // n + 1
  int NPACK = 0;   // n (n + 1) / 2

  std::array<long double, kMaxPacked> NormalMatrix{};  // sum of J'k J'l
  std::array<long double, kMaxFree> NormalVector{};    // sum of r J'k
  std::array<double, kMaxFree> DampingWeights{};       // weight of the damping diagonal
  std::array<int, kMaxFree> ScaleExponent{};           // power-of-two scale of parameter k
  std::array<double, kMaxPacked> ScaledMatrix{};       // scaled damped matrix, then its factor U
  std::array<double, kMaxFree> ScaledVector{};         // scaled right-hand side, then solution
  std::array<double, kMaxFree> Step{};                 // step in natural units; later std. devs.
  double DampingSquare = 0.0;                          // lambda squared

  // Sets the number of free parameters and the counts that go with it (contents unchanged).
  void SetSize(int free_count);
  // Zeroes the accumulators NormalMatrix (NPACK entries) and NormalVector (n entries).
  void ClearSums();
  long double& N(int i, int j) { return NormalMatrix[PackedIndex(NFREE, i, j)]; }
  long double N(int i, int j) const { return NormalMatrix[PackedIndex(NFREE, i, j)]; }
};

// Builds ScaledMatrix, ScaledVector and ScaleExponent from the accumulators, the damping
// weights and DampingSquare.
void AssembleScaled(NormalEquations& eq);

// Factors ScaledMatrix = U^T U in place. A pivot that is not positive is floored at 1e-100,
// so the factorisation always completes.
void CholeskyFactor(NormalEquations& eq);

// Solves with the factor, in place of ScaledVector (forward then backward substitution).
void SolveFactored(NormalEquations& eq);

// Writes the scaled residual V - N * Step of the undamped system into ScaledVector; with keep
// set, also the unscaled residual into DampingWeights.
void UndampedResidual(NormalEquations& eq, bool keep);

// Writes the standard deviations rmsd * sqrt(diag(N^-1)) of the factored system into Step.
void InverseDiagonal(NormalEquations& eq, double rmsd);

// Deletes free parameter k (0-based slot) from the packed matrices, NormalVector,
// DampingWeights, Step and from free_list (at least n entries; the former last slot becomes 0).
// free_list may be empty when there is no list to keep.
void RemoveFreeParameter(NormalEquations& eq, int k, std::span<int> free_list);

}  // namespace kevo
