/*
 * Checks the scaled Cholesky solver for damped normal equations against a long double elimination
 * and closed-form answers. The solving tests fill NormalMatrix and NormalVector after SetSize, set
 * the damping, then call AssembleScaled, CholeskyFactor and SolveFactored or InverseDiagonal in
 * that order, because each step reads what the one before left in the same object. Scaled
 * solutions go back to parameter units through ScaleExponent before they are compared. The removal
 * tests instead check that the packed arrays close up without a gap.
 */
#include "fit/NormalEquations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/util/test_util.h"

namespace kevo {
namespace {

using Matrix = std::vector<std::vector<long double>>;

// Solves m x = b by Gaussian elimination with partial pivoting (reference for the tests).
std::vector<long double> Solve(Matrix m, std::vector<long double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const long double f = m[r][c] / m[c][c];
      for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<long double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    long double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= m[r][k] * x[k];
    x[r] = s / m[r][r];
  }
  return x;
}

// A symmetric positive definite matrix J^T J of a random n-column J with columns of very
// different sizes, and a right-hand side.
void FillRandom(NormalEquations& eq, Matrix& full, std::vector<long double>& v, int n,
                unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int rows = 3 * n + 2;
  Matrix j(rows, std::vector<long double>(n));
  // Column c is scaled by 10^(3c - 4), so with n = 16 the factors run from 1e-4 to 1e41 and the
  // diagonal of J^T J spans about 90 decades.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < n; ++c) j[r][c] = u(gen) * std::pow(10.0L, 3 * c - 4);
  full.assign(n, std::vector<long double>(n, 0.0L));
  v.assign(n, 0.0L);
  for (int r = 0; r < rows; ++r) {
    const long double res = u(gen);
    for (int a = 0; a < n; ++a) {
      v[a] += res * j[r][a];
      for (int b = 0; b < n; ++b) full[a][b] += j[r][a] * j[r][b];
    }
  }
  // The size must be set before N(a, b) is used, since the position of an element in the packed
  // triangle depends on n.
  eq.SetSize(n);
  eq.ClearSums();
  for (int a = 0; a < n; ++a) {
    eq.NormalVector[a] = v[a];
    for (int b = a; b < n; ++b) eq.N(a, b) = full[a][b];
  }
}

TEST(PackedIndex, RowByRowUpperTriangle) {
  // n = 3: (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
  const int expected[3][3] = {{0, 1, 2}, {-1, 3, 4}, {-1, -1, 5}};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) EXPECT_EQ(PackedIndex(3, i, j), expected[i][j]) << i << "," << j;
  EXPECT_EQ(PackedIndex(16, 15, 15), kMaxPacked - 1);
}

TEST(NormalEquations, SizeCounts) {
  NormalEquations eq;
  eq.SetSize(16);
  EXPECT_EQ(eq.NFREEW, 17);
  EXPECT_EQ(eq.NPACK, 136);
}

TEST(NormalEquations, OneParameterDampedSolution) {
  struct Case {
    long double N11, V1;
    double Lambda2, W;
  };
  // In turn: no damping (x = 3/4), damping that swamps a tiny N11 (2e-15 / 25), damping that adds
  // only about 7e-12 of N11 but still counts at a tolerance of 1e-14, and a zero weight that
  // cancels Lambda2 (x = 0.4).
  const Case cases[] = {{4.0L, 3.0L, 0.0, 1.0},
                        {1e-30L, 2e-15L, 25.0, 1.0},
                        {7e40L, -3e20L, 1e30, 0.5},
                        {2.5L, 1.0L, 0.25, 0.0}};
  for (const Case& c : cases) {
    NormalEquations eq;
    eq.SetSize(1);
    eq.NormalMatrix[0] = c.N11;
    eq.NormalVector[0] = c.V1;
    eq.DampingWeights[0] = c.W;
    eq.DampingSquare = c.Lambda2;
    AssembleScaled(eq);
    // The scale 2^e is the power of two with 1/sqrt(g) < 2^e <= 2/sqrt(g), so the scaled
    // diagonal g 2^(2e) lies in (1, 4].
    EXPECT_GT(eq.ScaledMatrix[0], 1.0);
    // The first case reaches the upper bound: g = 4 gives 0.5 < 2^e <= 1, so e = 0 and the scaled
    // diagonal is exactly 4.
    EXPECT_LE(eq.ScaledMatrix[0], 4.0);
    CholeskyFactor(eq);
    SolveFactored(eq);
    // The solver finds y with (S N S) y = S v, S holding the powers 2^e, so the parameter itself
    // is x = 2^e y.
    const long double x =
        std::ldexp(static_cast<long double>(eq.ScaledVector[0]), eq.ScaleExponent[0]);
    EXPECT_CLOSE(x, c.V1 / (c.N11 + c.Lambda2 * c.W), 1e-14);
  }
}

