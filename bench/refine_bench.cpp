// Refinement benchmark: time per cycle of the straightforward single-threaded accumulation of
// the packed normal matrix against the blocked, threaded rank-k update, in one run.
#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "refine/refine.h"

namespace {

using Par = std::array<float, 10>;
using Flags = std::array<char, 10>;

// The third character of htype picks the branch in make: 'T' gives a time-of-flight pattern in ms,
// anything else one in degrees. fn only labels the printed results.
struct Case {
  const char* fn;
  std::string htype;
  int ipt;
  int npts, npk;
};

// One pattern of npk evenly spaced peaks over npts points on a flat background.
struct Problem {
  // x, yobs, w and ycalc run in parallel with npts entries each, par and flags with npk each.
  // refpeaks gets them as bare pointers plus counts, so these lengths must match the Case.
  std::vector<float> x, yobs, w, ycalc;
  std::vector<Par> par;
  std::vector<Flags> flags;
};

Problem make(const Case& c) {
  Problem p;
  const bool tof = c.htype[2] == 'T';
  const float x0 = tof ? 2.0f : 20.0f;                       // ms or degrees
  // The step shrinks as npts grows, so the span stays at 0.8 ms or 40 degrees: 2000 points step by
  // 4e-4 ms, 20000 by 4e-5. Larger cases sample the same range more densely.
  const float step = tof ? 4e-4f * 2000.0f / float(c.npts) : 0.02f * 2000.0f / float(c.npts);
  const float span = step * float(c.npts);
  p.x.resize(size_t(c.npts));
  for (int i = 0; i < c.npts; ++i) p.x[size_t(i)] = x0 + step * float(i);
  for (int k = 0; k < c.npk; ++k) {
    Par q{};
    // Centres sit in the middle of npk equal slots, clear of both ends: five peaks over 2.0 to 2.8
    // ms fall at 2.08, 2.24, 2.40, 2.56 and 2.72.
    q[0] = x0 + span * (float(k) + 0.5f) / float(c.npk);
    q[1] = 5000.0f;
    if (tof) {
      q[2] = 0.2f; q[3] = 0.05f; q[4] = 30.0f; q[5] = 3.0f;   // alp bet sig gam
    } else {
      q[2] = 0.5f; q[3] = 100.0f; q[4] = 5.0f;                 // asy sig gam
    }
    p.par.push_back(q);
    Flags f;
    f.fill('Y');
    p.flags.push_back(f);
  }
  // Observations: Gaussian stand-ins for the peaks plus background; only the timing matters.
  p.yobs.assign(size_t(c.npts), 10.0f);
  const float sigma = tof ? 0.006f : 0.1f;
  for (int i = 0; i < c.npts; ++i)
    for (const Par& q : p.par) {
      const float u = (p.x[size_t(i)] - q[0]) / sigma;
      // Beyond 8 sigma the term is below 400 exp(-32), about 5e-12, which a float near 10 cannot
      // register, so skipping it only saves time.
      if (std::fabs(u) < 8) p.yobs[size_t(i)] += 400.0f * std::exp(-0.5f * u * u);
    }
  p.w.resize(p.yobs.size());
  // The background keeps yobs at 10 or more, so the division is always defined.
  for (size_t i = 0; i < p.w.size(); ++i) p.w[i] = 1.0f / p.yobs[i];
  p.ycalc.assign(p.yobs.size(), 0.0f);
  return p;
}

// Seconds for one cycle from the given start, best of `reps`.
double cycle_time(const Case& c, const Problem& base, bool straightforward, int reps,
                  int* nvar, int* threads, int max_threads = 0) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    // Each repetition works on its own copy because refpeaks gets writable pointers; the copying
    // stays outside the timed span.
    Problem p = base;
    std::vector<Par> esd(p.par.size());
    std::vector<float> bkg = {10.0f, 0.0f, 0.0f}, bkesd(3);
    pv::refine::RefineState st;
    pv::refine::RefineOptions o;
    o.straightforward = straightforward;
    o.threads_used = threads;
    o.threads = max_threads;
    std::ostringstream out;
    const auto t0 = std::chrono::steady_clock::now();
    pv::refine::refpeaks(out, st, 1, c.htype, 1.5406f, 0.0f, 0.0f, 0.0f, c.npts, p.x.data(),
                         p.yobs.data(), p.w.data(), p.ycalc.data(), 3, bkg.data(), bkesd.data(),
                         'Y', c.npk, c.ipt, p.par.data(), p.flags.data(), esd.data(), o);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    // A missing cycle line is reported on stderr, but the measured time still counts.
    if (out.str().find(" Cycle   1") == std::string::npos)
      std::fprintf(stderr, "unexpected output: %s\n", out.str().c_str());
  }
  *nvar = 3 + c.npk * (c.htype[2] == 'T' ? 6 : 5);
  return best;
}

}  // namespace

int main() {
  const int threads = omp_get_max_threads();
  std::printf("refinement cycle: straightforward single-threaded packed accumulation vs "
              "blocked rank-k update (OpenBLAS dsyrk/dgemm tiles), up to %d threads\n", threads);
  // The load stays 0 where /proc/loadavg cannot be opened or parsed.
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  std::printf("machine load average at start: %.1f\n", load);
  const Case cases[] = {
      {"tof3", "PNT ", 3, 2000, 5},    {"cw2", "PNC ", 2, 2000, 5},
      {"tof3", "PNT ", 3, 20000, 20},  {"cw2", "PNC ", 2, 20000, 20},
      {"tof3", "PNT ", 3, 200000, 75}, {"cw2", "PNC ", 2, 200000, 75},
  };
  for (const Case& c : cases) {
    const Problem p = make(c);
    const int reps = c.npts <= 2000 ? 20 : c.npts <= 20000 ? 3 : 1;
    int nvar = 0, used = 0, one = 0;
    // At least two tries, even for the 200000-point cases where reps is 1, so a slow first run can
    // be dropped.
    const double fast = cycle_time(c, p, false, std::max(reps, 2), &nvar, &used);
    // The thread count goes to a throwaway variable, so used keeps the value from the threaded
    // run.
    const double slow = cycle_time(c, p, true, reps, &nvar, &one);
    const double single = cycle_time(c, p, false, reps, &nvar, &one, 1);
    std::printf("%6d points x %2d peaks %-4s (%3d variables): straightforward %9.4f s/cycle, "
                "blocked %8.4f s/cycle on %d threads (%8.4f s on 1 thread: ratio %.1f)\n",
                c.npts, c.npk, c.fn, nvar, slow, fast, used, single, slow / single);
    // This ratio is a speed-up over the threaded run, so larger is better; the one in parentheses
    // above compares against one thread.
    std::printf("bench refine_%dx%d_%s: ratio %.1f\n", c.npts, c.npk, c.fn, slow / fast);
    std::fflush(stdout);
  }
  return 0;
}
