// Tests of the packed least-squares solver: small systems, singular columns, random systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "refine/refine.h"

namespace pv::refine {
namespace {

size_t sz(long n) { return static_cast<size_t>(n); }

// Packs a full symmetric matrix (row-major n x n) into the upper triangle by rows.
std::vector<float> pack(int n, const std::vector<double>& full) {
  std::vector<float> a(size_t(n) * (n + 1) / 2);
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) a[size_t(pk(n, i, j))] = float(full[size_t((i - 1) * n + j - 1)]);
  return a;
}

// Direct solution in double by Gaussian elimination with partial pivoting (full matrix).
std::vector<double> direct_solve(int n, std::vector<double> m, std::vector<double> b) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[size_t(r * n + c)]) > std::fabs(m[size_t(p * n + c)])) p = r;
    for (int k = 0; k < n; ++k) std::swap(m[size_t(c * n + k)], m[size_t(p * n + k)]);
    std::swap(b[size_t(c)], b[size_t(p)]);
    for (int r = c + 1; r < n; ++r) {
      const double f = m[size_t(r * n + c)] / m[size_t(c * n + c)];
      for (int k = c; k < n; ++k) m[size_t(r * n + k)] -= f * m[size_t(c * n + k)];
      b[size_t(r)] -= f * b[size_t(c)];
    }
  }
  std::vector<double> x(sz(n));
  for (int r = n - 1; r >= 0; --r) {
    double s = b[size_t(r)];
    for (int k = r + 1; k < n; ++k) s -= m[size_t(r * n + k)] * x[size_t(k)];
    x[size_t(r)] = s / m[size_t(r * n + r)];
  }
  return x;
}

struct SmallCase {
  const char* name;
  int n;
  std::vector<double> full;       // row-major symmetric matrix
  std::vector<double> v;          // right-hand side
  std::vector<double> shift;      // expected solution
  std::vector<double> inv_diag;   // expected inverse diagonal
  int ndel;                       // expected singular columns
  std::vector<int> deleted;       // expected deleted variables (sorted), after the replay
};

class SmallSystems : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SmallSystems, SolutionInverseAndDeletions) {
  const SmallCase& c = GetParam();
  const int n = c.n;
  auto a = pack(n, c.full);
  std::vector<float> v(c.v.begin(), c.v.end()), work(sz(n));
  std::vector<int> rec(sz(n)), perm(sz(n));
  float logdet = 0.0f;
  std::ostringstream out;
  lsss(n, a.data(), v.data(), logdet, rec.data(), true, work.data(), &out);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(v[size_t(i)], c.shift[size_t(i)], 1e-5) << "shift " << i + 1;
    EXPECT_NEAR(a[size_t(pk(n, i + 1, i + 1))], c.inv_diag[size_t(i)], 1e-5) << "inverse " << i + 1;
  }
  EXPECT_EQ(rec[0], c.ndel);
  replay_deletions(n, rec.data(), perm.data());
  std::vector<int> del(perm.end() - c.ndel, perm.end());
  std::sort(del.begin(), del.end());
  EXPECT_EQ(del, c.deleted);
  if (c.ndel > 0) {
    char line[80];
    std::snprintf(line, sizeof line, "\n%5d Columns of the %5d Column matrix are 0.0\n", c.ndel, n);
    EXPECT_EQ(out.str(), line);
  } else {
    EXPECT_EQ(out.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallSystems,
    ::testing::Values(
        SmallCase{"one_by_one", 1, {4}, {2}, {0.5}, {0.25}, 0, {}},
        SmallCase{"all_zero", 3, std::vector<double>(9, 0.0), {1, 2, 3}, {0, 0, 0}, {0, 0, 0},
                  3, {1, 2, 3}},
        // Variable 2 has a zero row and column: the others are solved as if it were absent.
        SmallCase{"zero_middle", 3, {2, 0, 1, 0, 0, 0, 1, 0, 2}, {3, 5, 3}, {1, 0, 1},
                  {2.0 / 3, 0, 2.0 / 3}, 1, {2}},
        SmallCase{"zero_first", 3, {0, 0, 0, 0, 2, 1, 0, 1, 2}, {7, 3, 3}, {0, 1, 1},
                  {0, 2.0 / 3, 2.0 / 3}, 1, {1}},
        SmallCase{"zero_last", 2, {5, 0, 0, 0}, {10, 1}, {2, 0}, {0.2, 0}, 1, {2}},
        // Diagonal matrix solved in pivot order (9, 4, 1), answers back in variable order.
        SmallCase{"pivot_order", 3, {1, 0, 0, 0, 9, 0, 0, 0, 4}, {1, 9, 8}, {1, 1, 2},
                  {1, 1.0 / 9, 0.25}, 0, {}}),
    [](const ::testing::TestParamInfo<SmallCase>& p) { return std::string(p.param.name); });

TEST(Lsss, DuplicateColumnIsDeletedAndRestSolved) {
  // Columns 1 and 3 of the design are equal: variables 1 and 3 are indistinguishable.
  const int n = 3;
  std::vector<double> full = {2, 1, 2, 1, 3, 1, 2, 1, 2};
  auto a = pack(n, full);
  std::vector<float> v = {4, 5, 4}, work(3);
  std::vector<int> rec(3), perm(3);
  float logdet = 0.0f;
  lsss(n, a.data(), v.data(), logdet, rec.data(), true, work.data(), nullptr);
  ASSERT_EQ(rec[0], 1);
  replay_deletions(n, rec.data(), perm.data());
  const int gone = perm[2];
  EXPECT_TRUE(gone == 1 || gone == 3) << gone;
  EXPECT_EQ(v[size_t(gone - 1)], 0.0f);
  // The remaining 2x2 system [[2,1],[1,3]] x = [4,5] gives x = (1.4, 1.2).
  const int keep = gone == 1 ? 3 : 1;
  EXPECT_NEAR(v[size_t(keep - 1)], 1.4, 1e-5);
  EXPECT_NEAR(v[1], 1.2, 1e-5);
  EXPECT_NEAR(a[size_t(pk(n, 2, 2))], 0.4, 1e-5);
}

TEST(Lsss, RecordHoldsTheExchangesOfDiagonalPivoting) {
  // Diagonal (1, 9, 4): step 1 takes variable 2 (row 2 into position 1), step 2 then finds
  // variable 3 at position 3 (4 > 1), the last step has nothing to exchange.
  const int n = 3;
  auto a = pack(n, {1, 0, 0, 0, 9, 0, 0, 0, 4});
  std::vector<float> v = {1, 1, 1}, work(3);
  std::vector<int> rec(3);
  float logdet = 0.0f;
  lsss(n, a.data(), v.data(), logdet, rec.data(), false, work.data(), nullptr);
  EXPECT_EQ(rec, (std::vector<int>{0, 2, 3}));
  EXPECT_NEAR(logdet, std::log(36.0f), 1e-5);
}

TEST(Matscl, DampsAndScalesToUnitDiagonal) {
  auto a = pack(2, {4, 3, 3, 9});
  std::vector<float> v = {2, 3}, s(2);
  matscl(2, 0, 10.0f, a.data(), v.data(), s.data());
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_FLOAT_EQ(a[2], 1.0f);
  EXPECT_NEAR(a[1], 0.05f, 1e-7);
  EXPECT_NEAR(s[0], 1 / std::sqrt(40.0), 1e-7);
  EXPECT_NEAR(v[1], 3 / std::sqrt(90.0), 1e-7);
  // A non-positive diagonal gets scale 0 and its row vanishes.
  auto b = pack(2, {-1, 2, 2, 4});
  std::vector<float> w = {1, 1}, t(2);
  matscl(2, 0, 2.0f, b.data(), w.data(), t.data());
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[1], 0.0f);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(b[2], 1.0f);
}

