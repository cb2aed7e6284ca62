// Least-squares solver on the packed upper triangle: damping/scaling, elimination with
// diagonal pivoting and in-place inverse, unscaling, and the deletion-record replay.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fortran.h"
#include "refine/refine.h"

namespace pv::refine {

void matscl(int n, int band, float damp, float* a, float* v, float* s) {
  if (band != 0 || n <= 0) return;
  for (int i = 1; i <= n; ++i) {
    float& d = a[pk(n, i, i)];
    if (d <= 0.0f) {
      s[i - 1] = 0.0f;
    } else {
      d *= damp;
      s[i - 1] = 1.0f / std::sqrt(d);
    }
  }
  for (int i = 1; i <= n; ++i) {
    v[i - 1] *= s[i - 1];
    float* row = a + pk(n, i, i);
    for (int j = i; j <= n; ++j) row[j - i] *= s[i - 1] * s[j - 1];
  }
}

void matuscl(int n, int band, float damp, const float* s, float* a, float* v) {
  if (band != 0 || n <= 0) return;
  for (int i = 1; i <= n; ++i) {
    v[i - 1] *= s[i - 1];
    float* row = a + pk(n, i, i);
    for (int j = i; j <= n; ++j) row[j - i] *= s[i - 1] * s[j - 1];
    row[0] *= damp;
  }
}

void replay_deletions(int n, const int* record, int* perm) {
  for (int i = 0; i < n; ++i) perm[i] = i + 1;
  for (int j = 2; j <= n; ++j) {
    const int r = record[j - 1];
    if (r >= 1 && r <= n) std::swap(perm[r - 1], perm[j - 2]);
  }
}

// Symmetric Gauss-Jordan elimination (the sweep operator) on the packed triangle. Sweeping
// pivot k of the symmetric matrix augmented by v turns a(k,k) into -1/a(k,k), divides row and
// column k by the pivot and subtracts the outer product from the rest; after all accepted
// pivots the swept block holds minus its inverse and v the solution of that block. The
// unswept diagonal at each step is the Schur complement, i.e. the diagonal remaining in
// Gaussian elimination, so the largest of them is the pivot. Variables are not moved in
// storage: the exchanges are only recorded, as the positions a row-exchanging elimination
// would have used.
void lsss(int n, float* a, float* v, float& logdet, int* record, bool invert, float* work,
          std::ostream* out, std::ostream* file) {
  if (n <= 0) return;
  auto at = [&](int i, int j) -> float& { return i <= j ? a[pk(n, i, j)] : a[pk(n, j, i)]; };
  const long npk = long(n) * (n + 1) / 2;
  double sum = 0.0;
  for (long k = 0; k < npk; ++k) sum += std::fabs(a[k]);
  const float eps = float(1e-12 * sum / double(npk));

  std::vector<int> var_at(size_t(n) + 1), pos_of(size_t(n) + 1);  // position <-> variable
  for (int i = 1; i <= n; ++i) var_at[size_t(i)] = pos_of[size_t(i)] = i;
  std::vector<char> swept(size_t(n) + 1, 0);
  for (int i = 0; i < n; ++i) record[i] = 0;

  int nsing = 0;
  for (int step = 1; step <= n; ++step) {
    // Largest remaining diagonal among the unswept variables (positions step..n); ties go to
    // the lowest position.
    int best = 0;
    float big = 0.0f;
    for (int p = step; p <= n; ++p) {
      const int k = var_at[size_t(p)];
      const float d = at(k, k);
      if (best == 0 || d > big) {
        best = p;
        big = d;
      }
    }
    if (!(big > eps)) {
      nsing = n - step + 1;
      break;
    }
    if (best != step) {
      if (step >= 1 && step < n) record[step] = best;  // record element step+1 (1-based)
      std::swap(var_at[size_t(best)], var_at[size_t(step)]);
      pos_of[size_t(var_at[size_t(best)])] = best;
      pos_of[size_t(var_at[size_t(step)])] = step;
    }
    const int k = var_at[size_t(step)];
    const float d = at(k, k);
    logdet += std::log(d);
    // Old column k into work; then the rank-one update of every other element.
    for (int i = 1; i <= n; ++i) work[i - 1] = i == k ? 0.0f : at(i, k);
    const float vk = v[k - 1];
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const float ci = work[i - 1] / d;
      if (ci != 0.0f) {
        float* row = a + pk(n, i, i);
        for (int j = i; j <= n; ++j)
          if (j != k) row[j - i] -= ci * work[j - 1];
      }
      v[i - 1] -= ci * vk;
    }
    for (int i = 1; i <= n; ++i)
      if (i != k) at(i, k) = work[i - 1] / d;
    at(k, k) = -1.0f / d;
    v[k - 1] = vk / d;
    swept[size_t(k)] = 1;
  }
  record[0] = nsing;

  // Singular variables: zero shift, zero rows and columns of the inverse.
  for (int i = 1; i <= n; ++i) {
    if (swept[size_t(i)]) continue;
    v[i - 1] = 0.0f;
    for (int j = 1; j <= n; ++j) at(i, j) = 0.0f;
  }
  if (invert)
    for (long k2 = 0; k2 < npk; ++k2) a[k2] = -a[k2];
  for (int i = 1; i <= n; ++i) work[i - 1] = invert ? at(i, i) : 0.0f;

  if (nsing > 0) {
    const std::string line =
        "\n" + pv::fortran::write("(I5,' Columns of the ',I5,' Column matrix are 0.0')", {nsing, n});
    if (out) *out << line << '\n';
    if (file) *file << line << '\n';
  }
}

}  // namespace pv::refine
