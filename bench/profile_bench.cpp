// Cost of one profile evaluation with derivatives, per function, as a multiple of one expf
// call measured in the same run.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "profile/profile.h"

namespace {

volatile float g_sink;

// Seconds per call of fn(i) over n calls, best of several repetitions.
template <class F> double time_per_call(F&& fn, int n) {
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    float acc = 0;
    for (int i = 0; i < n; ++i) acc += fn(i);
    const auto t1 = std::chrono::steady_clock::now();
    g_sink = acc;
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / n);
  }
  return best;
}

struct Bench {
  const char* name;
  const char* htype;
  int ipt;
  float tth;
  std::array<float, 10> par;
  float width;  // scan units; offsets sweep +- 8 widths, as a refinement window does
};

}  // namespace

int main() {
  using pv::profile::prpcalc;
  const int n_exp = 4000000;
  std::vector<float> xs(1024);
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = -20.0f + 20.0f * float(i) / float(xs.size());
  const double t_exp = time_per_call([&](int i) { return std::exp(xs[i & 1023]); }, n_exp);
  std::printf("expf: %.2f ns per call\n", t_exp * 1e9);

  const Bench benches[] = {
      {"expgaus1", "PNT ", 1, 0, {10, 1, 0.3f, 0.02f, 30}, 0.2f},
      {"ikpelko", "PNT ", 2, 0, {10, 1, 0.3f, 0.02f, 0.5f, 30, 8}, 0.2f},
      {"epsvoigt", "PNT ", 3, 0, {10, 1, 0.3f, 0.02f, 30, 8}, 0.2f},
      {"simgaus1", "PNC ", 1, 4000, {40, 1, 4, 20}, 0.1f},
      {"pscvgt1", "PNC ", 2, 4000, {40, 1, 4, 20, 3}, 0.1f},
      {"pscvgt1_wideasy", "PNC ", 2, 4000, {40, 1, 30, 20, 3}, 0.2f},
      {"psvfcj", "PXC ", 3, 4000, {40, 1, 0.01f, 0.02f, 20, 3}, 0.1f},
      {"psvfcj_lowangle", "PXC ", 3, 800, {8, 1, 0.02f, 0.02f, 9, 1}, 0.2f},
      {"edsgaus1", "PXE ", 1, 0, {20, 1, 0.01f}, 0.3f},
      {"psvoigt", "PXE ", 2, 0, {20, 1, 0.01f, 0.05f}, 0.3f},
  };
  for (const Bench& b : benches) {
    std::array<float, 10> par = b.par, derv{};
    std::vector<float> dx(1024), tth(1024);
    for (int i = 0; i < 1024; ++i) {
      dx[i] = b.width * (-8.0f + 16.0f * float(i) / 1023.0f);
      tth[i] = b.tth + 100 * dx[i];
    }
    // Fewer calls for the expensive shapes; each run stays near 0.1 s.
    float f0 = 0;
    const double probe = time_per_call([&](int i) {
      prpcalc(b.htype, tth[i & 1023], b.ipt, par, dx[i & 1023], f0, derv);
      return f0;
    }, 2000);
    const int n = std::clamp(int(0.05 / probe), 2000, 2000000);
    const double t = time_per_call([&](int i) {
      float f = 0;
      prpcalc(b.htype, tth[i & 1023], b.ipt, par, dx[i & 1023], f, derv);
      return f + derv[0];
    }, n);
    std::printf("%-16s %8.1f ns per call\n", b.name, t * 1e9);
    std::printf("bench profile_%s: ratio %.1f\n", b.name, t / t_exp);
  }
  return 0;
}
