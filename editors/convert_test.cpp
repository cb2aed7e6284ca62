// Tests of the starting-shape conversions and the lookup-table interpolation.
#include <gtest/gtest.h>

#include <cmath>

#include "editors/editors.h"

namespace pv::editors {
namespace {

using pv::peakfit::ProfileCoeffs;

ProfileCoeffs make(int type, std::vector<float> v) {
  ProfileCoeffs c;
  c.ptype = type;
  c.ncoff = static_cast<int>(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) c.pcoff[k] = v[k];
  return c;
}

// Plausible example coefficients of every family and type (those of the example files).
struct ShapeCase {
  int family, type;
  std::vector<float> coef;
  int nprf;
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, FinitePositiveWidths) {
  const ShapeCase& s = GetParam();
  const ProfileCoeffs c = make(s.type, s.coef);
  // Zero coefficients too: the defaults must still give usable shapes.
  const ProfileCoeffs z = make(s.type, std::vector<float>(s.coef.size(), 0.0f));
  for (const ProfileCoeffs* pc : {&c, &z}) {
    for (float where : {0.6f, 1.5f, 3.0f}) {
      Parm parm{};
      parm.fill(-99.0f);
      parm[0] = 1.0f;
      parm[1] = 2.0f;
      int nprf = 0;
      int r = 1;
      switch (s.family) {
        case 1: r = cnvptp1(s.type, *pc, where, 0.7071f, 7000.0f, parm, nprf); break;
        case 2: r = cnvptp2(s.type, *pc, 30.0f * where, 1.54f, parm, nprf); break;
        case 3: r = cnvptp3(s.type, *pc, 30.0f * where, 1.54f, parm, nprf); break;
        case 4: r = cnvptp4(s.type, *pc, 15.0f * where, 10.0f, parm, nprf); break;
      }
      ASSERT_EQ(r, 0);
      EXPECT_EQ(nprf, s.nprf);
      EXPECT_EQ(parm[0], 1.0f);  // position and intensity stay
      EXPECT_EQ(parm[1], 2.0f);
      for (int k = 2; k < nprf; ++k) {
        const float v = parm[static_cast<std::size_t>(k)];
        EXPECT_TRUE(std::isfinite(v)) << k;
        // The Ikeda-Carpenter ratio, the constant-wavelength asymmetry and S/L, H/L may be 0;
        // every width, rise and decay is positive.
        const bool may_be_zero = (s.family == 1 && s.type == 2 && k == 4) ||
                                 ((s.family == 2 || s.family == 3) &&
                                  ((s.type <= 2 && k == 2) || (s.type >= 3 && k <= 3)));
        if (may_be_zero) {
          EXPECT_GE(v, 0.0f) << k;
        } else {
          EXPECT_GT(v, 0.0f) << k << " at " << where;
        }
      }
      EXPECT_EQ(parm[static_cast<std::size_t>(nprf)], -99.0f) << "slot beyond nprf written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Shapes,
    ::testing::Values(
        ShapeCase{1, 1, {0.0f, 0.5f, 0.03f, 0.005f, 0.0f, 40.0f, 2.0f, 0, 0, 0, 0, 0}, 5},
        ShapeCase{1, 2, {0.0f, 0.5f, 0.03f, 60.0f, 0.0f, 40.0f, 2.0f, 0.0f, 3.0f, 0.0f, 0, 0,
                         7000.0f, 0.0f, 0.0f}, 7},
        ShapeCase{1, 3, {0.5f, 0.03f, 0.005f, 0.0f, 40.0f, 2.0f, 0.0f, 3.0f, 0.0f, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0}, 6},
        ShapeCase{1, 4, {0.5f, 0.03f, 0.005f, 40.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0.5f,
                         1.0f, 0.5f}, 6},
        ShapeCase{1, 5, {0.5f, 0.03f, 0.005f, 0.0f, 40.0f, 2.0f, 0.0f, 3.0f, 0.0f, 0, 0, 0,
                         0, 0, 0, 500.0f, 300.0f, 200.0f}, 6},
        ShapeCase{2, 1, {200.0f, -150.0f, 100.0f, 0.0f, 1.0f}, 4},
        ShapeCase{2, 2, {200.0f, -150.0f, 100.0f, 0.0f, 2.0f, 3.0f, 1.0f}, 5},
        ShapeCase{2, 3, {200.0f, -150.0f, 100.0f, 0.0f, 2.0f, 3.0f, 0.02f, 0.02f}, 6},
        ShapeCase{3, 4, {3.0f, -1.0f, 10.0f, 0.0f, 3.0f, 2.0f, 0.01f, 0.01f, 2000.0f, 500.0f}, 6},
        ShapeCase{3, 5, {3.0f, -1.0f, 10.0f, 0.0f, 3.0f, 2.0f, 0.01f, 0.01f, 0.0f, 0.0f, 1.0f,
                         1.0f}, 6},
        ShapeCase{4, 1, {0.002f, 1e-4f, 3e-6f}, 3},
        ShapeCase{4, 2, {0.002f, 1e-4f, 3e-6f, 0.02f, 0.001f}, 4}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) {
      return "family" + std::to_string(i.param.family) + "type" + std::to_string(i.param.type);
    });

TEST(Convert, TofFormulas) {
  // Function 3: alp = c1/d, bet = c2 + c3/d^4, sig = c4 + c5 d^2 + c6 d^4, gam = c7 + c8 d + c9 d^2.
  const ProfileCoeffs c = make(3, {0.5f, 0.03f, 0.16f, 1.0f, 40.0f, 2.0f, 0.5f, 3.0f, 0.25f});
  Parm p{};
  int nprf = 0;
  ASSERT_EQ(cnvptp1(3, c, 2.0f, 0.5f, 7000.0f, p, nprf), 0);
  EXPECT_FLOAT_EQ(p[2], 0.25f);
  EXPECT_FLOAT_EQ(p[3], 0.03f + 0.01f);
  EXPECT_FLOAT_EQ(p[4], 1.0f + 160.0f + 32.0f);
  EXPECT_FLOAT_EQ(p[5], 0.5f + 6.0f + 1.0f);
  // Function 1 with a 1000-microstrain Gaussian term: sigma = 1e-3 t / 2.35482.
  ProfileCoeffs s = make(1, {0.1f, 0.0f, 0.02f, 0.0f, 0.0f, 0.0f, 0.0f, 1000.0f, 0, 0, 0, 0});
  ASSERT_EQ(cnvptp1(1, s, 2.0f, 0.5f, 5000.0f, p, nprf), 0);
  EXPECT_NEAR(p[4], std::pow(1e-3 * 10000.0 / 2.35482, 2.0), 1e-3);
  // Function 2: rat from the switch energy, exp(-81.8042 / (lambda^2 E)), lambda = 2 d sin(theta).
  ProfileCoeffs i = make(2, {0.2f, 0.0f, 0.03f, 50.0f, 10.0f});
  ASSERT_EQ(cnvptp1(2, i, 2.0f, 0.5f, 5000.0f, p, nprf), 0);
  EXPECT_EQ(nprf, 7);
  EXPECT_NEAR(p[4], std::exp(-81.8042 / (4.0 * 50.0)), 1e-5);
  // Unknown types leave the vector alone.
  p.fill(1.0f);
  EXPECT_EQ(cnvptp1(6, c, 2.0f, 0.5f, 7000.0f, p, nprf), 1);
  EXPECT_EQ(nprf, 2);
  EXPECT_EQ(p[2], 1.0f);
  EXPECT_EQ(cnvptp2(5, c, 20.0f, 1.5f, p, nprf), 1);
  EXPECT_EQ(cnvptp3(5, make(5, {1, 1, 1}), 20.0f, 1.5f, p, nprf), 0);
  EXPECT_EQ(cnvptp4(3, c, 20.0f, 10.0f, p, nprf), 1);
}

TEST(Convert, ConstantWavelengthFormulas) {
  // sig = U tan^2 + V tan + W + P / cos^2 at 2-theta 90 (tan 1, cos^2 1/2); gam = X/cos + Y tan.
  const ProfileCoeffs c = make(3, {10.0f, -4.0f, 3.0f, 1.0f, 2.0f, 5.0f, 0.02f, 0.03f});
  Parm p{};
  int nprf = 0;
  ASSERT_EQ(cnvptp2(3, c, 90.0f, 1.5f, p, nprf), 0);
  EXPECT_FLOAT_EQ(p[2], 0.02f);
  EXPECT_FLOAT_EQ(p[3], 0.03f);
  EXPECT_NEAR(p[4], 10.0f - 4.0f + 3.0f + 2.0f, 1e-4f);
  EXPECT_NEAR(p[5], 2.0f * std::sqrt(2.0f) + 5.0f, 1e-4f);
  // Energy dispersive: sig = s0 + s1 E + s2 E^2, gam = g0 + g1 E.
  const ProfileCoeffs e = make(2, {0.002f, 1e-4f, 3e-6f, 0.02f, 0.001f});
  ASSERT_EQ(cnvptp4(2, e, 20.0f, 10.0f, p, nprf), 0);
  EXPECT_NEAR(p[2], 0.002f + 0.002f + 0.0012f, 1e-7f);
  EXPECT_NEAR(p[3], 0.04f, 1e-7f);
}

TEST(Adjpcof, InterpolatesTheTableAtD) {
  ProfileCoeffs c = make(-3, {9.0f, 9.0f, 9.0f, 1.0f, 40.0f, 2.0f});
  c.npab = 3;
  const float d[] = {1.0f, 2.0f, 3.0f};
  for (int r = 0; r < 3; ++r) {
    c.dpab[static_cast<std::size_t>(r)] = d[r];
    // Linear columns are reproduced exactly by the natural spline.
    // Columns: dtof, alp, bet-0, bet-1 (coefficients of type 3).
    c.tpab[static_cast<std::size_t>(r)] = {10.0f * d[r], 0.1f * d[r], 0.02f + 0.01f * d[r], 0.16f};
  }
  for (std::size_t j = 0; j < 4; ++j) {
    float col[3], col2[3];
    for (int r = 0; r < 3; ++r) col[r] = c.tpab[static_cast<std::size_t>(r)][j];
    ASSERT_TRUE(spline(c.dpab.data(), col, 3, col2));
    for (int r = 0; r < 3; ++r) c.t2pab[static_cast<std::size_t>(r)][j] = col2[r];
  }
  Coeffs out{};
  float dtof = -1.0f;
  EXPECT_FALSE(adjpcof(c, 1.5f, dtof, out));  // table not marked usable yet
  EXPECT_EQ(dtof, 0.0f);
  EXPECT_EQ(out[0], 9.0f);
  c.table_ok = true;
  ASSERT_TRUE(adjpcof(c, 1.5f, dtof, out));
  EXPECT_NEAR(dtof, 15.0f, 1e-4f);
  EXPECT_NEAR(out[0], 0.15f, 1e-6f);
  EXPECT_NEAR(out[1], 0.035f, 1e-6f);
  EXPECT_NEAR(out[2], 0.16f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);  // the other coefficients stay
  // The conversion of type 3 from the adjusted coefficients: alp = c1/d, bet = c2 + c3/d^4.
  ProfileCoeffs a = c;
  a.pcoff = out;
  Parm p{};
  int nprf = 0;
  ASSERT_EQ(cnvptp1(3, a, 1.5f, 0.5f, 7000.0f, p, nprf), 0);
  EXPECT_NEAR(p[2], 0.1f, 1e-5f);
  EXPECT_NEAR(p[3], 0.035f + 0.16f / 5.0625f, 1e-6f);
  EXPECT_NEAR(p[4], 1.0f + 40.0f * 2.25f + 2.0f * 5.0625f, 1e-3f);
  // Beyond the table the values of its end are used.
  ASSERT_TRUE(adjpcof(c, 7.0f, dtof, out));
  EXPECT_NEAR(dtof, 30.0f, 1e-4f);
  // Functions 1 and 2: columns 2-4 go to coefficients 1, 3 and 4; alp-1 becomes 0.
  c.ptype = -2;
  ASSERT_TRUE(adjpcof(c, 2.0f, dtof, out));
  EXPECT_NEAR(out[0], 0.2f, 1e-6f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_NEAR(out[2], 0.04f, 1e-6f);
  EXPECT_NEAR(out[3], 0.16f, 1e-6f);
}

}  // namespace
}  // namespace pv::editors
