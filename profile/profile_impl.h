// Profile evaluators as templates on the output precision, shared by the float entry points,
// the double-precision checks of the tests and the benchmark.
//
// Each evaluator is written once; profile.cpp instantiates it for float (the program's entry
// points) and the tests instantiate it for double to take finite differences of exactly the
// same formulas. Functions whose closed forms cancel heavily (the exponential-Gaussian and
// Ikeda-Carpenter convolutions, the exponential integral, the axial-divergence sum) work in
// double whatever R is: in single precision they lose up to several percent in the far tails
// (the Ikeda-Carpenter differences alone cancel about 1/k^2 = 400).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pv::profile::detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoOverSqrtPi = 1.12837916709551257390;  // 1.1283792 as a float
constexpr double kOneOverSqrtPi = 0.56418958354775628695;  // 0.5641896 as a float
constexpr double kFourOverPi = 1.27323954473516268615;     // 1.2732395 as a float
constexpr double kSqrtTwoPi = 2.50662827463100050242;      // 2.5066283 as a float
constexpr double kFwhm = 2.35482;                          // Gaussian FWHM / standard deviation
constexpr double kEuler = 0.57721566490153286061;          // 0.5772157 as a float
constexpr double kDeg = 0.017453292519943295;              // 0.0174532924 as a float
constexpr double kExpCut = -75.0;                          // exp() of less is taken as 0

// ---------------------------------------------------------------- degree trigonometry
template <class R> R sind(R x) { return std::sin(x * R(kDeg)); }
template <class R> R cosd(R x) { return std::cos(x * R(kDeg)); }
template <class R> R tand(R x) { return std::tan(x * R(kDeg)); }
template <class R> R asind(R x) { return std::asin(std::clamp(x, R(-1), R(1))) / R(kDeg); }
template <class R> R acosd(R x) { return std::acos(std::clamp(x, R(-1), R(1))) / R(kDeg); }
template <class R> R atand(R x) { return std::atan(x) / R(kDeg); }

// ---------------------------------------------------------------- complementary error function
// W. J. Cody's rational Chebyshev approximations (CALERF coefficient sets).
inline constexpr double kErfA[5] = {3.16112374387056560e00, 1.13864154151050156e02,
                                    3.77485237685302021e02, 3.20937758913846947e03,
                                    1.85777706184603153e-1};
inline constexpr double kErfB[4] = {2.36012909523441209e01, 2.44024637934444173e02,
                                    1.28261652607737228e03, 2.84423683343917062e03};
inline constexpr double kErfC[9] = {5.64188496988670089e-1, 8.88314979438837594e00,
                                    6.61191906371416295e01, 2.98635138197400131e02,
                                    8.81952221241769090e02, 1.71204761263407058e03,
                                    2.05107837782607147e03, 1.23033935479799725e03,
                                    2.15311535474403846e-8};
inline constexpr double kErfD[8] = {1.57449261107098347e01, 1.17693950891312499e02,
                                    5.37181101862009858e02, 1.62138957456669019e03,
                                    3.29079923573345963e03, 4.36261909014324716e03,
                                    3.43936767414372164e03, 1.23033935480374942e03};
inline constexpr double kErfP[6] = {3.05326634961232344e-1, 3.60344899949804439e-1,
                                    1.25781726111229246e-1, 1.60837851487422766e-2,
                                    6.58749161529837803e-4, 1.63153871373020978e-2};
inline constexpr double kErfQ[5] = {2.56852019228982242e00, 1.87295284992346725e00,
                                    5.27905102951428412e-1, 6.05183413124413191e-2,
                                    2.33520497626869185e-3};

// z P(z)/Q(z), z = 1/a^2: the correction of the asymptotic form
// erfc(a) = (1/sqrt(pi) - z P/Q) / a * exp(-a^2), valid for a > 4.
template <class R> R erfc_asym(R z) {
  R num = R(kErfP[5]) * z, den = z;
  for (int i = 0; i < 4; ++i) {
    num = (num + R(kErfP[i])) * z;
    den = (den + R(kErfQ[i])) * z;
  }
  return z * (num + R(kErfP[4])) / (den + R(kErfQ[4]));
}

template <class R> R gerfc(R x) {
  const R a = std::fabs(x);
  if (a < R(0.477)) {
    R erf;
    if (a < R(1e-10)) {
      erf = a * R(kErfA[3]) / R(kErfB[3]);
    } else {
      const R y2 = a * a;
      R num = R(kErfA[4]) * y2, den = y2;
      for (int i = 0; i < 3; ++i) {
        num = (num + R(kErfA[i])) * y2;
        den = (den + R(kErfB[i])) * y2;
      }
      erf = a * (num + R(kErfA[3])) / (den + R(kErfB[3]));
    }
    return x > 0 ? R(1) - erf : R(1) + erf;
  }
  R erfc;
  if (a <= R(4)) {
    R num = R(kErfC[8]) * a, den = a;
    for (int i = 0; i < 7; ++i) {
      num = (num + R(kErfC[i])) * a;
      den = (den + R(kErfD[i])) * a;
    }
    erfc = (num + R(kErfC[7])) / (den + R(kErfD[7])) * std::exp(-a * a);
  } else if (a < R(6.375)) {
    erfc = (R(kOneOverSqrtPi) - erfc_asym(R(1) / (a * a))) / a * std::exp(-a * a);
  } else {
    erfc = 0;
  }
  return x > 0 ? erfc : R(2) - erfc;
}

