// Tick rules of the axes: the documented examples as a table, then values of any magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/plot.h"

namespace {

using pv::plot::axis_ticks;

struct TickCase {
  const char* name;
  float a, b;
  bool yaxis;
  float lo, hi, step;
  int p, e, decimals;
  std::vector<std::string> labels;
};

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, MatchesRules) {
  const TickCase& c = GetParam();
  pv::plot::AxisTicks t = axis_ticks(c.a, c.b, c.yaxis);
  EXPECT_NEAR(t.lo, c.lo, 1e-4 * std::fabs(c.lo) + 1e-6);
  EXPECT_NEAR(t.hi, c.hi, 1e-4 * std::fabs(c.hi) + 1e-6);
  EXPECT_FLOAT_EQ(t.step, c.step);
  EXPECT_EQ(t.p, c.p);
  EXPECT_EQ(t.e, c.e);
  EXPECT_EQ(t.decimals, c.decimals);
  EXPECT_EQ(t.labels, c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TickTable,
    ::testing::Values(
        // x from 0 to 100: window -4..104, step 10, one decimal (0.0 in 4 columns, 100.0 in 5),
        // no power of ten.
        TickCase{"x0_100",
                 0,
                 100,
                 false,
                 -4,
                 104,
                 10,
                 2,
                 0,
                 1,
                 {" 0.0    ", "10.0    ", "20.0    ", "30.0    ", "40.0    ", "50.0    ",
                  "60.0    ", "70.0    ", "80.0    ", "90.0    ", "100.0   "}},
        // x from 1000 to 5000: power of ten 3, labels 1.0 .. 5.0.
        TickCase{"x1000_5000",
                 1000,
                 5000,
                 false,
                 840,
                 5160,
                 1000,
                 4,
                 3,
                 1,
                 {" 1.0    ", " 2.0    ", " 3.0    ", " 4.0    ", " 5.0    "}},
        // A zero-width range 5..5 is drawn as 4..6 before the margin.
        TickCase{"x5_5",
                 5,
                 5,
                 false,
                 3.92f,
                 6.08f,
                 0.2f,
                 0,
                 0,
                 1,
                 {" 4.0    ", " 4.2    ", " 4.4    ", " 4.6    ", " 4.8    ", " 5.0    ",
                  " 5.2    ", " 5.4    ", " 5.6    ", " 5.8    ", " 6.0    "}},
        // y from 0 to 150 uses the power of ten 2 ...
        TickCase{"y0_150",
                 0,
                 150,
                 true,
                 -9,
                 159,
                 50,
                 2,
                 2,
                 1,
                 {" 0.0    ", " 0.5    ", " 1.0    ", " 1.5    "}},
        // ... the same numbers on the x axis have none.
        TickCase{"x0_150",
                 0,
                 150,
                 false,
                 -6,
                 156,
                 20,
                 2,
                 0,
                 1,
                 {" 0.0    ", "20.0    ", "40.0    ", "60.0    ", "80.0    ", "100.0   ",
                  "120.0   ", "140.0   "}},
        // Negative y range: widths for v <= -10 and v <= -100.
        TickCase{"yneg",
                 -500,
                 -100,
                 true,
                 -524,
                 -76,
                 100,
                 3,
                 2,
                 1,
                 {"-5.0    ", "-4.0    ", "-3.0    ", "-2.0    ", "-1.0    "}}),
    [](const ::testing::TestParamInfo<TickCase>& pi) { return std::string(pi.param.name); });

// Values of every magnitude give finite windows, a positive step, a bounded tick count and
// labels that fit their fields.
TEST(TickRules, FiniteForAnyMagnitude) {
  const float vals[] = {0.0f,    1e-30f, -1e-30f, 1e-7f, 3.3e-3f, 1.0f,     7.0f,      1e5f,
                        1.23e9f, -4e12f, 1e20f,   3e38f, -3e38f,  INFINITY, -INFINITY, NAN};
  for (float a : vals) {
    for (float b : vals) {
      for (bool y : {false, true}) {
        pv::plot::AxisTicks t = axis_ticks(a, b, y);
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        ASSERT_TRUE(std::isfinite(t.lo) && std::isfinite(t.hi));
        ASSERT_GT(std::fabs(t.hi - t.lo), 0.0f);
        ASSERT_TRUE(std::isfinite(t.step));
        ASSERT_GT(t.step, 0.0f);
        ASSERT_LE(t.nticks, 100);
        ASSERT_EQ(static_cast<int>(t.labels.size()), t.nticks);
        for (const std::string& l : t.labels) ASSERT_EQ(l.find('*'), std::string::npos) << l;
      }
    }
  }
}

// Equal large values: the window opens relative to the value (a +-1 would vanish in single
// precision) and the ticks stay distinct.
TEST(TickRules, DegenerateLargeValue) {
  pv::plot::AxisTicks t = axis_ticks(1e10f, 1e10f, false);
  EXPECT_LT(t.lo, 1e10f);
  EXPECT_GT(t.hi, 1e10f);
  EXPECT_GE(t.nticks, 2);
  EXPECT_EQ(t.e, 10);
  for (int i = 1; i < t.nticks; ++i) EXPECT_NE(t.labels[i], t.labels[i - 1]);
}

}  // namespace
