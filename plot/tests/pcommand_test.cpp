// The P command's plot processing: x units, intensity forms, scale ranges, compression,
// labels and title lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "peakfit/scan.h"
#include "plot/tests/plot_fixture.h"

namespace {

using pv::plot::PlotRequest;

// Parallel arrays: element i of each belongs to the same point. yi may stay empty when no
// normalization is asked for.
struct Bank {
  std::vector<float> tof, yo, yi;
};

Bank tof_bank() {
  Bank b;
  for (int i = 0; i < 10; ++i) {
    b.tof.push_back(5.0f + i);             // ms
    b.yo.push_back(i % 2 ? -4.0f : 9.0f);  // a negative count after background subtraction
    b.yi.push_back(0.5f);                  // 1/Io
  }
  return b;
}

// The request points into the vectors of b, so the bank must outlive it and must not grow while
// the request is in use.
PlotRequest request(const Bank& b, const char* htype = "PNT ") {
  PlotRequest r;
  r.htype = htype;
  r.npts = static_cast<int>(b.tof.size());
  r.tof = b.tof.data();
  r.yo = b.yo.data();
  r.yi = b.yi.data();
  r.difc = 5.0f;  // ms/Angstrom (DIFC 5000 us/A divided by 1000)
  r.difa = 0.0f;
  r.zero = 0.0f;
  return r;
}

TEST(PlotProcessing, XUnits) {
  Bank b = tof_bank();
  std::vector<float> x, y;
  PlotRequest r = request(b);
  pv::plot::plot_processing(r, x, y);
  // Without a change of ifdsp the times pass through untouched, hence the exact comparison.
  EXPECT_EQ(x, b.tof);
  r.ifdsp = 'D';
  pv::plot::plot_processing(r, x, y);
  // x still holds the previous result here, so the size check also shows that plot_processing
  // replaces its output instead of appending.
  ASSERT_EQ(x.size(), b.tof.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], b.tof[i] / 5.0f, 1e-5f);
  r.ifdsp = 'Q';
  pv::plot::plot_processing(r, x, y);
  // Q is 2 pi / d: time 5 gives d = 1 and Q = 6.283. Points keep their index, so Q falls as time
  // rises and is not sorted.
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(x[i], 2 * 3.1415927f * 5.0f / b.tof[i], 1e-4f);
  // Constant wavelength: 2-theta in degrees, zero in degrees, toftod in centidegrees.
  Bank c;
  c.tof = {30.0f, 60.0f, 90.0f};
  c.yo = {1, 2, 3};
  PlotRequest rc = request(c, "PXC ");
  rc.lambda = 1.5406f;
  rc.zero = 0.0f;
  rc.ifdsp = 'D';
  pv::plot::plot_processing(rc, x, y);
  ASSERT_EQ(x.size(), 3u);
  // Bragg's law, d = lambda / (2 sin(theta)): at 60 degrees the sine of 30 is 0.5, so d equals the
  // wavelength, 1.5406.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(x[i], 1.5406 / (2 * std::sin(c.tof[i] / 2 * 3.14159265358979 / 180)), 1e-4);
  // Energy dispersive: d = 12.398 / (2 sin(2theta/2) E).
  PlotRequest re = request(c, "PXE ");
  // The tof array holds energies for this type. For 30 keV, d = 12.398 / (2 * 0.08716 * 30), about
  // 2.371.
  re.twotheta = 10.0f;
  re.ifdsp = 'D';
  pv::plot::plot_processing(re, x, y);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 12.398 / (2 * std::sin(5 * 3.14159265358979 / 180) * 30), 1e-4);
}

TEST(PlotProcessing, IntensityForms) {
  Bank b = tof_bank();
  std::vector<float> x, y;
  PlotRequest r = request(b);
  r.inorm = 1;  // multiplies by the incident array, which holds 1/Io
  pv::plot::plot_processing(r, x, y);
  EXPECT_FLOAT_EQ(y[0], 4.5f);
  EXPECT_FLOAT_EQ(y[1], -2.0f);
  r.inorm = 0;
  // The sign is kept and the root taken of the magnitude: 9 gives 3 and -4 gives -2. The
  // normalized -4 * 0.5 is also -2, so y[0] is what tells the two forms apart.
  r.ifsqrt = 1;  // signed root: never NaN
  pv::plot::plot_processing(r, x, y);
  EXPECT_FLOAT_EQ(y[0], 3.0f);
  EXPECT_FLOAT_EQ(y[1], -2.0f);
  for (float v : y) EXPECT_FALSE(std::isnan(v));
}