template <class R> R exp_cut(R x) { return x > R(kExpCut) ? std::exp(x) : R(0); }

// H = exp(ey) erfc(y) where ey = e + y^2 is formed by the caller (directly from the physical
// exponent, which avoids the cancellation of e + y^2 in the tails). For y >= 6 (or when
// forced) the asymptotic rational form exp(e) (1/sqrt(pi) - z P/Q)/y is used; the simpler
// bound 2/sqrt(pi)/(y + sqrt(y^2 + 4/pi)) is 0.5 % off at y = 6 and is not used.
template <class R> R hfunc_x(R e, R ey, R y, bool force, R& dhdy) {
  if (y >= R(6) || force) {
    const R corr = erfc_asym(R(1) / (y * y));
    const R ee = exp_cut(e);
    const R h = ee * (R(kOneOverSqrtPi) - corr) / y;
    dhdy = R(-2) * ee * corr;  // = 2 y H - (2/sqrt(pi)) exp(e), without the cancellation
    return h;
  }
  if (y <= R(-6.375)) {
    const R h = R(2) * exp_cut(ey);
    dhdy = R(2) * y * h;
    return h;
  }
  const R h = exp_cut(ey) * gerfc(y);
  dhdy = R(2) * y * h - R(kTwoOverSqrtPi) * exp_cut(e);
  return h;
}

template <class R> R hfunc(R e, R y, int force, R& dhdy) {
  return hfunc_x(e, e + y * y, y, force != 0, dhdy);
}

// ---------------------------------------------------------------- exponential integral
// Backward evaluation of the continued fraction exp(z) E1(z) = 1/(z + A1),
// A_m = m/(1 + m/(z + A_(m+1))), from the tail A_n = n.
inline void expint_cf(double x, double y, int n, double& re, double& im) {
  double ar = n, ai = 0;
  for (int m = n - 1; m >= 1; --m) {
    const double br = x + ar, bi = y + ai;  // z + A
    const double b2 = br * br + bi * bi;
    const double qr = 1.0 + m * br / b2, qi = -m * bi / b2;  // 1 + m/(z + A)
    const double q2 = qr * qr + qi * qi;
    ar = m * qr / q2;
    ai = -m * qi / q2;
  }
  const double br = x + ar, bi = y + ai;
  const double b2 = br * br + bi * bi;
  re = br / b2;
  im = -bi / b2;
}

inline constexpr int kExpintMaxTerms = 20000;

// exp(z) E1(z), z = x + i y: continued fraction for |z| >= 4 away from the negative real axis
// (|y| >= x/8 + 4 when x < 0), power series elsewhere; always in double.
// The continued fraction takes 128/r + 4 terms (r = |z|, or sqrt((x + 29)^2/9 + y^2) for x < 0),
// good to about 2e-6 next to the series region for x < 0 and far better elsewhere. With
// converge set, the term count is doubled until the result changes by less than 1e-11: the
// Ikeda-Carpenter differences magnify the continued fraction's error 400-fold.
inline void expint_d(double x, double y, double& re, double& im, bool converge = false) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    re = im = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double r = std::hypot(x, y);
  const double h = x >= 0 ? -1.0 : x / 8.0 + 4.0;
  if (r >= 4.0 && std::fabs(y) >= h) {
    const double rr = x < 0 ? std::sqrt((x + 29.0) * (x + 29.0) / 9.0 + y * y) : r;
    int n = static_cast<int>(std::lround(std::min(128.0 / rr, 1e4))) + 4;
    expint_cf(x, y, n, re, im);
    while (converge && n < kExpintMaxTerms) {
      n *= 2;
      double r2, i2;
      expint_cf(x, y, n, r2, i2);
      const double change = std::hypot(r2 - re, i2 - im), size = std::hypot(r2, i2);
      re = r2;
      im = i2;
      if (change <= 1e-11 * size) break;
    }
    return;
  }
  const int n = 4 * static_cast<int>(std::lround(std::min(r, 1e6))) + 10;
  // T = z n/(n+1)^2, M = T; for j = n..2: M *= (1 + 1/j)(1 - 1/j^2), T = M (1 - T).
  double tr = x * n / ((n + 1.0) * (n + 1.0)), ti = y * n / ((n + 1.0) * (n + 1.0));
  double mr = tr, mi = ti;
  for (int j = n; j >= 2; --j) {
    const double c = 1.0 / j;
    const double f = (1.0 + c) * (1.0 - c * c);
    mr *= f;
    mi *= f;
    const double ur = 1.0 - tr, ui = -ti;
    tr = mr * ur - mi * ui;
    ti = mr * ui + mi * ur;
  }
  // E1 = -gamma - ln z + z (1 - T)
  const double ur = 1.0 - tr, ui = -ti;
  const double e1r = -kEuler - std::log(r) + (x * ur - y * ui);
  const double e1i = -std::atan2(y, x) + (x * ui + y * ur);
  const double ex = x > kExpCut ? std::exp(x) : 0.0;
  const double cr = ex * std::cos(y), ci = ex * std::sin(y);
  re = e1r * cr - e1i * ci;
  im = e1r * ci + e1i * cr;
}

