// Tests of the scan-coordinate conversions: d-spacing both ways and channel round trips.
#include "peakfit/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "common/stop.h"
#include "common/units.h"
#include "dialogue/dialogue.h"
#include "rawdata/rawdata.h"

namespace pv::peakfit {
namespace {

// Checks the conversions between scan value, d-spacing and channel by going out and back. The
// d-spacing tests invert each family over a range of positions, compare the derivative with a
// numerical one and try positions that must be refused. The channel tests build small bank
// descriptions, convert each channel to its scan value with a separate copy of the formulas, and
// expect the search to return the same channel. The last test repeats this on banks read from
// example files, also through the scaled units the fit holds. The constant here is radians per
// degree.
constexpr float kDeg = 0.0174532924f;

// ---------------------------------------------------------------------------------------------
// d-spacing conversions.

TEST(Toftod, ZeroDifaIsLinear) {
  // Both outputs start with values that a successful call must replace.
  float deriv = -1.0f;
  int ierr = 7;
  // With s = 20005 - 5 = 20000 and DIFA = 0 the root r equals DIFC, so d = 2 * 20000 / (10000 +
  // 10000) = 2 and the derivative is 1/r.
  const float d = toftod("PNT ", 10000.0f, 0.0f, 5.0f, 0.0f, 20005.0f, deriv, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_FLOAT_EQ(d, 2.0f);
  EXPECT_FLOAT_EQ(deriv, 1.0f / 10000.0f);
}

// One instrument setup in the argument order of toftod. The name becomes the suffix of the test
// name, so it must be unique in the suite and hold only letters, digits and underscores.
struct Family {
  const char* name;
  const char* htype;
  float difc, difa, zero, angle;
  float t0, t1;  // range of scan values to test
};

class Inverse : public ::testing::TestWithParam<Family> {};

// dtotof inverts toftod, and deriv agrees with a central difference.
TEST_P(Inverse, DtotofUndoesToftodAndDerivMatches) {
  const Family& f = GetParam();
  // Takes 21 evenly spaced positions, both ends included.
  for (int k = 0; k <= 20; ++k) {
    const float t = f.t0 + (f.t1 - f.t0) * float(k) / 20.0f;
    float deriv;
    int e1 = 1, e2 = 1;
    const float d = toftod(f.htype, f.difc, f.difa, f.zero, f.angle, t, deriv, &e1);
    ASSERT_EQ(e1, 0) << t;
    const float back = dtotof(f.htype, f.difc, f.difa, f.zero, f.angle, d, &e2);
    ASSERT_EQ(e2, 0) << t;
    // The relative part allows for single-precision rounding at large t, the absolute part for
    // small t: at t = 30000 the limit is 0.0601.
    EXPECT_NEAR(back, t, 2e-6f * std::fabs(t) + 1e-4f) << "t=" << t << " d=" << d;
    // A thousandth of the range, so the end positions are probed slightly outside t0..t1; the
    // parameters must leave room for that.
    const float h = 1e-3f * (f.t1 - f.t0);
    float dd;
    // The difference is taken in double because the two values are close. The result is per unit
    // of t. For constant wavelength t = 200 * theta in degrees, which gives the factor 200 / kDeg
    // below.
    const double num = (double(toftod(f.htype, f.difc, f.difa, f.zero, f.angle, t + h, dd)) -
                        toftod(f.htype, f.difc, f.difa, f.zero, f.angle, t - h, dd)) /
                       (2.0 * h);
    // Constant wavelength: the derivative is with respect to theta in radians.
    const double want = f.htype[2] == 'C' ? num * 200.0 / kDeg : num;
    EXPECT_NEAR(deriv, want, 2e-3 * std::fabs(want)) << "t=" << t;
  }
}

// Time of flight appears with DIFA zero, positive and negative, because its sign bends the curve
// either way. With DIFA = -40 the real root ends at 625000, far above the range tested.
INSTANTIATE_TEST_SUITE_P(
    Families, Inverse,
    ::testing::Values(Family{"tof", "PNT ", 10000.0f, 0.0f, -3.0f, 0.0f, 2000.0f, 30000.0f},
                      Family{"tof_difa_plus", "PNT ", 10000.0f, 25.0f, 2.0f, 0.0f, 2000.0f,
                             30000.0f},
                      Family{"tof_difa_minus", "PNT ", 10000.0f, -40.0f, 0.0f, 0.0f, 2000.0f,
                             30000.0f},
                      Family{"cw", "PXC ", 0.0f, 0.0f, 1.5f, 1.5406f, 500.0f, 15000.0f},
                      Family{"eds", "PXE ", 0.0f, 0.0f, 0.2f, 12.0f, 5.0f, 100.0f}),
    [](const ::testing::TestParamInfo<Family>& p) { return std::string(p.param.name); });

struct Refused {
  const char* name;
  const char* htype;
  float difc, difa, zero, angle, t;
};

class ToftodRefuses : public ::testing::TestWithParam<Refused> {};

// Positions without a d-spacing are errors with a zero result, never NaN.
TEST_P(ToftodRefuses, ErrorNotNan) {
  const Refused& r = GetParam();
  // Preset to values a refusal must change, so an output left untouched fails the test.
  float deriv = 99.0f;
  int ierr = 0;
  const float d = toftod(r.htype, r.difc, r.difa, r.zero, r.angle, r.t, deriv, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(deriv, 0.0f);
}

// In the first case the discriminant is 1e8 - 160 * 700000 = -1.2e7. The two cw cases give s = 0
// and s = -2, where the sine is not positive. The eds cases have no energy above zero, or a
// detector angle whose sine is zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToftodRefuses,
    ::testing::Values(
        // DIFA < 0: no real root beyond t = DIFC^2 / (4 |DIFA|) = 625000.
        Refused{"tof_beyond_root", "PNT ", 10000.0f, -40.0f, 0.0f, 0.0f, 700000.0f},
        Refused{"cw_at_zero", "PNC ", 0.0f, 0.0f, 3.0f, 1.5f, 3.0f},
        Refused{"cw_below_zero", "PNC ", 0.0f, 0.0f, 3.0f, 1.5f, 1.0f},
        Refused{"eds_at_zero", "PXE ", 0.0f, 0.0f, 0.5f, 12.0f, 0.5f},
        Refused{"eds_no_angle", "PXE ", 0.0f, 0.0f, 0.0f, 0.0f, 20.0f}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

TEST(Toftod, UnknownFamilyLeavesDerivUnset) {
  // Must survive the call: the unknown-family branch returns before it writes deriv, unlike the
  // other refusals.
  float deriv = 42.0f;
  int ierr = 0;
  EXPECT_EQ(toftod("PNX ", 1.0f, 0.0f, 0.0f, 0.0f, 5.0f, deriv, &ierr), 0.0f);
  EXPECT_EQ(deriv, 42.0f);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(dtotof("P   ", 1.0f, 0.0f, 0.0f, 0.0f, 5.0f, &ierr), 0.0f);
  EXPECT_EQ(ierr, 1);
}

TEST(Dtotof, NoReflectionBelowHalfWavelength) {
  int ierr = 0;
  // The sine would be 1.54 / (2 * 0.5) = 1.54. The angle is clamped rather than zeroed, so the
  // test asks only for a finite value along with the error.
  const float t = dtotof("PXC ", 0.0f, 0.0f, 0.0f, 1.54f, 0.5f, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(std::isfinite(t));
  // d = 0 is refused before the division and does return zero.
  EXPECT_EQ(dtotof("PXC ", 0.0f, 0.0f, 0.0f, 1.54f, 0.0f, &ierr), 0.0f);
  EXPECT_EQ(ierr, 1);
}

// ---------------------------------------------------------------------------------------------
// Channel conversions. The forward conversion below follows the raw-data reader's formulas; it
// is written again here so that the inverse is checked against an independent statement of
// them (and against the reader's own cntotof when that library is linked).

constexpr float kPi = 3.1415927f;

// Gives the start x and width w of channel ic, and false when the channel has no scan value. It
// works in double and rounds only the results.
bool forward(const TimeMapCom& tm, int ic, float& x, float& w) {
  const std::string k = tm.scheme.substr(0, 4);
  const auto& b = tm.bcoef;
  const double c = ic, pi = kPi;
  if (k == "SLOG") {
    // The formula gives the channel's centre; half a width is taken off to reach the start. With b
    // = {1000, 30000, 0.0005}, channel 1 has its centre near 1000.50 and its start near 1000.25.
    const double centre = std::exp(std::log(double(b[0])) + c * b[2]);
    x = float(centre - centre * b[2] / 2);
    w = float(centre * b[2]);
    return x <= b[1];
  }
  if (k == "CONQ" || k == "COND") {
    double s, d = 0;
    if (k == "CONQ") {
      s = b[2] * ((c - 1) * b[1] + b[0]) / (4 * pi);
    } else {
      // d falls as the channel number rises, so the angle still rises with it.
      d = double(b[0]) - (c - 1) * b[1];
      s = b[2] / (2 * d);
    }
    // A sine of 1 or more has no usable angle, and the cosine that divides the width would reach
    // zero. A negative sine means that d has passed below zero.
    if (s >= 1.0 || s < 0.0) return false;
    x = float(36000.0 / pi * std::asin(s));
    const double ct = std::sqrt(1 - s * s);
    // COND: d(2-theta)/dc = 18000 lambda step / (pi d^2 cos theta).
    w = k == "CONQ" ? float(b[2] * 36000.0 * b[1] / (pi * 4 * pi * ct))
                    : float(18000.0 * b[2] * b[1] / (pi * d * d * ct));
    return true;
  }
  if (k == "LPSD") {
    // Zero at channel b[1], which therefore lies at b[0] with the full width b[2]; widths shrink
    // on both sides of it.
    const double a = pi * b[2] * (c - b[1]) / 18000.0;
    x = float(100.0 * std::atan(a) * 180.0 / pi + b[0]);
    w = float(b[2] / (a * a + 1));
    return true;
  }
  if (k == "EDS ") {
    x = float(b[0] + c * (b[1] + c * (b[2] + c * double(b[3]))));
    // The exact difference x(c + 1) - x(c) of the cubic, written out so that no two large values
    // are subtracted.
    w = float(b[1] + (2 * c + 1) * b[2] + (3 * c * (c + 1) + 1) * double(b[3]));
    return true;
  }
  // Time map.
  const double ticks = 1000.0 / tm.clock_width;
  // The closing triple's own channel, nchan + 1, is still accepted, as it marks the end of the
  // last one.
  if (tm.ntriples < 1 || ic < tm.triples[0][0] || ic > tm.triples[size_t(tm.ntriples - 1)][0])
    return false;
  // Finds the last segment that starts at or before ic. The closing triple is left out because it
  // only ends the map.
  int i = 0;
  while (i + 1 < tm.ntriples - 1 && tm.triples[size_t(i + 1)][0] <= ic) ++i;
  const auto& tr = tm.triples[size_t(i)];
  x = float((double(tr[1]) + double(ic - tr[0]) * tr[2]) / ticks);
  w = float(tr[2] / ticks);
  return true;
}

TimeMapCom analytic(const char* scheme, std::array<float, 4> b, int nchan) {
  TimeMapCom tm;
  tm.scheme = scheme;
  tm.bcoef = b;
  tm.nchan = nchan;
  return tm;
}

// A clock width of 0.1 makes 10000 ticks per microsecond, so a start of 1000 is stored as 10000000
// ticks and a step of 5 as 50000.
TimeMapCom cons(float start, float step, int nchan) {
  TimeMapCom tm = analytic("CONS", {start, step, 0, 0}, nchan);
  tm.clock_width = 0.1f;
  tm.ntriples = 2;
  tm.triples[0] = {1, int(start * 10000), int(step * 10000)};
  // The closing time lies one step beyond the end of channel nchan. With 100 channels of 5 from
  // 1000 it is 1505, not 1500, so nchan has to reject the times in between.
  tm.triples[1] = {nchan + 1, int((start + step * float(nchan + 1)) * 10000), int(step * 10000)};
  return tm;
}

// A map with widths doubling every 300 channels, clock of 100 ns, as a LOG6 or stored map.
TimeMapCom segmented(int nchan, float clock) {
  TimeMapCom tm = analytic("TIME_MAP", {1, 0, 0, 0}, nchan);
  tm.clock_width = clock;
  // Next channel, its start time and its width, the last two in ticks.
  int c = 1, t = 20000, w = 3;
  int n = 0;
  while (c <= nchan) {
    tm.triples[size_t(n++)] = {c, t, w};
    // The last segment is cut to the channels left. For 2400 channels there are eight full
    // segments, with widths from 3 to 384 ticks.
    const int len = std::min(300, nchan + 1 - c);
    t += len * w;
    c += len;
    w *= 2;
  }
  // Closes the map at the end of the last channel; the search needs this triple as its upper
  // limit.
  tm.triples[size_t(n++)] = {nchan + 1, t, 0};
  tm.ntriples = n;
  return tm;
}

struct Scheme {
  const char* name;
  TimeMapCom tm;
  int first, last;  // channels to check
};

class RoundTrip : public ::testing::TestWithParam<Scheme> {};

// Channel -> scan value -> channel returns the channel, its width and its start, also from the
// middle of the channel; the conversions agree with the raw-data reader's.
TEST_P(RoundTrip, ChannelScanChannel) {
  const Scheme& s = GetParam();
  // Stops the loop after a few wrong channels, so that a broken formula does not print thousands
  // of messages.
  int failures = 0;
  for (int c = s.first; c <= s.last && failures < 5; ++c) {
    float x, w;
    ASSERT_TRUE(forward(s.tm, c, x, w)) << c;
    float rx, rw;
    // Tests the copied formulas against the reader first, so that a mismatch there is not blamed
    // on the search.
    ASSERT_EQ(pv::rawdata::cntotof(s.tm, c, rx, rw), 0) << c;
    EXPECT_FLOAT_EQ(rx, x) << "cntotof channel " << c;
    EXPECT_FLOAT_EQ(rw, w) << "cntotof channel " << c;
    int ich, ierr;
    float width, tof;
    // The start itself is the hardest value: rounding down by one unit would give channel c - 1.
    toftocn(s.tm, x, ich, width, tof, ierr);
    if (ich != c || ierr != 0) ++failures;
    EXPECT_EQ(ich, c) << "start of channel " << c << " x=" << x;
    EXPECT_EQ(ierr, 0) << c;
    EXPECT_FLOAT_EQ(width, w) << c;
    EXPECT_FLOAT_EQ(tof, x) << c;
    float xn, wn;
    if (c < s.last && forward(s.tm, c + 1, xn, wn)) {
      // Halfway between two starts rather than x + w/2, so the point lies inside the channel even
      // where w is only the local slope.
      const float mid = x + 0.5f * (xn - x);
      toftocn(s.tm, mid, ich, width, tof, ierr);
      if (ich != c) ++failures;
      EXPECT_EQ(ich, c) << "middle of channel " << c;
    }
  }
}

// The bank's channels only: below the first and past the last a conversion is an error.
TEST_P(RoundTrip, OutsideTheBankIsAnError) {
  const Scheme& s = GetParam();
  float x, w;
  ASSERT_TRUE(forward(s.tm, s.first, x, w));
  int ich, ierr;
  float width, tof;
  // Two widths below the first start is clear of the rounding allowance.
  toftocn(s.tm, x - 2.0f * std::fabs(w), ich, width, tof, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(ich, 0);
  ASSERT_TRUE(forward(s.tm, s.last, x, w));
  // Half a width past the end of the last channel.
  toftocn(s.tm, x + 1.5f * std::fabs(w), ich, width, tof, ierr);
  EXPECT_EQ(ierr, 1) << "past channel " << s.last << " ich=" << ich;
  // The number returned depends on the kind: 100000 for a time map, nchan + 1 for others. Only its
  // being outside the bank is required.
  EXPECT_TRUE(ich < 1 || ich > s.tm.nchan);
}

// The two segmented maps hold the same ticks at 10 and 80 ticks per microsecond, which tests the
// rounding to the clock. The cases run over the full bank, so both ends are covered.
INSTANTIATE_TEST_SUITE_P(
    Schemes, RoundTrip,
    ::testing::Values(
        Scheme{"cons", cons(1000.0f, 5.0f, 4000), 1, 4000},
        Scheme{"cons_fine", cons(2500.0f, 0.8f, 20000), 1, 20000},
        Scheme{"time_map", segmented(2400, 100.0f), 1, 2400},
        Scheme{"time_map_fast_clock", segmented(2400, 12.5f), 1, 2400},
        Scheme{"slog", analytic("SLOG", {1000.0f, 30000.0f, 0.0005f, 0}, 6000), 1, 6000},
        Scheme{"conq", analytic("CONQ", {0.5f, 0.002f, 1.5f, 0}, 3000), 1, 3000},
        Scheme{"cond", analytic("COND", {8.0f, 0.002f, 1.5f, 0}, 3000), 1, 3000},
        Scheme{"lpsd", analytic("LPSD", {3000.0f, 640.0f, 2.0f, 0}, 1280), 1, 1280},
        Scheme{"eds", analytic("EDS ", {0.5f, 0.02f, 1e-6f, 1e-10f}, 4096), 1, 4096}),
    [](const ::testing::TestParamInfo<Scheme>& p) { return std::string(p.param.name); });

TEST(Toftocn, ConsExample) {
  const TimeMapCom tm = cons(1000.0f, 5.0f, 100);
  int ich, ierr;
  float width, tof;
  // In ticks, (10100000 - 10000000) / 50000 = 2 whole channels after channel 1, hence 3.
  toftocn(tm, 1010.0f, ich, width, tof, ierr);
  EXPECT_EQ(ich, 3);
  EXPECT_EQ(ierr, 0);
  EXPECT_FLOAT_EQ(width, 5.0f);
  EXPECT_FLOAT_EQ(tof, 1010.0f);
  toftocn(tm, 999.0f, ich, width, tof, ierr);  // below the first boundary
  EXPECT_EQ(ich, 0);
  EXPECT_EQ(ierr, 1);
  // Channel 101 lies inside the map's closing triple but past the bank.
  toftocn(tm, 1000.0f + 5.0f * 100.0f + 1.0f, ich, width, tof, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(ich, 100000);
  // A NaN has to be turned away before the search, where its comparisons would all be false.
  toftocn(tm, NAN, ich, width, tof, ierr);
  EXPECT_EQ(ierr, 1);
}

TEST(Toftocn, RalfUsesThePointCoordinates) {
  TimeMapCom tm = analytic("RALF", {0, 0, 0, 0}, 5);
  const std::vector<float> ms = {1.0f, 1.5f, 2.25f, 3.0f, 4.0f};  // milliseconds
  int ich, ierr;
  float width, tof;
  toftocn(tm, 2000.0f, ich, width, tof, ierr);  // no points given: cannot convert
  EXPECT_EQ(ierr, 1);
  // 2000 lies between the points at 1500 and 2250, so the channel is 2 and its width is their
  // distance, 750.
  toftocn(tm, 2000.0f, ich, width, tof, ierr, ms, 1000.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ich, 2);
  EXPECT_FLOAT_EQ(tof, 1500.0f);
  EXPECT_FLOAT_EQ(width, 750.0f);
  // Each point's own coordinate must give its own channel, including the last one, which has no
  // next point.
  for (int c = 1; c <= 5; ++c) {
    toftocn(tm, ms[size_t(c - 1)] * 1000.0f, ich, width, tof, ierr, ms, 1000.0f);
    EXPECT_EQ(ich, c);
    EXPECT_EQ(ierr, 0);
  }
  toftocn(tm, 999.0f, ich, width, tof, ierr, ms, 1000.0f);
  EXPECT_EQ(ich, 0);
  EXPECT_EQ(ierr, 1);
  // The last point borrows the spacing before it, 4000 - 3000 = 1000, so its channel ends at 5000.
  toftocn(tm, 5100.0f, ich, width, tof, ierr, ms, 1000.0f);  // past the last point's width
  EXPECT_EQ(ierr, 1);
}

TEST(Toftocn, CondPastTheReflectionLimitIsAnError) {
  // d falls with the channel; lambda/(2d) reaches 1 at d = 0.75, channel 3626, so channel
  // 3625 is the last one and reaches up to 2-theta = 180 degrees.
  const TimeMapCom tm = analytic("COND", {8.0f, 0.002f, 1.5f, 0}, 5000);
  int ich, ierr;
  float width, tof;
  // Channel 3626 has no start and counts as infinitely high, so the search steps back to 3625.
  toftocn(tm, 17999.0f, ich, width, tof, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ich, 3625);
  // Angles outside the open interval 0 to 18000 are refused before the search begins.
  for (float t : {18000.0f, 18000.5f, 30000.0f, 0.0f, -5.0f}) {
    toftocn(tm, t, ich, width, tof, ierr);
    EXPECT_EQ(ierr, 1) << t;
  }
}

// Every bank of the example raw files, read by the raw-data reader: each point's scan value
// converts back to its own channel, with the reader's width for that channel.
TEST(Toftocn, ExampleFilesRoundTrip) {
  const std::string dir = std::string(POWVIEW_SOURCE_DIR) + "/examples/";
  const std::pair<const char*, const char*> files[] = {
      {"tof.raw", "PNT "}, {"cwn.raw", "PNC "}, {"xray.raw", "PXC "}, {"eds.raw", "PXE "}};
  int banks = 0;
  std::vector<std::string> schemes;
  for (const auto& [name, htype] : files) {
    std::ifstream f(dir + name);
    ASSERT_TRUE(f) << name;
    std::vector<int> numbers;
    // Bank numbers are collected in a first pass over the text; each bank is then read through a
    // unit of its own.
    for (std::string line; std::getline(f, line);)
      if (line.rfind("BANK", 0) == 0) numbers.push_back(pv::rawdata::extrbnk(line).number);
    for (int bank : numbers) {
      // Fresh units and dialogue for each bank, so that no state carries over. The reader's
      // messages go to a string and appear only in a failure.
      pv::Units units;
      std::istringstream in;
      std::ostringstream out;
      pv::dialogue::Dialogue d(units, in, out);
      const int unit = units.open(dir + name, pv::Units::Mode::kRead, 11);
      ASSERT_GT(unit, 0);
      pv::Histogram h;
      pv::TimeMapCom tm;
      std::string title;
      int rc = -1;
      try {
        rc = pv::rawdata::readhst(d, unit, bank, htype, title, h, tm, true);
      } catch (const pv::Stop& st) {
        ADD_FAILURE() << name << " bank " << bank << " stopped the reader: " << out.str();
        continue;
      }
      if (rc != 0) {
        ADD_FAILURE() << name << " bank " << bank << " not readable: " << out.str();
        continue;
      }
      ++banks;
      schemes.push_back(tm.scheme);
      const bool ralf = tm.scheme.substr(0, 4) == "RALF";
      int bad = 0;
      for (int c = 1; c <= h.npts && bad < 5; ++c) {
        int ich, ierr;
        float width, tof;
        // Only RALF needs the points. The span is cut to npts so that the search sees just the
        // bank's own points.
        toftocn(tm, h.tof[size_t(c - 1)], ich, width, tof, ierr,
                ralf ? std::span<const float>(h.tof.data(), size_t(h.npts)) : std::span<const float>{});
        float x = 0, w = 0;
        if (!ralf) pv::rawdata::cntotof(tm, c, x, w);
        // Width and start must equal the reader's exactly, not just closely. RALF is exempt
        // because cntotof is not called for it.
        bool ok = ich == c && ierr == 0 && (ralf || (width == w && tof == x));
        // The same through the plot units the fit loop holds (ms, degrees) and back.
        const float mult = pv::unit_factor(htype);
        // Dividing and multiplying back in single precision can land just below the channel's
        // start; the search has to allow for that.
        const float held = h.tof[size_t(c - 1)] / mult;
        std::vector<float> held_all;
        if (ralf)
          for (int k = 0; k < h.npts; ++k) held_all.push_back(h.tof[size_t(k)] / mult);
        int ich2, ierr2;
        toftocn(tm, held * mult, ich2, width, tof, ierr2, held_all, mult);
        ok = ok && ich2 == c && ierr2 == 0;
        if (!ok) ++bad;
        EXPECT_TRUE(ok) << name << " bank " << bank << " " << tm.scheme << " channel " << c
                        << " -> " << ich << " ierr " << ierr << " (through plot units " << ich2
                        << ") width " << width << " vs " << w;
      }
    }
  }
  // Guards against a pass with too few banks, since a file without BANK lines would otherwise be
  // skipped silently.
  EXPECT_EQ(banks, 11);
  std::sort(schemes.begin(), schemes.end());
  std::ostringstream all;
  for (const auto& sc : schemes) all << sc << ' ';
  RecordProperty("schemes", all.str());
  std::cout << "schemes checked: " << all.str() << "\n";
}

}  // namespace
}  // namespace pv::peakfit