TEST(PlotProcessing, ScaleRangesApplyBeyondTheirPositions) {
  Bank b = tof_bank();
  std::vector<float> x, y;
  PlotRequest r = request(b);
  r.nranges = 2;
  r.pos = {7.5f, 10.5f, 0, 0, 0};
  r.mult = {2.0f, 10.0f, 1, 1, 1};
  pv::plot::plot_processing(r, x, y);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The last range passed wins and factors do not accumulate: time 8 is multiplied by 2, time 11
    // by 10 and not by 20. A point exactly on a position still has the earlier factor.
    float m = x[i] > 10.5f ? 10.0f : (x[i] > 7.5f ? 2.0f : 1.0f);
    EXPECT_FLOAT_EQ(y[i], b.yo[i] * m) << x[i];
  }
}

TEST(Cmprspc, MeanOfEachGroup) {
  std::vector<float> x = {1, 2, 3, 4, 5, 6, 7}, y = {1, 3, 5, 7, 9, 11, 100};
  std::vector<float> xc, yc;
  // The last group may be short and is averaged over its own size: the seventh point stands alone
  // and stays (7, 100), while the first three give (2, 3).
  EXPECT_EQ(pv::plot::cmprspc("PNT ", 7, x.data(), y.data(), 3, xc, yc), 3);  // (7-1)/3+1
  EXPECT_EQ(xc, (std::vector<float>{2, 5, 7}));
  EXPECT_EQ(yc, (std::vector<float>{3, 9, 100}));
  EXPECT_EQ(pv::plot::cmprspc("PNT ", 7, x.data(), y.data(), 1, xc, yc), 7);
  EXPECT_EQ(yc, y);
  // 500 is cut to 99, and (7-1)/99+1 = 1 group is left.
  EXPECT_EQ(pv::plot::cmprspc("PNT ", 7, x.data(), y.data(), 500, xc, yc), 1);  // ratio 99 max
  // An empty input needs its own treatment: in integer arithmetic the group formula would give
  // (0-1)/2+1 = 1.
  EXPECT_EQ(pv::plot::cmprspc("PNT ", 0, x.data(), y.data(), 2, xc, yc), 0);
}

TEST(PlotLabels, ByFamilyAndOptions) {
  struct Case {
    const char* htype;
    char ifdsp;
    int inorm, ifsqrt;
    const char* x;
    const char* y;
  } cases[] = {
      {"PNT ", 'T', 0, 0, "TOF, msec", "Counts/\\gmsec."},
      {"PNT ", 'D', 1, 0, "D-spacing, \\A", "Norm. count/\\gmsec."},
      {"PNT ", 'Q', 1, 1, "Q-spacing, \\A\\u-1", "Sqrt-Norm. count/\\gmsec."},
      {"PNC ", 'T', 0, 0, "2\\gH, deg", "Counts"},
      {"PXC ", 'T', 1, 1, "2\\gH, deg", "Sqrt-Norm. Counts"},
      {"PXE ", 'T', 0, 0, "Energy, keV", "Counts"},
  };
  for (const Case& c : cases) {
    std::string x = pv::plot::plot_xlabel(c.htype, c.ifdsp);
    std::string y = pv::plot::plot_ylabel(c.htype, c.inorm, c.ifsqrt);
    EXPECT_EQ(x.size(), 25u);
    EXPECT_EQ(y.size(), 25u);
    // Labels are blank-filled to 25 characters, so the blanks are trimmed before comparing. For an
    // all-blank label npos + 1 wraps to 0 and gives an empty string.
    EXPECT_EQ(x.substr(0, x.find_last_not_of(' ') + 1), c.x);
    EXPECT_EQ(y.substr(0, y.find_last_not_of(' ') + 1), c.y);
  }
}