// ---------------------------------------------------------------- Thompson-Cox-Hastings rule
template <class R> struct TchW {
  R f, eta, df_dfg, df_dg, deta_dq, q;
};

template <class R> TchW<R> tch_fg(R fg, R g) {
  const R fg2 = fg * fg, fg3 = fg2 * fg, fg4 = fg3 * fg, g2 = g * g, g3 = g2 * g, g4 = g3 * g;
  const R f5 = fg4 * fg + R(2.69269) * fg4 * g + R(2.42843) * fg3 * g2 + R(4.47163) * fg2 * g3 +
               R(0.07842) * fg * g4 + g4 * g;
  const R s1 = R(5) * fg4 + R(4 * 2.69269) * fg3 * g + R(3 * 2.42843) * fg2 * g2 +
               R(2 * 4.47163) * fg * g3 + R(0.07842) * g4;
  const R s2 = R(2.69269) * fg4 + R(2 * 2.42843) * fg3 * g + R(3 * 4.47163) * fg2 * g2 +
               R(4 * 0.07842) * fg * g3 + R(5) * g4;
  TchW<R> w;
  w.f = std::exp(R(0.2) * std::log(f5));
  w.df_dfg = R(0.2) * w.f * s1 / f5;
  w.df_dg = R(0.2) * w.f * s2 / f5;
  w.q = g / w.f;
  w.eta = R(1.36603) * w.q - R(0.47719) * w.q * w.q + R(0.11116) * w.q * w.q * w.q;
  w.deta_dq = R(1.36603) - R(0.95438) * w.q + R(0.33348) * w.q * w.q;
  return w;
}

// The rule in terms of sig (with sqrt(sig) given, possibly floored) and gam.
template <class R> struct Mix {
  R f, eta, df_dsig, df_dgam, deta_dsig, deta_dgam;
};

template <class R> Mix<R> mix_rule(R sqsig, R gam) {
  const TchW<R> w = tch_fg(R(kFwhm) * sqsig, gam);
  const R dfg_dsig = R(kFwhm) / (R(2) * sqsig);
  Mix<R> m;
  m.f = w.f;
  m.eta = w.eta;
  m.df_dsig = w.df_dfg * dfg_dsig;
  m.df_dgam = w.df_dg;
  m.deta_dsig = -w.deta_dq * (w.q / w.f) * m.df_dsig;
  m.deta_dgam = w.deta_dq * (R(1) - w.q * w.df_dg) / w.f;
  return m;
}

// ---------------------------------------------------------------- Lorentzian, pseudo-Voigt
// Lorentzian of full width w; d = {d/dt, d/dw}.
template <class R> R lorentz(R t, R w, R* d) {
  if (std::fabs(w) <= R(5e-6)) {
    d[0] = 0;
    // The w -> 0 limit of d/dw is (2/pi)/(4 t^2) = 1/(2 pi t^2).
    d[1] = std::fabs(t) < R(1e-5) ? R(0) : R(1) / (R(2 * kPi) * t * t);
    return 0;
  }
  const R den = R(4) * t * t + w * w;
  const R v = (R(2) * w / R(kPi)) / den;
  d[0] = R(-8) * t * v / den;
  d[1] = (R(8) * t * t - R(2) * w * w) / (R(kPi) * den * den);
  return v;
}

// Pseudo-Voigt widths for one (sig, gam), computed once per profile evaluation.
template <class R> struct PvWidths {
  Mix<R> m;
  R s;      // Gaussian variance (F/2.35482)^2
  R gnorm;  // Gaussian peak height 2.35482/(F sqrt(2 pi))
};

template <class R> PvWidths<R> pv_widths(R sig, R gam) {
  PvWidths<R> p;
  const R sq = std::max(std::sqrt(sig), R(0.001));
  p.m = mix_rule(sq, gam);
  const R sd = p.m.f / R(kFwhm);
  p.s = sd * sd;
  p.gnorm = R(kFwhm) / (p.m.f * R(kSqrtTwoPi));
  return p;
}

// d = {d/dt, d/dsig, d/dgam}. The Gaussian exponent is floored at -20; beyond that the
// Gaussian part is constant in t, and its derivatives are those of the floored value.
template <class R> R pv_eval(const PvWidths<R>& p, R t, R* d) {
  R dl[2];
  const R l = lorentz(t, p.m.f, dl);
  R e = -t * t / (R(2) * p.s);
  const bool floored = e < R(-20);
  if (floored) e = R(-20);
  const R g = std::exp(e) * p.gnorm;
  const R dg_dt = floored ? R(0) : -g * t / p.s;
  const R dg_df = floored ? -g / p.m.f : R(-2) * g * (e + R(0.5)) / p.m.f;
  const R eta = p.m.eta;
  const R v = eta * l + (R(1) - eta) * g;
  d[0] = eta * dl[0] + (R(1) - eta) * dg_dt;
  const R wd = eta * dl[1] + (R(1) - eta) * dg_df;
  d[1] = p.m.df_dsig * wd + p.m.deta_dsig * (l - g);
  d[2] = p.m.df_dgam * wd + p.m.deta_dgam * (l - g);
  return v;
}

