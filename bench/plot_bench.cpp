// Times the P command on a 200000-point bank (hardcopy option B, no screen) in low and high
// resolution against reading the same bank with readhst.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "plot/plot.h"
#include "rawdata/rawdata.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double best_of(int n, F f) {
  double best = 1e30;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // "low" repeats only the low-resolution plot (for profiling).
  const bool only_low = argc > 1 && std::string(argv[1]) == "low";
  const std::string path = std::string(BENCH_DIR) + "/bench_plot_STD.raw";
  if (std::system((std::string(MAKE_EXAMPLES) + " --bank STD 200000 " + path).c_str()) != 0) {
    std::cerr << "cannot generate " << path << "\n";
    return 1;
  }
  const int reps = only_low ? 50 : 3;
  pv::Units units;
  std::istringstream quiet;
  std::ostringstream sink;
  pv::dialogue::Dialogue rd(units, quiet, sink);
  pv::Histogram h;
  pv::TimeMapCom tm;
  std::string title;
  int ierr = 0;
  int unit = units.open(path, pv::Units::Mode::kRead, 11);
  const double tread =
      best_of(reps, [&] { ierr = pv::rawdata::readhst(rd, unit, 1, "PNTR", title, h, tm, true); });
  units.close(unit);
  if (ierr != 0 || h.npts != 200000) {
    std::cerr << "readhst failed (ierr " << ierr << ", " << h.npts << " points)\n" << sink.str();
    return 1;
  }
  for (float& t : h.tof) t /= 1000.0f;  // the main loop's conversion to ms

  // Screen "Z", hardcopy B; every plot then answers the scale question with an empty line.
  std::string answers = "Z\nB\n";
  for (int i = 0; i < 2 * reps; ++i) answers += "\n";
  std::istringstream in(answers);
  std::ostringstream out;
  pv::dialogue::Dialogue d(units, in, out);
  pv::plot::Graphics g;
  pv::plot::strtgr(d, g, "BENCHPLT");
  pv::plot::Titles titles{title, std::string(66, ' '), std::string(66, ' ')};
  pv::plot::PlotRequest req;
  req.htype = "PNTR";
  req.iscal = 5;  // the start-up plot options: points joined by lines
  req.difc = 5.0f;
  req.npts = h.npts;
  req.tof = h.tof.data();
  req.yo = h.yo.data();
  double tplot[2];
  tplot[1] = 0;
  for (int hires = 0; hires < (only_low ? 1 : 2); ++hires) {
    req.hires = hires;
    tplot[hires] = best_of(reps, [&] { pv::plot::plot_command(d, g, req, titles); });
  }
  pv::plot::endgrf(g);
  auto size = std::filesystem::file_size("BENCHPLT.PS");
  std::filesystem::remove("BENCHPLT.PS");
  std::printf("plot: readhst %.2f ms, P low %.2f ms, P high %.2f ms (%lld bytes of PostScript)\n",
              tread * 1e3, tplot[0] * 1e3, tplot[1] * 1e3, static_cast<long long>(size));
  std::printf("bench plot_low: ratio %.3f\n", tplot[0] / tread);
  std::printf("bench plot_high: ratio %.3f\n", tplot[1] / tread);
  return 0;
}
