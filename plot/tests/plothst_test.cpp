// The histogram plot: cursor mode and saved positions, thinning, scaling with markers and
// the difference curve, the scale dialogue, colours on paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "plot/tests/plot_fixture.h"

namespace {

namespace fs = std::filesystem;

using pvtest::CursorEvent;

// Fixture for one bank of points: bank() fills x and y, then plot() hands them to plothst. A test
// calls start() with the dialogue answers and strtgr before plotting, and endgrf before it reads
// the PostScript file.
class Hist : public pvtest::PlotTest {
 protected:
  pv::plot::Titles titles{std::string(66, ' '), std::string(66, ' '), std::string(66, ' ')};
  std::string xl = "TOF, msec", yl = "Counts";
  std::vector<float> x, y;
  // Spreads n points evenly over 50 to 100, both ends included, so n must be at least 2 because
  // the step divides by n - 1. The counts follow a sine between 50 and 150. Descending order
  // covers the same range from 100 down.
  void bank(int n, bool descending = false) {
    x.clear();
    y.clear();
    for (int i = 0; i < n; ++i) {
      float t = descending ? 100.0f - 50.0f * i / (n - 1) : 50.0f + 50.0f * i / (n - 1);
      x.push_back(t);
      y.push_back(100.0f + 50.0f * std::sin(t));
    }
  }
  // nq goes in as the number of positions wanted, and plothst changes it to the number saved,
  // which is returned. When given, xq must hold at least nq values; otherwise a dummy of one or
  // more elements gives plothst a valid pointer even for nq = 0.
  int plot(int icntl, int nq, std::vector<float>* xq = nullptr, int hires = 0) {
    std::vector<float> dummy(std::max(nq, 1));
    pv::plot::plothst(*dlg, *g, static_cast<int>(x.size()), x.data(), y.data(), 0, 0, 0, nullptr,
                      nullptr, icntl, titles, xl, yl, 0, nullptr, hires, nq,
                      xq ? xq->data() : dummy.data());
    return nq;
  }
  // Page position of data x / y in the current plot window.
  float page_x(float v) const {
    const auto& p = g->plimits;
    return p.pxorg + (v - p.xmin) * p.pxlen / (p.xmax - p.xmin);
  }
};

// Builds the text expected for a cursor readout, 11 columns wide. 60 gives 60.0000 after four
// blanks; 100000 still fits the fixed format exactly, while larger values and those below 0.1,
// zero included, take the exponent form.
std::string readout(float v) {
  float a = std::fabs(v);
  return a > 100000.0f || a < 0.1f ? pv::fortran::write("(1PE11.4)", {v})
                                   : pv::fortran::write("(F11.4)", {v});
}

TEST_F(Hist, CursorReadoutsAndSavedPositions) {
  start("B\nN\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(200);
  // The window of this bank is fixed by the axis rules: x 48..102 on 0..12.5.
  pv::plot::AxisTicks tx = pv::plot::axis_ticks(50, 100, false);
  // Turns data x into the page position a cursor would report, the inverse of what plothst does
  // with a read. With the window 48 to 102, 75 lies at 27 * 12.5 / 54 = 6.25.
  auto px = [&](float v) { return (v - tx.lo) * 12.5f / (tx.hi - tx.lo); };
  // The three slots go to 80, 90 and 95: the read at 13.5 lies past the right edge at 12.5 and
  // uses up no slot. By the read at 99 the slots are full. The q must not end the loop, or the
  // final x would never be read.
  events = {{px(60), 3.0f, 'a'}, {px(70), 4.0f, 'd'}, {px(80), 2.0f, 'p'},
            {px(90), 2.0f, 'P'}, {13.5f, 2.0f, 'p'},  {px(95), 7.0f, 'p'},
            {px(99), 2.0f, 'p'}, {px(55), 2.0f, 'q'}, {px(52), 1.0f, 'x'}};
  std::vector<float> xq(3, 0.0f);
  int nq = plot(8 | 1, 3, &xq);
  EXPECT_EQ(nq, 3);
  EXPECT_NEAR(xq[0], 80.0f, 1e-3);
  EXPECT_NEAR(xq[1], 90.0f, 1e-3);
  EXPECT_NEAR(xq[2], 95.0f, 1e-3) << "outside the plot (13.5) is not saved";
  auto has = [&](const std::string& s) {
    return std::find(log.begin(), log.end(), s) != log.end();
  };
  EXPECT_TRUE(
      has("ptxt Mouse (keyboard): Left(W) - Location, Right(H) - Height, (P) Save "
          "position, Both(X) - exit"));
  EXPECT_TRUE(has("ptxt " + readout(60.0f))) << "W readout of x";
  // The d was pressed at page height 4 of 7.5, so the expected value comes from the y window.
  // plimits holds that window only once plot() has run.
  float ty = g->plimits.ymin + 4.0f * (g->plimits.ymax - g->plimits.ymin) / 7.5f;
  EXPECT_TRUE(has("ptxt " + readout(ty))) << "H readout of y";
  EXPECT_TRUE(has("ptxt " + readout(99.0f))) << "P beyond the limit still shows x";
  // One read for each event, whether or not it saved or showed something.
  EXPECT_EQ(std::count(log.begin(), log.end(), "curs"), 9);
  EXPECT_NE(out.str().find("  3 peaks marked"), std::string::npos);
  pv::plot::endgrf(*g);
}

TEST_F(Hist, CursorModeOnPaperWithoutHelpLine) {
  start("B\nY\nB\nY\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(50);
  pv::plot::AxisTicks tx = pv::plot::axis_ticks(50, 100, false);
  events = {{(75 - tx.lo) * 12.5f / (tx.hi - tx.lo), 3.0f, 'w'}, {20.0f, -5.0f, 'h'}};
  // With nq = 0 no position can be saved, but the readouts are still drawn and so reach the paper
  // copy.
  plot(8, 0);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(ps.find("Mouse (keyboard)"), std::string::npos);
  EXPECT_NE(ps.find("(" + readout(75.0f) + ") s"), std::string::npos);
  EXPECT_NE(ps.find("gct  90 r"), std::string::npos);
  std::string log2;
  EXPECT_EQ(pvtest::render("POWVIEW.PS", &log2).size(), 1u) << log2;
}

TEST_F(Hist, ZScreenCursorEndsAtOnce) {
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(20);
  std::vector<float> xq(5);
  // Five positions are asked for and the count comes back as 0, so a caller that loops up to nq
  // reads none of the slots.
  EXPECT_EQ(plot(8, 5, &xq), 0);
}

TEST_F(Hist, ThinningLowAndHighResolutionBothDirections) {
  // Runs the four combinations of point order and resolution, since thinning must not depend on
  // the direction of x.
  for (bool desc : {false, true}) {
    for (int hires : {0, 1}) {
      SCOPED_TRACE(std::string(desc ? "descending" : "ascending") + (hires ? " high" : " low"));
      start("Z\nB\n\n");
      pv::plot::strtgr(*dlg, *g, "POWVIEW");
      bank(20000, desc);
      plot(0, 0, nullptr, hires);
      pv::plot::endgrf(*g);
      std::string ps = slurp("POWVIEW.PS");
      // One dot marker writes this command once, so the count is the number of points drawn. Low
      // resolution must bring 20000 points down to at most 5000, with up to ten fewer accepted.
      int dots = count(ps, " 1 1 rlineto");
      if (hires) {
        EXPECT_EQ(dots, 20000);
      } else {
        EXPECT_LE(dots, 5000);
        EXPECT_GE(dots, 4990);
      }
      // Removed so that the next pass cannot count the dots of this one.
      fs::remove("POWVIEW.PS");
    }
  }
}

TEST_F(Hist, AutomaticScalingPutsMarkersAndDifferenceBelow) {
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  const int n = 11;
  std::vector<float> xs, ys, yc;
  std::vector<int> codes(n, 0);
  for (int i = 0; i < n; ++i) {
    xs.push_back(static_cast<float>(i));
    ys.push_back(10.0f + 4.0f * i);            // 10 .. 50
    // The offset cycles through -1, 0 and 1. Point 0 gets 10 - 1 = 9, the lowest value of both
    // curves.
    yc.push_back(ys.back() + (i % 3) - 1.0f);  // observed - calculated in -1 .. 1
  }
  // The observed value here is 50, so observed - calculated becomes -4, the low end of the
  // difference curve.
  yc[10] = 54.0f;           // a calculated value above the observed ones widens the range
  codes[3] = 1 << 2;        // phase 1
  codes[7] = (1 << 3) | 2;  // phase 2, difference drawn as zero
  int nq = 0;
  // The curve count is passed as -n, where other tests pass it positive, and the difference curve
  // is drawn as well. The mask with bits 2 and 3 names two phases, hence two marker rows.
  pv::plot::plothst(*dlg, *g, n, xs.data(), ys.data(), 0, 0, -n, xs.data(), yc.data(), 0, titles,
                    xl, yl, (1 << 2) | (1 << 3), codes.data(), 0, nq, nullptr);
  const auto& st = g->plothst;
  // ymax 54 and ymin 9 (both calculated: yc[0] = 9 lies below every observed value),
  // deltay 45/40; two marker rows; observed - calculated runs from -4 to 1; the difference
  // curve goes below the marker rows.
  float deltay = (54.0f - 9.0f) / 40.0f;
  // With these numbers deltay is 1.125, ymark 9 - 2.25 = 6.75, yzero 9 - 3.375 - 1 = 4.625 and
  // ymin -4 + 4.625 - 2.25 = -1.625.
  EXPECT_FLOAT_EQ(st.deltay, deltay);
  EXPECT_FLOAT_EQ(st.ymark, 9.0f - 2 * deltay);
  float ymin_m = 9.0f - 3 * deltay;
  EXPECT_FLOAT_EQ(st.yzero, ymin_m - 1.0f);
  EXPECT_FLOAT_EQ(st.ymin, -4.0f + st.yzero - 2 * deltay);
  EXPECT_FLOAT_EQ(st.ymax, 54.0f);
  // The largest difference, 1, puts the top of the curve at 5.625, below the 6.75 of ymark.
  EXPECT_LT(st.yzero + 1.0f, st.ymark) << "difference curve under the marker rows";
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_NE(ps.find("[32 8 8 8] 16 sd"), std::string::npos) << "dashed zero line";
}

TEST_F(Hist, ScaleDialogue) {
  start(
      "Z\nB\n"
      "abc\n"                 // uninterpretable
      "5 1\n"                 // tmin >= tmax
      "60 70\nQ\nR\n0 100\n"  // typed y range after a wrong scaling letter
      "0 0\nS\n"              // whole range, same y scaling
      "\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(100);
  // Control value 2 turns the scale dialogue on, so the answers given to start() are consumed in
  // order and an empty line ends it.
  plot(2, 0);
  std::string o = out.str();
  EXPECT_NE(o.find(" - ERROR - ***abc          *** Uninterpretable string"), std::string::npos)
      << o;
  EXPECT_NE(o.find(" TMIN must be smaller than TMAX. Try again"), std::string::npos);
  EXPECT_NE(o.find(" A = automatic, R = revise, S = same Y-axis scaling"), std::string::npos);
  // Last plot: whole range with the same y scale 0..100 widened by 6 %.
  EXPECT_FLOAT_EQ(g->plothst.ymin, 0.0f) << o;
  // The counts of the bank run from about 50 to 150, so limits of 0 and 100 show that S kept the
  // typed range instead of scaling anew.
  EXPECT_FLOAT_EQ(g->plothst.ymax, 100.0f);
  EXPECT_FLOAT_EQ(g->plimits.ymin, -6.0f);
  EXPECT_FLOAT_EQ(g->plimits.xmin, 48.0f);
  pv::plot::endgrf(*g);
  // Only the two accepted ranges make a page; the rejected entries and the wrong letter make none.
  EXPECT_EQ(count(slurp("POWVIEW.PS"), "showpage"), 2);
}

TEST_F(Hist, ColoursOnPaper) {
  start("Z\nD\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(400);
  std::vector<float> yc;
  // Lies 10 counts below the points, so that markers and curve each leave pixels of their own
  // colour.
  for (float v : y) yc.push_back(v - 10.0f);
  std::vector<int> codes(x.size(), 0);
  for (int i = 0; i < 20; ++i) codes[i] = 32768;  // excluded points
  int nq = 0;
  pv::plot::plothst(*dlg, *g, static_cast<int>(x.size()), x.data(), y.data(), 0, 0,
                    static_cast<int>(x.size()), x.data(), yc.data(), 4, titles, xl, yl, 0,
                    codes.data(), 0, nq, nullptr);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_NE(ps.find(" 0.0 0.0 1.0 srgb"), std::string::npos) << "excluded points blue";
  EXPECT_NE(ps.find(" 0.0 1.0 0.0 srgb"), std::string::npos) << "calculated curve green";
  std::string log;
  auto pages = pvtest::render("POWVIEW.PS", &log);
  // Must stop the test on failure, because the checks below index pages[0].
  ASSERT_EQ(pages.size(), 1u) << log;
  EXPECT_GT(pages[0].count_if(pvtest::is_red), 100) << "observed plus markers";
  EXPECT_GT(pages[0].count_if(pvtest::is_green), 100) << "calculated curve";
  EXPECT_GT(pages[0].longest_dark_run(), pages[0].h / 2) << "frame";
}

TEST_F(Hist, ErrorCrosses) {
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  bank(10);
  // For control bits 16 and 32 the arguments that otherwise carry the calculated curve hold the x
  // and y errors, one pair for each point.
  std::vector<float> sx(10, 1.0f), sy(10, 5.0f);
  int nq = 0;
  pv::plot::plothst(*dlg, *g, 10, x.data(), y.data(), 0, 0, 10, sx.data(), sy.data(), 16 | 32,
                    titles, xl, yl, 0, nullptr, 0, nq, nullptr);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(count(ps, " 1 1 rlineto"), 0) << "crosses, not dots";
  std::string log;
  EXPECT_EQ(pvtest::render("POWVIEW.PS", &log).size(), 1u) << log;
}

}  // namespace