template <class R> R psvoigt(R t, R sig, R gam, R* d) { return pv_eval(pv_widths(sig, gam), t, d); }

// ---------------------------------------------------------------- energy dispersive Gaussian
// d = {d/dpos, d/dsig}.
template <class R> R edsgaus1(R t, R sig, R* d) {
  const R s = std::sqrt(sig);
  const R e = -t * t / (R(2) * sig);
  const R g = e < R(-50) ? R(0) : std::exp(e);
  const R v = g / (s * R(kSqrtTwoPi));
  d[0] = t * v / sig;
  d[1] = -v * (R(2) * e + R(1)) / (R(2) * sig);
  return v;
}

// ---------------------------------------------------------------- Simpson asymmetry
// Gaussian with Simpson's-rule asymmetry; d = {d/dpos, d/dasy, d/dsig}.
template <class R> R simgaus1(R t, R asy, R sig, R* d) {
  static constexpr double u3[3] = {0, 0.25, 1}, w3[3] = {1, 4, 1};
  static constexpr double u5[5] = {0, 1.0 / 16, 0.25, 9.0 / 16, 1}, w5[5] = {1, 4, 2, 4, 1};
  static constexpr double u7[7] = {0, 1.0 / 36, 4.0 / 36, 9.0 / 36, 16.0 / 36, 25.0 / 36, 1};
  static constexpr double w7[7] = {1, 4, 2, 4, 2, 4, 1};
  const R s = std::sqrt(sig);
  const R r = std::fabs(asy / s);
  const double *u = u3, *w = w3;
  int n = 3;
  R wsum = 6;
  if (r > R(3.5)) {
    u = u7, w = w7, n = 7, wsum = 18;
  } else if (r > R(2.5)) {
    u = u5, w = w5, n = 5, wsum = 12;
  }
  const R norm = R(1) / (wsum * R(kSqrtTwoPi) * s);
  R sv = 0, sp = 0, sa = 0, se = 0;
  for (int k = 0; k < n; ++k) {
    const R dd = t + asy * R(u[k]);
    const R e = -dd * dd / (R(2) * sig);
    const R g = e >= R(-50) ? std::exp(e) : R(0);
    const R wg = R(w[k]) * g;
    sv += wg;
    sp += wg * dd;
    sa += wg * R(u[k]) * dd;
    se += wg * e;
  }
  const R v = norm * sv;
  d[0] = norm * sp / sig;
  d[1] = -norm * sa / sig;
  d[2] = -v / (R(2) * sig) - norm * se / sig;
  return v;
}

// Largest Simpson half-count of pscvgt1 (2m + 1 points); reached only for widths far below the
// asymmetry length, where it bounds the work of an absurd parameter set.
constexpr int kMaxSimpsonHalf = 5000;

template <class R> int pscvgt1_half(R asy, R sig, R gam) {
  const R fs = R(kFwhm) * std::sqrt(sig) + gam;
  const R r = R(2.5) * std::fabs(asy / fs);
  if (!(r >= R(1))) return 1;  // also NaN
  if (!(r < R(kMaxSimpsonHalf))) return kMaxSimpsonHalf;
  return static_cast<int>(r);
}

// Pseudo-Voigt with Simpson's-rule asymmetry; d = {d/dpos, d/dasy, d/dsig, d/dgam}.
template <class R> R pscvgt1(R t, R asy, R sig, R gam, R* d) {
  const int m = pscvgt1_half(asy, sig, gam);
  const PvWidths<R> p = pv_widths(sig, gam);
  const R norm = R(1) / R(6 * m);
  R sv = 0, st = 0, sa = 0, ss = 0, sg = 0;
  for (int j = 0; j <= 2 * m; ++j) {
    const R wj = (j == 0 || j == 2 * m) ? R(1) : (j % 2 ? R(4) : R(2));
    const R x = R(j) / R(2 * m);
    const R u = x * x;
    R pd[3];
    const R pv = pv_eval(p, t + asy * u, pd);
    sv += wj * pv;
    st += wj * pd[0];
    sa += wj * u * pd[0];
    ss += wj * pd[1];
    sg += wj * pd[2];
  }
  d[0] = -norm * st;
  d[1] = norm * sa;
  d[2] = norm * ss;
  d[3] = norm * sg;
  return norm * sv;
}

