// Finite-difference checks of every derivative element of every profile function, and the
// single-precision entry points against the same formulas in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "profile/profile_impl.h"

namespace pv::profile {
namespace {

namespace d = detail;
using PD = std::array<double, 10>;

// One parameter set of one catalogue function, with the offsets at which it is checked.
struct Case {
  std::string name;
  int fam;     // detail family code: 1 TOF, 2 NC, 3 XC, 4 EDS
  int ipt;
  double tth;  // centidegrees
  PD par;
  double unit;   // working units per scan unit (1000, 100, 1)
  double width;  // rough width in working units, for offsets and the position scale
  double shift;  // extra offset range on the low side (asymmetry), working units
  double fine = 0;  // narrowest feature (working units), for the position step
};

int nparms(const Case& c) {
  const char* h[] = {"", "PNT ", "PNC ", "PXC ", "PXE "};
  return profile_nparms(h[c.fam], c.ipt);
}

double eval(const Case& c, PD par, double dx, PD* dv = nullptr) {
  PD dd{};
  double f = 0;
  d::evaluate<double>(c.fam, c.tth, c.ipt, par.data(), dx, f, dd.data());
  if (dv) *dv = dd;
  return f;
}

// Parameter tables over the realistic ranges.
std::vector<Case> cases() {
  std::vector<Case> v;
  char buf[200];
  for (double alp : {0.05, 1.0})
    for (double bet : {0.005, 0.1})
      for (double sig : {1.0, 1000.0}) {
        const double w = std::sqrt(sig) + 1 / bet;
        std::snprintf(buf, sizeof buf, "T1 alp%g bet%g sig%g", alp, bet, sig);
        v.push_back({buf, 1, 1, 0, {10, 1, alp, bet, sig}, 1000, w, 1 / alp});
        for (double gam : {0.2, 5.0, 50.0}) {
          std::snprintf(buf, sizeof buf, "T3 alp%g bet%g sig%g gam%g", alp, bet, sig, gam);
          v.push_back({buf, 1, 3, 0, {10, 1, alp, bet, sig, gam}, 1000, w + gam, 1 / alp});
          for (double rat : {0.0, 0.5, 1.0}) {
            const double g2 = gam == 0.2 ? 0.0 : gam;  // function 2 has no gam floor
            std::snprintf(buf, sizeof buf, "T2 alp%g bet%g rat%g sig%g gam%g", alp, bet, rat, sig, g2);
            v.push_back({buf, 1, 2, 0, {10, 1, alp, bet, rat, sig, g2}, 1000, w + g2 + 3 / alp, 0});
          }
        }
      }
  for (int fam : {2, 3})
    for (double sig : {1.0, 100.0})
      for (double gam : {0.0, 5.0, 20.0}) {
        for (double asy : {0.0, 3.0, 30.0}) {
          const double w = 2.35 * std::sqrt(sig) + gam;
          if (gam == 0.0) {
            std::snprintf(buf, sizeof buf, "C1 f%d asy%g sig%g", fam, asy, sig);
            v.push_back({buf, fam, 1, 4000, {40, 1, asy, sig}, 100, w, asy});
          }
          std::snprintf(buf, sizeof buf, "C2 f%d asy%g sig%g gam%g", fam, asy, sig, gam);
          v.push_back({buf, fam, 2, 4000, {40, 1, asy, sig, gam}, 100, w, asy});
        }
        for (double tth : {5.0, 20.0, 45.0, 60.0, 100.0, 120.0, 160.0})
          for (auto [a, b] : {std::pair{0.001, 0.001}, {0.05, 0.001}, {0.001, 0.05}, {0.05, 0.05},
                              {0.0, 0.02}, {0.02, 0.0}}) {
            const double w = 2.35 * std::sqrt(sig) + gam;
            const double q = std::sqrt((a + b) * (a + b) + 1) * std::cos(tth * d::kPi / 180);
            const double emin = std::fabs(q) <= 1 ? std::acos(q) * 180 / d::kPi : (q > 0 ? 0 : 180);
            const double sh = 100 * std::fabs(tth - emin);
            for (int ipt : {3, 4}) {
              std::snprintf(buf, sizeof buf, "C%d f%d tth%g A%g B%g sig%g gam%g", ipt, fam, tth, a, b, sig, gam);
              v.push_back({buf, fam, ipt, 100 * tth, {tth, 1, a, b, sig, gam}, 100, w, sh});
            }
          }
      }
  for (double sig : {0.001, 0.01, 0.1}) {
    std::snprintf(buf, sizeof buf, "E1 sig%g", sig);
    v.push_back({buf, 4, 1, 0, {20, 1, sig}, 1, std::sqrt(sig), 0});
    for (double gam : {0.0, 0.02, 0.2}) {
      std::snprintf(buf, sizeof buf, "E2 sig%g gam%g", sig, gam);
      v.push_back({buf, 4, 2, 0, {20, 1, sig, gam}, 1, 2.35 * std::sqrt(sig) + gam, 0});
    }
  }
  for (Case& c : v) {
    const double s = c.fam == 4 ? std::sqrt(c.par[2]) : c.fam == 1 ? std::sqrt(c.par[c.ipt == 2 ? 5 : 4]) : std::sqrt(c.par[c.ipt >= 3 ? 4 : 3]);
    c.fine = std::min(c.width, s);
  }
  return v;
}

// Offsets (working units) from the far tails through the peak.
std::vector<double> offsets(const Case& c) {
  std::vector<double> t;
  for (double k : {-40.0, -12.0, -5.0, -2.0, -1.0, -0.4, -0.1, 0.0, 0.15, 0.5, 1.0, 2.5, 6.0, 15.0, 40.0})
    t.push_back(k * c.width);
  for (double k : {-1.0, -0.6, -0.3}) t.push_back(k * c.shift);
  return t;
}

// Discrete choices inside the evaluators (Simpson point counts, Gauss-Legendre rule sizes)
// make the value jump where they change; differences across such a change are skipped.
bool same_discrete_choice(const Case& c, const PD& a, const PD& b) {
  if (c.fam == 2 || c.fam == 3) {
    if (c.ipt == 1) {
      auto n = [](const PD& p) {
        const double r = std::fabs(p[2] / std::sqrt(p[3]));
        return r > 3.5 ? 7 : r > 2.5 ? 5 : 3;
      };
      return n(a) == n(b);
    }
    if (c.ipt == 2) return d::pscvgt1_half(a[2], a[3], a[4]) == d::pscvgt1_half(b[2], b[3], b[4]);
    return d::psvfcj_rule_size(c.tth, a[2], a[3], a[5]) == d::psvfcj_rule_size(c.tth, b[2], b[3], b[5]);
  }
  return true;
}

class Derivatives : public ::testing::TestWithParam<Case> {};

TEST_P(Derivatives, MatchCentralDifferences) {
  const Case& c = GetParam();
  const int n = nparms(c);
  ASSERT_GT(n, 0);
  const std::vector<double> ts = offsets(c);
  double peak = 0;
  for (double t : ts) peak = std::max(peak, eval(c, c.par, t / c.unit));
  for (double k = -3; k <= 3; k += 0.05) peak = std::max(peak, eval(c, c.par, (k * c.width) / c.unit));
  ASSERT_GT(peak, 0);
  ASSERT_TRUE(std::isfinite(peak));
  // Central differences in double, Richardson-extrapolated from steps of 1e-4 and 5e-5 of
  // each parameter's scale (truncation ~ 1e-16 times the fourth derivative, rounding ~ 1e-12 of
  // the value). Errors are measured relative to the peak value per parameter scale; 1e-6 is
  // far below what single precision resolves and far above the formulas' rounding.
  const double tol = 1e-6;
  int checked = 0;
  double worst = 0;
  std::string where;
  auto check = [&](double an, double fd, double scale, double t, int j) {
    const double err = std::fabs(an - fd) * scale / peak;
    if (err > worst) worst = err, where = "t=" + std::to_string(t) + " element " + std::to_string(j);
    EXPECT_LE(err, tol) << c.name << " t=" << t << " element " << j << " analytic " << an << " fd " << fd;
    ++checked;
  };
  for (double t : ts) {
    const double dx = t / c.unit;
    PD dv;
    const double f = eval(c, c.par, dx, &dv);
    ASSERT_TRUE(std::isfinite(f)) << c.name << " t=" << t;
    EXPECT_EQ(dv[1], f);
    // Position, with a step on the scale of the narrowest feature.
    const double h = 1e-4 * c.fine / c.unit;
    auto fpos = [&](double hh) { return -(eval(c, c.par, dx + hh) - eval(c, c.par, dx - hh)) / (2 * hh); };
    check(dv[0], (4 * fpos(h / 2) - fpos(h)) / 3, c.fine / c.unit, t, 0);
    for (int j = 2; j < n; ++j) {
      const double scale = c.par[j] == 0 ? 1e-2 : std::fabs(c.par[j]);
      const double hj = 1e-4 * scale;
      PD pp = c.par, pm = c.par;
      pp[j] += hj;
      pm[j] -= hj;
      if (!same_discrete_choice(c, pp, pm) || !same_discrete_choice(c, pp, c.par)) continue;
      auto fd = [&](double hh) {
        PD a = c.par, b = c.par;
        a[j] += hh;
        b[j] -= hh;
        return (eval(c, a, dx) - eval(c, b, dx)) / (2 * hh);
      };
      check(dv[j], (4 * fd(hj / 2) - fd(hj)) / 3, scale, t, j);
    }
  }
  EXPECT_GT(checked, int(ts.size()));
  RecordProperty("worst", std::to_string(worst) + " at " + where);
  if (getenv("PROFILE_DERIV_REPORT")) std::printf("worst %-45s %.3g at %s\n", c.name.c_str(), worst, where.c_str());
}

TEST_P(Derivatives, SinglePrecisionMatchesDouble) {
  const Case& c = GetParam();
  const char* h[] = {"", "PNT ", "PNC ", "PXC ", "PXE "};
  const int n = nparms(c);
  PD pr;  // parameters as the float path sees them
  for (int i = 0; i < 10; ++i) pr[i] = float(c.par[i]);
  double peak = 0;
  for (double k = -3; k <= 3; k += 0.05) peak = std::max(peak, eval(c, pr, float((k * c.width) / c.unit)));
  for (double t : offsets(c)) {
    const float dx = float(t / c.unit);
    std::array<float, 10> pf, df{};
    for (int i = 0; i < 10; ++i) pf[i] = float(pr[i]);
    float ff = 0;
    prpcalc(h[c.fam], float(c.tth), c.ipt, pf, dx, ff, df);
    PD dd;
    const double fd = eval(c, pr, dx, &dd);
    EXPECT_NEAR(ff, fd, 2e-6 * peak) << c.name << " t=" << t;
    EXPECT_NEAR(df[0] * c.width / c.unit, dd[0] * c.width / c.unit, 2e-5 * peak) << c.name << " t=" << t;
    for (int j = 2; j < n; ++j) {
      const double scale = std::max(std::fabs(c.par[j]), 1e-2);
      EXPECT_NEAR(df[j] * scale, dd[j] * scale, 2e-5 * peak) << c.name << " t=" << t << " element " << j;
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& i) {
  std::string s;
  for (char ch : i.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s + "_" + std::to_string(i.index);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Derivatives, ::testing::ValuesIn(cases()), case_name);

// Richardson-extrapolated central difference of f along one argument.
template <class F> double rich(const F& f, double h) {
  auto c = [&](double hh) { return (f(hh) - f(-hh)) / (2 * hh); };
  return (4 * c(h / 2) - c(h)) / 3;
}

// The evaluators used only inside others: ikgauss, iklrntz (d/dt returned), psvoigt, lorentz.
// Arguments and derivative outputs are both ordered {t, alp, bet, width, rat}.
TEST(Derivatives, InnerEvaluators) {
  using A5 = std::array<double, 5>;
  auto ikg = [](const A5& a, double* q) { return d::ikgauss<double>(a[0], a[1], a[2], a[3], a[4], q); };
  auto ikl = [](const A5& a, double* q) { return d::iklrntz<double>(a[0], a[1], a[2], a[3], a[4], q); };
  for (double alp : {0.05, 1.0})
    for (double bet : {0.005, 0.1})
      for (double rat : {0.0, 0.6})
        for (double s : {1.0, 1000.0}) {
          const double w = 2.35 * std::sqrt(s);
          for (int which = 0; which < 2; ++which) {
            auto fn = [&](const A5& a) { double q[5]; return which ? ikl(a, q) : ikg(a, q); };
            const double width = which ? w : s;
            double peak = 0;
            for (double t = -5 * w; t < 5 * w + 5 / bet; t += w / 10) peak = std::max(peak, fn({t, alp, bet, width, rat}));
            for (double t : {-20 * w, -3 * w, -w, 0.0, 0.7 * w, 3 * w, 2 / bet, 10 / bet}) {
              const A5 a0 = {t, alp, bet, width, rat};
              double an[5];
              if (which) ikl(a0, an);
              else ikg(a0, an);
              for (int j = 0; j < 5; ++j) {
                const double scale = j == 0 ? std::sqrt(s) : std::max(std::fabs(a0[j]), 1e-2);
                const double fd = rich([&](double hh) { A5 a = a0; a[j] += hh; return fn(a); }, 1e-4 * scale);
                EXPECT_NEAR(an[j] * scale, fd * scale, 1e-6 * peak)
                    << (which ? "iklrntz" : "ikgauss") << " alp " << alp << " bet " << bet << " rat " << rat
                    << " s " << s << " t " << t << " element " << j;
              }
            }
          }
        }
  for (double sig : {0.5, 30.0})
    for (double gam : {0.0, 2.0, 15.0}) {
      double q[3];
      const double peak = d::psvoigt<double>(0, sig, gam, q);
      for (double t : {-300.0, -12.0, -1.0, 0.0, 0.4, 5.0, 60.0}) {
        double an[3];
        d::psvoigt<double>(t, sig, gam, an);
        const std::array<double, 3> a0 = {t, sig, gam};
        for (int j = 0; j < 3; ++j) {
          const double scale = j == 0 ? std::sqrt(sig) : std::max(std::fabs(a0[j]), 1.0);
          const double fd = rich([&](double hh) { auto a = a0; a[j] += hh; return d::psvoigt<double>(a[0], a[1], a[2], q); }, 1e-4 * scale);
          EXPECT_NEAR(an[j] * scale, fd * scale, 1e-6 * peak) << "psvoigt sig " << sig << " gam " << gam << " t " << t << " j " << j;
        }
      }
    }
  for (double w : {0.1, 3.0})
    for (double t : {-10.0, -0.5, 0.0, 0.02, 4.0}) {
      double an[2], q[2];
      d::lorentz<double>(t, w, an);
      const double peak = d::lorentz<double>(0, w, q);
      EXPECT_NEAR(an[0] * w, rich([&](double hh) { return d::lorentz<double>(t + hh, w, q); }, 1e-4 * w) * w, 1e-6 * peak);
      EXPECT_NEAR(an[1] * w, rich([&](double hh) { return d::lorentz<double>(t, w + hh, q); }, 1e-4 * w) * w, 1e-6 * peak);
    }
}

}  // namespace
}  // namespace pv::profile