TEST(NormalEquations, ScalingIsExact) {
  NormalEquations eq;
  Matrix full;
  std::vector<long double> v;
  FillRandom(eq, full, v, 5, 7);
  eq.DampingSquare = 3.0;
  for (int i = 0; i < 5; ++i) eq.DampingWeights[i] = 1.0 + i;
  AssembleScaled(eq);
  for (int i = 0; i < 5; ++i) {
    // Exact equality holds because a power of two changes only the exponent; the one rounding is
    // the final conversion to double.
    EXPECT_EQ(eq.ScaledVector[i], static_cast<double>(v[i] * std::pow(2.0L, eq.ScaleExponent[i])));
    // The diagonal is left out because it also carries DampingSquare times the weight.
    for (int j = i + 1; j < 5; ++j)
      EXPECT_EQ(eq.ScaledMatrix[PackedIndex(5, i, j)],
                static_cast<double>(full[i][j] *
                                    std::pow(2.0L, eq.ScaleExponent[i] + eq.ScaleExponent[j])));
  }
}

// The damped solution of random badly scaled systems against a reference elimination, and
// the undamped residual of that solution against one computed directly.
TEST(NormalEquations, DampedSolveAndUndampedResidual) {
  for (int n : {2, 5, 9, 16}) {
    for (double lambda2 : {0.0, 1e-6, 4.0}) {
      NormalEquations eq;
      Matrix full;
      std::vector<long double> v;
      FillRandom(eq, full, v, n, 100 + n);
      eq.DampingSquare = lambda2;
      Matrix damped = full;
      for (int i = 0; i < n; ++i) {
        eq.DampingWeights[i] = 0.5 + 0.25 * i;
        damped[i][i] += lambda2 * eq.DampingWeights[i];
      }
      AssembleScaled(eq);
      CholeskyFactor(eq);
      SolveFactored(eq);
      const auto ref = Solve(damped, v);
      for (int i = 0; i < n; ++i) {
        eq.Step[i] = static_cast<double>(
            std::ldexp(static_cast<long double>(eq.ScaledVector[i]), eq.ScaleExponent[i]));
        EXPECT_CLOSE(eq.Step[i], ref[i], 1e-7) << "n=" << n << " lambda2=" << lambda2 << " i=" << i;
      }
      // Step must be filled first. The residual replaces the weights in DampingWeights, so they
      // are gone for any later damped assembly. With damping it is not zero: (N + lambda2 W) x = v
      // leaves v - N x = lambda2 W x.
      UndampedResidual(eq, true);
      for (int i = 0; i < n; ++i) {
        long double b = v[i];
        for (int j = 0; j < n; ++j) b -= full[i][j] * eq.Step[j];
        EXPECT_CLOSE_ABS(eq.DampingWeights[i], b, 1e-6, 1e-12 * std::fabs(v[i]));
        EXPECT_EQ(eq.ScaledVector[i],
                  static_cast<double>(std::ldexp(static_cast<long double>(eq.DampingWeights[i]),
                                                 eq.ScaleExponent[i])));
        // Undamped and exactly solvable: the residual is at rounding level.
        if (lambda2 == 0.0) {
          EXPECT_LT(std::fabs(b), 1e-9 * std::fabs(v[i]) + 1e-30);
        }
      }
    }
  }
}

TEST(NormalEquations, InverseDiagonalGivesStandardDeviations) {
  for (int n : {1, 3, 8, 16}) {
    NormalEquations eq;
    Matrix full;
    std::vector<long double> v;
    FillRandom(eq, full, v, n, 300 + n);
    eq.DampingSquare = 0.0;
    for (int i = 0; i < n; ++i) eq.DampingWeights[i] = 1.0;
    AssembleScaled(eq);
    CholeskyFactor(eq);
    const double rmsd = 0.37;
    // Needs only the factor, not a SolveFactored call, and leaves the results in Step in unscaled
    // units.
    InverseDiagonal(eq, rmsd);
    for (int j = 0; j < n; ++j) {
      std::vector<long double> e(n, 0.0L);
      e[j] = 1.0L;
      const long double inv_jj = Solve(full, e)[j];
      EXPECT_CLOSE(eq.Step[j], rmsd * std::sqrt(inv_jj), 1e-8) << "n=" << n << " j=" << j;
    }
  }
}