// ---------------------------------------------------------------- Finger-Cox-Jephcoat
// Upper half (positive nodes, ascending) of a Gauss-Legendre rule on [-1, 1].
struct HalfRule {
  int n;  // full rule size; n/2 nodes kept
  const double* x;
  const double* w;
};
// Tabulated rule size for a wanted size k: the first of 2..30/2, 40..120/10, 140..300/20
// not smaller than k, else 400.
int fcj_rule_size(double k);
// The cached half-rule of tabulated size n (computed once per run, thread-safe).
HalfRule fcj_rule(int n);
// How many times the rule of size n has been computed this run (0 or 1).
int fcj_rule_computations(int n);

// Rule size psvfcj uses for these arguments (exposed for the tests).
template <class R> int psvfcj_rule_size(R tth, R sl, R hl, R gam) {
  const double a = sl, b = hl, tt = double(tth) / 100.0;
  const double c = cosd(tt);
  const double q = std::sqrt((a + b) * (a + b) + 1.0) * c;
  const double emin = std::fabs(q) <= 1.0 ? acosd(q) : (q <= 0 ? 180.0 : 0.0);
  const double k = gam > 0 ? std::fabs(tt - emin) * 300.0 / double(gam) : std::fabs(tt - emin) * 200.0;
  return fcj_rule_size(k);
}

// Pseudo-Voigt with axial-divergence asymmetry; t and tth in centidegrees.
// d = {d/dpos, d/dA, d/dB, d/dsig, d/dgam}, A = S/L, B = H/L. rule_size > 0 replaces the
// rule chosen from the window width (tests only).
template <class R> R psvfcj(R t_in, R tth_in, R sl, R hl, R sig, R gam, R* dout, int rule_size = 0) {
  const double t = t_in, tth = tth_in, a = sl, b = hl;
  const PvWidths<double> p = pv_widths(double(sig), double(gam));
  if (a == 0 && b == 0) {
    double pd[3];
    const double v = pv_eval(p, t, pd);
    dout[0] = R(-pd[0]);
    dout[1] = dout[2] = tth - t >= 0 ? R(0.002) : R(-0.002);
    dout[3] = R(pd[1]);
    dout[4] = R(pd[2]);
    return R(v);
  }
  const double tt = tth / 100.0;
  const double c = cosd(tt), ac = std::fabs(c);
  const double st = sind(tt), s2 = st * st;
  const bool one_sided = a == 0 || b == 0;
  const double einfl = one_sided ? acosd(c) : acosd(std::sqrt((a - b) * (a - b) + 1.0) * c);
  const double apb2 = 1.0 + (a + b) * (a + b);
  const double q = std::sqrt(apb2) * c;
  double emin, demin = 0;  // demin = dEmin/dA per radian
  if (std::fabs(q) <= 1.0) {
    emin = acosd(q);
    const double kk = (1.0 - (1.0 - s2) * apb2) * apb2;
    if (kk > 0) demin = -c * (a + b) / std::sqrt(kk);
  } else {
    emin = q <= 0 ? 180.0 : 0.0;
  }
  const double kwant = gam > 0 ? std::fabs(tt - emin) * 300.0 / double(gam) : std::fabs(tt - emin) * 200.0;
  const HalfRule rule = fcj_rule(rule_size > 0 ? rule_size : fcj_rule_size(kwant));
  double sg = 0, sgr = 0, sa = 0, sar = 0, sb = 0, sbr = 0, sgt = 0, sgs = 0, sgm = 0, sd = 0;
  const double span = std::fabs(einfl - emin);
  for (int i = 0; i < rule.n / 2; ++i) {
    const double x = rule.x[i], w = rule.w[i];
    const double delta = emin + (tt - emin) * x;
    double pd[3];
    const double r = pv_eval(p, t + tth - 100.0 * delta, pd);
    const double dd = (1.0 - x) * demin;
    const double sdl = sind(delta), cdl = cosd(delta), tdl = tand(delta);
    const double dsc = tth <= 4500 ? s2 - sdl * sdl : cdl * cdl - c * c;
    double f = 1, fp = 0;
    if (dsc > 0) {
      f = ac / std::sqrt(dsc);
      fp = cdl * ac * sdl * dd / (dsc * std::sqrt(dsc));
    }
    double g, ga, gb;
    if (one_sided) {
      // One of S/L, H/L zero: the limit of the two-sided weight is uniform over the window.
      g = f / cdl;
      ga = gb = (fp + f * tdl * dd) / cdl;
    } else if (std::fabs(delta - emin) <= span) {
      g = (f * (a + b) - 1.0) / cdl;
      ga = gb = (f - dd * tdl + f * (a + b) * tdl * dd + (a + b) * fp) / cdl;
    } else if (b <= a) {
      g = 2.0 * b * f / cdl;
      ga = 2.0 * b * (tdl * f * dd + fp) / cdl;
      gb = 2.0 * f / cdl + ga;
    } else {
      g = 2.0 * a * f / cdl;
      gb = 2.0 * a * (tdl * f * dd + fp) / cdl;
      ga = 2.0 * f / cdl + gb;
    }
    sg += w * g;
    sgr += w * g * r;
    sa += w * ga;
    sar += w * ga * r;
    sb += w * gb;
    sbr += w * gb * r;
    sgt += w * g * pd[0];
    sgs += w * g * pd[1];
    sgm += w * g * pd[2];
    sd += dd * w * g * pd[0];
  }
  constexpr double kCdegPerRad = 100.0 * 180.0 / kPi;  // 5729.578
  dout[0] = R(-sgt / sg);
  dout[1] = R(((sar - kCdegPerRad * sd) * sg - sa * sgr) / (sg * sg));
  dout[2] = R(((sbr - kCdegPerRad * sd) * sg - sb * sgr) / (sg * sg));
  dout[3] = R(sgs / sg);
  dout[4] = R(sgm / sg);
  return R(sgr / sg);
}

