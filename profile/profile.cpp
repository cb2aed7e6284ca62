// The profile dispatcher prpcalc, the catalogue, the Gauss-Legendre rule cache and the float
// entry points of the evaluators.
#include "profile/profile.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <vector>

#include "common/fortran.h"
#include "common/stop.h"
#include "profile/profile_impl.h"

namespace pv::profile {

// Maps a type code to a histogram family, hands single evaluations to the detail templates, and
// builds the Gauss-Legendre rules. prpcalc turns the family into an integer code for
// detail::evaluate, and the float functions forward to the same templates. The rule cache is the
// state that threads share: fcj_rule fills a slot from gauleg_d on first request and later returns
// pointers into it.
Family family_of(const std::string& htype) {
  const char c2 = htype.size() > 1 ? htype[1] : ' ';
  const char c3 = htype.size() > 2 ? htype[2] : ' ';
  if (c3 == 'T') return Family::tof;
  if (c2 == 'N' && c3 == 'C') return Family::cw_neutron;
  if (c2 == 'X' && c3 == 'C') return Family::cw_xray;
  if (c2 == 'X' && c3 == 'E') return Family::eds;
  return Family::unknown;
}

int profile_nparms(const std::string& htype, int ipt) {
  switch (family_of(htype)) {
    case Family::tof:
      if (ipt == 1) return 5;
      if (ipt == 2) return 7;
      return ipt >= 3 && ipt <= 5 ? 6 : 0;
    case Family::cw_neutron:
    case Family::cw_xray:
      if (ipt == 1) return 4;
      if (ipt == 2) return 5;
      if (ipt == 3 || ipt == 4) return 6;
      // Function 5 exists for X-rays only: "PXC" gives 6 and "PNC" gives 0.
      return ipt == 5 && family_of(htype) == Family::cw_xray ? 6 : 0;
    case Family::eds:
      if (ipt == 1) return 3;
      return ipt == 2 ? 4 : 0;
    case Family::unknown:
      break;
  }
  return 0;
}

void prpcalc(const std::string& htype, float tth, int ipt, std::array<float, 10>& par, float dx,
             float& func, std::array<float, 10>& derv, std::ostream& out) {
  // The enum's numeric value is the family code evaluate expects (1 time of flight, 2 neutron, 3
  // X-ray, 4 energy dispersive), so reordering Family would select other formulas.
  const auto r = detail::evaluate<float>(static_cast<int>(family_of(htype)), tth, ipt, par.data(),
                                         dx, func, derv.data());
  if (r == detail::Eval::unknown_function) {
    out << " **** Unknown peak shape function" << fortran::fmt_i(ipt, 3)
        << " - Programmer error ****\n"
        << std::flush;
    pv::stop("");
  }
}

void prpcalc(const std::string& htype, float tth, int ipt, std::array<float, 10>& par, float dx,
             float& func, std::array<float, 10>& derv) {
  prpcalc(htype, tth, ipt, par, dx, func, derv, std::cout);
}

float sind(float x) { return detail::sind(x); }
float cosd(float x) { return detail::cosd(x); }
float tand(float x) { return detail::tand(x); }
float asind(float x) { return detail::asind(x); }
float acosd(float x) { return detail::acosd(x); }
float atand(float x) { return detail::atand(x); }

float expgaus1(float t, float alp, float bet, float sig, float d[4]) {
  return detail::expgaus1<float>(t, alp, bet, sig, d);
}
float ikpelko(float alp, float bet, float rat, float sig, float gam, float t, float d[6]) {
  return detail::ikpelko<float>(alp, bet, rat, sig, gam, t, d);
}
float epsvoigt(float t, float alp, float bet, float sig, float& gam, float d[5]) {
  return detail::epsvoigt<float>(t, alp, bet, sig, gam, d);
}
float ikgauss(float t, float alp, float bet, float s, float rat, float d[5]) {
  return detail::ikgauss<float>(t, alp, bet, s, rat, d);
}
float iklrntz(float t, float alp, float bet, float w, float rat, float d[5]) {
  return detail::iklrntz<float>(t, alp, bet, w, rat, d);
}
float simgaus1(float t, float asy, float sig, float d[3]) {
  return detail::simgaus1<float>(t, asy, sig, d);
}
float pscvgt1(float t, float asy, float sig, float gam, float d[4]) {
  return detail::pscvgt1<float>(t, asy, sig, gam, d);
}
float psvfcj(float t, float tth, float sl, float hl, float sig, float gam, float d[5]) {
  return detail::psvfcj<float>(t, tth, sl, hl, sig, gam, d);
}
float psvoigt(float t, float sig, float gam, float d[3]) {
  return detail::psvoigt<float>(t, sig, gam, d);
}
float lorentz(float t, float w, float d[2]) { return detail::lorentz<float>(t, w, d); }
float edsgaus1(float t, float sig, float d[2]) { return detail::edsgaus1<float>(t, sig, d); }
float hfunc(float e, float y, int force, float& dhdy) {
  return detail::hfunc<float>(e, y, force, dhdy);
}
float gerfc(float x) { return detail::gerfc<float>(x); }
void expint(float x, float y, float& re, float& im) {
  // Evaluated in double and rounded only on return.
  double r, i;
  detail::expint_d(x, y, r, i);
  re = static_cast<float>(r);
  im = static_cast<float>(i);
}

Tch tch(float sig, float gam) {
  // mix_rule takes the Gaussian standard deviation, not the variance: sig 9 is passed as 3.
  const auto m = detail::mix_rule<float>(std::sqrt(sig), gam);
  return {m.f, m.eta, m.df_dsig, m.df_dgam, m.deta_dsig, m.deta_dgam};
}

namespace {

// Newton iteration on the Legendre polynomial of degree n from the Chebyshev-like start;
// in double, refined past the 3e-7 step criterion to full double accuracy.
void gauleg_d(double x1, double x2, int n, double* x, double* w) {
  const double xm = 0.5 * (x2 + x1), xl = 0.5 * (x2 - x1);
  // Roots come in pairs of opposite sign, so half of them are iterated and each fills two slots.
  // For odd n the middle root writes one element twice: n = 5, i = 3 gives index 2 both times.
  for (int i = 1; i <= (n + 1) / 2; ++i) {
    // Starting guess for the i-th largest root: n = 2, i = 1 gives cos(0.3 pi) = 0.588, near the
    // root 0.577.
    double z = std::cos(detail::kPi * (i - 0.25) / (n + 0.5));
    double pp = 0;
    int extra = -1;  // Newton steps still to take after the 3e-7 criterion is met
    for (int it = 0; it < 100; ++it) {
      double p1 = 1, p2 = 0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        // Three-term recurrence; after the loop p1 holds degree n and p2 degree n - 1. For n = 2,
        // z = 0.5, p1 goes 1, 0.5, -0.125.
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      pp = n * (z * p1 - p2) / (z * z - 1.0);
      if (extra == 0) break;  // pp belongs to the final node
      const double dz = p1 / pp;
      z -= dz;
      // Tested before the step criterion, since otherwise each later small step would set the
      // count back to 2 and the loop would run to its limit of 100.
      if (extra > 0) {
        --extra;
      } else if (std::fabs(dz) <= 3e-7) {
        // Two more steps at quadratic convergence make the node exact in double.
        extra = 2;
      }
    }
    x[i - 1] = xm - xl * z;
    x[n - i] = xm + xl * z;
    w[i - 1] = w[n - i] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
  }
}

constexpr int kRuleCount = 34;
// Must stay ascending, because fcj_rule_size takes the first size that fits, and even, because
// fcj_rule splits each rule in the middle with no centre node.
constexpr std::array<int, kRuleCount> kRuleSizes = {
    2,   4,   6,   8,   10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  40,  50,
    60,  70,  80,  90,  100, 110, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 400};

// Slots follow the order of kRuleSizes. Each has its own flag, so threads can fill different sizes
// at the same time. Resizing a filled vector would invalidate pointers already handed out by
// fcj_rule.
struct RuleCache {
  std::array<std::once_flag, kRuleCount> once;
  std::array<std::vector<double>, kRuleCount> x, w;  // filled once each, never resized after
  std::array<std::atomic<int>, kRuleCount> computed{};
};

RuleCache& rule_cache() {
  static RuleCache cache;
  return cache;
}

// A size that is not in the table falls to the last slot: 35 selects the 400-point rule.
int rule_index(int n) {
  for (int i = 0; i < kRuleCount; ++i)
    if (kRuleSizes[i] == n) return i;
  return kRuleCount - 1;
}

}  // namespace

// Computes in double and rounds at the end; for n <= 0 the output arrays are left untouched.
void gauleg(float x1, float x2, int n, float* x, float* w) {
  if (n <= 0) return;
  std::vector<double> xd(n), wd(n);
  gauleg_d(x1, x2, n, xd.data(), wd.data());
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(xd[i]), w[i] = static_cast<float>(wd[i]);
}

namespace detail {

// Rounds the wanted point count up to a listed size: 30.5 gives 40, anything up to 2 gives 2, and
// anything above 400 is capped at 400.
int fcj_rule_size(double k) {
  for (int n : kRuleSizes)
    if (n >= k) return n;  // NaN compares false throughout and gets the largest rule
  return 400;
}

HalfRule fcj_rule(int n) {
  RuleCache& c = rule_cache();
  const int i = rule_index(n);
  // Threads asking for the same size wait here until the first has filled the slot, so the reads
  // after the call see complete vectors.
  std::call_once(c.once[i], [&c, i] {
    const int m = kRuleSizes[i];
    std::vector<double> xf(m), wf(m);
    gauleg_d(-1.0, 1.0, m, xf.data(), wf.data());
    // Nodes ascend, so the upper half holds the positive ones: m = 4 keeps elements 2 and 3.
    c.x[i].assign(xf.begin() + m / 2, xf.end());
    c.w[i].assign(wf.begin() + m / 2, wf.end());
    ++c.computed[i];
  });
  // The size returned is that of the full rule, while the arrays hold half as many elements.
  return {kRuleSizes[i], c.x[i].data(), c.w[i].data()};
}

// Reads the counter without building the rule, so it gives 0 until fcj_rule has filled that slot.
int fcj_rule_computations(int n) { return rule_cache().computed[rule_index(n)].load(); }

}  // namespace detail

}  // namespace pv::profile
