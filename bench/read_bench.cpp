// Times readhst on 200000-point banks of each record format against std::getline over the
// same file, and loading a 50000-record instrument file into the keyed store.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "instrument/instrument.h"
#include "rawdata/rawdata.h"

namespace {

// Thread CPU time (user + system, so the kernel's reading counts for both jobs): less
// disturbed than wall time when the machine is shared.
double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Best times of two jobs run alternately, so that a busy machine slows both alike.
template <typename F, typename G>
void best_of(int n, F f, G g, double& tf, double& tg) {
  tf = tg = 1e30;
  for (int i = 0; i < n; ++i) {
    const double t0 = now();
    f();
    const double t1 = now();
    g();
    const double t2 = now();
    tf = std::min(tf, t1 - t0);
    tg = std::min(tg, t2 - t1);
  }
}

void read_lines(const std::string& path, long& lines) {
  std::ifstream in(path);
  std::string s;
  lines = 0;
  while (std::getline(in, s)) ++lines;
}

bool run(const std::string& args) {
  std::string cmd = std::string(MAKE_EXAMPLES) + " " + args;
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string dir = BENCH_DIR;
  pv::Units units;
  std::istringstream in;
  std::ostringstream out;
  pv::dialogue::Dialogue d(units, in, out);
  int status = 0;
  for (const char* fmt : {"STD", "ESD", "ALT", "FXY", "FXYE"}) {
    if (!only.empty() && only != fmt) continue;
    const std::string path = dir + "/bench_" + fmt + ".raw";
    if (!run(std::string("--bank ") + fmt + " 200000 " + path)) {
      std::cerr << "cannot generate " << path << "\n";
      return 1;
    }
    long lines = 0;
    int unit = units.open(path, pv::Units::Mode::kRead, 11);
    pv::Histogram h;
    pv::TimeMapCom tm;
    std::string title;
    int ierr = 0;
    double tl, tr;
    best_of(
        15, [&] { read_lines(path, lines); },
        [&] { ierr = pv::rawdata::readhst(d, unit, 1, "PNTR", title, h, tm, true); }, tl, tr);
    units.close(unit);
    if (ierr != 0 || h.npts != 200000) {
      std::cerr << fmt << ": readhst failed (ierr " << ierr << ", " << h.npts << " points)\n" << out.str();
      status = 1;
    }
    std::printf("read_%s: %ld lines, getline %.2f ms, readhst %.2f ms\n", fmt, lines, tl * 1e3, tr * 1e3);
    std::printf("bench read_%s: ratio %.2f\n", fmt, tr / tl);
  }
  if (!only.empty() && only != "isam") return status;
  const std::string inst = dir + "/bench_50000.prm";
  if (!run("--inst 50000 " + inst)) return 1;
  long lines = 0;
  pv::instrument::Isam isam;
  int count = 0;
  double tl, ts;
  best_of(
      15, [&] { read_lines(inst, lines); },
      [&] {
        int u = pv::instrument::opnda(d, isam, inst);
        pv::instrument::startisam(d, isam, u);
        count = isam.slot[0].count;
        pv::instrument::closeisam(d, isam, u);
      },
      tl, ts);
  std::printf("isam_load: %d records, getline %.2f ms, load %.2f ms\n", count, tl * 1e3, ts * 1e3);
  std::printf("bench isam_load: ratio %.2f\n", ts / tl);
  return status;
}