// ---------------------------------------------------------------- exponential-Gaussian
// Parts of the back-to-back exponential convolved with a Gaussian of variance s, in double.
struct ExpGaus {
  double v, dpos, dalp, dbet, ds;
};

inline ExpGaus expgaus_d(double t, double alp, double bet, double s) {
  const double nn = alp * bet / (2.0 * (alp + bet));
  const double u = std::sqrt(2.0 * s);
  const double y1 = (t + alp * s) / u, y2 = (bet * s - t) / u;
  const double e = -t * t / (2.0 * s);
  double dum;
  const double h1 = hfunc_x(e, alp * t + alp * alp * s / 2.0, y1, false, dum);
  const double h2 = hfunc_x(e, -bet * t + bet * bet * s / 2.0, y2, false, dum);
  const double ke = kTwoOverSqrtPi * exp_cut(e);  // (2/sqrt(pi)) exp(-t^2/2s)
  ExpGaus r;
  r.v = nn * (h1 + h2);
  r.dpos = -nn * (alp * h1 - bet * h2);
  // dH/da = H (t + a s) - (2/sqrt(pi)) exp(e) s/u for the rise term, likewise for decay.
  r.dalp = 2.0 * nn * r.v / (alp * alp) + nn * ((t + alp * s) * h1 - ke * s / u);
  r.dbet = 2.0 * nn * r.v / (bet * bet) + nn * ((bet * s - t) * h2 - ke * s / u);
  r.ds = nn * (h1 * alp * alp / 2.0 - ke * (alp * s - t) / (2.0 * s * u) + h2 * bet * bet / 2.0 -
               ke * (bet * s + t) / (2.0 * s * u));
  return r;
}

// TOF 1; d = {d/dpos, d/dalp, d/dbet, d/dsig}.
template <class R> R expgaus1(R t, R alp, R bet, R sig, R* d) {
  const ExpGaus g = expgaus_d(t, alp, bet, sig);
  d[0] = R(g.dpos);
  d[1] = R(g.dalp);
  d[2] = R(g.dbet);
  d[3] = R(g.ds);
  return R(g.v);
}

// TOF 3-5; gam raised to 0.1 in place, sqrt(sig) to 0.01.
// d = {d/dpos, d/dalp, d/dbet, d/dsig, d/dgam}.
template <class R> R epsvoigt(R t_in, R alp_in, R bet_in, R sig_in, R& gam_io, R* d) {
  if (gam_io < R(0.1)) gam_io = R(0.1);
  const double t = t_in, alp = alp_in, bet = bet_in, gam = gam_io;
  const double sq = std::max(std::sqrt(double(sig_in)), 0.01);
  const Mix<double> m = mix_rule(sq, gam);
  const double f = m.f, eta = m.eta;
  const double sd = f / kFwhm;
  const ExpGaus g = expgaus_d(t, alp, bet, sd * sd);
  const double nn = alp * bet / (2.0 * (alp + bet));
  double ear, eai, ebr, ebi;
  expint_d(alp * t, alp * f / 2.0, ear, eai);   // rise side, t < 0
  expint_d(-bet * t, bet * f / 2.0, ebr, ebi);  // decay side, t > 0
  const double l = -2.0 * nn * (eai + ebi) / kPi;
  const double dl_dpos = 2.0 * nn * (alp * eai - bet * ebi) / kPi;
  const double dl_df = -nn * (alp * ear + bet * ebr) / kPi;
  const double dl_dalp = -2.0 * nn * (t * eai + f / 2.0 * ear) / kPi + 2.0 * nn * l / (alp * alp);
  const double dl_dbet = 2.0 * nn * (t * ebi - f / 2.0 * ebr) / kPi + 2.0 * nn * l / (bet * bet);
  const double dg_df = g.ds * 2.0 * f / (kFwhm * kFwhm);
  const double wd = (1.0 - eta) * dg_df + eta * dl_df;
  d[0] = R((1.0 - eta) * g.dpos + eta * dl_dpos);
  d[1] = R((1.0 - eta) * g.dalp + eta * dl_dalp);
  d[2] = R((1.0 - eta) * g.dbet + eta * dl_dbet);
  d[3] = R(m.df_dsig * wd + m.deta_dsig * (l - g.v));
  d[4] = R(m.df_dgam * wd + m.deta_dgam * (l - g.v));
  return R((1.0 - eta) * g.v + eta * l);
}