TEST(Matuscl, UnscalesAndMultipliesDiagonalByDamp) {
  std::vector<float> a = {1, 2, 3}, v = {1, 1}, s = {2, 3};
  matuscl(2, 0, 5.0f, s.data(), a.data(), v.data());
  EXPECT_FLOAT_EQ(a[0], 1 * 4 * 5.0f);
  EXPECT_FLOAT_EQ(a[1], 2 * 6.0f);
  EXPECT_FLOAT_EQ(a[2], 3 * 9 * 5.0f);
  EXPECT_FLOAT_EQ(v[0], 2.0f);
  EXPECT_FLOAT_EQ(v[1], 3.0f);
}

// Random well-conditioned normal matrices (G^T G + n I) through the whole chain with damping 1
// match a direct solution in double, and the inverse times the matrix is the identity.
TEST(Lsss, RandomSystemMatchesDirectSolution) {
  std::mt19937 rng(12345);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int n : {2, 7, 40, 120}) {
    std::vector<double> gm(sz(2 * n * n)), full(sz(n * n)), b(sz(n));
    for (auto& e : gm) e = g(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = i == j ? n : 0.0;
        for (int k = 0; k < 2 * n; ++k) sum += gm[size_t(k * n + i)] * gm[size_t(k * n + j)];
        full[size_t(i * n + j)] = sum * (1.0 + 10.0 * i);  // uneven scales
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) full[size_t(i * n + j)] = full[size_t(j * n + i)];
    for (auto& e : b) e = g(rng) * 100.0;
    // Round the matrix to float first so both solvers see the same system.
    for (auto& e : full) e = double(float(e));
    for (auto& e : b) e = double(float(e));
    const auto want = direct_solve(n, full, b);

    auto a = pack(n, full);
    std::vector<float> v(b.begin(), b.end()), s(sz(n)), work(sz(n));
    std::vector<int> rec(sz(n));
    float logdet = 0.0f;
    matscl(n, 0, 1.0f, a.data(), v.data(), s.data());
    lsss(n, a.data(), v.data(), logdet, rec.data(), true, work.data(), nullptr);
    matuscl(n, 0, 1.0f, s.data(), a.data(), v.data());
    ASSERT_EQ(rec[0], 0);
    double maxrel = 0.0, scale = 0.0;
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(want[size_t(i)]));
    for (int i = 0; i < n; ++i)
      maxrel = std::max(maxrel, std::fabs(v[size_t(i)] - want[size_t(i)]) / scale);
    EXPECT_LT(maxrel, 1e-4) << "n=" << n;
    auto inv = [&](int i, int j) { return double(i <= j ? a[size_t(pk(n, i + 1, j + 1))] : a[size_t(pk(n, j + 1, i + 1))]); };
    double maxerr = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += inv(i, k) * full[size_t(k * n + j)];
        maxerr = std::max(maxerr, std::fabs(sum - (i == j ? 1.0 : 0.0)));
      }
    EXPECT_LT(maxerr, 1e-4) << "n=" << n;
  }
}

}  // namespace
}  // namespace pv::refine
