// Drawing primitives: the commands written to the scratch plot file for styles, markers,
// texts and curves, for PostScript and HP-GL/2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plot/tests/plot_fixture.h"

namespace {

class Primitives : public pvtest::PlotTest {
 protected:
  // Starts a plot with hardcopy `option` and no screen, on the standard page.
  void begin(char option) {
    start(std::string("Z\n") + option + "\n");
    pv::plot::strtgr(*dlg, *g, "POWVIEW");
    pv::plot::bgnplot(*dlg, *g);
    pv::plot::gplstup(*g, -1, 13, -1.7f, 8.3f);
    pv::plot::pltarea(*g, 0, 12.5f, 0, 7.5f);
    mark = scratch().size();
  }
  // Lines written to the scratch file so far.
  std::vector<std::string> scratch() {
    std::fflush(nullptr);
    return lines(slurp("PLOTFL.TMP"));
  }
  // Lines written since the last call.
  std::vector<std::string> since() {
    std::vector<std::string> all = scratch();
    std::vector<std::string> r(all.begin() + static_cast<long>(mark), all.end());
    mark = all.size();
    return r;
  }
  std::size_t mark = 0;
};

TEST_F(Primitives, StyleReductionAndMemory) {
  begin('D');
  pv::plot::glstyle(*g, 8, 0, 9);  // style 3, colour 2
  EXPECT_EQ(since(), (std::vector<std::string>{" 1.0 0.0 0.0 srgb", "3 slw", "[32 8] 16 sd"}));
  pv::plot::glstyle(*g, 8, 0, 9);
  EXPECT_TRUE(since().empty()) << "same values write nothing";
  pv::plot::glstyle(*g, 5, 1, 6);
  EXPECT_EQ(since(), (std::vector<std::string>{" 0.8 0.0 0.8 srgb", "6 slw", "[32 8 8 8] 16 sd"}));
  pv::plot::glstyle(*g, 2, 1, 7);  // colour 7 -> PGPLOT index 5
  EXPECT_EQ(since(), (std::vector<std::string>{" 0.0 0.8 0.8 srgb", "[8 8] 0 sd"}));
  // Off hardcopy nothing is written and nothing is remembered.
  pv::plot::grhcoff(*g);
  pv::plot::glstyle(*g, 1, 0, 1);
  pv::plot::grhcon(*g);
  EXPECT_TRUE(since().empty());
  pv::plot::glstyle(*g, 1, 0, 1);
  EXPECT_EQ(since(), (std::vector<std::string>{" 0.0 0.0 0.0 srgb", "3 slw", "[] 0 sd"}));
}

TEST_F(Primitives, HpglStylesAndPen) {
  begin('A');
  pv::plot::glstyle(*g, 4, 0, 3);
  EXPECT_EQ(since(), (std::vector<std::string>{"WU1;PW0.25,1", "LA1,1;LT3,4,1"}));
  pv::plot::gmova2(*g, 0, 0);
  pv::plot::glina2(*g, 13, 8.3f);
  EXPECT_EQ(since(), (std::vector<std::string>{" PU  740, 1353;", " PD10364, 7961;"}));
}

TEST_F(Primitives, Markers) {
  begin('B');
  pv::plot::setmrk(*g, 7, -1.0f);
  EXPECT_EQ(g->marker.mtype, 0);
  EXPECT_FLOAT_EQ(g->marker.msize, 0.01f);
  pv::plot::gmrker(*g, 0, 0);  // a dot: drawn on hardcopy only with screen "Z"
  EXPECT_EQ(since(),
            (std::vector<std::string>{"n   235  433 m", " 1 1 rlineto", "st", "n   235  433 m"}));
  // Plus of 1.4 page units, 0.7 each side: y -0.7 -> 2549 * 1.0 / 10 = 254, y 0.7 -> 611;
  // x -0.7 -> 3299 * 0.3 / 14 = 70, x 0.7 -> 400.
  pv::plot::setmrk(*g, 2, 1.4f);
  pv::plot::gmrker(*g, 0, 0);
  EXPECT_EQ(since(),
            (std::vector<std::string>{"n   235  254 m", "  235  611 l", "st", "n    70  433 m",
                                      "  400  433 l", "st", "n   235  433 m"}));
  pv::plot::setmrk(*g, 4, 1.4f);
  pv::plot::gmrker(*g, 0, 0);
  std::vector<std::string> sq = since();
  ASSERT_EQ(sq.size(), 7u);
  EXPECT_EQ(sq[0], "n    70  254 m");
  EXPECT_EQ(sq[4], "   70  254 l") << "the square closes";
  // Bar of the marker size; arm of 2.8: x -1.4 -> -94.3 truncated toward zero, x 1.4 -> 565.
  pv::plot::gemrker(*g, 0, 0, 2.8f, 0.0f);
  EXPECT_EQ(since(),
            (std::vector<std::string>{"n   235  254 m", "  235  611 l", "st", "n   -94  433 m",
                                      "  565  433 l", "st", "n   235  433 m"}));
}

TEST_F(Primitives, TextRotationRounding) {
  begin('B');
  struct Case {
    float angle;
    bool rotated;
    const char* line;
  } cases[] = {{0.4f, false, ""},
               {89.6f, true, "gct  90 r"},
               {-0.5f, true, "gct  -1 r"},
               {270.0f, true, "gct 270 r"}};
  for (const Case& c : cases) {
    pv::plot::gltext(*g, 0, 0, 0.18f, c.angle, "T");
    std::vector<std::string> l = since();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "n   235  433 m");
    EXPECT_EQ(l[1], "Cf  71 sf");
    if (c.rotated) {
      ASSERT_EQ(l.size(), 6u) << c.angle;
      EXPECT_EQ(l[2], c.line);
      EXPECT_EQ(l[3], "(T) s");
      EXPECT_EQ(l[4], "gr");
      EXPECT_EQ(l[5], "pop pop") << "the two numbers gct leaves are dropped";
    } else {
      EXPECT_EQ(l.size(), 3u) << c.angle;
      EXPECT_EQ(l[2], "(T) s");
    }
  }
  // At most 128 characters of a text.
  pv::plot::gltext(*g, 0, 0, 0.18f, 0, std::string(300, 'x'));
  EXPECT_EQ(since()[2], "(" + std::string(128, 'x') + ") s");
}

