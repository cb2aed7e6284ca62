// Tests of the profile dispatcher, the catalogue, the special functions and profile-eval.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/stop.h"
#include "profile/eval_line.h"
#include "profile/profile.h"
#include "profile/profile_impl.h"

namespace pv::profile {
namespace {

namespace d = detail;
using Par = std::array<float, 10>;

// ------------------------------------------------------------------ dispatch and catalogue

TEST(Prpcalc, TofFunction4EvaluatesAsFunction3) {
  // Each call gets its own copy, because prpcalc takes the parameters by reference and can write a
  // floored gam back into them.
  Par p3 = {10, 1, 0.4f, 0.03f, 40, 8, 0, 0, 0, 0}, p4 = p3;
  for (float dx : {-0.05f, -0.01f, 0.0f, 0.004f, 0.05f}) {
    // The two results start from different values, so an evaluation that left its outputs
    // untouched would fail the equality below instead of passing by accident.
    float f3 = -1, f4 = -2;
    Par d3{}, d4{};
    prpcalc("PNT ", 0, 3, p3, dx, f3, d3);
    prpcalc("PNT ", 0, 4, p4, dx, f4, d4);
    EXPECT_EQ(f3, f4);
    // Six elements are compared because functions 3 and 4 both have six parameters in the
    // catalogue.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d3[i], d4[i]) << i;
  }
}

// Each family here is recognised but the number lies outside its catalogue. The diagnostic goes to
// the stream passed as last argument, with the number right-aligned in two columns (" 5", "-1"),
// and control then leaves by a pv::Stop.
TEST(Prpcalc, UnknownFunctionPrintsLineAndStops) {
  struct Case { const char* htype; int ipt; const char* text; };
  const Case cases[] = {
      {"PNC ", 5, " **** Unknown peak shape function  5 - Programmer error ****\n"},
      {"PNT ", 6, " **** Unknown peak shape function  6 - Programmer error ****\n"},
      {"PXE ", 3, " **** Unknown peak shape function  3 - Programmer error ****\n"},
      {"PNT ", -1, " **** Unknown peak shape function -1 - Programmer error ****\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.htype);
    Par p = {10, 1, 0.1f, 0.1f, 10, 1, 0, 0, 0, 0};
    Par dv{};
    float f = 0;
    std::ostringstream out;
    try {
      prpcalc(c.htype, 4000, c.ipt, p, 0.01f, f, dv, out);
      // Reaching this point means that prpcalc returned. The failure is not fatal, so the text is
      // still compared afterwards.
      ADD_FAILURE() << "no stop";
    } catch (const pv::Stop& s) {
      // The stop itself carries no text. The whole diagnostic is on the stream, so a handler that
      // printed only the message would show nothing.
      EXPECT_EQ(s.message, "");
    }
    EXPECT_EQ(out.str(), c.text);
  }
}

// For "PXC " numbers 3 and 5 must take the same path, so value and derivatives are compared bit
// for bit rather than within a tolerance.
TEST(Prpcalc, XrayFunction5IsFingerCoxJephcoat) {
  Par p5 = {40, 1, 0.01f, 0.02f, 20, 5, 0, 0, 0, 0}, p3 = p5;
  float f5 = 0, f3 = 0;
  Par d5{}, d3{};
  prpcalc("PXC ", 3990, 5, p5, -0.1f, f5, d5);
  prpcalc("PXC ", 3990, 3, p3, -0.1f, f3, d3);
  // Without this check the equality would also hold if both calls returned zero.
  EXPECT_GT(f5, 0);
  EXPECT_EQ(f5, f3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d5[i], d3[i]);
}

// Checks the value at dx = 0 against the Gaussian peak height, then what every listed entry
// writes. The variance sits in a different slot per family: par[2] = 0.01 for "PXE " gives
// 1/sqrt(2 pi 0.01) = 3.989, while par[3] = 25 for "PNC " gives 0.0798, with par[2] = 0 switching
// the asymmetry off.
TEST(Prpcalc, ValueAtPeakAndDerv2EqualsFunc) {
  struct Case { const char* htype; int ipt; Par par; float expect_at_zero; };
  // Peak values computed independently: a Gaussian of variance sig at its centre.
  const Case cases[] = {
      {"PXE ", 1, {20, 1, 0.01f}, float(1 / std::sqrt(2 * d::kPi * 0.01))},
      {"PNC ", 1, {20, 1, 0, 25}, float(1 / std::sqrt(2 * d::kPi * 25))},
  };
  for (const Case& c : cases) {
    Par p = c.par, dv{};
    float f = 0;
    prpcalc(c.htype, 2000, c.ipt, p, 0, f, dv);
    EXPECT_NEAR(f, c.expect_at_zero, 1e-6 * c.expect_at_zero);
    EXPECT_EQ(dv[1], f);
    // At the centre of a symmetric peak the position derivative vanishes. The bound is scaled by f
    // because only rounding may remain.
    EXPECT_NEAR(dv[0], 0, 1e-6 * f);
  }
  // Every catalogue entry: derv[1] == func and untouched elements stay untouched.
  struct Entry { const char* htype; int ipt; Par par; };
  const Entry all[] = {
      {"PNT ", 1, {10, 1, 0.3f, 0.02f, 30}},      {"PNT ", 2, {10, 1, 0.3f, 0.02f, 0.5f, 30, 4}},
      {"PNT ", 3, {10, 1, 0.3f, 0.02f, 30, 4}},   {"PNT ", 5, {10, 1, 0.3f, 0.02f, 30, 4}},
      {"PNC ", 1, {30, 1, 4, 20}},                {"PNC ", 2, {30, 1, 4, 20, 3}},
      {"PNC ", 3, {30, 1, 0.01f, 0.02f, 20, 3}},  {"PNC ", 4, {30, 1, 0.01f, 0.02f, 20, 3}},
      {"PXC ", 5, {30, 1, 0.01f, 0.02f, 20, 3}},  {"PXE ", 1, {20, 1, 0.01f}},
      {"PXE ", 2, {20, 1, 0.01f, 0.05f}},
  };
  for (const Entry& e : all) {
    SCOPED_TRACE(std::string(e.htype) + std::to_string(e.ipt));
    // The parameter count doubles as the number of derivative elements prpcalc may write, which
    // the loop below checks from both sides.
    const int n = profile_nparms(e.htype, e.ipt);
    ASSERT_GT(n, 0);
    for (float dx : {-0.02f, 0.0f, 0.013f}) {
      Par p = e.par, dv;
      // A marker value that no derivative is expected to take. Elements 0 to n-1 must lose it and
      // elements n to 9 must keep it, so both a forgotten derivative and a write past the entry's
      // own parameters show up.
      dv.fill(12345.f);
      float f = -7;
      // The scan angle is in hundredths of a degree and moves with dx: for a peak at 30, dx =
      // -0.02 gives 2998.
      prpcalc(e.htype, 3000 + 100 * dx, e.ipt, p, dx, f, dv);
      EXPECT_TRUE(std::isfinite(f));
      EXPECT_EQ(dv[1], f);
      for (int i = 0; i < 10; ++i) {
        if (i < n) EXPECT_NE(dv[i], 12345.f) << "element " << i << " not written";
        else EXPECT_EQ(dv[i], 12345.f) << "element " << i << " written";
      }
    }
  }
}

// With an unknown family prpcalc neither stops nor computes. It leaves func as the caller set it
// and copies that into derv[1], so the caller's starting value comes back as the result.
TEST(Prpcalc, UnknownFamilyEvaluatesNothing) {
  for (const char* h : {"PXT?", "    ", "", "PNE "}) {
    // "PXT?" looks malformed but is classified by its third character as time of flight, so it is
    // skipped here and checked separately below.
    if (family_of(h) != Family::unknown) continue;
    Par p = {10, 1, 1, 1, 1, 1}, dv{};
    float f = 3.5f;
    prpcalc(h, 0, 1, p, 0.1f, f, dv);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(dv[1], 3.5f);
    EXPECT_EQ(dv[0], 0);
  }
  EXPECT_EQ(family_of("PXT?"), Family::tof);  // character 3 'T' is tested first
  // An E in third place is not enough: "PXE " has functions, while "PNE " belongs to no family and
  // has a parameter count of 0.
  EXPECT_EQ(family_of("PNE "), Family::unknown);
  EXPECT_EQ(profile_nparms("PNE ", 1), 0);
}

// The count covers every slot from par[0] on, so "PXE " 1 has three: par[0], par[1] and the
// variance in par[2]. Numbers that do not exist, including 0 and negative ones, give 0 and do not
// stop, which lets callers test an entry before they evaluate it.
TEST(Prpcalc, CatalogueCounts) {
  struct Case { const char* h; int ipt; int n; };
  const Case cases[] = {{"PNT ", 1, 5}, {"PNT ", 2, 7}, {"PNT ", 3, 6}, {"PNT ", 4, 6},
                        {"PNT ", 5, 6}, {"PNT ", 6, 0}, {"PNT ", 0, 0}, {"PNT ", -3, 0},
                        {"PNC ", 1, 4}, {"PNC ", 2, 5}, {"PNC ", 3, 6}, {"PNC ", 4, 6},
                        {"PNC ", 5, 0}, {"PXC ", 5, 6}, {"PXE ", 1, 3}, {"PXE ", 2, 4},
                        {"PXE ", 3, 0}, {"ABCD", 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(profile_nparms(c.h, c.ipt), c.n) << c.h << c.ipt;
}

// derv[0] is the derivative by the peak position, not by dx. Moving the peak up towards a point
// above it raises the value there, so the sign is positive for dx > 0 and negative for dx < 0,
// opposite to the slope of the curve.
TEST(Prpcalc, EdsPseudoVoigtPositionDerivativePositiveAbovePeak) {
  for (int ipt : {1, 2}) {
    Par p = {20, 1, 0.01f, 0.05f}, dv{};
    float f = 0;
    prpcalc("PXE ", 0, ipt, p, 0.05f, f, dv);
    EXPECT_GT(dv[0], 0) << ipt;
    prpcalc("PXE ", 0, ipt, p, -0.05f, f, dv);
    EXPECT_LT(dv[0], 0) << ipt;
  }
}

// gam below 0.1 is raised to 0.1 and the raised value is stored in the caller's par[5]. Starting
// from 0.05 must therefore give exactly the result of starting from 0.1, derivatives included, and
// a caller that reuses the array sees the changed parameter.
TEST(Prpcalc, TofGamFloorWrittenBack) {
  for (int ipt : {3, 4, 5}) {
    Par p = {10, 1, 0.3f, 0.02f, 30, 0.05f}, q = {10, 1, 0.3f, 0.02f, 30, 0.1f}, dp{}, dq{};
    float fp = 0, fq = 0;
    prpcalc("PNT ", 0, ipt, p, 0.002f, fp, dp);
    prpcalc("PNT ", 0, ipt, q, 0.002f, fq, dq);
    EXPECT_EQ(p[5], 0.1f);
    EXPECT_EQ(fp, fq);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dp[i], dq[i]);
  }
  // gam = 0 behaves as 0.1 and leaves 0.1.
  float gam = 0, gam1 = 0.1f, da[5], db[5];
  // epsvoigt takes gam by reference and applies the floor itself, so the variable passed as 0
  // holds 0.1 after the call.
  const float va = epsvoigt(3, 0.3f, 0.02f, 30, gam, da);
  const float vb = epsvoigt(3, 0.3f, 0.02f, 30, gam1, db);
  EXPECT_EQ(gam, 0.1f);
  EXPECT_EQ(va, vb);
}

TEST(Trig, DegreeHelpersAndClamping) {
  // The argument is the float just above 1, as rounding in a cosine formula can produce. Without
  // clamping to [-1, 1] the arc cosine would be NaN. Arguments far outside, such as -2 and -3
  // below, are clamped to the end of the range in the same way.
  EXPECT_EQ(acosd(1.0000001f), 0.0f);
  EXPECT_FLOAT_EQ(asind(-2.0f), -90.0f);
  EXPECT_FLOAT_EQ(acosd(-3.0f), 180.0f);
  EXPECT_FLOAT_EQ(sind(30), 0.5f);
  EXPECT_FLOAT_EQ(cosd(60), 0.5f);
  EXPECT_FLOAT_EQ(tand(45), 1.0f);
  EXPECT_FLOAT_EQ(atand(1), 45.0f);
  EXPECT_FLOAT_EQ(asind(0.5f), 30.0f);
}

// ------------------------------------------------------------------ special functions

struct ErfcRef { double x, erfc; };
// erfc(x) to 20 digits (mpmath, 40-digit arithmetic), both sides of every branch switch
// (1e-10, 0.477, 4, 6.375).
const ErfcRef kErfcRefs[] = {
    {0, 1.0},
    {9.9999999999999994e-12, 0.99999999998871620833},
    {-9.9999999999999994e-12, 1.0000000000112837917},
    {1e-10, 0.99999999988716208329},
    {-1e-10, 1.0000000001128379167},
    {0.050000000000000003, 0.94362802220298337304},
    {0.29999999999999999, 0.67137324054087258381},
    {0.47699900000000001, 0.49994362504501453209},
    {0.47699999999999998, 0.49994272629134353072},
    {0.47700100000000001, 0.49994182753852989005},
    {-0.47700100000000001, 1.5000581724614701099},
    {0.80000000000000004, 0.25789903529233948741},
    {1.5, 0.033894853524689272933},
    {2.5, 0.00040695201744495893956},
    {3.9999989999999999, 1.5417384883134685966e-8},
    {4, 1.5417257900280018852e-8},
    {4.0000010000000001, 1.5417130918441210512e-8},
    {-4.0000010000000001, 1.9999999845828690816},
    {4.5, 1.9661604415428874763e-10},
    {5.5, 7.3578479179743980631e-15},
    {5.9900000000000002, 2.4300455127321346081e-17},
    {6, 2.1519736712498913117e-17},
    {6.3749989999999999, 1.9577775657523915924e-19},
    {-6.3749989999999999, 1.9999999999999999998},
    {-2, 1.9953222650189527342},
    {-0.29999999999999999, 1.3286267594591274162},
};

// The double version is held to the tabulated digits and the float version to the double one. The
// allowance grows with x^2: at x = 6 it is 36 times 4e-16, about 1.4e-14 relative.
TEST(Gerfc, MatchesHighPrecisionReferences) {
  for (const ErfcRef& r : kErfcRefs) {
    SCOPED_TRACE(r.x);
    // exp(-x^2) carries the rounding of x^2: relative error about x^2 times the epsilon.
    const double x2 = std::max(1.0, r.x * r.x);
    EXPECT_NEAR(d::gerfc<double>(r.x), r.erfc, 4e-16 * x2 * r.erfc);
    // The double version is evaluated at the argument already rounded to float, so that the
    // comparison measures the float evaluation and not the rounding of r.x.
    EXPECT_NEAR(gerfc(float(r.x)), d::gerfc<double>(float(r.x)), 1.2e-7 * x2 * r.erfc);
  }
}

// Beyond the cut-off at 6.375 the result is exactly 0, or exactly 2 on the negative side. Inside
// it, adjacent branches must join without a visible step.
TEST(Gerfc, EdgeCasesAndContinuity) {
  EXPECT_EQ(gerfc(0), 1.0f);
  EXPECT_EQ(gerfc(7), 0.0f);
  EXPECT_EQ(gerfc(-7), 2.0f);
  EXPECT_EQ(d::gerfc<double>(6.375), 0.0);  // cut-off: erfc(6.375) = 2e-19
  for (double x : {0.1, 0.6, 2.0, 4.5, 6.2})
    EXPECT_DOUBLE_EQ(d::gerfc<double>(-x), 2 - d::gerfc<double>(x));
  // Neighbouring arguments on the two sides of each switch (the lower one in the lower branch).
  for (double s : {1e-10, 0.477, 4.0}) {
    const double lo = d::gerfc<double>(std::nextafter(s, 0.0)), hi = d::gerfc<double>(s);
    EXPECT_NEAR(lo, hi, 1e-14 * lo) << s;
    // Single precision on both sides (float neighbours differ by the slope times an ulp).
    for (float x : {std::nextafter(float(s), 0.f), float(s), std::nextafter(float(s), 9.f)})
      EXPECT_NEAR(gerfc(x), d::gerfc<double>(x), 2e-6 * d::gerfc<double>(x)) << x;
  }
  // The loop above compares 4 only with its lower neighbour in double precision. This compares it
  // with the upper one, so the join is covered whichever branch owns 4 itself.
  const double hi4 = d::gerfc<double>(std::nextafter(4.0, 5.0)), at4 = d::gerfc<double>(4.0);
  EXPECT_NEAR(hi4, at4, 1e-14 * at4);
}

// With a zero third argument hfunc returns exp(x + y^2) erfc(y) and stores its derivative by y in
// the last argument. The factors cannot be multiplied separately for large y: at y = 100 exp(9999)
// overflows, while gerfc has been 0 since 6.375, yet the product is about 0.0021.
TEST(Hfunc, BranchesAgreeAndMatchReferences) {
  // exp(-1 + y^2) erfc(y) from mpmath.
  const std::pair<double, double> refs[] = {{5.99, 0.034186084823972287859},
                                            {6.0, 0.034130591916266479485},
                                            {8.0, 0.025746103832270588769},
                                            {20.0, 0.010364763670227288861},
                                            {100.0, 0.00207543372579125925}};
  for (auto [y, ref] : refs) {
    double dh;
    EXPECT_NEAR(d::hfunc<double>(-1, y, 0, dh), ref, 2e-15 * ref) << y;
    float dhf;
    EXPECT_NEAR(hfunc(-1, float(y), 0, dhf), ref, 3e-7 * ref) << y;
  }
  // Neighbouring arguments on the two sides of y = 6 and y = -6.375.
  for (double y0 : {6.0, -6.375}) {
    double d1, d2;
    // Stepping towards zero moves to the smaller magnitude for either sign, so the pair straddles
    // the switch at 6 as well as the one at -6.375.
    const double h1 = d::hfunc<double>(-2, std::nextafter(y0, 0.0), 0, d1);
    const double h2 = d::hfunc<double>(-2, y0, 0, d2);
    EXPECT_NEAR(h1, h2, 5e-14 * h1) << y0;  // includes the slope over one ulp
    EXPECT_NEAR(d1, d2, 1e-13 * std::fabs(d1)) << y0;
  }
  // Single-precision branches agree with the double ones.
  for (double y : {5.99, 6.0, 6.5, -6.3, -6.375, -6.4}) {
    double dd;
    float df;
    EXPECT_NEAR(hfunc(-2, float(y), 0, df), d::hfunc<double>(-2, float(y), 0, dd),
                3e-6 * d::hfunc<double>(-2, float(y), 0, dd)) << y;
  }
  // Compares the returned derivative with a central difference of step 1e-6. The arguments reach
  // beyond both switches, so each branch has to supply its own matching derivative, including the
  // part that comes from exp(y^2).
  for (double y : {-7.0, -3.0, -0.2, 0.3, 2.0, 5.0, 7.0, 30.0}) {
    double dh;
    d::hfunc<double>(-1.5, y, 0, dh);
    double a, b;
    const double hp = d::hfunc<double>(-1.5, y + 1e-6, 0, a), hm = d::hfunc<double>(-1.5, y - 1e-6, 0, b);
    EXPECT_NEAR(dh, (hp - hm) / 2e-6, 1e-7 * std::fabs(hp)) << y;
  }
  // Far cut-off: exactly zero, not underflowed noise.
  double dh;
  // The true value is near exp(-80) / (10 sqrt(pi)), about 1e-36, which a double could still hold.
  // The zero is therefore a deliberate threshold of hfunc and not underflow; the next line checks
  // the same for negative y.
  EXPECT_EQ(d::hfunc<double>(-80, 10, 0, dh), 0.0);
  EXPECT_EQ(d::hfunc<double>(-200, -8, 0, dh), 0.0);
}

// A point z = x + iy with the real and imaginary parts of the scaled function. The factor exp(z)
// keeps the values representable at x = -3000 and 3000, where E1 alone would overflow or
// underflow.
struct ExpintRef { double x, y, re, im; };
// exp(z) E1(z) to 20 digits (mpmath), around the method switches: |z| = 4 for x >= 0,
// |y| = x/8 + 4 for x < 0, x = -32 where the continued fraction takes over entirely.
const ExpintRef kExpintRefs[] = {
    {0.5, 0.1, 0.90863216576729269062, -0.10558487368410720455},
    {0.001, 0.001, 5.9917361710406810771, -0.77919210870332483527},
    {0.1, -2, 0.15845612738383580435, 0.38844359933323818846},
    {2, 3, 0.16042136047142776905, -0.17450608457881377799},
    {3.999, 0, 0.20638931367604757449, 0.0},
    {4.001, 0, 0.20630200497171489282, 0.0},
    {2.82, 2.83, 0.16717768680613397797, -0.1322659605962697701},
    {2.83, 2.83, 0.16708220631078363832, -0.13181646158496870729},
    {0, 3.999, 0.049698969438295294859, -0.22924225658597402802},
    {0, 4.001, 0.049657354570863487943, -0.22914290027051275509},
    {-8, 2.999, -0.12091679251952026456, -0.054664985016724232353},
    {-8, 3.001, -0.12088963169797598045, -0.054687613359919397323},
    {-20, 1.49, -0.052469321611327313002, -0.0041425346860157990985},
    {-20, 1.51, -0.052460502416734056668, -0.0041974267341464558604},
    {-31.9, 0.1, -0.032398589063571094937, -0.00010509569406563729857},
    {-32.1, 0.1, -0.032189758671463333421, -0.00010374346642315971405},
    {-40, 0.01, -0.025658861092835958413, -6.5886274243004978198e-6},
    {-40, 5, -0.025242469608718012318, -0.0032407687362940516618},
    {-100, 0.5, -0.010101804718362322341, -0.000051029961246021400989},
    {-3000, 0.05, -0.00033344451850000621414, -5.5592629663642109031e-9},
    {3000, 0.05, 0.00033322229612982070015, -5.5518555490843426034e-9},
    {-3000, 300, -0.00033014090567146888991, -0.000033025106211695771972},
    {50, 0.001, 0.019615109922559905311, -3.8489006973678466191e-7},
    {10, 10, 0.04962239109595105954, -0.045481068348968718945},
    {-5, -6, -0.07417209096170521859, 0.11506251032754789766},
    {1, -0.5, 0.53194613689056399529, 0.17683640222956502589},
    {-2, 0.3, -0.54818070531483834967, -0.45877739078855200879},
    {-3.9, 0.5, -0.33415666869586056798, -0.11265503264687143283},
    {-4.1, 0.5, -0.31817703974635073445, -0.097805870082974866742},
};

TEST(Expint, MatchesHighPrecisionReferences) {
  // The continued fraction's term count (128/|z| + 4) gives about 2e-6 relative accuracy
  // just outside the series region for x < 0; everywhere else it is far better.
  for (const ExpintRef& r : kExpintRefs) {
    SCOPED_TRACE(::testing::Message() << r.x << " " << r.y);
    double re, im;
    d::expint_d(r.x, r.y, re, im);
    // Errors are measured as a distance in the complex plane relative to the modulus. Judging each
    // part by itself would fail on the real axis, where the imaginary part is 0, and near it,
    // where it is tiny.
    const double m = std::hypot(r.re, r.im);
    EXPECT_LT(std::hypot(re - r.re, im - r.im), 2e-6 * m);
    float ref, imf;
    expint(float(r.x), float(r.y), ref, imf);
    double re2, im2;
    // The double reference is taken at the float arguments, so only the evaluation differs between
    // the two results.
    d::expint_d(float(r.x), float(r.y), re2, im2);
    EXPECT_LT(std::hypot(ref - re2, imf - im2), 2e-7 * m);
    // Converged continued fraction, as the Ikeda-Carpenter Lorentzian uses it.
    d::expint_d(r.x, r.y, re, im, true);
    // The final argument true lifts the limit on the number of terms, which is why the bound drops
    // from 2e-6 to 1e-10 for the same points.
    EXPECT_LT(std::hypot(re - r.re, im - r.im), 1e-10 * m);
  }
}

// Evaluates just inside and just outside each boundary between the series and the continued
// fraction. The function barely changes over such a step, so a larger difference comes from the
// methods themselves.
TEST(Expint, MethodsAgreeAtTheSwitch) {
  // |z| = 4 for x >= 0, at several angles, and |y| = x/8 + 4 for x < 0.
  for (double ang : {0.0, 0.3, 0.8, 1.2, 1.5707}) {
    double r1, i1, r2, i2;
    d::expint_d((4 - 1e-12) * std::cos(ang), (4 - 1e-12) * std::sin(ang), r1, i1);
    d::expint_d((4 + 1e-12) * std::cos(ang), (4 + 1e-12) * std::sin(ang), r2, i2);
    EXPECT_LT(std::hypot(r1 - r2, i1 - i2), 1e-9 * std::hypot(r1, i1)) << ang;
  }
  for (double x : {-1.0, -8.0, -16.0, -24.0, -31.0}) {
    const double h = x / 8 + 4;
    // The outer point must lie beyond both the line |y| = x/8 + 4 and the circle |z| = 4. They
    // nearly meet at x = -1, with 3.875 against sqrt(15) = 3.873; further left the line decides,
    // for example 3 at x = -8.
    const double ylo = std::max(h, std::sqrt(std::max(16 - x * x, 0.0)));
    double r1, i1, r2, i2;
    d::expint_d(x, ylo * (1 - 1e-9), r1, i1);
    d::expint_d(x, ylo * (1 + 1e-9), r2, i2);
    // Looser than the 1e-9 used for x >= 0, because the continued fraction with its default term
    // count reaches only about 2e-6 on this side.
    EXPECT_LT(std::hypot(r1 - r2, i1 - i2), 3e-6 * std::hypot(r1, i1)) << x;
  }
}

// At zero width the value is 0, but the width derivative dv[1] is not: for small width w the curve
// is w / (2 pi x^2), so the slope is 1 / (2 pi x^2), or 0.325 at x = 0.7. A least-squares step can
// thus still move the width away from 0. At x = 0 that limit diverges and 0 is returned instead.
TEST(Lorentz, ZeroWidthLimit) {
  float dv[2];
  EXPECT_EQ(lorentz(0.7f, 0, dv), 0.0f);
  EXPECT_EQ(dv[0], 0.0f);
  EXPECT_FLOAT_EQ(dv[1], float(1 / (2 * d::kPi * 0.49)));
  lorentz(0, 0, dv);
  EXPECT_EQ(dv[1], 0.0f);
  // The limit is continuous with the finite-width derivative.
  double dd[2];
  d::lorentz<double>(0.7, 1e-4, dd);
  EXPECT_NEAR(dd[1], 1 / (2 * d::kPi * 0.49), 1e-6);
  EXPECT_NEAR(dd[1], (d::lorentz<double>(0.7, 1e-4 + 1e-8, dd) - d::lorentz<double>(0.7, 1e-4 - 1e-8, dd)) / 2e-8, 1e-5);
}

// The two-point rule on [-1, 1] has nodes at -1/sqrt(3) and 1/sqrt(3) with weights of 1. The
// tabulated rules keep only the positive half of the nodes, which is enough because the full rule
// is symmetric.
TEST(Gauleg, TwoPointRuleAndExactness) {
  float x[2], w[2];
  gauleg(-1, 1, 2, x, w);
  EXPECT_NEAR(x[0], -0.5773503f, 1e-7);
  EXPECT_NEAR(x[1], 0.5773503f, 1e-7);
  EXPECT_FLOAT_EQ(w[0], 1);
  EXPECT_FLOAT_EQ(w[1], 1);
  // Every tabulated half-rule integrates even polynomials up to degree 2n-2 over [0, 1]
  // (twice the half sum is the full rule on [-1, 1]).
  for (int n : {2, 10, 30, 40, 120, 140, 300, 400}) {
    const d::HalfRule r = d::fcj_rule(n);
    // n counts the full rule although only n/2 nodes are stored. It must match the request before
    // the loop uses n/2 as its bound.
    ASSERT_EQ(r.n, n);
    double s0 = 0, s2 = 0;
    for (int i = 0; i < n / 2; ++i) {
      EXPECT_GT(r.x[i], 0);
      s0 += r.w[i];
      s2 += r.w[i] * r.x[i] * r.x[i];
    }
    // The sums are the integrals of 1 and x^2 over [0, 1]. For n = 2 there is one node, 1/sqrt(3)
    // with weight 1, which already gives 1 and 1/3.
    EXPECT_NEAR(s0, 1, 1e-14) << n;
    EXPECT_NEAR(s2, 1.0 / 3, 1e-14) << n;
  }
}

// A requested size is rounded up to the next tabulated one, so 31 becomes 40 and 301 becomes 400.
// Larger requests and NaN end at 400, which keeps the index into the table valid for any input.
TEST(Gauleg, RuleSizesComputedOnceAndThreadSafe) {
  EXPECT_EQ(d::fcj_rule_size(0), 2);
  EXPECT_EQ(d::fcj_rule_size(31), 40);
  EXPECT_EQ(d::fcj_rule_size(121), 140);
  EXPECT_EQ(d::fcj_rule_size(301), 400);
  EXPECT_EQ(d::fcj_rule_size(1e9), 400);
  EXPECT_EQ(d::fcj_rule_size(std::nan("")), 400);
  // A wide asymmetric window relative to gam needs the 400-point rule.
  EXPECT_EQ(d::psvfcj_rule_size<double>(500, 0.05, 0.05, 0.5), 400);
  // Concurrent first use from several threads gives the same results as serial use.
  auto eval_all = [](std::vector<float>& out) {
    // gam runs from 0.2 to 17.9 while the angle runs from 500 to 2860, so the window changes
    // relative to the peak width and the calls ask for different rule sizes.
    for (int k = 0; k < 60; ++k) {
      float dv[5];
      out.push_back(psvfcj(-50.f + 2 * k, 500 + 40.f * k, 0.02f, 0.01f, 9, 0.2f + 0.3f * k, dv));
    }
  };
  // All eight result vectors exist before the first thread starts. The references handed out stay
  // valid, and each thread appends only to its own vector, so the test itself needs no lock.
  std::vector<std::vector<float>> res(8);
  std::vector<std::thread> th;
  for (auto& r : res) th.emplace_back(eval_all, std::ref(r));
  for (auto& t : th) t.join();
  std::vector<float> serial;
  eval_all(serial);
  for (const auto& r : res) EXPECT_EQ(r, serial);
  // A count above 1 would mean that two threads, or two tests in the same process, had each built
  // the same rule. Sizes nobody asked for may stay at 0.
  for (int n : {2, 4, 30, 40, 120, 140, 300, 400}) EXPECT_LE(d::fcj_rule_computations(n), 1) << n;
  EXPECT_EQ(d::fcj_rule_computations(400), 1);
}

// ------------------------------------------------------------------ CW edge cases

TEST(Simgaus1, ZeroAsymmetryIsAGaussianAndPointCountSwitches) {
  // Without asymmetry the sample points coincide, so their weighted sum must reduce to the single
  // Gaussian of the same variance.
  for (double t : {-7.0, -1.0, 0.0, 2.5, 9.0}) {
    double dv[3], de[2];
    EXPECT_NEAR(d::simgaus1<double>(t, 0, 9, dv), d::edsgaus1<double>(t, 9, de), 1e-15);
  }
  // sig = 4 (s = 2): 3 points up to |asy| = 5, 5 points up to 7, then 7. The point sets differ,
  // so the value changes across each switch while staying continuous on each side.
  auto v = [](double asy) { double dv[3]; return d::simgaus1<double>(-3, asy, 4, dv); };
  EXPECT_NEAR(v(5.0), v(5.0 - 1e-9), 1e-9);
  // A step of 1e-9 in asy would by itself change the value by a similarly tiny amount. A jump
  // above 1e-6 therefore shows that another point set was used. The limits 5 and 7 belong to the
  // smaller set.
  EXPECT_GT(std::fabs(v(5.0) - v(5.0 + 1e-9)), 1e-6);
  EXPECT_GT(std::fabs(v(7.0) - v(7.0 + 1e-9)), 1e-6);
  // The choice depends on |asy|, so the value is continuous when -5 is approached from the inner
  // side as well.
  EXPECT_NEAR(v(-5.0), v(-5.0 + 1e-9), 1e-9);
}

TEST(Pscvgt1, PointCount) {
  // Fs = 2.35482 sqrt(sig) + gam
  const double fs = 2.35482 * 3 + 2;
  // The function returns half the number of intervals, so 1 stands for 3 points and 2 for 5. Here
  // Fs is 9.064, and asymmetries of 7.16 and 7.34 fall on either side of 0.8 Fs = 7.25.
  EXPECT_EQ(d::pscvgt1_half<double>(0.79 * fs, 9, 2), 1);  // 3 points below 0.8 Fs
  EXPECT_EQ(d::pscvgt1_half<double>(0.81 * fs, 9, 2), 2);
  // The sign of the asymmetry is ignored; only its size relative to Fs sets the count.
  EXPECT_EQ(d::pscvgt1_half<double>(-4.1 * fs, 9, 2), 10);
  EXPECT_EQ(d::pscvgt1_half<double>(0, 9, 2), 1);
  EXPECT_EQ(d::pscvgt1_half<double>(5, 0, 0), d::kMaxSimpsonHalf);  // bounded for zero width
  // asy = 0: the plain pseudo-Voigt.
  double a[4], b[3];
  EXPECT_DOUBLE_EQ(d::pscvgt1<double>(1.5, 0, 9, 2, a), d::psvoigt<double>(1.5, 9, 2, b));
}

// With both asymmetry parameters 0, psvfcj returns the pseudo-Voigt exactly. Its derivatives are
// rearranged: the first has the opposite sign to that of psvoigt, and those by sig and gam move
// from elements 1 and 2 to elements 3 and 4.
TEST(Psvfcj, NoAsymmetryIsThePseudoVoigt) {
  for (double t : {-30.0, -2.0, 0.0, 3.0}) {
    double a[5], b[3];
    const double v = d::psvfcj<double>(t, 4000, 0, 0, 16, 3, a);
    EXPECT_EQ(v, d::psvoigt<double>(t, 16, 3, b));
    EXPECT_EQ(a[0], -b[0]);
    EXPECT_EQ(a[3], b[1]);
    EXPECT_EQ(a[4], b[2]);
    // In this case the derivatives by the two asymmetry parameters are a fixed 0.002 with the sign
    // of tth - t, not a computed slope. At tth = -50 and t = -30 the difference is -20, so the
    // sign turns negative.
    EXPECT_EQ(a[1], 0.002);
    EXPECT_EQ(a[2], 0.002);
    d::psvfcj<double>(t, -50, 0, 0, 16, 3, a);  // tth - t < 0
    EXPECT_EQ(a[1], -0.002);
  }
}

// ------------------------------------------------------------------ bad input

TEST(BadInput, NoCrashOutsideThePhysicalDomain) {
  const char* types[] = {"PNT ", "PNC ", "PXC ", "PXE "};
  const float bad[] = {0.0f, -1.0f, 1e30f, -1e30f, std::nanf(""), INFINITY};
  for (const char* h : types)
    for (int ipt = 1; ipt <= 5; ++ipt) {
      // Combinations without a catalogue entry are skipped, since prpcalc would leave with a
      // pv::Stop for them and end the test.
      if (profile_nparms(h, ipt) == 0) continue;
      for (float b : bad)
        for (int which = 2; which < 7; ++which) {
          // One slot at a time receives the bad value while the others stay reasonable, so a crash
          // can be traced to a single parameter. The bad value is also passed as the angle.
          Par p = {10, 1, 0.3f, 0.3f, 10, 2, 1, 0, 0, 0};  // alp == bet too
          p[which] = b;
          for (float dx : {0.0f, 0.01f, -1e3f}) {
            Par dv{};
            float f = 0;
            prpcalc(h, b, ipt, p, dx, f, dv);
            // Reaching this line is the whole requirement. The value may be NaN or infinite, so
            // nothing is asserted about it.
            SUCCEED();
          }
        }
    }
  // alp == bet gives a non-finite TOF 1/2 value rather than a crash.
  Par p = {10, 1, 0.1f, 0.1f, 0.5f, 10, 2}, dv{};
  // The storage term of the pulse has differences of the decay constants in its denominator, so
  // equal constants divide by zero. Floating-point arithmetic turns that into a non-finite result,
  // which callers have to expect.
  float f = 0;
  prpcalc("PNT ", 0, 2, p, 0.001f, f, dv);
  EXPECT_FALSE(std::isfinite(f));
}

// ------------------------------------------------------------------ profile-eval

TEST(ProfileEval, ParsesLinesAndReportsBadOnes) {
  // A line holds 14 fields: the type with an underscore in place of the blank, the angle, the
  // function number, ten parameters and dx.
  EvalCase c;
  std::string why;
  ASSERT_TRUE(parse_eval_line("PXC_ 4000 3 40 1 0.01 0.02 20 5 0 0 0 0 -0.1", c, why)) << why;
  EXPECT_EQ(c.htype, "PXC ");
  EXPECT_EQ(c.tth, 4000);
  EXPECT_EQ(c.ipt, 3);
  EXPECT_FLOAT_EQ(c.par[3], 0.02f);
  EXPECT_FLOAT_EQ(c.dx, -0.1f);
  // The cases are, in order: empty, too short, non-numeric angle, fractional function number, one
  // field too many, a number the family lacks, and an unknown family. The last two are well formed
  // and fail only against the catalogue.
  const char* bad[] = {"", "PXC_ 4000 3", "PXC_ x 3 40 1 0.01 0.02 20 5 0 0 0 0 -0.1",
                       "PXC_ 4000 3.5 40 1 0.01 0.02 20 5 0 0 0 0 -0.1",
                       "PXC_ 4000 3 40 1 0.01 0.02 20 5 0 0 0 0 -0.1 7",
                       "PNC_ 4000 5 40 1 0.01 0.02 20 5 0 0 0 0 -0.1",
                       "ABCD 4000 1 40 1 0.01 0.02 20 5 0 0 0 0 -0.1"};
  for (const char* b : bad) {
    std::ostringstream err;
    // A bad line yields the text "nan" plus a message on the error stream, not an exception, so
    // one bad line does not end a batch.
    EXPECT_EQ(eval_line(b, err), "nan") << b;
    EXPECT_NE(err.str(), "") << b;
  }
  std::ostringstream err;
  const std::string out = eval_line("PXE_ 0 1 20 1 0.01 0 0 0 0 0 0 0 0", err);
  EXPECT_EQ(err.str(), "");
  char expect[64];
  // Nine significant digits identify a float uniquely, so comparing the text amounts to comparing
  // the value. The variance is written as 0.01f because the parsed parameter is also rounded to
  // float.
  std::snprintf(expect, sizeof expect, "%.9g", float(1 / std::sqrt(2 * d::kPi * 0.01f)));
  EXPECT_EQ(out.substr(0, out.find(' ')), expect);
}

TEST(ProfileEval, ToolRunsOverStandardInput) {
  const std::string dir = POWVIEW_BINARY_DIR "/profile";
  const std::string in = dir + "/profile_eval_test.in", out = dir + "/profile_eval_test.out",
                    err = dir + "/profile_eval_test.err";
  {
    // The enclosing block closes this stream, and so flushes it, before the tool opens the same
    // file.
    std::ofstream f(in);
    f << "PNT_ 0 3 10 1 0.3 0.02 30 0.05 0 0 0 0 0.002\n"
      << "garbage line\n"
      << "PXE_ 0 2 20 1 0.01 0.05 0 0 0 0 0 0 0.01\n"
      << "PNT_ 0 1 10 1 0.1 0.1 -5 0 0 0 0 0 0\n";
  }
  const std::string cmd = dir + "/profile-eval < " + in + " > " + out + " 2> " + err;
  // The tool has to exit with 0 even though one of its input lines is garbage.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  // Each input line gives one output line, bad ones included, so results can be matched to inputs
  // by position. The check is fatal because the lines are indexed below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "nan");
  // First line agrees with a direct call.
  Par p = {10, 1, 0.3f, 0.02f, 30, 0.05f}, dv{};
  float fv = 0;
  prpcalc("PNT ", 0, 3, p, 0.002f, fv, dv);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", fv);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), buf);
  int fields = 0;
  std::istringstream ls(lines[2]);
  for (std::string w; ls >> w;) ++fields;
  // The value and ten further fields are printed even though this function has only four
  // parameters, so the number of columns does not depend on the profile.
  EXPECT_EQ(fields, 11);
  std::ifstream e(err);
  std::string etext((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
  // The complaint about the two-word line must appear on standard error, which keeps standard
  // output free for results.
  EXPECT_NE(etext.find("expected 14 fields"), std::string::npos);
}

}  // namespace
}  // namespace pv::profile