class PCommand : public pvtest::PlotTest {};

TEST_F(PCommand, TitleLineThreeShowsScaleRanges) {
  Bank b = tof_bank();
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  PlotRequest r = request(b);
  // Four ranges fill 8 + 13 + 3*14 = 63 of the 66 columns; the fifth does not fit and is shown by
  // the closing "  +". The backslashes expected in the file are PostScript escapes, not part of
  // the title.
  r.nranges = 5;
  r.pos = {6, 7, 8, 9, 10};
  r.mult = {2, 3, 4, 5, 6};
  pv::plot::Titles t{std::string(66, 'a'), std::string(66, 'b'), std::string(66, ' ')};
  pv::plot::plot_command(*dlg, *g, r, t);
  pv::plot::endgrf(*g);
  EXPECT_EQ(t[0], std::string(66, 'a'));
  EXPECT_EQ(t[1], std::string(40, 'b') + " Observed Profile         ");
  // The scaling text must not stay in the caller's titles, or a later plot without ranges would
  // still show it.
  EXPECT_EQ(t[2], std::string(66, ' ')) << "blanked after the plot";
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_NE(ps.find("(Scaling:  6.0\\(  2.0X\\)   7.0\\(  3.0X\\)   8.0\\(  4.0X\\)   9.0\\(  "
                    "5.0X\\)  +"),
            std::string::npos);
}

TEST_F(PCommand, EmptyAndDegenerateBanksDoNotFail) {
  // One empty line for each of the five plot commands below.
  start("Z\nB\n\n\n\n\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t{std::string(66, ' '), std::string(66, ' '), std::string(66, ' ')};
  // One point.
  float x1[1] = {3.0f}, y1[1] = {7.0f};
  PlotRequest r;
  r.htype = "PNT ";
  r.npts = 1;
  r.tof = x1;
  r.yo = y1;
  pv::plot::plot_command(*dlg, *g, r, t);
  // All intensities equal.
  float x4[4] = {1, 2, 3, 4}, y4[4] = {5, 5, 5, 5};
  r.npts = 4;
  r.tof = x4;
  r.yo = y4;
  pv::plot::plot_command(*dlg, *g, r, t);
  // No point has a d-spacing (DIFC 0): an empty plot with y 0 to 1.
  r.ifdsp = 'D';
  r.difc = 0;
  pv::plot::plot_command(*dlg, *g, r, t);
  // With no point to take limits from, the y range falls back to 0 to 1 so that axes can still be
  // drawn.
  EXPECT_FLOAT_EQ(g->plothst.ymin, 0.0f);
  EXPECT_FLOAT_EQ(g->plothst.ymax, 1.0f);
  // Non-finite values in the bank's own arrays (plotted as read): skipped, not drawn.
  float xn[5] = {NAN, 1, 2, 3, INFINITY}, yn[5] = {1, NAN, 3, INFINITY, 5};
  r.ifdsp = 'T';
  r.npts = 5;
  r.tof = xn;
  r.yo = yn;
  pv::plot::plot_command(*dlg, *g, r, t);
  // The x limits come from the finite x values 1 to 3, including points whose y is not finite;
  // 0.08 is 4 percent of that span.
  EXPECT_FLOAT_EQ(g->plimits.xmin, 1.0f - 0.08f);
  EXPECT_FLOAT_EQ(g->plimits.xmax, 3.0f + 0.08f);
  // No bank.
  r.npts = 0;
  pv::plot::plot_command(*dlg, *g, r, t);
  EXPECT_NE(out.str().find(" No histogram selected for plotting - ERROR"), std::string::npos);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  // Five commands give four pages: the empty d-spacing plot still counts as a page, the request
  // without points does not.
  EXPECT_EQ(count(ps, "showpage"), 4);
  EXPECT_EQ(ps.find("nan"), std::string::npos);
  std::string log;
  EXPECT_EQ(pvtest::render("POWVIEW.PS", &log).size(), 4u) << log;
}

}  // namespace
