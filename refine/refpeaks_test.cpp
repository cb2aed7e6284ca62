// Tests of the refinement driver: recovery of synthesised peaks, honest standard deviations,
// determinism, the cycle line, the ways a refinement ends and refusals of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "refine/refine.h"

namespace pv::refine {
namespace {

using Par = std::array<float, 10>;
using Flags = std::array<char, 10>;

size_t sz(long n) { return static_cast<size_t>(n); }

bool flagged(const char* yes, int j) { return int(std::strlen(yes)) > j && yes[j] == 'Y'; }

Flags make_flags(const char* yes) {
  Flags f;
  f.fill('N');
  for (int j = 0; yes[j] && j < 10; ++j) f[sz(j)] = yes[j];
  return f;
}

// A synthetic pattern: points, true peaks and background, observations and weights.
struct Pattern {
  std::string htype;
  int ipt = 1;
  float lambda1 = 0, lambda2 = 0, ratio = 0, zero = 0;
  std::vector<float> x, ytrue, yobs, w;
  std::vector<Par> peaks;
  std::vector<float> bkg;
};

// Model value of the pattern at every point, with the same conventions as the refinement.
void model(Pattern& p) {
  const size_t n = p.x.size();
  p.ytrue.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    float y = 0, pw = 1;
    for (float b : p.bkg) {
      y += b * pw;
      pw *= p.x[i] - p.x[0];
    }
    for (Par pk : p.peaks) {
      float f = 0;
      std::array<float, 10> d{};
      profile::prpcalc(p.htype, 100 * p.x[i], p.ipt, pk, p.x[i] - pk[0], f, d);
      y += pk[1] * f;
      if (p.lambda2 > 0) {
        // Second component: same d-spacing at the second wavelength.
        const double th = (100.0 * pk[0] - p.zero) / 200.0 * M_PI / 180.0;
        const double dsp = p.lambda1 / (2 * std::sin(th));
        const float pos2 = float((200.0 * std::asin(p.lambda2 / (2 * dsp)) * 180.0 / M_PI + p.zero) / 100.0);
        profile::prpcalc(p.htype, 100 * p.x[i], p.ipt, pk, p.x[i] - pos2, f, d);
        y += p.ratio * pk[1] * f;
      }
    }
    p.ytrue[i] = y;
  }
}

// Poisson counts (a fixed seed) with weights 1/max(y, 1) from the true variance (weights from
// the observed counts would bias low backgrounds by about a count).
void noisy(Pattern& p, unsigned seed) {
  std::mt19937 rng(seed);
  p.yobs.resize(p.x.size());
  p.w.resize(p.x.size());
  for (size_t i = 0; i < p.x.size(); ++i) {
    std::poisson_distribution<int> pois(std::max(double(p.ytrue[i]), 0.0));
    p.yobs[i] = float(pois(rng));
    p.w[i] = 1.0f / std::max(p.ytrue[i], 1.0f);
  }
}

struct Fit {
  int ierr;
  std::vector<Par> par, esd;
  std::vector<float> bkg, bkesd, ycalc;
  std::string text;
};

Fit run(const Pattern& p, std::vector<Par> start, const std::vector<Flags>& flags,
        std::vector<float> bkg, char bkflag, int ncyc, RefineState& st,
        const RefineOptions& opt = {}) {
  Fit f;
  std::ostringstream out;
  const int npts = int(p.x.size());
  f.ycalc.assign(sz(npts), 0.0f);
  f.esd.assign(start.size(), Par{});
  f.bkesd.assign(bkg.size(), 0.0f);
  f.ierr = refpeaks(out, st, ncyc, p.htype, p.lambda1, p.lambda2, p.ratio, p.zero, npts,
                    p.x.data(), p.yobs.data(), p.w.data(), f.ycalc.data(), int(bkg.size()),
                    bkg.data(), f.bkesd.data(), bkflag, int(start.size()), p.ipt, start.data(),
                    flags.data(), f.esd.data(), opt);
  f.par = start;
  f.bkg = bkg;
  f.text = out.str();
  return f;
}

std::vector<float> grid(float x0, float x1, float step) {
  std::vector<float> x;
  for (int i = 0; x0 + step * float(i) <= x1; ++i) x.push_back(x0 + step * float(i));
  return x;
}

// ---------------------------------------------------------------------------------------------
// Recovery of known peaks.

struct Recovery {
  const char* name;
  const char* htype;
  int ipt;
  float x0, x1, step;
  std::vector<Par> truth;
  const char* flags;           // refined elements of every peak
  std::vector<float> bkg;      // true background (empty: none)
  float lambda2 = 0, ratio = 0;
};

void PrintTo(const Recovery& r, std::ostream* os) { *os << r.name; }

class Recover : public ::testing::TestWithParam<Recovery> {};

TEST_P(Recover, RefinedValuesWithinThreeEsd) {
  const Recovery& r = GetParam();
  Pattern p;
  p.htype = r.htype;
  p.ipt = r.ipt;
  p.x = grid(r.x0, r.x1, r.step);
  p.peaks = r.truth;
  p.bkg = r.bkg;
  if (r.lambda2 > 0) {
    p.lambda1 = 1.5406f;
    p.lambda2 = r.lambda2;
    p.ratio = r.ratio;
  }
  model(p);
  noisy(p, 20240601u);
  // Start: position moved by a fraction of the step range, intensity and widths off by 15-25%.
  std::vector<Par> start = r.truth;
  std::vector<Flags> flags;
  for (auto& s : start) {
    s[0] += 2.0f * r.step;
    s[1] *= 1.2f;
    for (int j = 2; j < 10; ++j)
      if (flagged(r.flags, j)) s[sz(j)] *= 1.15f;
    flags.push_back(make_flags(r.flags));
  }
  std::vector<float> bkg0;
  for (float b : r.bkg) bkg0.push_back(b * 0.8f + 1.0f);
  RefineState st;
  const Fit f = run(p, start, flags, bkg0, r.bkg.empty() ? 'N' : 'Y', 40, st);
  ASSERT_EQ(f.ierr, 0) << f.text;
  for (size_t k = 0; k < r.truth.size(); ++k)
    for (int j = 0; j < 10; ++j) {
      if (!flagged(r.flags, j)) {
        EXPECT_EQ(f.esd[k][sz(j)], 0.0f);
        continue;
      }
      const float e = f.esd[k][sz(j)];
      ASSERT_GT(e, 0.0f) << "peak " << k << " element " << j;
      EXPECT_LT(std::fabs(f.par[k][sz(j)] - r.truth[k][sz(j)]), 3.0f * e)
          << "peak " << k << " element " << j << " refined " << f.par[k][sz(j)] << " true "
          << r.truth[k][sz(j)] << " esd " << e << "\n" << f.text;
    }
  for (size_t k = 0; k < r.bkg.size(); ++k)
    EXPECT_LT(std::fabs(f.bkg[k] - r.bkg[k]), 3.0f * f.bkesd[k]) << "background " << k;
}

Par pk(std::initializer_list<float> v) {
  Par p{};
  int i = 0;
  for (float e : v) p[sz(i++)] = e;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Families, Recover,
    ::testing::Values(
        // Time of flight, back-to-back exponentials * pseudo-Voigt (ms; alp, bet 1/us; sig us^2).
        Recovery{"tof3_single", "PNT ", 3, 4.85f, 5.15f, 0.002f,
                 {pk({5.0f, 40000, 0.2f, 0.05f, 30.0f, 3.0f})}, "YYNNYY", {}},
        Recovery{"tof3_pair_bkg", "PNT ", 3, 4.85f, 5.20f, 0.002f,
                 {pk({5.0f, 40000, 0.2f, 0.05f, 30.0f, 3.0f}),
                  pk({5.025f, 25000, 0.2f, 0.05f, 30.0f, 3.0f})},
                 "YYNNYN", {40.0f, -20.0f}},
        Recovery{"tof1_single_bkg", "PNT ", 1, 4.9f, 5.1f, 0.002f,
                 {pk({5.0f, 30000, 0.3f, 0.04f, 25.0f})}, "YYNNY", {20.0f}},
        // Constant wavelength pseudo-Voigt with asymmetry (degrees; sig cdeg^2, gam cdeg).
        Recovery{"cw2_single", "PNC ", 2, 39.0f, 41.0f, 0.02f,
                 {pk({40.0f, 5000, 0.5f, 100.0f, 5.0f})}, "YYNYY", {}},
        Recovery{"cw2_pair_bkg", "PNC ", 2, 39.0f, 41.5f, 0.02f,
                 {pk({40.0f, 5000, 0.5f, 100.0f, 5.0f}), pk({40.25f, 3000, 0.5f, 100.0f, 5.0f})},
                 "YYN", {30.0f, 5.0f}},
        Recovery{"cw1_single", "PNC ", 1, 59.0f, 61.0f, 0.02f,
                 {pk({60.0f, 8000, 1.0f, 120.0f})}, "YYNY", {10.0f}},
        // X-ray with the second wavelength.
        Recovery{"xc2_doublet_bkg", "PXC ", 2, 44.0f, 46.0f, 0.01f,
                 {pk({45.0f, 6000, 0.3f, 40.0f, 3.0f})}, "YYNYY", {20.0f}, 1.5444f, 0.5f},
        // Energy dispersive (keV; sig keV^2).
        Recovery{"eds1_pair", "PXE ", 1, 29.0f, 31.5f, 0.01f,
                 {pk({30.0f, 5000, 0.01f}), pk({30.3f, 3000, 0.01f})}, "YYY", {}},
        Recovery{"eds2_single_bkg", "PXE ", 2, 29.0f, 31.0f, 0.01f,
                 {pk({30.0f, 8000, 0.01f, 0.05f})}, "YYYY", {15.0f}}),
    [](const ::testing::TestParamInfo<Recovery>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Honest standard deviations: over many noise realisations about 68% of the refined positions
// and intensities lie within one reported esd of the truth, with the Marquardt factor at its
// floor and with it held well above 1.

double coverage(bool damped, int realisations, double* mean_marq, int* failed) {
  *failed = 0;
  Pattern p;
  p.htype = "PNC ";
  p.ipt = 2;
  p.x = grid(39.0f, 41.5f, 0.02f);
  p.peaks = {pk({40.0f, 3000, 0.5f, 100.0f, 5.0f}), pk({40.35f, 2000, 0.5f, 100.0f, 5.0f})};
  p.bkg = {20.0f};
  model(p);
  const std::vector<Flags> flags(2, make_flags("YYNYN"));
  int inside = 0, total = 0;
  double marq = 0;
  for (int r = 0; r < realisations; ++r) {
    noisy(p, 1000u + unsigned(r));
    std::vector<Par> start = p.peaks;
    start[0][0] += 0.03f;
    start[1][1] *= 0.8f;
    RefineState st;
    if (damped) {
      // First pass to learn the starting chi-squared, then a run whose previous chi-squared is
      // just below it, so the first factor is 9.99 and it stays well above 1 while converging.
      RefineState probe;
      run(p, start, flags, {15.0f}, 'Y', 1, probe);
      st.marquardt = 9.99f;
      st.prev_chisq = probe.prev_chisq * 0.999f;
    }
    const Fit f = run(p, start, flags, {15.0f}, 'Y', 200, st);
    if (f.ierr != 0) {
      ++*failed;
      if (*failed < 3) std::cout << f.text;
      continue;
    }
    marq += st.marquardt;
    for (int k = 0; k < 2; ++k)
      for (int j : {0, 1}) {
        ++total;
        if (std::fabs(f.par[sz(k)][sz(j)] - p.peaks[sz(k)][sz(j)]) <= f.esd[sz(k)][sz(j)]) ++inside;
      }
  }
  *mean_marq = marq / std::max(1, realisations - *failed);
  return total ? double(inside) / total : 0.0;
}

TEST(Esd, CoverageAboutTwoThirds) {
  double marq;
  int failed;
  const double frac = coverage(false, 150, &marq, &failed);
  std::cout << "fraction within 1 esd (factor near 1): " << frac << ", mean final factor " << marq
            << ", failed runs " << failed << "\n";
  EXPECT_EQ(failed, 0);
  RecordProperty("coverage", std::to_string(frac));
  EXPECT_GE(frac, 0.55);
  EXPECT_LE(frac, 0.80);
}

TEST(Esd, CoverageHoldsWithFactorAboveOne) {
  double marq;
  int failed;
  const double frac = coverage(true, 150, &marq, &failed);
  std::cout << "fraction within 1 esd (factor held high): " << frac << ", mean final factor "
            << marq << ", failed runs " << failed << "\n";
  EXPECT_EQ(failed, 0);
  RecordProperty("coverage_damped", std::to_string(frac));
  EXPECT_GT(marq, 2.0);
  EXPECT_GE(frac, 0.55);
  EXPECT_LE(frac, 0.80);
}

// ---------------------------------------------------------------------------------------------
// Determinism and the accumulation paths.

Pattern big_tof() {
  Pattern p;
  p.htype = "PNT ";
  p.ipt = 3;
  p.x = grid(4.0f, 6.0f, 0.0008f);  // 2501 points: three blocks
  for (int k = 0; k < 8; ++k)
    p.peaks.push_back(pk({4.1f + 0.23f * float(k), 20000.0f + 3000.0f * float(k), 0.2f, 0.05f, 30.0f, 3.0f}));
  p.bkg = {30.0f, -5.0f};
  model(p);
  noisy(p, 77u);
  return p;
}

TEST(Determinism, BitIdenticalForAnyThreadCount) {
  const Pattern p = big_tof();
  std::vector<Par> start = p.peaks;
  for (auto& s : start) {
    s[0] += 0.002f;
    s[1] *= 1.1f;
  }
  const std::vector<Flags> flags(start.size(), make_flags("YYYYYY"));
  std::vector<Fit> fits;
  for (int threads : {1, 4, 15, 4}) {
    RefineState st;
    RefineOptions o;
    o.threads = threads;
    fits.push_back(run(p, start, flags, {20.0f, 0.0f}, 'Y', 5, st, o));
  }
  for (size_t k = 1; k < fits.size(); ++k) {
    EXPECT_EQ(fits[k].text, fits[0].text);
    EXPECT_EQ(0, std::memcmp(fits[k].par.data(), fits[0].par.data(), fits[0].par.size() * sizeof(Par)));
    EXPECT_EQ(0, std::memcmp(fits[k].esd.data(), fits[0].esd.data(), fits[0].esd.size() * sizeof(Par)));
    EXPECT_EQ(0, std::memcmp(fits[k].ycalc.data(), fits[0].ycalc.data(), fits[0].ycalc.size() * 4));
    EXPECT_EQ(fits[k].bkg, fits[0].bkg);
  }
  EXPECT_NE(fits[0].text.find(" Cycle   3"), std::string::npos) << fits[0].text;
}

TEST(Accumulation, StraightforwardPathAgrees) {
  const Pattern p = big_tof();
  std::vector<Par> start = p.peaks;
  for (auto& s : start) s[0] += 0.002f;
  const std::vector<Flags> flags(start.size(), make_flags("YYNNYY"));
  RefineState s1, s2;
  RefineOptions ref;
  ref.straightforward = true;
  const Fit a = run(p, start, flags, {20.0f, 0.0f}, 'Y', 3, s1);
  const Fit b = run(p, start, flags, {20.0f, 0.0f}, 'Y', 3, s2, ref);
  for (size_t k = 0; k < start.size(); ++k)
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(a.par[k][sz(j)], b.par[k][sz(j)], 1e-5f * std::fabs(b.par[k][sz(j)]) + 1e-6f);
      EXPECT_NEAR(a.esd[k][sz(j)], b.esd[k][sz(j)], 1e-3f * b.esd[k][sz(j)] + 1e-9f);
    }
}

// ---------------------------------------------------------------------------------------------
// The cycle line, the Marquardt factor and the ways a refinement ends.

Pattern linear_int(float true_int) {
  // One EDS Gaussian of fixed shape; only the intensity is refined, so one cycle solves it.
  Pattern p;
  p.htype = "PXE ";
  p.ipt = 1;
  p.x = grid(9.0f, 11.0f, 0.01f);
  p.peaks = {pk({10.0f, true_int, 0.01f})};
  model(p);
  p.yobs = p.ytrue;
  p.w.assign(p.x.size(), 1.0f);
  return p;
}

TEST(Cycle, LineFormatAndFirstFactor) {
  Pattern p = linear_int(1000.0f);
  RefineState st;
  const Fit f = run(p, {pk({10.0f, 900.0f, 0.01f})}, {make_flags("NY")}, {}, 'N', 1, st);
  EXPECT_EQ(f.ierr, 0);
  // Every calculated point is 0.9 of the observed one: RP = RPW = 10 exactly.
  const std::string head = " Cycle   1 RP=   10.0     RPW=   10.0     CHISQ= ";
  const std::string tail = " MARQ=    1.001\n";
  ASSERT_EQ(f.text.size(), head.size() + 10 + tail.size()) << f.text;
  EXPECT_EQ(f.text.substr(0, head.size()), head) << f.text;
  EXPECT_EQ(f.text.substr(head.size() + 10), tail) << f.text;
  const std::string chisq = f.text.substr(head.size(), 10);
  EXPECT_NE(chisq.find("E+"), std::string::npos) << chisq;  // a large value in E form
  EXPECT_FLOAT_EQ(st.marquardt, 1.001f);
}

struct Shift {
  const char* name;
  float start, shift, expected;
};

class NonNegative : public ::testing::TestWithParam<Shift> {};

// A linear problem: the computed shift is (truth - start)/1.001 at the first cycle's factor.
TEST_P(NonNegative, ShiftRule) {
  const Shift& s = GetParam();
  Pattern p = linear_int(s.start + s.shift * 1.001f);
  RefineState st;
  const Fit f = run(p, {pk({10.0f, s.start, 0.01f})}, {make_flags("NY")}, {}, 'N', 1, st);
  EXPECT_NEAR(f.par[0][1], s.expected, 2e-4f) << f.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NonNegative,
    ::testing::Values(Shift{"halved", 2.0f, -3.0f, 1.0f}, Shift{"kept", 2.0f, -1.5f, 0.5f},
                      Shift{"negative_start_small_shift", -1.0f, 0.5f, 0.0f},
                      Shift{"negative_start_large_shift", -1.0f, 2.0f, 1.0f}),
    [](const ::testing::TestParamInfo<Shift>& p) { return std::string(p.param.name); });

TEST(Ends, PerfectFitGivesNoNan) {
  // Background only, observations exactly the polynomial: chi-squared is 0 in every cycle.
  Pattern p;
  p.htype = "PXE ";
  p.ipt = 1;
  p.x = grid(0.0f, 1.0f, 0.01f);
  p.yobs.assign(p.x.size(), 10.0f);
  p.w.assign(p.x.size(), 1.0f);
  RefineState st;
  const Fit f = run(p, {}, {}, {10.0f, 0.0f}, 'Y', 10, st);
  EXPECT_EQ(f.ierr, 0) << f.text;
  EXPECT_TRUE(std::isfinite(st.marquardt));
  EXPECT_EQ(f.text.find("NaN"), std::string::npos) << f.text;
  EXPECT_EQ(f.text.find("problems"), std::string::npos) << f.text;
  EXPECT_NE(f.text.find(" Cycle   2"), std::string::npos) << f.text;  // converged at cycle 2
  EXPECT_EQ(f.text.find(" Cycle   3"), std::string::npos) << f.text;
}

TEST(Ends, SingularEquationsDeleteAndStop) {
  // The second peak lies far outside the range: its intensity has a zero column.
  Pattern p = linear_int(1000.0f);
  RefineState st;
  const Fit f = run(p, {pk({10.0f, 400.0f, 0.01f}), pk({50.0f, 400.0f, 0.01f})},
                    {make_flags("NY"), make_flags("NY")}, {}, 'N', 5, st);
  EXPECT_EQ(f.ierr, 1);
  EXPECT_NE(f.text.find("\n    1 Columns of the     2 Column matrix are 0.0\n"), std::string::npos)
      << f.text;
  EXPECT_NE(f.text.find("         Variable A( 2) was deleted from the L.S.\n"), std::string::npos)
      << f.text;
  EXPECT_NE(f.text.find(" Refinement terminated because of problems\n"), std::string::npos);
  EXPECT_EQ(f.text.find(" Cycle   2"), std::string::npos);
  // The other variable is still shifted (damped: 600/1.001); the deleted one keeps its value
  // and gets esd 0.
  EXPECT_NEAR(f.par[0][1], 400.0f + 600.0f / 1.001f, 0.5f);
  EXPECT_GT(f.esd[0][1], 0.0f);
  EXPECT_EQ(f.par[1][1], 400.0f);
  EXPECT_EQ(f.esd[1][1], 0.0f);
  EXPECT_EQ(st.prev_chisq, 1e30f);
}

TEST(Ends, DivergenceStopsAndResetsPreviousChisq) {
  Pattern p = linear_int(1000.0f);
  noisy(p, 5u);
  RefineState st;
  st.prev_chisq = 1e-3f;  // the first cycle's chi-squared is far above: q > 10
  const Fit f = run(p, {pk({10.0f, 900.0f, 0.01f})}, {make_flags("NY")}, {}, 'N', 5, st);
  EXPECT_EQ(f.ierr, 1);
  EXPECT_NE(f.text.find(" Refinement terminated because of problems"), std::string::npos);
  EXPECT_EQ(st.prev_chisq, 1e30f);
  EXPECT_FLOAT_EQ(st.marquardt, 9.99f);
}

TEST(Ends, StateCarriesOverBetweenCalls) {
  Pattern p = linear_int(1000.0f);
  noisy(p, 6u);
  RefineState st;
  const Fit f = run(p, {pk({10.0f, 900.0f, 0.01f})}, {make_flags("NY")}, {}, 'N', 20, st);
  ASSERT_EQ(f.ierr, 0);
  const float prev = st.prev_chisq;
  EXPECT_LT(prev, 1e30f);
  // A second call starts from the kept chi-squared: the first printed factor is not 1.001's
  // fresh-run value unless q says so, and the previous value is used (converges at once).
  const Fit g = run(p, f.par, {make_flags("NY")}, {}, 'N', 20, st);
  EXPECT_EQ(g.ierr, 0);
  EXPECT_EQ(g.text.find(" Cycle   2"), std::string::npos) << g.text;
}

// ---------------------------------------------------------------------------------------------
// Refusals and bad input.

TEST(Refuse, NoMorePointsThanVariables) {
  Pattern p = linear_int(1000.0f);
  p.x.resize(3);
  p.yobs.resize(3);
  p.w.resize(3);
  RefineState st;
  std::vector<Par> start = {pk({10.0f, 900.0f, 0.01f})};
  const Fit f = run(p, start, {make_flags("YYY")}, {}, 'N', 5, st);
  EXPECT_EQ(f.ierr, 1);
  EXPECT_NE(f.text.find(" Too few points for the refinement: 3 usable points for 3 refined"),
            std::string::npos)
      << f.text;
  EXPECT_EQ(f.par[0], start[0]);
  EXPECT_EQ(f.text.find("Cycle"), std::string::npos);
  EXPECT_EQ(st.prev_chisq, 1e30f);
}

TEST(Refuse, MoreThan530Variables) {
  Pattern p = linear_int(1000.0f);
  RefineState st;
  const std::vector<float> bkg(531, 0.0f);
  const Fit f = run(p, {}, {}, bkg, 'Y', 5, st);
  EXPECT_EQ(f.ierr, 1);
  EXPECT_NE(f.text.find(" Too many refined variables: 531 (at most 530)"), std::string::npos)
      << f.text;
  EXPECT_EQ(f.text.find("Cycle"), std::string::npos);
}

TEST(Refuse, FlagsBeyondTheFunctionAreIgnored) {
  // EDS function 1 has three parameters; flags on elements 4-10 must not add variables.
  Pattern p = linear_int(1000.0f);
  noisy(p, 9u);
  RefineState st;
  const Fit f = run(p, {pk({10.01f, 900.0f, 0.012f})}, {make_flags("YYYYYYYYYY")}, {}, 'N', 20, st);
  EXPECT_EQ(f.ierr, 0) << f.text;
  EXPECT_EQ(f.text.find("Columns of the"), std::string::npos) << f.text;
  for (int j = 3; j < 10; ++j) EXPECT_EQ(f.esd[0][sz(j)], 0.0f);
  EXPECT_GT(f.esd[0][2], 0.0f);
}

TEST(BadInput, NonFiniteObservationsAreLeftOut) {
  Pattern p = linear_int(1000.0f);
  noisy(p, 10u);
  p.yobs[10] = NAN;
  p.w[50] = INFINITY;
  p.yobs[70] = -INFINITY;
  p.w[90] = -1.0f;
  RefineState st;
  const Fit f = run(p, {pk({10.0f, 900.0f, 0.01f})}, {make_flags("YYY")}, {}, 'N', 20, st);
  EXPECT_EQ(f.ierr, 0) << f.text;
  EXPECT_NE(f.text.find(" 4 points with non-finite counts, weights or positions are left out"),
            std::string::npos)
      << f.text;
  for (int j = 0; j < 3; ++j) {
    EXPECT_TRUE(std::isfinite(f.par[0][sz(j)]));
    EXPECT_TRUE(std::isfinite(f.esd[0][sz(j)]));
  }
  EXPECT_NEAR(f.par[0][1], 1000.0f, 5 * f.esd[0][1]);
}

TEST(BadInput, NonFiniteProfileStopsWithoutWritingNan) {
  // A zero Gaussian variance makes the EDS profile non-finite.
  Pattern p = linear_int(1000.0f);
  RefineState st;
  const std::vector<Par> start = {pk({10.0f, 900.0f, 0.0f})};
  const Fit f = run(p, start, {make_flags("YY")}, {}, 'N', 5, st);
  EXPECT_EQ(f.ierr, 1);
  EXPECT_NE(f.text.find(" Refinement terminated because of problems"), std::string::npos)
      << f.text;
  EXPECT_EQ(f.par[0], start[0]);
  EXPECT_EQ(st.prev_chisq, 1e30f);
}

TEST(Ends, CycleLimit) {
  // Far from the minimum, two cycles are not enough to converge: exactly two are run.
  Pattern p = linear_int(1000.0f);
  noisy(p, 11u);
  RefineState st;
  const Fit f = run(p, {pk({10.02f, 300.0f, 0.015f})}, {make_flags("YYY")}, {}, 'N', 2, st);
  EXPECT_EQ(f.ierr, 0) << f.text;
  EXPECT_NE(f.text.find(" Cycle   2"), std::string::npos) << f.text;
  EXPECT_EQ(f.text.find(" Cycle   3"), std::string::npos) << f.text;
  EXPECT_EQ(f.text.find("problems"), std::string::npos) << f.text;
  EXPECT_LT(st.prev_chisq, 1e30f);  // the last cycle's chi-squared is kept for the next call
}

TEST(Ends, NothingDoneForNoCycles) {
  Pattern p = linear_int(1000.0f);
  RefineState st;
  const Fit f = run(p, {pk({10.0f, 900.0f, 0.01f})}, {make_flags("NY")}, {}, 'N', 0, st);
  EXPECT_EQ(f.ierr, 0);
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(f.par[0][1], 900.0f);
}

TEST(XRay, NoSecondComponentWithoutSecondWavelength) {
  Pattern p;
  p.htype = "PXC ";
  p.ipt = 2;
  p.x = grid(44.0f, 46.0f, 0.01f);
  p.peaks = {pk({45.0f, 6000, 0.3f, 40.0f, 3.0f})};
  model(p);  // one component: lambda2 = 0
  p.yobs = p.ytrue;
  p.w.assign(p.x.size(), 1.0f);
  RefineState st;
  p.lambda1 = 1.5406f;
  const Fit f = run(p, p.peaks, {make_flags("YY")}, {}, 'N', 3, st);
  EXPECT_EQ(f.ierr, 0) << f.text;
  EXPECT_NEAR(f.par[0][1], 6000.0f, 0.1f);
  for (size_t i = 0; i < p.x.size(); ++i) EXPECT_NEAR(f.ycalc[i], p.ytrue[i], 1e-2f + 1e-4f * p.ytrue[i]);
}

}  // namespace
}  // namespace pv::refine
