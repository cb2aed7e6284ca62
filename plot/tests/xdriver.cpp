// Small program for the X-window test: the device dialogue on stdin, then one bank plotted
// with the cursor on, the saved positions printed at the end. argv[1], when given, is the
// first title line.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "common/stop.h"
#include "common/units.h"
#include "dialogue/dialogue.h"
#include "plot/plot.h"

int main(int argc, char** argv) {
  pv::Units units;
  pv::dialogue::Dialogue dlg(units, std::cin, std::cout);
  pv::plot::Graphics g;
  try {
    pv::plot::strtgr(dlg, g, "POWVIEW");
    // 2000 points from 10 to 30 ms: background 100 with peaks at 15, 20 and 25.
    std::vector<float> x, y;
    for (int i = 0; i < 2000; ++i) {
      float t = 10.0f + 20.0f * i / 1999.0f;
      float v = 100.0f;
      for (float c : {15.0f, 20.0f, 25.0f}) v += 400.0f * std::exp(-(t - c) * (t - c) / 0.08f);
      x.push_back(t);
      y.push_back(v);
    }
    std::string t1 = argc > 1 ? argv[1] : "X-window test bank";
    t1.resize(66, ' ');
    pv::plot::Titles titles{t1, std::string(66, ' '), std::string(66, ' ')};
    int nq = 5;
    std::vector<float> xq(5, 0.0f);
    pv::plot::plothst(dlg, g, 2000, x.data(), y.data(), 0, 0, 0, nullptr, nullptr, 8 | 1, titles,
                      "TOF, msec", "Counts/\\gmsec.", 0, nullptr, 0, nq, xq.data());
    std::cout << " saved " << nq << '\n';
    for (int i = 0; i < nq; ++i) std::printf(" position %.4f\n", xq[i]);
    std::fflush(stdout);
    // The same in a file, for runs whose standard output is a terminal window.
    if (std::FILE* f = std::fopen("xdriver.out", "w")) {
      std::fprintf(f, " saved %d\n", nq);
      for (int i = 0; i < nq; ++i) std::fprintf(f, " position %.4f\n", xq[i]);
      std::fclose(f);
    }
    pv::plot::endgrf(g);
    std::cout << " driver done" << std::endl;
  } catch (const pv::Stop& s) {
    pv::plot::endgrf(g);
    std::cout.flush();
    if (!s.message.empty()) std::cerr << "STOP " << s.message << " statement executed\n";
    return 0;
  }
  return 0;
}
