// The profiles against their physical definitions: unit area, and numerical convolutions
// (or quadratures) of the defining shapes written here independently of the closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "profile/profile.h"
#include "profile/profile_impl.h"
#include "profile/test_quad.h"

namespace pv::profile {
namespace {

namespace d = detail;
using testing::geometric_points;
using testing::integrate_pieces;
constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------ defining shapes

double gauss(double x, double s) { return std::exp(-x * x / (2 * s)) / std::sqrt(2 * kPi * s); }
double lor(double x, double fwhm) { return (fwhm / 2) / (kPi * (x * x + fwhm * fwhm / 4)); }

// Thompson-Cox-Hastings pseudo-Voigt without floors: (1 - eta) Gaussian + eta Lorentzian of
// total width F (the rule's polynomial is the definition).
struct Tchv {
  double f, eta;
};
Tchv tch_def(double sig, double gam) {
  const double fg = 2.35482 * std::sqrt(sig);
  const double f5 = std::pow(fg, 5) + 2.69269 * std::pow(fg, 4) * gam + 2.42843 * std::pow(fg, 3) * gam * gam +
                    4.47163 * fg * fg * std::pow(gam, 3) + 0.07842 * fg * std::pow(gam, 4) + std::pow(gam, 5);
  const double f = std::pow(f5, 0.2), q = gam / f;
  return {f, 1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q};
}
double pv_def(double x, const Tchv& m) {
  const double s = std::pow(m.f / 2.35482, 2);
  return (1 - m.eta) * gauss(x, s) + m.eta * lor(x, m.f);
}

// Back-to-back exponentials: rise alp for tau < 0, decay bet for tau > 0, unit area.
double b2b(double tau, double alp, double bet) {
  const double n = alp * bet / (alp + bet);
  return tau < 0 ? n * std::exp(alp * tau) : n * std::exp(-bet * tau);
}

// Ikeda-Carpenter moderator pulse with its t^2 exp(-alp t) shape replaced by the second
// difference of exponentials at alp (1 -+ k), k = 0.05, and its storage term as the
// convolution of that with bet exp(-bet tau).
double ic_k(double tau, double alp, double bet, double rat) {
  if (tau < 0) return 0;
  const double k = 0.05, a[3] = {1.05 * alp, alp, 0.95 * alp}, c[3] = {1, -2, 1};
  const double norm = (1 - k * k) * alp / (2 * k * k);
  double direct = 0, stored = 0;
  for (int i = 0; i < 3; ++i) {
    direct += c[i] * std::exp(-a[i] * tau);
    stored += c[i] * bet * (std::exp(-bet * tau) - std::exp(-a[i] * tau)) / (a[i] - bet);
  }
  return norm * ((1 - rat) * direct + rat * stored);
}

// The exact Ikeda-Carpenter function, to which ic_k is an O(k^2) approximation.
double ic_exact(double tau, double alp, double bet, double rat) {
  if (tau < 0) return 0;
  const double dab = alp - bet;
  const double st = std::exp(-bet * tau) - std::exp(-alp * tau) * (1 + dab * tau + dab * dab * tau * tau / 2);
  return alp / 2 * ((1 - rat) * alp * alp * tau * tau * std::exp(-alp * tau) + 2 * rat * alp * alp * bet / std::pow(dab, 3) * st);
}

// Convolution of a pulse on [lo, hi] with a kernel peaked at tau = t of width w.
double convolve(const std::function<double(double)>& pulse, const std::function<double(double)>& kernel,
                double t, double lo, double hi, double w, double eps) {
  std::vector<double> pts = {lo, hi, 0.0};
  for (double p : geometric_points(t, w, 4 * (hi - lo))) pts.push_back(std::clamp(p, lo, hi));
  for (double p : geometric_points(0.0, w, 4 * (hi - lo))) pts.push_back(std::clamp(p, lo, hi));
  return integrate_pieces([&](double tau) { return pulse(tau) * kernel(t - tau); }, pts, eps);
}

// ------------------------------------------------------------------ unit area

struct AreaCase {
  const char* name;
  std::function<double(double)> f;  // profile over its working unit
  double centre, scale, halfwidth;  // integration window centre +- halfwidth
  double outside;                   // share expected outside the window / from floors
};

double lorentz_tail(double eta, double f, double w) { return eta * (1 - 2 / kPi * std::atan(2 * w / f)); }
// Extra area of the pseudo-Voigt's -20 exponent floor inside [-w, w] (per mixture component).
double floor_extra(double sig, double gam, double w) {
  const auto p = d::pv_widths<double>(sig, gam);
  const double t20 = std::sqrt(40 * p.s);
  return (1 - p.m.eta) * (p.gnorm * std::exp(-20.0) * 2 * (w - t20) - std::erfc(std::sqrt(20.0)));
}

std::vector<AreaCase> area_cases() {
  std::vector<AreaCase> v;
  double q[6] = {};
  v.push_back({"expgaus1", [q](double t) mutable { return d::expgaus1<double>(t, 0.3, 0.02, 30, q); }, 0, 5, 3000, 0});
  v.push_back({"expgaus1 narrow", [q](double t) mutable { return d::expgaus1<double>(t, 1, 0.1, 1, q); }, 0, 1, 600, 0});
  v.push_back({"ikgauss", [q](double t) mutable { return d::ikgauss<double>(t, 0.3, 0.02, 30, 0.6, q); }, 30, 5, 3000, 0});
  v.push_back({"ikgauss rat0", [q](double t) mutable { return d::ikgauss<double>(t, 1, 0.1, 1, 0, q); }, 3, 1, 600, 0});
  for (auto [alp, bet, sig, gam] : {std::array<double, 4>{0.3, 0.02, 30, 8}, {1, 0.1, 1, 40}, {0.05, 0.005, 1000, 5}}) {
    const auto m = d::mix_rule<double>(std::sqrt(sig), gam);
    const double w = 2e5;
    v.push_back({"epsvoigt", [=](double t) mutable { double g = gam; return d::epsvoigt<double>(t, alp, bet, sig, g, q); },
                 0, std::sqrt(sig), w, lorentz_tail(m.eta, m.f, w)});
    v.push_back({"ikpelko", [=](double t) mutable { return d::ikpelko<double>(alp, bet, 0.5, sig, gam, t, q); }, 0,
                 std::sqrt(sig), w, lorentz_tail(m.eta, m.f, w)});
    v.push_back({"iklrntz", [=](double t) mutable { return d::iklrntz<double>(t, alp, bet, m.f, 0.5, q); }, 0,
                 std::sqrt(sig), w, lorentz_tail(1, m.f, w)});
  }
  v.push_back({"simgaus1", [q](double t) mutable { return d::simgaus1<double>(t, 12, 9, q); }, -6, 3, 200, 0});
  v.push_back({"simgaus1 7pt", [q](double t) mutable { return d::simgaus1<double>(t, -30, 4, q); }, 15, 2, 200, 0});
  v.push_back({"edsgaus1", [q](double t) mutable { return d::edsgaus1<double>(t, 0.01, q); }, 0, 0.1, 5, 0});
  for (auto [sig, gam, asy] : {std::array<double, 3>{9, 3, 12}, {100, 20, 30}, {1, 0.5, 0}}) {
    const auto m = d::mix_rule<double>(std::sqrt(sig), gam);
    const double w = 1e4 * m.f;
    const double out = lorentz_tail(m.eta, m.f, w) - floor_extra(sig, gam, w);
    v.push_back({"psvoigt", [=](double t) mutable { return d::psvoigt<double>(t, sig, gam, q); }, 0, m.f, w, out});
    v.push_back({"pscvgt1", [=](double t) mutable { return d::pscvgt1<double>(t, asy, sig, gam, q); }, -asy / 2, m.f, w, out});
    for (auto [tth, a, b] : {std::array<double, 3>{1000, 0.02, 0.01}, {14000, 0.05, 0.05}, {500, 0.0, 0.03}}) {
      v.push_back({"psvfcj", [=](double t) mutable { return d::psvfcj<double>(t, tth, a, b, sig, gam, q); }, 0, m.f, w, out});
    }
  }
  return v;
}

TEST(Area, EveryProfileHasUnitArea) {
  for (const AreaCase& c : area_cases()) {
    SCOPED_TRACE(c.name);
    const double area = integrate_pieces(c.f, geometric_points(c.centre, c.scale, c.halfwidth), 1e-11);
    EXPECT_NEAR(area + c.outside, 1.0, 2e-7) << c.name << " area " << area << " outside " << c.outside;
  }
}

// ------------------------------------------------------------------ epsvoigt: rise side

// The back-to-back exponentials convolved with the pseudo-Voigt: the rise constant alp acts
// on the t < 0 side in both the Gaussian and the Lorentzian part.
TEST(Convolution, EpsvoigtIsBackToBackExponentialsTimesPseudoVoigt) {
  for (auto [alp, bet, sig, gam] : {std::array<double, 4>{0.3, 0.02, 30, 8}, {1, 0.1, 1, 40}, {0.05, 0.005, 1000, 50},
                                    {0.5, 0.05, 10, 3}}) {
    const Tchv m = tch_def(sig, gam);
    const double w = std::sqrt(sig) + m.f;
    double q[5], peak = 0;
    std::vector<std::pair<double, double>> pts;
    for (double t : {-30 / alp - 5 * w, -10 / alp, -3 * w, -w, -0.3 * w, 0.0, 0.5 * w, w, 3 * w, 3 / bet, 12 / bet}) {
      const double num = convolve([&](double tau) { return b2b(tau, alp, bet); }, [&](double x) { return pv_def(x, m); },
                                  t, -60 / alp, 60 / bet, w, 1e-13);
      pts.push_back({t, num});
      peak = std::max(peak, num);
    }
    for (auto [t, num] : pts) {
      double g = gam;
      const double v = d::epsvoigt<double>(t, alp, bet, sig, g, q);
      EXPECT_NEAR(v, num, 1e-8 * peak + 1e-6 * num) << "alp " << alp << " bet " << bet << " sig " << sig << " gam " << gam << " t " << t;
      float gf = float(gam), qf[5];
      EXPECT_NEAR(epsvoigt(float(t), float(alp), float(bet), float(sig), gf, qf), num, 3e-6 * peak + 2e-5 * num) << "float t " << t;
    }
  }
}

TEST(Convolution, Expgaus1IsBackToBackExponentialsTimesGaussianIntoTheFarTails) {
  for (auto [alp0, bet0, sig0] : {std::array<double, 3>{0.3, 0.02, 30}, {1, 0.1, 1}, {0.05, 0.005, 1000}, {1, 0.005, 1000}}) {
    // The parameters as the float entry sees them, so that only the evaluation differs.
    const double alp = float(alp0), bet = float(bet0), sig = float(sig0);
    const double w = std::sqrt(sig);
    double q[4];
    for (double t : {-40 / alp - 6 * w, -10 / alp - 6 * w, -3 * w, 0.0, 2 * w, 5 / bet, 30 / bet}) {
      const float tf = float(t);  // compare the float entry at exactly its argument
      const double num = convolve([&](double tau) { return b2b(tau, alp, bet); }, [&](double x) { return gauss(x, sig); },
                                  tf, -80 / alp, 80 / bet, w, 1e-30);
      const double v = d::expgaus1<double>(tf, alp, bet, sig, q);
      EXPECT_NEAR(v, num, 1e-9 * num) << "alp " << alp << " bet " << bet << " sig " << sig << " t " << t;
      float qf[4];
      // Single precision holds its relative accuracy into the tails (values down to 1e-20).
      EXPECT_NEAR(expgaus1(tf, float(alp), float(bet), float(sig), qf), num, 3e-7 * num) << "float t " << t;
    }
  }
}

// ------------------------------------------------------------------ Ikeda-Carpenter

struct IcCase {
  double alp, bet, rat, s;
};
const IcCase kIcCases[] = {{1, 0.1, 0.5, 100},  // alp s q = 7.1: the rise terms' H at y > 6.375 near the peak
                           {0.3, 0.02, 0.6, 30}, {0.05, 0.005, 1, 1000}, {1, 0.005, 0, 1}, {0.5, 0.05, 0.3, 10}};

TEST(Convolution, IkgaussIsIkedaCarpenterTimesGaussian) {
  for (const IcCase& c : kIcCases) {
    const double w = std::sqrt(c.s);
    double q[5], peak = 0;
    std::vector<std::pair<double, double>> pts;
    for (double t : {-8 * w, -3 * w, -w, 0.0, 0.5 * w, 2 / c.alp, 2 * w + 3 / c.alp, 3 / c.bet, 15 / c.bet}) {
      const float tf = float(t);
      const double num = convolve([&](double tau) { return ic_k(tau, c.alp, c.bet, c.rat); },
                                  [&](double x) { return gauss(x, c.s); }, tf, 0, 80 / c.bet, w, 1e-25);
      pts.push_back({tf, num});
      peak = std::max(peak, num);
      // The k = 0.05 difference is close to the exact moderator function.
      const double exact = convolve([&](double tau) { return ic_exact(tau, c.alp, c.bet, c.rat); },
                                    [&](double x) { return gauss(x, c.s); }, tf, 0, 80 / c.bet, w, 1e-25);
      EXPECT_NEAR(num, exact, 0.01 * std::max(num, 1e-3 * peak));
    }
    for (auto [t, num] : pts) {
      EXPECT_NEAR(d::ikgauss<double>(t, c.alp, c.bet, c.s, c.rat, q), num, 1e-9 * peak + 1e-7 * num)
          << "alp " << c.alp << " bet " << c.bet << " rat " << c.rat << " s " << c.s << " t " << t;
      float qf[5];
      EXPECT_NEAR(ikgauss(float(t), float(c.alp), float(c.bet), float(c.s), float(c.rat), qf), num, 1e-6 * peak + 1e-5 * num)
          << "float t " << t;
    }
  }
}

TEST(Convolution, IklrntzIsIkedaCarpenterTimesLorentzian) {
  for (const IcCase& c : kIcCases) {
    const double fw = 2.35 * std::sqrt(c.s);
    double q[5], peak = 0;
    std::vector<std::pair<double, double>> pts;
    for (double t : {-30 * fw, -3 * fw, -fw, 0.0, 0.5 * fw, 2 / c.alp, 3 / c.bet, 15 / c.bet}) {
      const float tf = float(t);
      const double num = convolve([&](double tau) { return ic_k(tau, c.alp, c.bet, c.rat); },
                                  [&](double x) { return lor(x, fw); }, tf, 0, 80 / c.bet, fw, 1e-14);
      pts.push_back({tf, num});
      peak = std::max(peak, num);
    }
    for (auto [t, num] : pts) {
      EXPECT_NEAR(d::iklrntz<double>(t, c.alp, c.bet, fw, c.rat, q), num, 1e-8 * peak + 1e-7 * num)
          << "alp " << c.alp << " bet " << c.bet << " rat " << c.rat << " s " << c.s << " t " << t;
      float qf[5];
      EXPECT_NEAR(iklrntz(float(t), float(c.alp), float(c.bet), float(fw), float(c.rat), qf), num, 1e-6 * peak + 1e-5 * num)
          << "float t " << t;
    }
  }
}

TEST(Convolution, IkpelkoIsIkedaCarpenterTimesPseudoVoigt) {
  for (auto [alp, bet, rat, sig, gam] : {std::array<double, 5>{0.3, 0.02, 0.5, 30, 8}, {1, 0.1, 1, 1, 40}, {0.05, 0.005, 0, 1000, 5}}) {
    const Tchv m = tch_def(sig, gam);
    const double w = std::sqrt(sig) + m.f;
    double q[6], peak = 0;
    std::vector<std::pair<double, double>> pts;
    for (double t : {-10 * w, -w, 0.0, w, 3 / alp, 3 / bet, 12 / bet}) {
      const double num = convolve([&](double tau) { return ic_k(tau, alp, bet, rat); }, [&](double x) { return pv_def(x, m); },
                                  t, 0, 80 / bet, w, 1e-14);
      pts.push_back({t, num});
      peak = std::max(peak, num);
    }
    for (auto [t, num] : pts)
      EXPECT_NEAR(d::ikpelko<double>(alp, bet, rat, sig, gam, t, q), num, 1e-8 * peak + 1e-6 * num) << "t " << t;
  }
}

// ------------------------------------------------------------------ Finger-Cox-Jephcoat

// The axial-divergence profile as a quadrature of its definition: the pseudo-Voigt of the
// scan point shifted by 100 (T - delta) centidegrees, weighted by the Finger-Cox-Jephcoat
// weight W(delta) over the window between the minimum angle and T = tth/100 degrees:
//   W = (1/cos delta) (A + B - h) / h  inside the inflection angle, (1/cos delta) 2 min(A, B) / h
//   outside, with h = sqrt(cos^2 delta / cos^2 T - 1) the scaled height reaching delta.
double fcj_def(double t, double tth, double a, double b, double sig, double gam) {
  const double tt = tth / 100, rad = kPi / 180;
  const double c = std::cos(tt * rad);
  const double q = std::sqrt((a + b) * (a + b) + 1) * c;
  const double emin = std::fabs(q) <= 1 ? std::acos(q) / rad : (q > 0 ? 0 : 180);
  const double einfl = std::acos(std::clamp(std::sqrt((a - b) * (a - b) + 1) * c, -1.0, 1.0)) / rad;
  double pq[3];
  // Weight at delta = T - dt; cos^2 delta - cos^2 T = sin(T - delta) sin(T + delta) keeps h
  // accurate next to T.
  auto weight = [&](double dt) {
    const double delta = tt - dt;
    const double cd = std::cos(delta * rad);
    const double h = std::sqrt(std::max(std::sin(dt * rad) * std::sin((tt + delta) * rad), 0.0)) / std::fabs(c);
    if (h <= 0) return 0.0;
    const bool inner = std::fabs(delta - emin) <= std::fabs(einfl - emin);
    return (inner ? (a + b - h) : 2 * std::min(a, b)) / (h * cd);
  };
  // delta = T - (T - Emin) v^2 removes the 1/sqrt singularity at delta = T.
  const double span = tt - emin;
  auto num = [&](double v) {
    if (v == 0) return 0.0;
    const double dt = span * v * v;
    return weight(dt) * 2 * v * d::psvoigt<double>(t + 100 * dt, sig, gam, pq);
  };
  auto den = [&](double v) { return v == 0 ? 0.0 : weight(span * v * v) * 2 * v; };
  std::vector<double> pts = {0, 1};
  const double vb = std::sqrt(std::fabs((tt - einfl) / span));
  if (vb > 0 && vb < 1) pts.push_back(vb);
  const double vp = -t / (100 * span);  // where the shifted peak sits
  if (vp > 0 && vp < 1)
    for (double f : {0.5, 0.9, 1.0, 1.1, 1.5}) pts.push_back(std::min(1.0, std::sqrt(vp) * f));
  return integrate_pieces(num, pts, 1e-12, 1e-10) / integrate_pieces(den, pts, 1e-12, 1e-10);
}

struct FcjCase {
  double tth, a, b, sig, gam;
};

// With its largest rule (400 points, 200 kept) the half Gauss-Legendre sum follows the
// definition to 1e-4 of the peak for wide profiles and to about 1e-2 where the pseudo-Voigt is
// narrow against the window (the 1/sqrt edge of the window limits Gauss-Legendre). The rule sizes
// chosen from the window width relative to gam are part of the function; they are coarser (a
// single node for narrow windows) and are held to the few percent they give.
TEST(Quadrature, PsvfcjFollowsTheAxialDivergenceDefinition) {
  const FcjCase cases[] = {{1000, 0.02, 0.01, 9, 3}, {3000, 0.05, 0.05, 4, 1}, {500, 0.01, 0.03, 1, 0.5},
                           {12000, 0.02, 0.01, 9, 3}, {16000, 0.05, 0.02, 16, 2}};
  for (const FcjCase& c : cases) {
    const double tt = c.tth / 100, span = 100 * std::fabs(tt - std::acos(std::min(1.0, std::sqrt(1 + std::pow(c.a + c.b, 2)) * std::cos(tt * kPi / 180))) * 180 / kPi);
    const double sgn = c.tth < 9000 ? -1 : 1;  // the window lies below T under 90 degrees
    double q[5], peak = 0, worst = 0;
    const double fw = 2.35 * std::sqrt(c.sig) + c.gam;
    std::vector<double> ts;
    for (double k : {-3.0, -1.0, -0.3, 0.0, 0.5, 2.0}) ts.push_back(k * fw);
    for (double k : {0.2, 0.5, 0.8, 1.0, 1.3}) ts.push_back(sgn * k * span);
    std::vector<double> num;
    for (double t : ts) num.push_back(fcj_def(t, c.tth, c.a, c.b, c.sig, c.gam)), peak = std::max(peak, num.back());
    for (size_t i = 0; i < ts.size(); ++i) {
      const double v400 = d::psvfcj<double>(ts[i], c.tth, c.a, c.b, c.sig, c.gam, q, 400);
      EXPECT_NEAR(v400, num[i], 1e-2 * peak) << "tth " << c.tth << " A " << c.a << " B " << c.b << " t " << ts[i];
      const double v = d::psvfcj<double>(ts[i], c.tth, c.a, c.b, c.sig, c.gam, q);
      worst = std::max(worst, std::fabs(v - num[i]) / peak);
      EXPECT_NEAR(v, num[i], 0.08 * peak) << "tth " << c.tth << " A " << c.a << " B " << c.b << " t " << ts[i];
    }
    RecordProperty("worst_chosen_rule", std::to_string(worst));
  }
}

// Exactly one of S/L, H/L zero: the limit of the two-sided weight, with no jump.
TEST(Quadrature, PsvfcjOneSidedIsTheLimitOfTwoSided) {
  for (auto [tth, b] : {std::pair{1000.0, 0.03}, {3000.0, 0.01}, {13000.0, 0.02}}) {
    const double fw = 2.35 * 3 + 2, span = 100 * std::fabs(tth / 100 - std::acos(std::sqrt(1 + b * b) * std::cos(tth / 100 * kPi / 180)) * 180 / kPi);
    const double sgn = tth < 9000 ? -1 : 1;
    double peak = 0, q[5];
    for (double t : {0.0, -fw, fw}) peak = std::max(peak, d::psvfcj<double>(t, tth, 0, b, 9, 2, q));
    for (double t : {-2 * fw, 0.0, fw, sgn * 0.5 * span, sgn * span}) {
      const double v0 = d::psvfcj<double>(t, tth, 0, b, 9, 2, q);
      const double v0b = d::psvfcj<double>(t, tth, b, 0, 9, 2, q);
      const double v1 = d::psvfcj<double>(t, tth, 1e-6, b, 9, 2, q);
      EXPECT_EQ(v0, v0b);
      EXPECT_NEAR(v0, v1, 1e-3 * peak) << "tth " << tth << " t " << t;
      EXPECT_NEAR(d::psvfcj<double>(t, tth, 0, b, 9, 2, q, 400), fcj_def(t, tth, 1e-9, b, 9, 2), 2e-3 * peak)
          << "tth " << tth << " t " << t;
    }
  }
}

// The asymmetry derivatives above 2-theta = 90 degrees follow the definition (f' uses |cos T|).
TEST(Quadrature, PsvfcjAsymmetryDerivativesFollowTheDefinitionAbove90) {
  for (const FcjCase& c : {FcjCase{12000, 0.02, 0.01, 9, 3}, FcjCase{16000, 0.05, 0.03, 16, 2}, FcjCase{3000, 0.02, 0.01, 9, 3}}) {
    double q[5], peak = 0;
    for (double t = -20; t <= 20; t += 1) peak = std::max(peak, d::psvfcj<double>(t, c.tth, c.a, c.b, c.sig, c.gam, q));
    for (double t : {-5.0, 0.0, 4.0, 10.0}) {
      d::psvfcj<double>(t, c.tth, c.a, c.b, c.sig, c.gam, q, 400);
      const double h = 1e-3 * c.b;
      const double da = (fcj_def(t, c.tth, c.a + h, c.b, c.sig, c.gam) - fcj_def(t, c.tth, c.a - h, c.b, c.sig, c.gam)) / (2 * h);
      const double db = (fcj_def(t, c.tth, c.a, c.b + h, c.sig, c.gam) - fcj_def(t, c.tth, c.a, c.b - h, c.sig, c.gam)) / (2 * h);
      EXPECT_NEAR(q[1] * c.a, da * c.a, 5e-3 * peak) << "tth " << c.tth << " t " << t;
      EXPECT_NEAR(q[2] * c.b, db * c.b, 5e-3 * peak) << "tth " << c.tth << " t " << t;
    }
  }
}

}  // namespace
}  // namespace pv::profile