TEST(NormalEquations, SingularSystemStaysFinite) {
  // Second parameter has no influence at all and no damping weight.
  NormalEquations eq;
  eq.SetSize(2);
  eq.N(0, 0) = 2.0L;
  eq.N(0, 1) = 0.0L;
  eq.N(1, 1) = 0.0L;
  eq.NormalVector[0] = 1.0L;
  eq.NormalVector[1] = 0.0L;
  eq.DampingWeights = {1.0, 0.0};
  eq.DampingSquare = 0.0;
  AssembleScaled(eq);
  CholeskyFactor(eq);
  SolveFactored(eq);
  EXPECT_TRUE(std::isfinite(eq.ScaledVector[0]));
  EXPECT_TRUE(std::isfinite(eq.ScaledVector[1]));
  EXPECT_CLOSE(std::ldexp(eq.ScaledVector[0], eq.ScaleExponent[0]), 0.5, 1e-15);
  // A zero right-hand side with no coupling must give exactly 0, where dividing by a zero pivot
  // would give 0 / 0 = NaN.
  EXPECT_EQ(eq.ScaledVector[1], 0.0);
}

TEST(NormalEquations, NegativePivotIsFloored) {
  // Not positive definite: the factorisation completes with a tiny pivot.
  NormalEquations eq;
  eq.SetSize(2);
  eq.N(0, 0) = 1.0L;
  eq.N(0, 1) = 2.0L;
  eq.N(1, 1) = 1.0L;
  eq.DampingWeights = {1.0, 1.0};
  AssembleScaled(eq);
  CholeskyFactor(eq);
  // Elimination without damping would leave 1 - 2 * 2 / 1 = -3 for the second pivot, at packed
  // index 2; the floor value stands there instead.
  EXPECT_EQ(eq.ScaledMatrix[2], 1e-50);
}

TEST(NormalEquations, RemoveMiddleParameter) {
  NormalEquations eq;
  eq.SetSize(3);
  // Element (i, j) holds 10 (i + 1) + (j + 1) so that the survivors are recognisable.
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      eq.N(i, j) = 10 * (i + 1) + (j + 1);
      eq.ScaledMatrix[PackedIndex(3, i, j)] = -(10 * (i + 1) + (j + 1));
    }
  for (int i = 0; i < 3; ++i) {
    eq.NormalVector[i] = 100 + i;
    eq.DampingWeights[i] = 200 + i;
    eq.Step[i] = 300 + i;
  }
  int free_list[4] = {1, 2, 5, 0};
  RemoveFreeParameter(eq, 1, free_list);
  EXPECT_EQ(eq.NFREE, 2);
  EXPECT_EQ(eq.NFREEW, 3);
  EXPECT_EQ(eq.NPACK, 3);
  // Dropping row and column 1 from 11 12 13 22 23 33 leaves packed positions 0, 2 and 5, which
  // must move to 0, 1 and 2.
  const long double kept[3] = {11, 13, 33};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(eq.NormalMatrix[i], kept[i]);
    EXPECT_EQ(eq.ScaledMatrix[i], -static_cast<double>(kept[i]));
  }
  EXPECT_EQ(eq.NormalVector[1], 102);
  EXPECT_EQ(eq.DampingWeights[1], 202);
  EXPECT_EQ(eq.Step[1], 302);
  EXPECT_EQ(free_list[0], 1);
  EXPECT_EQ(free_list[1], 5);
  EXPECT_EQ(free_list[2], 0);
}

TEST(NormalEquations, RemoveFirstAndLastParameter) {
  // Removing the last one moves elements too, as the rows get shorter: (1, 1) goes from position 4
  // to 3.
  for (int k : {0, 3}) {
    NormalEquations eq;
    eq.SetSize(4);
    for (int i = 0; i < 4; ++i)
      for (int j = i; j < 4; ++j) eq.N(i, j) = 10 * i + j;
    RemoveFreeParameter(eq, k, {});
    ASSERT_EQ(eq.NFREE, 3);
    // oi and oj walk the old numbering and i and j the new one, which advances only past
    // survivors. N(i, j) already indexes with the reduced size.
    for (int i = 0, oi = 0; oi < 4; ++oi) {
      if (oi == k) continue;
      for (int j = i, oj = oi; oj < 4; ++oj) {
        if (oj == k) continue;
        EXPECT_EQ(eq.N(i, j), 10 * oi + oj) << "k=" << k;
        ++j;
      }
      ++i;
    }
  }
}

}  // namespace
}  // namespace kevo
