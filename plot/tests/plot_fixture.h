// Test fixture of the plot tests: a private working directory, a scripted dialogue, a
// recording screen device and helpers to read files and render PostScript with Ghostscript.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/units.h"
#include "dialogue/dialogue.h"
#include "plot/device.h"
#include "plot/plot.h"

namespace pvtest {

namespace fs = std::filesystem;

// A screen device that records the calls and answers cursor reads from a script.
struct CursorEvent {
  float x, y;
  char ch;
};
class FakeDevice : public pv::plot::ScreenDevice {
 public:
  std::vector<std::string>* log;
  std::vector<CursorEvent>* events;
  std::function<void()>* on_eras;
  FakeDevice(std::vector<std::string>* l, std::vector<CursorEvent>* e, std::function<void()>* oe)
      : log(l), events(e), on_eras(oe) {}
  void rec(const std::string& s) { log->push_back(s); }
  void scr(int ci, float, float, float) override { rec("scr " + std::to_string(ci)); }
  void eras() override {
    rec("eras");
    if (*on_eras) (*on_eras)();
  }
  void ask(bool) override { rec("ask"); }
  void qvsz(float& x1, float& x2, float& y1, float& y2) override {
    x1 = 0, x2 = 8.5f, y1 = 0, y2 = 6.375f;
  }
  void vsiz(float, float, float, float) override {}
  void wnad(float x1, float x2, float y1, float y2) override { w_ = {x1, x2, y1, y2}; }
  void qwin(float& x1, float& x2, float& y1, float& y2) override {
    x1 = w_[0], x2 = w_[1], y1 = w_[2], y2 = w_[3];
  }
  void move(float, float) override { rec("move"); }
  void draw(float, float) override { rec("draw"); }
  void pt1(float, float, int) override { rec("pt1"); }
  void ptxt(float, float, float, float, const std::string& t) override { rec("ptxt " + t); }
  void sls(int) override {}
  void sci(int) override {}
  void slw(int) override {}
  void scf(int) override {}
  void sch(float) override {}
  void band(int, int, float, float, float& x, float& y, char& ch) override {
    rec("band");
    x = y = 0;
    ch = ' ';
  }
  void curs(float& x, float& y, char& ch) override {
    rec("curs");
    if (events->empty()) {
      x = y = 0;
      ch = 'X';
      return;
    }
    x = events->front().x;
    y = events->front().y;
    ch = events->front().ch;
    events->erase(events->begin());
  }
  void leave_graphics() override { rec("leave"); }
  void clos() override { rec("clos"); }

 private:
  std::array<float, 4> w_{0, 1, 0, 1};
};

// Runs each test in a fresh directory; `start(input)` makes the dialogue.
class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/pv_plot_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    g.reset();
    dlg.reset();
    units.reset();
    fs::current_path(old_);
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir_, ec);
  }
  void start(const std::string& input) {
    in = std::make_unique<std::istringstream>(input);
    units = std::make_unique<pv::Units>();
    dlg = std::make_unique<pv::dialogue::Dialogue>(*units, *in, out);
    g = std::make_unique<pv::plot::Graphics>();
  }
  // Replaces the screen by the recording device.
  void use_fake_screen() {
    g->open_device = [this](const std::string& name) -> std::unique_ptr<pv::plot::ScreenDevice> {
      opened.push_back(name);
      return std::make_unique<FakeDevice>(&log, &events, &on_eras);
    };
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> r;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) r.push_back(l);
    return r;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  fs::path old_, dir_;
  std::unique_ptr<std::istringstream> in;
  std::ostringstream out;
  std::unique_ptr<pv::Units> units;
  std::unique_ptr<pv::dialogue::Dialogue> dlg;
  std::unique_ptr<pv::plot::Graphics> g;
  std::vector<std::string> log, opened;
  std::vector<CursorEvent> events;
  std::function<void()> on_eras;
};

// A decoded RGB picture (from Ghostscript's PNG through ImageMagick's PPM).
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * w + x)]; }
  int count_if(bool (*pred)(const unsigned char*)) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pred(at(x, y))) ++n;
    return n;
  }
  // Longest horizontal run of dark pixels (the frame's bottom and top lines).
  int longest_dark_run() const {
    int best = 0;
    for (int y = 0; y < h; ++y) {
      int run = 0;
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = at(x, y);
        if (p[0] < 100 && p[1] < 100 && p[2] < 100) {
          best = std::max(best, ++run);
        } else {
          run = 0;
        }
      }
    }
    return best;
  }
};
inline bool is_red(const unsigned char* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }
inline bool is_green(const unsigned char* p) { return p[1] > 180 && p[0] < 90 && p[2] < 90; }
inline bool is_dark(const unsigned char* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

bool have_tool(const char* name);
// Renders every page of `ps` to PNG with Ghostscript; returns the pages as pictures (empty
// on a Ghostscript error, with its messages in *log).
std::vector<Picture> render(const std::string& ps, std::string* log, bool eps = false);
// Text of the file as Ghostscript's txtwrite device extracts it.
std::string render_text(const std::string& ps);
// Number of operands a PostScript file leaves on Ghostscript's operand stack (-1 when
// Ghostscript fails).
int ps_stack_depth(const std::string& ps);

}  // namespace pvtest