// ---------------------------------------------------------------- Ikeda-Carpenter
// The moderator function, with its t^2 exp(-alp t) term replaced by the second difference of
// exponentials at alp (1 -+ k), k = 0.05, is a sum of four decaying exponentials
//   M(tau) = 2 sum_i b_i exp(-a_i tau), tau >= 0,   a = {bet, alp, 1.05 alp, 0.95 alp},
// with unit area and sum_i b_i = 0 (M(0) = 0). Its convolutions are sums over i.
struct IcTerms {
  double a[4], b[4], db_dalp[4], db_dbet[4], db_drat[4];
  static constexpr double da_dalp[4] = {0, 1, 1.05, 0.95};
};

inline IcTerms ic_terms(double alp, double bet, double rat) {
  constexpr double k = 0.05, k2 = 0.0025, kk = 1.0 - k2;
  const double am = 0.95 * alp, ap = 1.05 * alp;
  const double x = am - bet, y = alp - bet, z = ap - bet;
  IcTerms c;
  c.a[0] = bet, c.a[1] = alp, c.a[2] = ap, c.a[3] = am;
  const double b0r = kk * alp * alp * alp * bet / (2.0 * x * y * z);  // b0 / rat
  c.b[0] = b0r * rat;
  c.db_drat[0] = b0r;
  c.db_dalp[0] = c.b[0] * (3.0 / alp - (1.0 - k) / x - 1.0 / y - (1.0 + k) / z);
  c.db_dbet[0] = c.b[0] * (1.0 / bet + 1.0 / x + 1.0 / y + 1.0 / z);
  const double h1 = kk / (2.0 * k2), h2 = kk / (4.0 * k2);
  c.b[1] = h1 * (rat * alp * alp / y - alp);
  c.db_dalp[1] = h1 * (2.0 * rat * alp / y - rat * alp * alp / (y * y) - 1.0);
  c.db_dbet[1] = h1 * rat * alp * alp / (y * y);
  c.db_drat[1] = h1 * alp * alp / y;
  // b2 (a+ = 1.05 alp, denominator z) and b3 (a- = 0.95 alp, denominator x).
  const double kp[2] = {1.0 + k, 1.0 - k}, den[2] = {z, x};
  for (int j = 0; j < 2; ++j) {
    const double kf = kp[j], dn = den[j];
    c.b[2 + j] = -h2 * (rat * kf * alp * alp / dn - alp);
    c.db_dalp[2 + j] = -h2 * (2.0 * rat * kf * alp / dn - rat * kf * kf * alp * alp / (dn * dn) - 1.0);
    c.db_dbet[2 + j] = -h2 * rat * kf * alp * alp / (dn * dn);
    c.db_drat[2 + j] = -h2 * kf * alp * alp / dn;
  }
  return c;
}

// Ikeda-Carpenter * Gaussian of variance s; d = {d/dt, d/dalp, d/dbet, d/ds, d/drat}.
template <class R> R ikgauss(R t_in, R alp, R bet, R s_in, R rat, R* d) {
  const double t = t_in, s = s_in;
  const IcTerms c = ic_terms(alp, bet, rat);
  const double q = 1.0 / std::sqrt(2.0 * s);
  const double e = -t * t / (2.0 * s);
  const double ke = kTwoOverSqrtPi * exp_cut(e);
  double v = 0, dt = 0, ds = 0, dalp = 0, dbet = 0, drat = 0, sba = 0;
  for (int i = 0; i < 4; ++i) {
    const double ai = c.a[i];
    double dum;
    // H_i = exp(a^2 s/2 - a t) erfc((a s - t)/sqrt(2 s)).
    const double h = hfunc_x(e, ai * ai * s / 2.0 - ai * t, (ai * s - t) * q, false, dum);
    const double dh_da = h * (ai * s - t) - ke * s * q;
    v += c.b[i] * h;
    dt -= c.b[i] * ai * h;  // the exp(e) parts cancel: sum b_i = 0
    ds += c.b[i] * h * ai * ai / 2.0;
    sba += c.b[i] * ai;
    dalp += c.db_dalp[i] * h + c.b[i] * IcTerms::da_dalp[i] * dh_da;
    dbet += c.db_dbet[i] * h + (i == 0 ? c.b[0] * dh_da : 0.0);
    drat += c.db_drat[i] * h;
  }
  ds -= ke * q / 2.0 * sba;
  d[0] = R(dt);
  d[1] = R(dalp);
  d[2] = R(dbet);
  d[3] = R(ds);
  d[4] = R(drat);
  return R(v);
}

