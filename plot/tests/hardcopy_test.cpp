// Hardcopy files: golden text of a small bank under every option, pages of one PostScript
// file, declined plots, the scratch file, unwritable files, and Ghostscript renderings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/stop.h"
#include "plot/tests/plot_fixture.h"

namespace {

namespace fs = std::filesystem;

using pvtest::PlotTest;

// The request stores pointers to these arrays, not copies, so they have static storage; arrays
// local to small_request would dangle after it returns.
const float kX[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
const float kY[5] = {10.0f, 30.0f, 20.0f, 50.0f, 40.0f};

// The first line swaps 14 blanks for 14 characters and so stays 66 wide; expect_ps_body relies on
// that when it expects 52 blanks after the text.
pv::plot::Titles small_titles() {
  pv::plot::Titles t{std::string(66, ' '), std::string(66, ' '), std::string(66, ' ')};
  t[0].replace(0, 14, "Small test set");
  t[1].replace(0, 31, " Bank no. =  1 Two-theta = 90.00");
  return t;
}

pv::plot::PlotRequest small_request() {
  pv::plot::PlotRequest r;
  r.htype = "PNT ";
  r.npts = 5;
  r.tof = kX;
  r.yo = kY;
  return r;
}

class Hardcopy : public PlotTest {
 protected:
  // One P command of the small bank; `answers` continue the dialogue after strtgr.
  void plot_once(pv::plot::Titles& t) { pv::plot::plot_command(*dlg, *g, small_request(), t); }

  std::string golden_path(const std::string& name) {
    return std::string(POWVIEW_SOURCE_DIR) + "/plot/tests/golden/" + name;
  }
  // Compares a file with its golden copy (PV_UPDATE_GOLDEN=1 rewrites the copy).
  void expect_golden(const std::string& file, const std::string& golden) {
    // slurp returns an empty string for a file it cannot open, so this check covers a missing file
    // as well as an empty one. A failed ASSERT leaves only this helper; the calling test goes on.
    std::string got = slurp(file);
    ASSERT_FALSE(got.empty()) << file;
    // In update mode the helper returns before the comparison, so such a run records the output
    // and does not check it against the old copy.
    if (const char* u = std::getenv("PV_UPDATE_GOLDEN"); u != nullptr && *u == '1') {
      std::ofstream(golden_path(golden), std::ios::binary) << got;
      return;
    }
    std::string want = slurp(golden_path(golden));
    ASSERT_FALSE(want.empty()) << "missing golden file " << golden;
    EXPECT_EQ(got, want) << file << " differs from " << golden;
  }
};

// Lines every PostScript page of the small bank holds (hand-computed device coordinates:
// frame corner (0,0) of the page -1..13 x -1.7..8.3 is 3299*1/14 = 235, 2549*1.7/10 = 433).
void expect_ps_body(const std::vector<std::string>& l) {
  // Whole lines are compared, so the blanks that right-align the numbers count: "n 235 433 m"
  // would not match.
  auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  EXPECT_TRUE(has("n   235  433 m")) << "frame start";
  // The opposite corner follows from the same mapping: 3299*13.5/14 = 3181 and 2549*9.2/10 = 2345
  // after dropping the fractions, which is the page point (12.5, 7.5).
  EXPECT_TRUE(has(" 3181  433 l")) << "frame bottom right";
  EXPECT_TRUE(has(" 3181 2345 l")) << "frame top right";
  EXPECT_TRUE(has("  235 2345 l")) << "frame top left";
  EXPECT_TRUE(has("Cf  71 sf")) << "title size 5530*0.18/14";
  EXPECT_TRUE(has("(Small test set" + std::string(52, ' ') + ") s")) << "66 characters";
  EXPECT_TRUE(has("gct  90 r"));
  EXPECT_TRUE(has("gr"));
  EXPECT_TRUE(has("6 slw"));
  EXPECT_TRUE(has("3 slw"));
  EXPECT_TRUE(has("[] 0 sd"));
  EXPECT_TRUE(has("st"));
  // The caller must pass the lines of a page without the trailer, or the last line is not
  // showpage.
  EXPECT_EQ(l.back(), "showpage");
}

TEST_F(Hardcopy, OptionBGoldenAndLayout) {
  // Z and B answer strtgr. The scripts in this file hold one empty line for each plot command, and
  // with Z a plot reaches the file without a Y in the script.
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  EXPECT_NE(out.str().find(" Graphics screen option:"), std::string::npos);
  EXPECT_EQ(g->hrdfile.name, "POWVIEW.PS");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  // plot_command writes into the caller's titles: the last 26 of the 66 columns of the second line
  // are replaced and stay so after the plot, while the third line ends blank.
  EXPECT_EQ(t[1].substr(40), " Observed Profile         ");
  EXPECT_EQ(t[2], std::string(66, ' '));
  pv::plot::endgrf(*g);
  pv::plot::endgrf(*g);  // a second end changes nothing
  std::string ps = slurp("POWVIEW.PS");
  std::vector<std::string> l = lines(ps);
  // The fixed indexes below and l.begin() + 32 need this many lines, so a shorter file must stop
  // the test here.
  ASSERT_GT(l.size(), 40u);
  EXPECT_EQ(l[0], "%!PS-Adobe-3.0");
  EXPECT_EQ(l[1], "%%Creator: NEXA");
  EXPECT_EQ(l[2], "%%Pages: (atend)");
  EXPECT_EQ(l[3], "%%DocumentSuppliedResources: procset NEXA_plots");
  EXPECT_EQ(l[7], "/CBf {/Courier-Bold findfont} bind def");
  EXPECT_EQ(l[26], "/t {translate} bind def");
  EXPECT_EQ(l[28], "%%EndProlog");
  EXPECT_EQ(l[29], "%%Page:   1  1");
  EXPECT_EQ(l[30], "0.224 0.224 scale");
  // This turns the drawing to landscape: a device point (x, y) lands at (2625 - y, x + 75) before
  // scaling. The frame start (235, 433) goes to (2192, 310), which times 0.224 is about (491, 69)
  // points.
  EXPECT_EQ(l[31], "2550 0 t 90 r 75 -75 t");
  EXPECT_EQ(l.back(), "%%Trailer");
  EXPECT_EQ(count(ps, "%%Trailer"), 1);
  // Drops the 32 lines ahead of the page body and the trailer behind it, so that showpage is the
  // last line expect_ps_body sees.
  std::vector<std::string> body(l.begin() + 32, l.end() - 1);
  expect_ps_body(body);
  // Colour commands belong to options D and E only.
  EXPECT_EQ(count(ps, "srgb\n"), 0);
  for (const std::string& s : l) EXPECT_TRUE(s.empty() || s.back() != ' ') << "[" << s << "]";
  expect_golden("POWVIEW.PS", "small_B.PS");
}

TEST_F(Hardcopy, OptionDColours) {
  start("Z\nD\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  std::vector<std::string> l = lines(ps);
  auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  EXPECT_TRUE(has(" 0.0 0.0 0.0 srgb"));
  EXPECT_TRUE(has(" 1.0 0.0 0.0 srgb")) << "observed points red";
  // The colour memory writes a colour only when it changes.
  for (std::size_t i = 1; i < l.size(); ++i)
    if (l[i].find("srgb") != std::string::npos)
      for (std::size_t j = i - 1; j > 0; --j)
        if (l[j].find("srgb") != std::string::npos) {
          // Only the nearest earlier colour line is compared, hence the break: black, red, black
          // is allowed, red followed by red is not.
          EXPECT_NE(l[i], l[j]);
          break;
        }
  expect_golden("POWVIEW.PS", "small_D.PS");
}

TEST_F(Hardcopy, OptionAGolden) {
  start("Z\nA\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  EXPECT_EQ(g->hrdfile.name, "POWVIEW.HGL");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  pv::plot::endgrf(*g);
  std::string h = slurp("POWVIEW.HGL");
  std::vector<std::string> l = lines(h);
  ASSERT_GT(l.size(), 10u);
  EXPECT_EQ(l[0], " IN;PS10364,7961");
  EXPECT_EQ(l[1], " IP;SP1;VS;PA;WU0");
  // The literal is split because E is a hex digit: written together, \x1bE would be read as one
  // too large escape instead of the escape byte followed by the letter E.
  EXPECT_EQ(l.back(),
            "\x1b%0A\x1b"
            "E");
  EXPECT_EQ(l[l.size() - 2], " PU 1000,1000;SP0;PG;");
  auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  EXPECT_TRUE(has(" PU  740, 1353;")) << "frame start 10364/14, 7961*1.7/10";
  EXPECT_TRUE(has("WU1;PW0.50,1"));
  EXPECT_TRUE(has("WU1;PW0.25,1"));
  EXPECT_TRUE(has("LT"));
  EXPECT_TRUE(has("DI 1.00000 0.00000"));
  EXPECT_TRUE(has("DI 0.00000 1.00000"));
  EXPECT_TRUE(has("LBSmall test set" + std::string(52, ' ') + "\x03") ||
              h.find("LBSmall test set") != std::string::npos);
  EXPECT_NE(h.find("LBTOF, msec"), std::string::npos);
  // plot_ylabel delivers "Counts/\gmsec."; on this device the \gm escape has to come out as a
  // plain u.
  EXPECT_NE(h.find("LBCounts/usec."), std::string::npos) << "\\gm on paper";
  expect_golden("POWVIEW.HGL", "small_A.HGL");
}

TEST_F(Hardcopy, OptionsCAndEWriteOneEpsPerPlot) {
  for (char opt : {'C', 'E'}) {
    SCOPED_TRACE(std::string(1, opt));
    // The name plot.1 is refused and asked for again, then plot1 is accepted. start makes a new
    // dialogue and new Graphics for each option but does not clear out.
    start(std::string("Z\n") + opt + "\n" + "My EPS title\nplot.1\nplot1\n\n");
    pv::plot::strtgr(*dlg, *g, "POWVIEW");
    pv::plot::Titles t = small_titles();
    plot_once(t);
    EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
    ASSERT_TRUE(fs::exists("plot1.EPS"));
    EXPECT_FALSE(fs::exists("plot.1.EPS"));
    // The file is read without a call to endgrf: an EPS file has to be complete, trailer included,
    // when plot_command returns.
    std::vector<std::string> l = lines(slurp("plot1.EPS"));
    ASSERT_GT(l.size(), 40u);
    EXPECT_EQ(l[0], "%!PS-Adobe-3.0 EPSF-3.0");
    EXPECT_EQ(l[1], "%%Creator: NEXA");
    // The title is filled with blanks to 80 characters: 12 of text and 68 blanks.
    EXPECT_EQ(l[2], "%%Title: My EPS title" + std::string(68, ' '));
    EXPECT_EQ(l[3], "%%BoundingBox: -1 -1 330 255");
    EXPECT_EQ(l[4], "%%Pages: 1 1");
    EXPECT_EQ(l[5], "%%DocumentSuppliedResources: procset NEXA_plots");
    EXPECT_EQ(l[30], "%%EndProlog");
    EXPECT_EQ(l[31], "%%Page: 1 1");
    EXPECT_EQ(l[32], "0.1 0.1 scale");
    EXPECT_EQ(l.back(), "%%Trailer");
    EXPECT_EQ(l[l.size() - 2], "showpage");
    expect_golden("plot1.EPS", opt == 'C' ? "small_C.EPS" : "small_E.EPS");
    std::string log;
    // The last argument crops the page to the bounding box. The local string log hides the
    // fixture's log of device calls in this scope.
    auto pages = pvtest::render("plot1.EPS", &log, true);
    ASSERT_EQ(pages.size(), 1u) << log;
    // The frame is 3181 - 235 = 2946 units wide, 294.6 points after the 0.1 scale and about 205
    // pixels at 50 dpi. The box is 331 points or about 230 pixels wide, so half of it is a
    // generous limit.
    EXPECT_GT(pages[0].longest_dark_run(), pages[0].w / 2) << "frame line";
    if (opt == 'E') {
      EXPECT_GT(pages[0].count_if(pvtest::is_red), 20) << "red observed points";
    } else {
      EXPECT_EQ(pages[0].count_if(pvtest::is_red), 0);
    }
    // Without this, the round for E would find plot1.EPS already there and meet the overwrite
    // question, for which the script has no answer.
    fs::remove("plot1.EPS");
  }
}

TEST_F(Hardcopy, EpsNameRulesAndOverwriteQuestion) {
  // An existing file: "N" asks again; the 8-character name uses all 8 characters.
  { std::ofstream("old.EPS") << "keep me\n"; }
  // First plot: title T1, name old, N to overwriting, then the new name abcdefgh. Second plot:
  // title T2, name old again, this time with Y.
  start("Z\nC\nT1\nold\nN\nabcdefgh\n\nT2\nold\nY\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_EQ(slurp("old.EPS"), "keep me\n");
  EXPECT_TRUE(fs::exists("abcdefgh.EPS"));
  EXPECT_NE(out.str().find("File exists, overwrite? (Y,<N>)"), std::string::npos);
  plot_once(t);
  EXPECT_NE(slurp("old.EPS").find("%%Title: T2"), std::string::npos);
}

TEST_F(Hardcopy, TwoKeptPlotsArePagesOneAndTwoAndDeclinedLeavesNoTrace) {
  // The first three answers go to strtgr; then each plot has its own answer to the keep question
  // and an empty line.
  start(
      "B\nY\nB\n"
      "Y\n\n"
      "N\n\n"
      "Y\n\n");
  // Must come after start, which creates the Graphics whose open_device is replaced here; another
  // start would discard the replacement.
  use_fake_screen();
  bool scratch_seen = true;
  // Runs at each screen erase. The flag starts true and drops to false for good as soon as one
  // erase finds the scratch file.
  on_eras = [&] { scratch_seen = scratch_seen && !fs::exists("PLOTFL.TMP"); };
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  EXPECT_EQ(g->screen.device, "/XSER   ");
  pv::plot::Titles t = small_titles();
  std::string after_first;
  plot_once(t);  // kept: page 1
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  // Flushes every open C output stream, so that page text still held in a buffer is on disk before
  // the file is read for the later comparison.
  std::fflush(nullptr);
  after_first = slurp("POWVIEW.PS");
  t[0].replace(0, 14, "Declined plot ");
  plot_once(t);  // declined
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  EXPECT_EQ(slurp("POWVIEW.PS"), after_first) << "a declined plot adds nothing";
  t[0].replace(0, 14, "Second kept   ");
  plot_once(t);  // kept: page 2
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  pv::plot::endgrf(*g);
  EXPECT_TRUE(scratch_seen) << "no scratch file between plots";
  // The stored device name is padded to eight characters, but open_device receives it without the
  // blanks, and just once for three plots.
  EXPECT_EQ(opened, std::vector<std::string>{"/XSER"});
  EXPECT_EQ(std::count(log.begin(), log.end(), "band"), 0) << "no wait for /XSER";
  EXPECT_EQ(std::count(log.begin(), log.end(), "clos"), 1);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(count(ps, "%!PS-Adobe-3.0"), 1);
  EXPECT_EQ(count(ps, "%%Page:   1  1\n"), 1);
  // The declined plot does not use up a page number: the third plot becomes page 2.
  EXPECT_EQ(count(ps, "%%Page:   2  2\n"), 1);
  EXPECT_EQ(count(ps, "showpage"), 2);
  EXPECT_EQ(count(ps, "Declined"), 0);
  EXPECT_EQ(count(ps, "(Second kept"), 1);
  EXPECT_EQ(count(ps, "%%Trailer"), 1);
  EXPECT_EQ(count(out.str(), "Do you want hardcopy of this plot (Y,<N>)"), 3);
  std::string log2;
  auto pages = pvtest::render("POWVIEW.PS", &log2);
  ASSERT_EQ(pages.size(), 2u) << log2;
  // The page is turned by 90 degrees, so the horizontal dark runs are the frame's shorter sides:
  // 1912 units * 0.224 * 50/72 is about 297 pixels.
  for (const auto& p : pages) EXPECT_GT(p.longest_dark_run(), p.h / 2) << "frame (landscape)";
  // Rotated texts (y title, y tick labels) leave nothing behind on the operand stack, so that
  // a long file cannot overflow a printer's stack.
  EXPECT_GT(count(ps, "gct  90 r"), 4);
  // ps_stack_depth gives -1 when Ghostscript fails, so 0 also proves that the file ran.
  EXPECT_EQ(pvtest::ps_stack_depth("POWVIEW.PS"), 0);
}

TEST_F(Hardcopy, XwinWaitsForKeyBeforeQuestion) {
  start("A\nY\nB\nN\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_EQ(opened, std::vector<std::string>{"/XWIN"});
  auto band = std::find(log.begin(), log.end(), "band");
  auto leave = std::find(log.begin(), log.end(), "leave");
  ASSERT_NE(band, log.end());
  // Both iterators point into the same log, so the smaller one is the earlier call: the key is
  // awaited while the screen is still in graphics mode.
  EXPECT_LT(band, leave);
  pv::plot::endgrf(*g);
  // The final file is created only when a plot is kept, not by strtgr or endgrf.
  EXPECT_FALSE(fs::exists("POWVIEW.PS")) << "nothing kept, no file";
}

TEST_F(Hardcopy, GlstyleMemoryLastsAcrossPlots) {
  start("Z\nB\n\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  plot_once(t);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  // Splits the file at the second page header. Page 2 relies on style settings made on page 1, so
  // the counts must be taken for each part separately.
  std::size_t p2 = ps.find("%%Page:   2  2");
  ASSERT_NE(p2, std::string::npos);
  // The first page set the dash pattern once; the second needs none.
  EXPECT_EQ(count(ps.substr(0, p2), "[] 0 sd"), 1);
  EXPECT_EQ(count(ps.substr(p2), "[] 0 sd"), 0);
  EXPECT_EQ(count(ps.substr(p2), "6 slw"), 1) << "bold after the last normal weight of page 1";
}

TEST_F(Hardcopy, UnwritableFileAsksAgainAndKeepsPages) {
  if (geteuid() == 0) {
    // root writes into read-only directories; use a path through a regular file instead
  }
  fs::create_directory("ro");
  // The two names after B answer the repeated file question: bad/name.PS fails because bad is a
  // regular file by then, and out.PS succeeds.
  start("Z\nB\nbad/name.PS\nout.PS\n\n");
  pv::plot::strtgr(*dlg, *g, "ro/sub/POWVIEW");  // no such directory
  pv::plot::Titles t = small_titles();
  { std::ofstream("bad") << "a file, not a directory\n"; }
  plot_once(t);
  EXPECT_NE(out.str().find(" Unable to create hardcopy file ro/sub/POWVIEW.PS"), std::string::npos);
  EXPECT_NE(out.str().find(" Unable to create hardcopy file bad/name.PS"), std::string::npos);
  pv::plot::endgrf(*g);
  std::string ps = slurp("out.PS");
  // The page must survive both failed attempts and arrive once, still numbered 1, in the file that
  // finally opens.
  EXPECT_EQ(count(ps, "%%Page:   1  1"), 1);
  EXPECT_EQ(count(ps, "%%Trailer"), 1);
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
}

// End of input at the keep question stops the program; the stop's endgrf removes the scratch
// file and finishes the PostScript file with the page kept before.
TEST_F(Hardcopy, StopDuringPlotKeepsEarlierPagesAndCleansUp) {
  // The script ends after the first plot, so the keep question of the second plot finds no input
  // and pv::Stop is thrown.
  start("B\nY\nB\nY\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_THROW(plot_once(t), pv::Stop);
  EXPECT_TRUE(fs::exists("PLOTFL.TMP")) << "the stop came inside the plot";
  pv::plot::endgrf(*g);
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
  std::string ps = slurp("POWVIEW.PS");
  // The colon matters: "%%Page:" does not match the "%%Pages:" line of the header.
  EXPECT_EQ(count(ps, "%%Page:"), 1);
  // The pattern is 10 characters long with its newline, so this demands that nothing follows the
  // trailer.
  EXPECT_EQ(ps.substr(ps.size() - 10), "%%Trailer\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), "clos"), 1);
}

// The orderly stop may close every unit before the plot end runs again: the next kept page
// is appended, the earlier pages stay.
TEST_F(Hardcopy, ClosedFileIsContinuedNotTruncated) {
  start("Z\nB\n\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  // Closes the output between two kept plots; if the next plot opened the file afresh instead of
  // appending, the page 1 header would be gone.
  units->close_all();
  plot_once(t);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(count(ps, "%%Page:   1  1"), 1);
  EXPECT_EQ(count(ps, "%%Page:   2  2"), 1);
  EXPECT_EQ(count(ps, "%%Trailer"), 1);
}

// A scratch file that cannot be created: the plot is drawn on the screen only, with a message,
// and the final file is untouched.
TEST_F(Hardcopy, ScratchFileThatCannotBeCreated) {
  // A directory under the scratch name makes creating the file fail even for root, which a
  // permission change would not.
  fs::create_directory("PLOTFL.TMP");
  start("B\nY\nB\n\n");
  use_fake_screen();
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_NE(out.str().find(" Unable to create the scratch plot file PLOTFL.TMP"),
            std::string::npos);
  // With no scratch file there is nothing to keep, so the question is skipped and the script holds
  // no answer for it.
  EXPECT_EQ(out.str().find("Do you want hardcopy of this plot"), std::string::npos);
  EXPECT_GT(std::count(log.begin(), log.end(), "draw"), 10) << "the screen still gets the plot";
  pv::plot::endgrf(*g);
  EXPECT_FALSE(fs::exists("POWVIEW.PS"));
  EXPECT_TRUE(fs::is_directory("PLOTFL.TMP")) << "not removed by the program";
}

TEST_F(Hardcopy, UnwritableEpsAsksForAnotherName) {
  fs::create_directory("x.EPS");  // a directory cannot be opened as the file
  // x.EPS exists, so the overwrite question comes first and gets Y; only then does opening fail,
  // and y is the next name.
  start("Z\nC\nT\nx\nY\ny\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  plot_once(t);
  EXPECT_NE(out.str().find(" Unable to create EPS file x.EPS"), std::string::npos);
  EXPECT_TRUE(fs::exists("y.EPS"));
}

TEST_F(Hardcopy, HostileTitleStaysOneStringAndRenders) {
  start("Z\nE\nT\nhostile\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::Titles t = small_titles();
  // The text mixes what PostScript strings treat specially, parentheses and backslashes, with the
  // control bytes 0x01, 0x03, 0x1b and 0x7f.
  std::string bad = ") s showpage (x\\) ((\\\\ \x01\x03\x1b[2J\x7f tail\\";
  t[0] = bad + std::string(66 - bad.size(), ' ');
  plot_once(t);
  std::string eps = slurp("hostile.EPS");
  // The newline separates the operator on its own line from the same word inside the title.
  EXPECT_EQ(count(eps, "showpage\n"), 1) << "the title cannot add a page";
  // Each parenthesis and backslash gains a backslash, while control bytes are dropped: of the
  // sequence 0x1b [2J only the printable [2J is left.
  EXPECT_NE(eps.find("(\\) s showpage \\(x\\\\\\) \\(\\(\\\\\\\\ [2J tail\\\\"), std::string::npos);
  std::string log;
  auto pages = pvtest::render("hostile.EPS", &log, true);
  ASSERT_EQ(pages.size(), 1u) << log;
  std::string text = pvtest::render_text("hostile.EPS");
  EXPECT_NE(text.find(") s showpage (x\\) ((\\\\ [2J tail\\"), std::string::npos) << text;
  // HP-GL/2: the control bytes are gone, so the label ends where it should.
  start("Z\nA\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  plot_once(t);
  pv::plot::endgrf(*g);
  std::string h = slurp("POWVIEW.HGL");
  std::size_t lb = h.find("LB) s showpage");
  ASSERT_NE(lb, std::string::npos);
  // Byte 0x03 ends a label. The title had 0x01 ahead of its own 0x03, so if the bytes were kept,
  // the piece up to the first 0x03 would contain 0x01.
  std::size_t end = h.find('\x03', lb);
  EXPECT_EQ(h.substr(lb, end - lb).find_first_of("\x01\x1b\x7f"), std::string::npos);
}

TEST_F(Hardcopy, AxisEscapesPrintOnPaper) {
  start("Z\nB\n\n");
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  pv::plot::PlotRequest r = small_request();
  r.ifdsp = 'D';
  // With this value the times 1 to 5 become d-spacings 0.2 to 1.0, so all five points can be
  // drawn.
  r.difc = 5.0f;  // ms per Angstrom
  pv::plot::Titles t = small_titles();
  pv::plot::plot_command(*dlg, *g, r, t);
  pv::plot::endgrf(*g);
  std::string ps = slurp("POWVIEW.PS");
  // The \A escape from plot_xlabel closes the string and shows the glyph by name, so it does not
  // depend on the font's character encoding.
  EXPECT_NE(ps.find("(D-spacing, ) s\n/Aring glyphshow"), std::string::npos);
  std::string log;
  ASSERT_EQ(pvtest::render("POWVIEW.PS", &log).size(), 1u) << log;
  std::string text = pvtest::render_text("POWVIEW.PS");
  // The glyphs are shown by name, so the text extraction lists them as separate items.
  EXPECT_NE(text.find("D-spacing, "), std::string::npos) << text;
  EXPECT_NE(text.find("\xc3\x85"), std::string::npos) << text;  // U+00C5, the Angstrom sign
  EXPECT_NE(text.find("\xc2\xb5"), std::string::npos) << text;  // U+00B5, mu
}

}  // namespace