TEST_F(Primitives, CurvesBeyondTheWindowRunAlongTheBorder) {
  begin('B');
  g->plimits.xmin = 0;
  g->plimits.xmax = 10;
  g->plimits.ymin = 0;
  g->plimits.ymax = 10;
  float x[3] = {-5, 5, 50}, y[3] = {5, 500, -7};
  pv::plot::gcurve(*g, x, y, 3, 0);
  // (-5,5) -> left edge at mid height; (5,500) -> top edge; (50,-7) -> bottom right corner.
  EXPECT_EQ(since(),
            (std::vector<std::string>{"n   235 1389 m", " 1708 2345 l", " 3181  433 l", "st"}));
  // Step 2 uses points 1, 2, 4, ...; markers (-1) draw no joining lines.
  float xs[5] = {1, 2, 3, 4, 5}, ys[5] = {1, 1, 1, 1, 1};
  pv::plot::setmrk(*g, 1, 0.2f);
  pv::plot::gcurve(*g, xs, ys, 5, -2);
  std::vector<std::string> l = since();
  int moves = 0;
  for (const std::string& s : l) moves += s.rfind("n ", 0) == 0;
  EXPECT_EQ(moves, 3 * 2) << "points 1, 2 and 4, each a bar and a move back";
}

TEST_F(Primitives, NonFiniteAndHugeValuesStayInsideTheFields) {
  begin('B');
  pv::plot::gmova2(*g, 1e30f, -1e30f);
  pv::plot::glina2(*g, NAN, INFINITY);
  std::vector<std::string> l = since();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "n 99999-9999 m");
  EXPECT_EQ(l[1], "    0    0 l");
}

}  // namespace
