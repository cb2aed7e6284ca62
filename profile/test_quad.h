// Numerical integration for the profile tests: adaptive Simpson over given breakpoints.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv::profile::testing {

template <class F>
double simpson_step(const F& f, double a, double b, double fa, double fm, double fb, double whole,
                    double eps, int depth) {
  const double m = 0.5 * (a + b), lm = 0.5 * (a + m), rm = 0.5 * (m + b);
  const double flm = f(lm), frm = f(rm);
  const double left = (m - a) / 6.0 * (fa + 4.0 * flm + fm);
  const double right = (b - m) / 6.0 * (fm + 4.0 * frm + fb);
  const double diff = left + right - whole;
  if (depth <= 0 || !(std::fabs(diff) > 15.0 * eps)) return left + right + diff / 15.0;  // NaN stops too
  return simpson_step(f, a, m, fa, flm, fm, left, eps / 2, depth - 1) +
         simpson_step(f, m, b, fm, frm, fb, right, eps / 2, depth - 1);
}

// Integral of f over [a, b] to an absolute tolerance of about eps.
template <class F> double integrate(const F& f, double a, double b, double eps) {
  if (b <= a) return 0;
  // Start from 16 panels so that narrow features are seen.
  const int n = 16;
  const double h = (b - a) / n;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double x0 = a + i * h, x1 = x0 + h, xm = x0 + h / 2;
    const double f0 = f(x0), fm = f(xm), f1 = f(x1);
    sum += simpson_step(f, x0, x1, f0, fm, f1, h / 6.0 * (f0 + 4.0 * fm + f1), eps / n, 30);
  }
  return sum;
}

// Integral over the sorted breakpoints (consecutive pairs), to an absolute tolerance of about
// eps or a relative one of about rel, whichever is larger (a first coarse pass gives the scale).
template <class F>
double integrate_pieces(const F& f, std::vector<double> pts, double eps, double rel = 1e-11) {
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  auto absf = [&f](double x) { return std::fabs(f(x)); };
  double scale = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) scale += integrate(absf, pts[i], pts[i + 1], 1e300);
  const double tol = std::max(eps, rel * scale);
  double sum = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    sum += integrate(f, pts[i], pts[i + 1], tol / double(pts.size()));
  return sum;
}

// Breakpoints c +- scale * 2^k up to half-width w, for functions peaked near c with long tails.
inline std::vector<double> geometric_points(double c, double scale, double w) {
  std::vector<double> p{c};
  for (double s = scale / 8; s < w; s *= 2) {
    p.push_back(c - s);
    p.push_back(c + s);
  }
  p.push_back(c - w);
  p.push_back(c + w);
  return p;
}

}  // namespace pv::profile::testing
