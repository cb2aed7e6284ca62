// Tests of header decoding, channel conversion, the record formats, time maps and faults.
#include "rawdata/rawdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/fortran.h"
#include "common/stop.h"

namespace pv::rawdata {
namespace {

// The member order matters: d is initialised from units, in and out, and members are initialised
// in declaration order, so d has to stay last.
struct Env {
  Units units;
  std::istringstream in;
  std::ostringstream out;
  Dialogue d{units, in, out};
};

// Binary mode keeps the line ends exactly as the test wrote them. The temporary stream is
// destroyed at the end of its statement, so the text is flushed to disk before the path is handed
// back. A second call with the same name overwrites the first file, so tests that may run at the
// same time need different names.
std::string temp_file(const std::string& name, const std::string& text) {
  std::string path = std::string(POWVIEW_BINARY_DIR) + "/rawdata_test_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// resize pads a short text but also cuts a long one at 80 characters without notice, so a test
// record has to fit. Ten (I2,F6.0) pairs fill the 80 columns exactly.
std::string rec80(const std::string& s) {
  std::string r = s;
  r.resize(80, ' ');
  return r + "\n";
}

// ---- header decoding ----
struct HeaderCase {
  // Expected result of one header decode. Rows with a nonzero ierr leave the other fields at 0 or
  // empty, because the test returns before it compares them.
  const char* record;
  int ierr, number, nchan, nrec;
  const char* scheme;
  int ncoef;
  float c1;
  const char* format;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, Decodes) {
  const HeaderCase& c = GetParam();
  BankHeader h = extrbnk(c.record);
  // ASSERT rather than EXPECT: after a wrong ierr the field comparisons below would only add
  // misleading failures.
  ASSERT_EQ(h.ierr, c.ierr) << c.record;
  if (c.ierr != 0) return;
  EXPECT_EQ(h.number, c.number);
  EXPECT_EQ(h.nchan, c.nchan);
  EXPECT_EQ(h.nrec, c.nrec);
  EXPECT_EQ(h.scheme, c.scheme);
  EXPECT_EQ(h.ncoef, c.ncoef);
  EXPECT_FLOAT_EQ(h.bcoef[0], c.c1);
  EXPECT_EQ(h.format, c.format);
}

// The rows pin the word rules. Tabs and commas separate words like blanks. "CONS 1000 5" stops
// after two coefficients and falls back to "STD ". "ALTX" still counts as "ALT ", while the fourth
// letter separates FXYE from FXY. A TIME_MAP bank takes a single coefficient, so in "TIME_MAP 2 3
// ESD" the 3 is read as the format word and gives "STD ", not ESD. A non-numeric bank number or a
// missing nrec fails the decode.
INSTANTIATE_TEST_SUITE_P(
    Records, HeaderTest,
    ::testing::Values(HeaderCase{"BANK 1 100 10 CONS 1000 5 0 0 STD", 0, 1, 100, 10, "CONS    ", 4, 1000, "STD "},
                      HeaderCase{"BANK 2 50 5 CONS 1000 5", 0, 2, 50, 5, "CONS    ", 2, 1000, "STD "},
                      HeaderCase{"BANK 3 50 50 SLOG 1 2 3 FXYE", 0, 3, 50, 50, "SLOG    ", 3, 1, "FXYE"},
                      HeaderCase{"BANK 3 50 50 SLOG 1 2 3 FXY", 0, 3, 50, 50, "SLOG    ", 3, 1, "FXY "},
                      HeaderCase{"BANK 4 8 2 RALF 1 32 2 0 ALTX", 0, 4, 8, 2, "RALF    ", 4, 1, "ALT "},
                      HeaderCase{"BANK\t7,9,2,CONS,10,2,0,0,ESD", 0, 7, 9, 2, "CONS    ", 4, 10, "ESD "},
                      HeaderCase{"BANK 5 3000 300 TIME_MAP 1 STD", 0, 5, 3000, 300, "TIME_MAP", 1, 1, "STD "},
                      HeaderCase{"BANK 5 3000 300 TIME_MAP 2 3 ESD", 0, 5, 3000, 300, "TIME_MAP", 1, 2, "STD "},
                      HeaderCase{"TIME_MAP 1 10 1 TIME_MAP 100", 0, 1, 10, 1, "TIME_MAP", 1, 100, "STD "},
                      HeaderCase{"BANK 1 100 10 CONS 1 2 3 4 UNKNOWN", 0, 1, 100, 10, "CONS    ", 4, 1, "STD "},
                      HeaderCase{"BANK x 100 10 CONS", 1, 0, 0, 0, "", 0, 0, ""},
                      HeaderCase{"BANK 1 100", 1, 0, 0, 0, "", 0, 0, ""},
                      HeaderCase{"BANK", 1, 0, 0, 0, "", 0, 0, ""}));

// ---- channel conversion ----
struct ConvCase {
  // One conversion and its expected outputs. x and width are compared on failing rows too, since
  // cntotof sets them there as well: 0 and 0 outside a CONS map, 17000 and 1 where COND or CONQ
  // has no angle.
  const char* scheme;
  std::array<float, 4> b;
  int ich;
  float x, width;
  int ierr;
};

class ConvTest : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvTest, Converts) {
  const ConvCase& c = GetParam();
  Env e;
  TimeMapCom tm;
  // The map is built for 100 channels. Channel 101, the end of the last channel, still converts,
  // so the CONS row for a channel past the map has to use 102.
  ASSERT_EQ(timemap(e.d, tm, c.scheme, c.b, 100), 0);
  // No row expects -1, so an output that cntotof forgot to set shows up as a mismatch.
  float x = -1, w = -1;
  EXPECT_EQ(cntotof(tm, c.ich, x, w), c.ierr);
  // The tolerance is absolute up to 1 and relative above it: 1e-3 for an expected 0, but 1 for an
  // expected 1000.
  EXPECT_NEAR(x, c.x, 1e-3f * std::max(1.0f, std::fabs(c.x)));
  EXPECT_NEAR(w, c.width, 1e-4f * std::max(1.0f, std::fabs(c.width)));
}

// CONS channel 3 starts at 1000 + 2*5 = 1010. EDS is a cubic in the channel number: channel 2
// gives 1 + 2*2 + 0.5*4 + 0.25*8 = 9, and its width is x(3) - x(2) = 2 + 5*0.5 + 19*0.25 = 9.25.
// LPSD at channel 50, its second coefficient, returns the first and third coefficients unchanged.
// XXXX passes timemap with 0 and is only refused at conversion.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ConvTest,
    ::testing::Values(ConvCase{"CONS", {1000, 5, 0, 0}, 1, 1000, 5, 0}, ConvCase{"CONS", {1000, 5, 0, 0}, 3, 1010, 5, 0},
                      ConvCase{"CONS", {1000, 5, 0, 0}, 0, 0, 0, 1}, ConvCase{"CONS", {1000, 5, 0, 0}, 102, 0, 0, 1},
                      ConvCase{"EDS ", {1, 2, 0.5f, 0.25f}, 2, 1 + 4 + 2 + 2, 2 + 5 * 0.5f + 19 * 0.25f, 0},
                      // COND: d = 1 - (c-1) 0.1 with lambda 1.5: c = 4 gives d = 0.7, s > 1
                      ConvCase{"COND", {1, 0.1f, 1.5f, 0}, 4, 17000, 1, 1},
                      ConvCase{"CONQ", {10, 0.1f, 1.5f, 0}, 100, 17000, 1, 1},
                      ConvCase{"LPSD", {500, 50, 2, 0}, 50, 500, 2, 0},
                      ConvCase{"RALF", {0, 0, 0, 0}, 5, 0, 0, 1},
                      ConvCase{"XXXX", {0, 0, 0, 0}, 5, 0, 0, 1}));

// The CONS width's ticks come from a single-precision product: a width read as 0.7 (the
// float 0.699999988) is 7000 ticks of 0.1 ns, not the 6999 of the double product, so far
// channels do not drift; the start stays on its tick.
TEST(Timemap, ConsWidthTicksFromTheSinglePrecisionProduct) {
  Env e;
  TimeMapCom tm;
  int err = 0;
  const float start = dialogue::sgflotx("1000.000", 8, err);
  const float width = dialogue::sgflotx("0.7", 3, err);
  ASSERT_EQ(err, 0);
  ASSERT_LT(width, 0.7);  // the header parser's value lies just below 0.7
  ASSERT_EQ(timemap(e.d, tm, "CONS", {start, width, 0, 0}, 100000), 0);
  // Triples hold first channel, start time and width, with times in ticks of 0.1 ns here: 1000
  // microseconds is 10000000 ticks.
  EXPECT_EQ(tm.triples[0][1], 10000000);
  EXPECT_EQ(tm.triples[0][2], 7000);
  float x = 0, w = 0;
  // Channel 100001 lies 100000 widths after the start: 1000 + 100000*0.7 = 71000. With 6999 ticks
  // per channel it would come out at 70990, so the distance makes a one-tick error plain.
  ASSERT_EQ(cntotof(tm, 100001, x, w), 0);
  EXPECT_FLOAT_EQ(x, 71000);
  EXPECT_FLOAT_EQ(w, 0.7f);
}

// Every scheme's width is the derivative of its forward mapping (numerically, per channel).
struct DerivCase {
  // One scheme to differentiate. tol is read only when exact_difference is false; the exact rows
  // leave it at 0.
  const char* scheme;
  std::array<float, 4> b;
  int nchan;
  bool exact_difference;  // width is x(c+1) - x(c) exactly (maps, EDS)
  float tol;              // relative tolerance otherwise
};

class DerivTest : public ::testing::TestWithParam<DerivCase> {};

TEST_P(DerivTest, WidthIsDerivative) {
  const DerivCase& c = GetParam();
  Env e;
  TimeMapCom tm;
  ASSERT_EQ(timemap(e.d, tm, c.scheme, c.b, c.nchan), 0);
  int checked = 0;
  // The first and last channels are left out so that both neighbours lie inside the range.
  for (int ch = 2; ch < c.nchan; ++ch) {
    float x0, x1, x2, w0, w1, w2;
    ASSERT_EQ(cntotof(tm, ch, x1, w1), 0) << c.scheme << " channel " << ch;
    // A channel whose neighbour does not convert is skipped, not failed. w0 and w2 are needed only
    // as output arguments.
    if (cntotof(tm, ch - 1, x0, w0) != 0 || cntotof(tm, ch + 1, x2, w2) != 0) continue;
    if (c.exact_difference) {
      // The allowance covers the rounding of two single-precision coordinates: near x = 10000
      // neighbouring floats are about 0.001 apart and the tolerance is 0.02.
      EXPECT_NEAR(w1, x2 - x1, 2e-6 * std::fabs(x1) + 1e-5) << c.scheme << " channel " << ch;
    } else {
      // The central difference over two channels is centred on channel ch, so its first-order
      // error cancels. Subtracting in double avoids adding a further rounding to that of the
      // stored floats.
      const double num = (double(x2) - double(x0)) / 2;
      EXPECT_NEAR(w1, num, c.tol * std::fabs(num) + 1e-4) << c.scheme << " channel " << ch;
    }
    ++checked;
  }
  // Guards against an empty pass: if the skip above dropped half of the channels or more, the
  // scheme would not really have been tested.
  EXPECT_GT(checked, c.nchan / 2);
}

// The coefficients keep each channel convertible, as the test asserts. SLOG ends near
// 1800*exp(1.6), about 8900, below its maximum of 20000. COND falls to d of about 1.0, where the
// sine is 1.54/2 = 0.77, still under 1.
INSTANTIATE_TEST_SUITE_P(Schemes, DerivTest,
                         ::testing::Values(DerivCase{"CONS", {1000, 5, 0, 0}, 500, true, 0},
                                           DerivCase{"LOG6", {1500, 102.4f, 0, 0}, 2000, true, 0},
                                           DerivCase{"LOG6", {2000, 409.6f, 0, 0}, 3000, true, 0},
                                           DerivCase{"EDS ", {5, 0.02f, 1e-6f, 1e-9f}, 2000, true, 0},
                                           DerivCase{"SLOG", {1800, 20000, 0.0008f, 0}, 2000, false, 2e-3f},
                                           DerivCase{"CONQ", {1, 0.002f, 1.54f, 0}, 2000, false, 2e-3f},
                                           DerivCase{"COND", {4, 0.0015f, 1.54f, 0}, 2000, false, 2e-3f},
                                           DerivCase{"LPSD", {1000, 500, 3, 0}, 1000, false, 2e-3f}));

TEST(Log6, CoversEveryChannelWithWidthsGrowingByTheStride) {
  Env e;
  TimeMapCom tm;
  const int nchan = 4000;
  ASSERT_EQ(timemap(e.d, tm, "LOG6", {1000, 102.4f, 0, 0}, nchan), 0);
  ASSERT_GE(tm.ntriples, 2);
  EXPECT_EQ(tm.triples[0][0], 1);
  // The last triple only closes the map: it sits at channel nchan + 1 = 4001, where the final real
  // channel ends.
  EXPECT_EQ(tm.triples[size_t(tm.ntriples - 1)][0], nchan + 1);
  float prevw = 0;
  for (int c = 1; c <= nchan; ++c) {
    float x, w;
    ASSERT_EQ(cntotof(tm, c, x, w), 0) << c;
    // width in ticks of 0.1 us = time div 1024 + 1
    EXPECT_EQ(std::lround(w * 10), std::lround(x * 10) / 1024 + 1) << c;
    EXPECT_GE(w, prevw);
    prevw = w;
  }
  float x;
  float w;
  EXPECT_EQ(cntotof(tm, 1, x, w), 0);
  EXPECT_FLOAT_EQ(x, 1000.0f);
}

TEST(Log6, UnrecognisedFactorAndTooManyTriples) {
  Env e;
  TimeMapCom tm;
  EXPECT_EQ(timemap(e.d, tm, "LOG6", {1000, 100.0f, 0, 0}, 100), 1);
  EXPECT_NE(e.out.str().find("  ***  Unrecognized lograthimic factor for Model 6 clock:  1.00E+02  ***"),
            std::string::npos)
      << e.out.str();
  // A triple has one width, and the width grows by one tick for each 1024 ticks of time, so the
  // number of triples rises with the time covered. Ten million channels go far beyond the table,
  // and timemap has to return 1 instead of writing past it.
  EXPECT_EQ(timemap(e.d, tm, "LOG6", {1000, 102.4f, 0, 0}, 10000000), 1);
  EXPECT_NE(e.out.str().find("more than 2048 triples"), std::string::npos);
}

TEST(Timemap, UnrecognisedSchemeMessage) {
  Env e;
  TimeMapCom tm;
  // The return value is 0 even though the scheme is unknown: the message is the only sign at this
  // point, and a caller that tests the result alone does not notice.
  EXPECT_EQ(timemap(e.d, tm, "ABCD", {}, 10), 0);
  EXPECT_EQ(e.out.str(), " *** Unrecognized binning scheme: ABCD  ***\n");
}

// ---- reading banks ----
struct Read {
  // A raw file opened for reading together with the results of the last bank read. h, tm and title
  // are reused by successive bank() calls, so a test has to check one bank before it reads the
  // next.
  Env e;
  std::string path;
  int unit = 0;
  Histogram h;
  TimeMapCom tm;
  std::string title;
  explicit Read(const std::string& name, const std::string& text) {
    path = temp_file(name, text);
    // Unit 11 is the number that the stop messages quote, and one of the StopTest rows expects it
    // in the text.
    unit = e.units.open(path, Units::Mode::kRead, 11);
  }
  // The default type has 'C' as its third character, so intensities come back as stored. Tests
  // pass "PNTR" when they want the division by channel width.
  int bank(int n, const char* htype = "PNC ", bool wanted = true) {
    return readhst(e.d, unit, n, htype, title, h, tm, wanted);
  }
};

TEST(Readhst, StdCountersAndCons) {
  // counts 0 and blank count as 1; count 2 doubles the stored intensity, then divides again
  std::string data = rec80("Title line") + rec80("BANK 1 12 2 CONS 1000 5 0 0") +
                     rec80(fortran::write("(10(I2,F6.0))", {0, 10.0, 1, 20.0, 2, 30.0, 1, 40.0, 1, 50.0, 1, 60.0, 1,
                                                            70.0, 1, 80.0, 1, 90.0, 1, 100.0})) +
                     rec80("   110.    120.");
  Read r("std", data);
  ASSERT_EQ(r.bank(1), 0);
  // The title comes back at its full 66 characters: 10 of text and 56 blanks.
  EXPECT_EQ(r.title, std::string("Title line") + std::string(56, ' '));
  ASSERT_EQ(r.h.npts, 12);
  EXPECT_FLOAT_EQ(r.h.tof[0], 1000);
  EXPECT_FLOAT_EQ(r.h.tof[2], 1010);
  EXPECT_FLOAT_EQ(r.h.yo[0], 10);
  EXPECT_FLOAT_EQ(r.h.yo[2], 30);
  EXPECT_FLOAT_EQ(r.h.yw[2], 15);  // var = 2*30, divided by 2^2
  // Point 12 is the second point of the second data record, whose counter fields are blank, so
  // this also checks the step to a new record.
  EXPECT_FLOAT_EQ(r.h.yo[11], 120);
  // time of flight: counts per microsecond
  ASSERT_EQ(r.bank(1, "PNTR"), 0);
  EXPECT_FLOAT_EQ(r.h.yo[0], 2);
  EXPECT_FLOAT_EQ(r.h.yw[0], 10.0f / 25);
}

// Each pair of fields is an intensity and its deviation. A deviation of 2 gives variance 4. A zero
// deviation falls back to the size of the intensity, so -4 gives 4, and when that is zero as well
// the variance is 1, which keeps later weights finite.
TEST(Readhst, EsdVarianceRules) {
  std::string data = rec80("t") + rec80("BANK 1 3 1 CONS 1000 5 0 0 ESD") +
                     rec80(fortran::write("(6F8.1)", {10.0, 2.0, -4.0, 0.0, 0.0, 0.0}));
  Read r("esd", data);
  ASSERT_EQ(r.bank(1), 0);
  EXPECT_FLOAT_EQ(r.h.yw[0], 4);
  EXPECT_FLOAT_EQ(r.h.yw[1], 4);  // |y|
  EXPECT_FLOAT_EQ(r.h.yw[2], 1);  // zero intensity, zero deviation
}

TEST(Readhst, AltImpliedDecimalsAndLastWidthBeforeNextHeader) {
  // 4 points: the next record is another bank's header and must not be read as data
  std::string alt = "   32000  12345  123" + fortran::write("(F8.0,F7.1,F5.1)", {32064.0, 5.0, 2.0}) +
                    fortran::write("(F8.0,F7.1,F5.1)", {32160.0, 6.0, 0.0}) +
                    fortran::write("(F8.0,F7.1,F5.1)", {32320.0, 7.0, 1.0});
  // The header announces four points, which is one full ALT record. The record that would supply
  // the width of point 4 is the header of bank 2, so the reader has to recognise it and keep the
  // earlier width.
  std::string data = rec80("t") + rec80("BANK 1 4 1 RALF 1000 32 1 0 ALT") + rec80(alt) +
                     rec80("BANK 2 4 1 CONS 1 1 0 0 STD") + rec80("");
  Read r("alt", data);
  ASSERT_EQ(r.bank(1), 0);
  ASSERT_EQ(r.h.npts, 4);
  // ALT coordinates are stored in 1/32 microsecond: 32000 / 32 = 1000.
  EXPECT_FLOAT_EQ(r.h.tof[0], 1000);
  // The first point is written without decimal points, so the implied four decimals apply: 12345
  // reads as 1.2345 and 123 as 0.0123. The other points carry an explicit point, which overrides
  // the implied one.
  EXPECT_FLOAT_EQ(r.h.yo[0], 1.2345f);
  EXPECT_FLOAT_EQ(r.h.yw[0], 0.0123f * 0.0123f);
  // Unlike ESD, a zero deviation gives variance 1 here although the intensity is 6.
  EXPECT_FLOAT_EQ(r.h.yw[2], 1);
  ASSERT_EQ(r.bank(1, "PNTR"), 0);
  EXPECT_FLOAT_EQ(r.h.yo[0], 1.2345f / 2);  // width 2 us
  EXPECT_FLOAT_EQ(r.h.yo[2], 6.0f / 5);     // width 5 us
  EXPECT_FLOAT_EQ(r.h.yo[3], 7.0f / 5);     // last point: width of the point before
}

TEST(Readhst, AltWidthAcrossRecords) {
  std::string data = rec80("t") + rec80("BANK 1 5 2 RALF 1000 32 1 0 ALT") +
                     rec80(fortran::write("(4(F8.0,F7.1,F5.1))",
                                          {32000.0, 1.0, 1.0, 32032.0, 1.0, 1.0, 32064.0, 1.0, 1.0, 32096.0, 1.0, 1.0})) +
                     rec80(fortran::write("(F8.0,F7.1,F5.1)", {32192.0, 1.0, 1.0}));
  Read r("alt2", data);
  ASSERT_EQ(r.bank(1, "PNTR"), 0);
  // Point 4 starts at 32096 / 32 = 1003 and point 5 at 32192 / 32 = 1006, hence the width of 3.
  // Point 5 has no successor and takes the same 3.
  EXPECT_FLOAT_EQ(r.h.yo[3], 1.0f / 3);  // width from the first point of the next record
  EXPECT_FLOAT_EQ(r.h.tof[4], 1006);
  EXPECT_FLOAT_EQ(r.h.yo[4], 1.0f / 3);
}

TEST(Readhst, FxyAndFxyeAtEndOfFileAndBeforeTimeMap) {
  // The header coefficients are all zero because FXY and FXYE records carry their own coordinates.
  // Bank 1 is followed by a TIME_MAP header and bank 2 by the end of the file; neither may be
  // taken for a data record nor cause a stop when the last point is read.
  std::string data = rec80("t") + rec80("BANK 1 3 3 CONS 0 0 0 0 FXYE") + rec80("1000 10 2") + rec80("1004 20 0") +
                     rec80("1010 30 3") + rec80("TIME_MAP 1 4 1 TIME_MAP 100") + rec80("1 2 3 4") +
                     rec80("BANK 2 3 3 CONS 0 0 0 0 FXY") + rec80("1000, 10") + rec80("1002 -5") + rec80("1006 7");
  Read r("fxy", data);
  ASSERT_EQ(r.bank(1, "PNTR"), 0);
  EXPECT_FLOAT_EQ(r.h.tof[1], 1004);
  EXPECT_FLOAT_EQ(r.h.yo[0], 10.0f / 4);
  // The widths are the steps between coordinates: 1004 - 1000 = 4 for the first point and 1010 -
  // 1004 = 6 for the second.
  EXPECT_FLOAT_EQ(r.h.yo[1], 20.0f / 6);
  EXPECT_FLOAT_EQ(r.h.yw[1], 1.0f / 36);     // zero deviation: variance 1
  EXPECT_FLOAT_EQ(r.h.yo[2], 30.0f / 6);     // last point: previous width
  ASSERT_EQ(r.bank(2), 0);
  EXPECT_FLOAT_EQ(r.h.yw[0], 10);            // FXY: y when positive
  EXPECT_FLOAT_EQ(r.h.yw[1], 1);             // else 1
  EXPECT_FLOAT_EQ(r.h.yo[2], 7);
}

TEST(Readhst, StoredTimeMapOfTenValuesReadsOneRecord) {
  // v = 10 = 3*3 + 1: 3 triples + the closing one; a BANK header follows the single value record
  std::string data = rec80("t") + rec80("TIME_MAP 4 10 1 TIME_MAP 100") +
                     rec80(fortran::write("(10I8)", {1, 10000, 10, 11, 10100, 20, 21, 10300, 40, 10500})) +
                     rec80("BANK 1 30 3 TIME_MAP 4 STD");
  for (int i = 0; i < 3; ++i) data += rec80(fortran::write("(10(I2,F6.0))", {1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0, 1, 8.0}));
  Read r("tmap", data);
  ASSERT_EQ(r.bank(1, "PNTR"), 0) << r.e.out.str();
  EXPECT_EQ(r.tm.ntriples, 4);
  // map covers (10500 - 10300 + 39) / 40 + 21 = 26 channels: warning, 26 points read
  EXPECT_NE(r.e.out.str().find(" This time map is smaller than the data set"), std::string::npos);
  EXPECT_NE(r.e.out.str().find(" The last    4 points will be ignored\a"), std::string::npos);
  ASSERT_EQ(r.h.npts, 26);
  // The clock of 100 makes a tick 0.1 microsecond. Channels 1, 11 and 21 open the three triples at
  // 10000, 10100 and 10300 ticks, giving 1000, 1010 and 1030. The third width of 40 ticks is 4
  // microseconds, so an intensity of 8 becomes 2.
  EXPECT_FLOAT_EQ(r.h.tof[0], 1000);
  EXPECT_FLOAT_EQ(r.h.tof[10], 1010);
  EXPECT_FLOAT_EQ(r.h.tof[20], 1030);
  EXPECT_FLOAT_EQ(r.h.yo[20], 2);  // width 4 us
}

TEST(Readhst, OversizedTimeMapReadsWhatFits) {
  // 2066 triples (channel 1 + 10i, time 10000 + 100i ticks, width 10) and the maximum time:
  // the first 2047 are kept, the 2048th (channel 20471) closes the map, and the bank of
  // 20480 points keeps the 20470 channels the map covers.
  const int total = 2066;
  std::vector<int> vals;
  for (int i = 0; i < total; ++i) {
    vals.push_back(1 + 10 * i);
    vals.push_back(10000 + 100 * i);
    vals.push_back(10);
  }
  // The closing maximum time brings the list to 3*2066 + 1 = 6199 values. At ten per record that
  // takes 620 records, the count written in the header below; the last record holds nine values.
  vals.push_back(10000 + 100 * total);
  std::string data = rec80("t") + rec80("TIME_MAP 1 " + std::to_string(vals.size()) + " 620 TIME_MAP 100");
  for (size_t i = 0; i < vals.size(); i += 10) {
    std::string line;
    for (size_t j = i; j < std::min(vals.size(), i + 10); ++j) line += fortran::write("(I8)", {vals[j]});
    data += rec80(line);
  }
  data += rec80("BANK 1 20480 2048 TIME_MAP 1 STD");
  const std::string r10 = rec80(fortran::write("(10(I2,F6.0))", {1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0,
                                                                 1, 3.0, 1, 3.0, 1, 3.0}));
  for (int i = 0; i < 2048; ++i) data += r10;
  Read r("bigmap", data);
  ASSERT_EQ(r.bank(1, "PNTR"), 0) << r.e.out.str();
  const std::string o = r.e.out.str();
  EXPECT_NE(o.find(" *** Time map 1 has 2066 triples; only the first 2047 are used, covering channels up to 20470"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find(" The time map can handle only 20470 data points\a"), std::string::npos) << o;
  EXPECT_NE(o.find(" The last   10 points will be ignored\a"), std::string::npos) << o;
  // The table is exactly full: 2047 kept triples and the closing one.
  EXPECT_EQ(r.tm.ntriples, kMaxTriples);
  ASSERT_EQ(r.h.npts, 20470);
  EXPECT_FLOAT_EQ(r.h.tof[0], 1000);
  EXPECT_FLOAT_EQ(r.h.tof[20469], 21469);  // channel 20470: (204600 + 10000 + 90) ticks of 0.1 us
  EXPECT_FLOAT_EQ(r.h.yo[20469], 3);       // width 1 us
}

// One damaged file and the bank to ask for, shared by FaultTest and StopTest. name becomes both
// the test name and part of the file name, so it must be unique and made of letters, digits and
// underscores. An empty message matches whatever was printed, because find on an empty text
// succeeds at position 0.
struct FaultCase {
  const char* name;
  std::string data;
  int bank;
  const char* message;  // expected in the output ("" for none)
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, ReturnsNonzeroAndLeavesArrays) {
  const FaultCase& c = GetParam();
  Read r(c.name, c.data);
  // The 7 is a marker: finding it unchanged after the call shows that a failed read did not touch
  // the histogram.
  r.h.npts = 7;
  EXPECT_NE(r.bank(c.bank), 0);
  EXPECT_EQ(r.h.npts, 7);
  EXPECT_NE(r.e.out.str().find(c.message), std::string::npos) << r.e.out.str();
}

// These faults are found before any data record is used, so readhst can return a nonzero code: the
// bank or its map is absent, the header does not decode, there are no points, or the conversion
// cannot be set up. In contrast, the StopTest files fail while records are being read.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"absent", rec80("t") + rec80("BANK 1 1 1 CONS 1 1 0 0") + rec80(" 1    5."), 2, ""},
        FaultCase{"empty", "", 1, ""},
        FaultCase{"nchan0", rec80("t") + rec80("BANK 1 0 0 CONS 1 1 0 0"), 1, "has no points"},
        FaultCase{"nomap", rec80("t") + rec80("BANK 1 5 1 TIME_MAP 3 STD"), 1, "Time map 3 is not in this file"},
        FaultCase{"ralfstd", rec80("t") + rec80("BANK 1 5 1 RALF 1 1 0 0 STD"), 1, "only ALT records"},
        FaultCase{"slogzero", rec80("t") + rec80("BANK 1 5 1 SLOG 0 100 0.001 0 ESD"), 1, "positive minimum time"},
        FaultCase{"consrange", rec80("t") + rec80("BANK 1 5 1 CONS 1e30 1 0 0"), 1, "beyond the range"},
        FaultCase{"badhdr", rec80("t") + rec80("BANK one 5 1 CONS"), 1,
                  " **** ERROR *****\n Translation of the header record failed. Record read was\n BANK one 5 1 CONS"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Truncated and garbled data end in the flgchk stop, never a crash or a read past the arrays.
class StopTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StopTest, StopsThroughFlgchk) {
  const FaultCase& c = GetParam();
  Read r(c.name, c.data);
  // The program stop arrives as a pv::Stop exception, which is what lets a test observe it and
  // then still look at the printed text.
  EXPECT_THROW(r.bank(c.bank, "PNTR"), pv::Stop);
  EXPECT_NE(r.e.out.str().find(c.message), std::string::npos) << r.e.out.str();
}

// The record numbers count from the title: in trunc_esd the title, the header and one data record
// are present. Seven points at five per ESD record need a second one, so record 4 is requested and
// the end of file is reported. trunc_map works the same way: 13 values need two records. In
// header_as_std the next bank's header stands where data is due, and its first two characters are
// not a counter, which gives 5010.
INSTANTIATE_TEST_SUITE_P(
    Faults, StopTest,
    ::testing::Values(
        FaultCase{"trunc_std", rec80("t") + rec80("BANK 1 25 3 CONS 1 1 0 0") + rec80(" 1    5.") + rec80(" 1    5."), 1,
                  "  -1 on unit 11"},
        FaultCase{"garbled_std", rec80("t") + rec80("BANK 1 5 1 CONS 1 1 0 0") + rec80(" 1 abc.5"), 1, "5010 on unit"},
        FaultCase{"garbled_esd", rec80("t") + rec80("BANK 1 5 1 CONS 1 1 0 0 ESD") + rec80("  xx"), 1,
                  " The record requested was    3"},
        FaultCase{"trunc_esd", rec80("t") + rec80("BANK 1 7 2 CONS 1 1 0 0 ESD") + rec80("      1.      1."), 1,
                  " The record requested was    4\n  -1 on unit"},
        FaultCase{"header_as_std", rec80("t") + rec80("BANK 1 15 2 CONS 1 1 0 0") + rec80(" 1    5.") +
                                       rec80("BANK 2 15 2 CONS 1 1 0 0"),
                  1, "5010"},
        FaultCase{"short_fxy", rec80("t") + rec80("BANK 1 4 4 CONS 1 1 0 0 FXY") + rec80("1 2") + rec80("2 3") +
                                   rec80("BANK 2 1 1 CONS 1 1 0 0"),
                  1, "on unit"},
        // The record after a full ALT record is decoded ahead for the last point's width: a
        // bad field in it (after a good first one, or the first) still stops.
        FaultCase{"garbled_alt_next",
                  rec80("t") + rec80("BANK 1 6 2 RALF 1000 32 1 0 ALT") +
                      rec80(fortran::write("(4(F8.0,F7.1,F5.1))", {32000.0, 1.0, 1.0, 32032.0, 1.0, 1.0, 32064.0,
                                                                   1.0, 1.0, 32096.0, 1.0, 1.0})) +
                      rec80(fortran::write("(F8.0,A7,F5.1)", {32192.0, "  1.x", 1.0})),
                  1, "5010"},
        FaultCase{"garbled_alt_first",
                  rec80("t") + rec80("BANK 1 6 2 RALF 1000 32 1 0 ALT") +
                      rec80(fortran::write("(4(F8.0,F7.1,F5.1))", {32000.0, 1.0, 1.0, 32032.0, 1.0, 1.0, 32064.0,
                                                                   1.0, 1.0, 32096.0, 1.0, 1.0})) +
                      rec80("  32x92.    1.0  1.0"),
                  1, "5010"},
        FaultCase{"garbled_fxye", rec80("t") + rec80("BANK 1 4 4 CONS 1 1 0 0 FXYE") + rec80("1 2 3") + rec80("2 x 3"),
                  1, "5010"},
        FaultCase{"trunc_map",
                  rec80("t") + rec80("BANK 1 5 1 TIME_MAP 1 STD") + rec80("TIME_MAP 1 13 2 TIME_MAP 100") +
                      rec80("       1    1000      10"),
                  1, "  -1 on unit"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Readhst, BankBeyondLimitReadsWhatFits) {
  const int n = kMaxPoints + 25;
  // The header says one data record although thousands follow; the read has to be governed by the
  // number of points.
  std::string data = rec80("t") + rec80("BANK 1 " + std::to_string(n) + " 1 CONS 1000 1 0 0");
  const std::string r10 = rec80(fortran::write("(10(I2,F6.0))", {1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0, 1, 3.0,
                                                                 1, 3.0, 1, 3.0, 1, 3.0}));
  data.reserve(data.size() + size_t(n / 10 + 3) * r10.size());
  // n / 10 + 1 records of ten points hold at least n points, so the file cannot run out before the
  // limit is reached.
  for (int i = 0; i < n / 10 + 1; ++i) data += r10;
  Read r("big", data);
  ASSERT_EQ(r.bank(1), 0);
  EXPECT_EQ(r.h.npts, kMaxPoints);
  EXPECT_EQ(r.h.tof.size(), size_t(kMaxPoints));
  EXPECT_NE(r.e.out.str().find("25 points are dropped"), std::string::npos) << r.e.out.str();
}

TEST(Readhst, BinaryAndOversizedFilesEndInAMessageOrAStop) {
  std::string bin;
  for (int i = 0; i < 300000; ++i) bin.push_back(char((i * 7919) & 0xFF));
  std::string longline(200000, 'x');
  std::vector<std::string> files = {bin, "BANK" + longline, rec80("t") + "BANK 1 3 1 CONS 1 1 0 0\n" + longline,
                                    rec80("t") + rec80("BANK 1 1500000000 1 CONS 1 1 0 0") + rec80(" 1 5"),
                                    rec80("t") + rec80("BANK 1 5 1 CONS 1e30 1e30 0 0") + rec80(" 1 5")};
  int i = 0;
  for (const auto& f : files) {
    Read r("robust" + std::to_string(i++), f);
    // Both outcomes are accepted for these files: a return value or a pv::Stop. An exception of
    // another type is not caught and fails the test.
    try {
      int ierr = r.bank(1, "PNTR");
      if (ierr == 0) {
        // A read that reports success must still respect the point limit and keep npts equal to
        // the array size, even for the header that claims 1500000000 points.
        EXPECT_LE(r.h.npts, kMaxPoints);
        EXPECT_EQ(r.h.tof.size(), size_t(r.h.npts));
      }
    } catch (const pv::Stop&) {
      SUCCEED();
    }
  }
}

TEST(Readhst, ExampleFilesReadEveryBank) {
  struct Ex {
    const char* file;
    const char* htype;
    int banks;
  };
  // The type has to suit the file: only tof.raw is read with a 'T' type and so has its intensities
  // divided by the width.
  for (const Ex& x : {Ex{"tof.raw", "PNTR", 6}, Ex{"xray.raw", "PXC ", 1}, Ex{"cwn.raw", "PNC ", 3},
                      Ex{"eds.raw", "PXE ", 1}}) {
    Env e;
    int unit = e.units.open(std::string(POWVIEW_SOURCE_DIR) + "/examples/" + x.file, Units::Mode::kRead, 11);
    ASSERT_NE(unit, 0) << x.file;
    for (int b = 1; b <= x.banks; ++b) {
      Histogram h;
      TimeMapCom tm;
      std::string title;
      ASSERT_EQ(readhst(e.d, unit, b, x.htype, title, h, tm, true), 0) << x.file << " bank " << b << e.out.str();
      EXPECT_GT(h.npts, 1000);
      // Coordinates must rise strictly, so a repeated value fails as well as a step back, for
      // instance at the join of two time-map segments.
      for (int i = 1; i < h.npts; ++i) ASSERT_GT(h.tof[size_t(i)], h.tof[size_t(i - 1)]) << x.file << b << " " << i;
      EXPECT_GT(*std::max_element(h.yo.begin(), h.yo.end()), 0.0f);
    }
    // An empty output shows that no bank printed a warning, such as a time map smaller than its
    // data set.
    EXPECT_EQ(e.out.str(), "") << x.file;
    // By now the file has been read through to its last bank, while the parameter record stands
    // near the top, so getinst has to find its own way back to the start.
    std::string inst = getinst(e.d, unit);
    EXPECT_NE(inst.find(".prm"), std::string::npos) << inst;
  }
}

TEST(Getinst, AcceptedForms) {
  struct G {
    std::string rec;
    std::string name;
  };
  // The keyword is the first 20 characters, so in "Instrument parameters" the trailing s is left
  // over and must not be taken for a name. In the third form only the first word after the sign
  // counts and "more" is ignored.
  for (const G& g : {G{"Instrument parameter abc.prm", "abc.prm"}, G{"INSTRUMENT PARAMETER FILE: x.ins", "x.ins"},
                     G{"Instrument parameter file = /tmp/q.prm more", "/tmp/q.prm"}, G{"Instrument parameters", ""}}) {
    Read r("getinst", rec80("title") + rec80(g.rec) + rec80("BANK 1 1 1 CONS 1 1 0 0"));
    std::string got = getinst(r.e.d, r.unit);
    std::string expect = g.name;
    expect.resize(66, ' ');
    EXPECT_EQ(got, expect) << g.rec;
  }
  // after the first BANK record nothing is taken
  Read r("getinst2", rec80("title") + rec80("BANK 1 1 1 CONS 1 1 0 0") + rec80("Instrument parameter late.prm"));
  EXPECT_EQ(getinst(r.e.d, r.unit), std::string(66, ' '));
}

TEST(Lsthst, ListsBanks) {
  // A data record lies between the two headers, so the listing has to pass over it without
  // reporting it as a bank.
  Read r("lsthst", rec80("t") + rec80("BANK 1 5 1 CONS 1 1 0 0") + rec80(" 1 5") + rec80("BANK 12 300 30 SLOG 1 2 3 ESD"));
  lsthst(r.e.d, r.unit);
  EXPECT_EQ(r.e.out.str(),
            " Banks present on this raw data file are:\n"
            " Bank   1:      5 points, binning CONS    , format STD \n"
            " Bank  12:    300 points, binning SLOG    , format ESD \n");
}

TEST(Opnraw, DialogueTexts) {
  std::string path = temp_file("opnraw", rec80("The header") + rec80("BANK 1 1 1 CONS 1 1 0 0"));
  Env e;
  // The script runs through the dialogue: "?" prints the help, the missing file brings the name
  // prompt back, N refuses the first offer of the real file and leads to the prompt again, and Y
  // accepts the second.
  e.in.str("?\nno_such_file_here\n" + path + "\nN\n" + path + "\nY\n");
  std::string name(66, ' ');
  int unit = opnraw(e.d, name);
  EXPECT_NE(unit, 0);
  EXPECT_EQ(name.substr(0, path.size()), path);
  const std::string o = e.out.str();
  EXPECT_NE(o.find("Enter raw histogram input file name (<?>,$,QUIT) >"), std::string::npos) << o;
  EXPECT_NE(o.find(" This file must be in standard NEXA powder data format\n  $    - to enter DCL command\n"
                   "  /    - for default (if any)\n  QUIT - to quit program\n"),
            std::string::npos);
  EXPECT_NE(o.find(" File exists. The header on this file is:\n The header"), std::string::npos);
  EXPECT_NE(o.find("Is this the correct file (<Y>/N/Q)? >"), std::string::npos);
  // a name longer than 66 characters is opened and returned whole
  std::string longpath = temp_file("opnraw_" + std::string(70, 'x'), rec80("Long") + rec80("BANK 1 1 1 CONS 1 1 0 0"));
  Env l;
  // The empty second line accepts the default answer Y at the confirmation question.
  l.in.str(longpath + "\n\n");
  std::string n3(66, ' ');
  EXPECT_NE(opnraw(l.d, n3), 0) << l.out.str();
  // The full comparison also shows that a name already longer than 66 characters gets no padding.
  EXPECT_EQ(n3, longpath);

  Env q;
  q.in.str("quit\n");
  std::string n2(66, ' ');
  try {
    opnraw(q.d, n2);
    // Reached only if opnraw returns; without this line a missing stop would pass unnoticed.
    ADD_FAILURE() << "QUIT did not stop";
  } catch (const pv::Stop& s) {
    EXPECT_EQ(s.message, "Program stopped in OPNRAW");
  }
}

// The repeated-field reader used for data records gives exactly what the general reader gives,
// for every field form (blanks anywhere, signs, points, implied decimals, garbage).
TEST(RecordFields, RepeatedReadEqualsGeneralRead) {
  // Blanks and digits are repeated so that they are drawn far more often than signs, exponent
  // letters and garbage, and a fair share of the random fields are still numbers.
  const std::string alphabet = "          0123456789012345678901234567890123456789..-+eE*x\t";
  // The fixed seed makes the sequence the same on each run, so a failing field can be reproduced.
  uint32_t s = 1;
  auto next = [&] {
    // The low bits of this kind of generator repeat after short periods, so the result is taken
    // from bit 16 upward.
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
  };
  int compared = 0;
  for (int t = 0; t < 200000; ++t) {
    const int w = 1 + int(next() % 9), dec = int(next() % 5);
    std::string field;
    for (int i = 0; i < w; ++i) field.push_back(alphabet[next() % alphabet.size()]);
    if (next() % 2) {  // mostly the usual right-aligned numbers
      std::string num = std::to_string(int(next() % 100000) - 20000);
      // Puts a decimal point up to three characters from the end. The min keeps the insert
      // position at 1 or later: "7" becomes "7." and "12" with a draw of 3 becomes "1.2".
      if (next() % 2) num.insert(num.size() - std::min<size_t>(num.size() - 1, next() % 4), ".");
      // Numbers shorter than the field are right-aligned and longer ones are cut: "12345" in a
      // field of 3 becomes "123".
      field = std::string(size_t(std::max(0, w - int(num.size()))), ' ') + num.substr(0, size_t(w));
    }
    // Half of the records go on with digits after the field, so a reader that runs past column w
    // gives a different number; the other half end right at the field.
    const std::string rec = field + (next() % 2 ? "123456789" : "");  // bytes after the field
    const std::string fmt = "(F" + std::to_string(w) + "." + std::to_string(dec) + ")";
    float a = -7, b = -7;
    bool ga = fortran::read(fmt, rec, {&a});
    bool gb = fortran::read_repeat_f(rec, 1, w, dec, 1, w, &b);
    ASSERT_EQ(ga, gb) << "'" << field << "' " << fmt;
    if (ga) {
      // Zero and minus zero compare equal, so the sign is checked separately.
      ASSERT_EQ(std::signbit(a), std::signbit(b)) << "'" << field << "'";
      ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "'" << field << "' " << fmt << " " << a << " " << b;
      ++compared;
    }
  }
  // At least a quarter of the 200000 fields must have been read as numbers; otherwise the two
  // readers would mostly have agreed on refusals.
  EXPECT_GT(compared, 50000);
}

}  // namespace
}  // namespace pv::rawdata
