// The X-window path under a private Xvfb: a driver program plots a bank on "/XWIN", the test
// types the dialogue, moves the pointer, presses W, P, H, clicks, and checks the readouts, the
// saved position, the end-of-plot wait, the PostScript page and a screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plot/tests/plot_fixture.h"

namespace {

namespace fs = std::filesystem;

// Window pixel of a page position for giza's default 840x640 window and the page frame.
int pix_x(float px) { return static_cast<int>(std::lround(20 + 57.143 * (px + 1))); }
int pix_y(float py) { return static_cast<int>(std::lround(34.29 + 57.143 * (8.3 - py))); }

class XWindow : public pvtest::PlotTest {
 protected:
  bool tools_missing(std::string& what) {
    for (const char* tool : {"Xvfb", "xdotool", "xauth", "xwininfo", "import", "convert", "gs"})
      if (!pvtest::have_tool(tool)) {
        what = std::string(tool) + " not installed";
        return true;
      }
    if (!fs::exists(XVFB_DRIVE)) {
      what = "xvfb-drive not found";
      return true;
    }
    return false;
  }
  // Runs `command` under xvfb-drive with the steps; returns its exit status.
  int drive(const std::string& steps, const std::string& command) {
    { std::ofstream("steps.txt") << steps; }
    // Leak checking is off for the program: fontconfig and Xlib keep their caches to the end.
    std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 ") + XVFB_DRIVE +
                      " -q -i -T 90 -o xout -f steps.txt -- " + command + " > drive.log 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string drive_logs() {
    return slurp("drive.log") + "\n" + slurp("xout/stdout.log") + slurp("xout/steps.log") +
           slurp("xout/stderr.log");
  }
  static bool load_png(const std::string& png, pvtest::Picture& pic) {
    if (std::system(("convert " + png + " shot.ppm").c_str()) != 0) return false;
    std::ifstream f("shot.ppm", std::ios::binary);
    std::string magic;
    int maxv = 0;
    f >> magic >> pic.w >> pic.h >> maxv;
    f.get();
    if (magic != "P6" || pic.w <= 0 || pic.h <= 0) return false;
    pic.rgb.resize(3 * static_cast<size_t>(pic.w) * pic.h);
    f.read(reinterpret_cast<char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
    return static_cast<bool>(f);
  }
  // The pattern is drawn in red and the bottom frame line is there (root = window + 50).
  void expect_plot_on(const pvtest::Picture& pic) {
    EXPECT_GT(pic.count_if(pvtest::is_red), 300) << "observed pattern in red";
    int dark = 0;
    for (int dy = -2; dy <= 2; ++dy)
      if (pvtest::is_dark(pic.at(50 + pix_x(6.0f), 50 + pix_y(0.0f) + dy))) ++dark;
    EXPECT_GT(dark, 0) << "bottom frame line";
  }
};

TEST_F(XWindow, CursorReadoutsSavedPositionAndScreenshot) {
  std::string missing;
  if (tools_missing(missing)) GTEST_SKIP() << missing;
  // Data window of the driver's bank (x 10..30): page x of a data value.
  pv::plot::AxisTicks ax = pv::plot::axis_ticks(10, 30, false);
  auto page_x = [&](float v) { return (v - ax.lo) * 12.5f / (ax.hi - ax.lo); };
  std::ostringstream steps;
  steps << "output screen option\nline A\n"
        << "output save graphics output\nline Y\n"
        << "output hardcopy option\nline B\n"
        << "window ^giza$\nready\nstable\nshot plot1\n"
        << "move " << pix_x(page_x(20)) << " " << pix_y(4.0f) << "\nkey w\n"
        << "move " << pix_x(page_x(15)) << " " << pix_y(4.0f) << "\nkey p\n"
        << "click 1 " << pix_x(page_x(25)) << " " << pix_y(3.0f) << "\n"
        << "move " << pix_x(page_x(12)) << " " << pix_y(5.0f) << "\nkey h\n"
        << "stable\nwshot readouts\n"
        << "key x\nsleep 0.5\nkey space\n"
        << "output Do you want hardcopy of this plot\nline Y\n"
        << "output Give X-min\nline\n"
        << "output driver done\nexit 10\n";
  ASSERT_EQ(drive(steps.str(), PLOT_XDRIVER), 0) << drive_logs();
  std::string outlog = slurp("xout/stdout.log");

  // One position saved with P, at data x 15 (a pixel is 0.0175 page units, 0.03 here).
  EXPECT_NE(outlog.find(" saved 1"), std::string::npos) << outlog;
  std::size_t pos = outlog.find(" position ");
  ASSERT_NE(pos, std::string::npos) << outlog;
  EXPECT_NEAR(std::stof(outlog.substr(pos + 10)), 15.0f, 0.1f);
  EXPECT_NE(outlog.find("  1 peaks marked"), std::string::npos);

  // Readouts went onto the kept page: W, P and the left click show x; H shows y.
  std::string ps = slurp("POWVIEW.PS");
  // Readout lines: "(" + an 11-column number + ") s".
  std::vector<float> values;
  for (const std::string& l : lines(ps)) {
    if (l.size() != 15 || l[0] != '(' || l.substr(12) != ") s") continue;
    try {
      values.push_back(std::stof(l.substr(1, 11)));
    } catch (const std::exception&) {
    }
  }
  auto near = [&](float want, float tol) {
    for (float v : values)
      if (std::fabs(v - want) <= tol) return true;
    return false;
  };
  EXPECT_TRUE(near(20.0f, 0.1f)) << ps.size();
  EXPECT_TRUE(near(15.0f, 0.1f));
  EXPECT_TRUE(near(25.0f, 0.1f));
  // The height readout at page y 5: the y window comes from the bank's range 100..~500.
  EXPECT_TRUE(
      std::any_of(values.begin(), values.end(), [](float v) { return v > 250 && v < 450; }));
  EXPECT_EQ(count(ps, "Mouse (keyboard)"), 0) << "help line only on the screen";
  std::string log;
  ASSERT_EQ(pvtest::render("POWVIEW.PS", &log).size(), 1u) << log;

  pvtest::Picture pic;
  ASSERT_TRUE(load_png("xout/plot1.png", pic));
  expect_plot_on(pic);
}

// A title with bytes from 0x80 up, giza markup and backslashes must not blank the page.
TEST_F(XWindow, HostileTitleLeavesThePlotDrawn) {
  std::string missing;
  if (tools_missing(missing)) GTEST_SKIP() << missing;
  std::string steps =
      "output screen option\nline A\noutput save graphics output\nline N\n"
      "window ^giza$\nready\nstable\nshot plot1\nkey x\nsleep 0.5\nkey space\n"
      "output Give X-min\nline\noutput driver done\nexit 10\n";
  // UTF-8 Angstrom sign, Latin-1 byte, markup and backslash escapes.
  std::string title = "'Si \xc3\x85 \xc5 a_b^c {x} \\x\\ \\'";
  ASSERT_EQ(drive(steps, std::string(PLOT_XDRIVER) + " " + title), 0) << drive_logs();
  pvtest::Picture pic;
  ASSERT_TRUE(load_png("xout/plot1.png", pic));
  expect_plot_on(pic);
}

// The real program, when it is built: the P command on the X window with the cursor on.
TEST_F(XWindow, PowviewPlotsABank) {
  std::string missing;
  if (tools_missing(missing)) GTEST_SKIP() << missing;
  const std::string powview = POWVIEW_EXE;
  if (powview.empty() || !fs::exists(powview)) GTEST_SKIP() << "powview not built";
  for (const char* f : {"tof.raw", "tof.prm"})
    fs::copy_file(std::string(POWVIEW_SOURCE_DIR) + "/examples/" + f, f);
  std::string steps =
      "output screen option\nline A\noutput save graphics output\nline Y\n"
      "output hardcopy option\nline B\n"
      "output raw histogram input file name\nline tof.raw\noutput correct file\nline Y\n"
      "output instrument parameter file name\nline /\noutput bank number desired\nline 1\n"
      "output powview command\nline C\noutput powview command\nline P\n"
      "window ^giza$\nready\nstable\nshot plot1\n"
      "move 400 300\nkey w\nkey x\nsleep 0.5\nkey space\n"
      "output Do you want hardcopy of this plot\nline Y\n"
      "output Give X-min\nline\noutput powview command\nline X\nexit 10\n";
  ASSERT_EQ(drive(steps, powview), 0) << drive_logs();
  EXPECT_NE(slurp("xout/stderr.log").find("STOP POWVIEW terminated successfully"),
            std::string::npos);
  pvtest::Picture pic;
  ASSERT_TRUE(load_png("xout/plot1.png", pic));
  expect_plot_on(pic);
  std::string ps = slurp("POWVIEW.PS");
  EXPECT_EQ(count(ps, "%%Page:   1  1"), 1);
  EXPECT_EQ(ps.substr(ps.size() - 10), "%%Trailer\n");
  EXPECT_FALSE(fs::exists("PLOTFL.TMP"));
}

// The Tektronix layer in xterm's Tek window: the dialogue is typed into the terminal, the
// plot is drawn as vectors, a key in GIN mode saves a position, the plot end returns to text.
TEST_F(XWindow, TektronixInXterm) {
  std::string missing;
  if (tools_missing(missing)) GTEST_SKIP() << missing;
  if (!pvtest::have_tool("xterm")) GTEST_SKIP() << "xterm not installed";
  // xterm's Tek window: 10-bit x = 1.385 * pixel - 3; the page maps 292.5 12-bit units per page
  // unit from x = -1; the data window is 9.2 .. 30.8 on 0 .. 12.5.
  const int px = 200;
  float tek = 4.0f * (1.385f * px - 3.0f);
  float page = -1.0f + tek / 292.5f;
  pv::plot::AxisTicks ax = pv::plot::axis_ticks(10, 30, false);
  float want = ax.lo + page * (ax.hi - ax.lo) / 12.5f;
  std::string steps =
      "class tektronix\nstable\ntype C\nkey Return\nsleep 0.3\ntype N\nkey Return\n"
      "sleep 1\nstable\nwshot tek\nmove 377 285\nkey w\nmove " +
      std::to_string(px) +
      " 285\nkey p\nsleep 0.5\nkey x\nsleep 1\n"
      "window tekplot\nkey Return\nexit 10\n";
  ASSERT_EQ(drive(steps, std::string("xterm -t -T tekplot -e ") + PLOT_XDRIVER), 0) << drive_logs();
  std::string res = slurp("xdriver.out");
  EXPECT_NE(res.find(" saved 1"), std::string::npos) << res;
  std::size_t pos = res.find(" position ");
  ASSERT_NE(pos, std::string::npos) << res;
  EXPECT_NEAR(std::stof(res.substr(pos + 10)), want, 0.15f);
  pvtest::Picture pic;
  ASSERT_TRUE(load_png("xout/tek.png", pic));
  EXPECT_GT(pic.longest_dark_run(), 400) << "frame line drawn in the Tek window";
}

TEST_F(XWindow, NoDisplayStops) {
  if (!fs::exists(PLOT_XDRIVER)) GTEST_SKIP();
  std::string cmd =
      std::string("printf 'A\\nN\\n' | env -u DISPLAY ") + PLOT_XDRIVER + " > o.log 2> e.log";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(slurp("e.log").find("STOP Error: cannot set graphics mode statement executed"),
            std::string::npos)
      << slurp("e.log");
}

}  // namespace