// Ikeda-Carpenter * Lorentzian of full width w; d = {d/dt, d/dalp, d/dbet, d/dw, d/drat}.
// Each exponential convolved with the Lorentzian is -(1/pi) Im[exp(z) E1(z)],
// z = a (-t + i w/2).
template <class R> R iklrntz(R t_in, R alp, R bet, R w, R rat, R* d) {
  const double t = t_in, g = double(w) / 2.0;
  const IcTerms c = ic_terms(alp, bet, rat);
  double v = 0, dt = 0, dg = 0, dalp = 0, dbet = 0, drat = 0;
  for (int i = 0; i < 4; ++i) {
    const double ai = c.a[i];
    double er, ei;
    expint_d(-ai * t, ai * g, er, ei, true);
    // d/da Im E = Im[(E z - 1)/a] = -t Im E + g Re E (dE/dz = E - 1/z).
    const double dim_da = -t * ei + g * er;
    v += c.b[i] * ei;
    dt -= c.b[i] * ai * ei;  // the 1/z parts cancel: sum b_i = 0
    dg += c.b[i] * ai * er;
    dalp += c.db_dalp[i] * ei + c.b[i] * IcTerms::da_dalp[i] * dim_da;
    dbet += c.db_dbet[i] * ei + (i == 0 ? c.b[0] * dim_da : 0.0);
    drat += c.db_drat[i] * ei;
  }
  const double f = -2.0 / kPi;
  d[0] = R(f * dt);
  d[1] = R(f * dalp);
  d[2] = R(f * dbet);
  d[3] = R(f * dg / 2.0);
  d[4] = R(f * drat);
  return R(f * v);
}

// TOF 2; d = {d/dpos, d/dalp, d/dbet, d/drat, d/dsig, d/dgam}.
template <class R> R ikpelko(R alp, R bet, R rat, R sig, R gam, R t, R* d) {
  const Mix<double> m = mix_rule(std::sqrt(double(sig)), double(gam));
  const double f = m.f, eta = m.eta, sd = f / kFwhm;
  double dg[5], dl[5];
  const double gv = ikgauss<double>(t, alp, bet, sd * sd, rat, dg);
  const double lv = iklrntz<double>(t, alp, bet, f, rat, dl);
  const double dg_df = dg[3] * 2.0 * f / (kFwhm * kFwhm);
  const double wd = (1.0 - eta) * dg_df + eta * dl[3];
  d[0] = R(-((1.0 - eta) * dg[0] + eta * dl[0]));
  d[1] = R((1.0 - eta) * dg[1] + eta * dl[1]);
  d[2] = R((1.0 - eta) * dg[2] + eta * dl[2]);
  d[3] = R((1.0 - eta) * dg[4] + eta * dl[4]);
  d[4] = R(m.df_dsig * wd + m.deta_dsig * (lv - gv));
  d[5] = R(m.df_dgam * wd + m.deta_dgam * (lv - gv));
  return R((1.0 - eta) * gv + eta * lv);
}

// ---------------------------------------------------------------- dispatcher core
enum class Eval { done, unknown_family, unknown_function };

// One profile evaluation as prpcalc describes; fam from family_of(). par and derv have 10
// elements; par[5] may be raised (TOF 3-5). Returns unknown_function without touching
// anything for a function number the family does not have.
template <class R>
Eval evaluate(int fam, R tth, int ipt, R* par, R dx, R& func, R* derv) {
  R d[6];
  switch (fam) {
    case 1: {  // time of flight
      const R t = R(1000) * dx;
      if (ipt == 1) {
        func = expgaus1<R>(t, par[2], par[3], par[4], d);
        derv[0] = d[0], derv[2] = d[1], derv[3] = d[2], derv[4] = d[3];
      } else if (ipt == 2) {
        func = ikpelko<R>(par[2], par[3], par[4], par[5], par[6], t, d);
        derv[0] = d[0];
        for (int i = 1; i < 6; ++i) derv[i + 1] = d[i];
      } else if (ipt >= 3 && ipt <= 5) {
        func = epsvoigt<R>(t, par[2], par[3], par[4], par[5], d);
        derv[0] = d[0];
        for (int i = 1; i < 5; ++i) derv[i + 1] = d[i];
      } else {
        return Eval::unknown_function;
      }
      derv[0] *= R(1000);
      break;
    }
    case 2:    // constant-wavelength neutron
    case 3: {  // constant-wavelength X-ray
      const R t = R(100) * dx;
      if (ipt == 1) {
        func = simgaus1<R>(t, par[2], par[3], d);
        derv[0] = d[0], derv[2] = d[1], derv[3] = d[2];
      } else if (ipt == 2) {
        func = pscvgt1<R>(t, par[2], par[3], par[4], d);
        derv[0] = d[0];
        for (int i = 1; i < 4; ++i) derv[i + 1] = d[i];
      } else if (ipt == 3 || ipt == 4 || (ipt == 5 && fam == 3)) {
        func = psvfcj<R>(t, tth, par[2], par[3], par[4], par[5], d);
        derv[0] = d[0];
        for (int i = 1; i < 5; ++i) derv[i + 1] = d[i];
      } else {
        return Eval::unknown_function;
      }
      derv[0] *= R(100);
      break;
    }
    case 4: {  // energy dispersive
      if (ipt == 1) {
        func = edsgaus1<R>(dx, par[2], d);
        derv[0] = d[0], derv[2] = d[1];
      } else if (ipt == 2) {
        func = psvoigt<R>(dx, par[2], par[3], d);
        derv[0] = -d[0], derv[2] = d[1], derv[3] = d[2];
      } else {
        return Eval::unknown_function;
      }
      break;
    }
    default:
      derv[1] = func;
      return Eval::unknown_family;
  }
  derv[1] = func;
  return Eval::done;
}

}  // namespace pv::profile::detail
