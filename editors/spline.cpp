// Natural cubic splines: set-up of the second derivatives and evaluation.
#include <vector>

#include "editors/editors.h"

namespace pv::editors {

// Tridiagonal solution of the natural-spline conditions (y2 = 0 at both ends), accumulated in
// double: with rows of up to 99 points the float recurrence loses about two digits at close
// knots.
bool spline(const float* x, const float* y, int n, float* y2) {
  if (n < 1) return false;
  for (int i = 0; i < n; ++i) y2[i] = 0.0f;
  if (n < 2) return false;
  for (int i = 1; i < n; ++i)
    if (!(x[i] > x[i - 1])) return false;
  std::vector<double> u(static_cast<std::size_t>(n), 0.0), z(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i < n - 1; ++i) {
    const double sig = (double(x[i]) - x[i - 1]) / (double(x[i + 1]) - x[i - 1]);
    const double p = sig * z[i - 1] + 2.0;
    z[i] = (sig - 1.0) / p;
    const double slope = (double(y[i + 1]) - y[i]) / (double(x[i + 1]) - x[i]) -
                         (double(y[i]) - y[i - 1]) / (double(x[i]) - x[i - 1]);
    u[i] = (6.0 * slope / (double(x[i + 1]) - x[i - 1]) - sig * u[i - 1]) / p;
  }
  std::vector<double> d2(static_cast<std::size_t>(n), 0.0);
  for (int k = n - 2; k >= 1; --k) d2[k] = z[k] * d2[k + 1] + u[k];
  for (int i = 0; i < n; ++i) y2[i] = static_cast<float>(d2[i]);
  return true;
}

float splint(const float* x, const float* y, const float* y2, int n, float xv) {
  if (n < 1) return 0.0f;
  if (n < 2) return y[0];
  // Bisection for the interval [x[lo], x[hi]] holding xv (end intervals outside the range).
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int k = (hi + lo) / 2;
    if (x[k] > xv) hi = k;
    else lo = k;
  }
  const double h = double(x[hi]) - x[lo];
  if (!(h > 0.0)) return y[lo];
  const double a = (x[hi] - double(xv)) / h;
  const double b = (double(xv) - x[lo]) / h;
  const double v = a * y[lo] + b * y[hi] +
                   ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
  return static_cast<float>(v);
}

}  // namespace pv::editors
