// The histogram plot on odd input: single points, flat and huge intensities, calculated
// curves below the observed points, cursor positions far outside the plot area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/tests/plot_fixture.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using pvtest::CursorEvent;

class HistEdge : public pvtest::PlotTest {
 protected:
  pv::plot::Titles titles{std::string(66, ' '), std::string(66, ' '), std::string(66, ' ')};
  std::string xl = "TOF, msec", yl = "Counts";
  int plot(const std::vector<float>& x, const std::vector<float>& y, int icntl, int nq,
           std::vector<float>* xq, int nc = 0, const std::vector<float>* xc = nullptr,
           const std::vector<float>* yc = nullptr) {
    std::vector<float> dummy(std::max(nq, 1));
    pv::plot::plothst(*dlg, *g, static_cast<int>(x.size()), x.data(), y.data(), 0, 0, nc,
                      xc ? xc->data() : nullptr, yc ? yc->data() : nullptr, icntl, titles, xl, yl,
                      0, nullptr, 0, nq, xq ? xq->data() : dummy.data());
    return nq;
  }
  void expect_finite_window() const {
    const auto& p = g->plimits;
    EXPECT_TRUE(std::isfinite(p.xmin) && std::isfinite(p.xmax) && p.xmin < p.xmax);
    EXPECT_TRUE(std::isfinite(p.ymin) && std::isfinite(p.ymax) && p.ymin < p.ymax);
  }
};

// Banks that must each give one finite page that Ghostscript renders.
struct OddBank {
  const char* name;
  std::vector<float> x, y;
};

TEST_F(HistEdge, OddBanksGiveFinitePages) {
  const std::vector<OddBank> banks = {
      {"one point", {3.0f}, {7.0f}},
      {"flat", {1, 2, 3, 4}, {5, 5, 5, 5}},
      {"flat zero", {1, 2, 3}, {0, 0, 0}},
      {"flat huge", {1, 2, 3}, {3e38f, 3e38f, 3e38f}},
      {"huge spread", {1, 2, 3}, {-3e38f, 0, 3e38f}},
      {"same x", {5, 5, 5}, {1, 2, 3}},
      {"huge x", {1e30f, 2e30f, 3e30f}, {1, 2, 3}},
      {"tiny", {1e-30f, 2e-30f}, {1e-30f, 3e-30f}},
      {"descending one step", {9, 8}, {1, 2}},
  };
  std::string input = "Z\nB\n";
  for (std::size_t i = 0; i < banks.size(); ++i) input += "\n";
  start(input);
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  for (const OddBank& b : banks) {
    SCOPED_TRACE(b.name);
    plot(b.x, b.y, 1 | 4, 0, nullptr);
    expect_finite_window();
  }
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(count(ps, "showpage"), static_cast<int>(banks.size()));
  EXPECT_EQ(ps.find("nan"), std::string::npos);
  EXPECT_EQ(ps.find("inf"), std::string::npos);
  EXPECT_EQ(ps.find('*'), std::string::npos) << "a number overflowed its field";
  std::string log;
  EXPECT_EQ(pvtest::render("POWVIEW.PS", &log).size(), banks.size()) << log;
}

// A positive calculated curve below every observed point widens the y range downwards too,
// so that the curve is drawn where it lies instead of along the bottom of the frame.
TEST_F(HistEdge, CalculatedCurveWidensBothEnds) {
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  std::vector<float> x = {1, 2, 3, 4}, y = {100, 110, 120, 130};
  std::vector<float> xc = x, yc = {20, 30, 150, -5};
  plot(x, y, 0, 0, nullptr, 4, &xc, &yc);
  pv::plot::endgrf(*g);
  EXPECT_FLOAT_EQ(g->plothst.ymin, 20.0f) << "calculated values above 0 lower ymin";
  EXPECT_FLOAT_EQ(g->plothst.ymax, 150.0f);
}

// Cursor reads far outside the plot area (and at huge page positions) are converted like any
// other and never saved outside the plotted x range.
TEST_F(HistEdge, CursorFarOutside) {
  start("B\nN\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  std::vector<float> x = {10, 20, 30}, y = {1, 2, 3};
  events = {{-1e30f, 1e30f, 'p'}, {500.0f, -500.0f, 'w'}, {1e30f, -1e30f, 'h'},
            {NAN, NAN, 'p'},      {6.0f, 3.0f, 'p'},      {0.0f, 0.0f, 'x'}};
  std::vector<float> xq(4, -1.0f);
  int nq = plot(x, y, 8, 4, &xq);
  EXPECT_EQ(nq, 1) << "only the position inside the range is saved";
  float expect = g->plimits.xmin + 6.0f * (g->plimits.xmax - g->plimits.xmin) / 12.5f;
  EXPECT_NEAR(xq[0], expect, 1e-3f);
  // The readouts follow the help line; each fills its 11 columns.
  int readouts = 0;
  bool after_help = false;
  for (const std::string& l : log) {
    if (l.rfind("ptxt ", 0) != 0) continue;
    if (l.find("Mouse") != std::string::npos) {
      after_help = true;
    } else if (after_help) {
      EXPECT_EQ(l.size(), 5u + 11u) << l;
      ++readouts;
    }
  }
  EXPECT_EQ(readouts, 5);
  pv::plot::endgrf(*g);
}

// "0 0" in the scale dialogue plots the call's own x range (tmin to tmax when given), not
// the extent of the points.
TEST_F(HistEdge, DefaultPlotIsTheCallsRange) {
  start("Z\nB\n0 0\nA\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  std::vector<float> x, y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(static_cast<float>(i));
    y.push_back(1.0f + static_cast<float>(i % 7));
  }
  int nq = 0;
  pv::plot::plothst(*dlg, *g, static_cast<int>(x.size()), x.data(), y.data(), 20, 70, 0, nullptr,
                    nullptr, 2, titles, xl, yl, 0, nullptr, 0, nq, nullptr);
  pv::plot::AxisTicks t = pv::plot::axis_ticks(20, 70, false);
  EXPECT_FLOAT_EQ(g->plimits.xmin, t.lo);
  EXPECT_FLOAT_EQ(g->plimits.xmax, t.hi);
  pv::plot::endgrf(*g);
  EXPECT_EQ(count(slurp("POWVIEW.PS"), "showpage"), 1);
}

}  // namespace

namespace {

// A giza device that gives no cursor events (giza's null device) ends the cursor mode at the
// first read instead of asking for ever.
TEST(GizaCursor, NoCursorEventEndsCursorMode) {
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();  // fontconfig, loaded by giza, keeps its caches to process exit
#endif
  std::unique_ptr<pv::plot::ScreenDevice> d = pv::plot::open_giza_device("/NULL");
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  ASSERT_NE(d, nullptr);
  float x = 1, y = 2;
  char ch = 'W';
  d->curs(x, y, ch);
  EXPECT_EQ(ch, 'X');
  d->clos();
}

}  // namespace
