// Axes and labels: the fixed page with titles and frame, and the tick rules of both axes.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran.h"
#include "plot/internal.h"
#include "plot/plot.h"

namespace pv::plot {

namespace {

// Values beyond this are treated as this (keeps every product below float overflow).
constexpr float kHuge = 1.0e30f;

// std::clamp passes a NaN through unchanged, so NaN is turned into 0 first. Infinities end at the
// limit, which leaves axis_ticks with finite limits to work on.
float sane(float v) {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -kHuge, kHuge);
}

// Cuts toward zero: 2.7 gives 2 and -2.7 gives -2. The tick rules below add 1 where that goes the
// wrong way.
long trunc_l(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<long>(std::clamp(v, -1.0e15, 1.0e15));
}

// 250 gives 2, 0.05 gives -1 and 0.5 gives 0, because the cut is toward zero and not down.
int ilog10(float v) {  // truncated log10 of |v|, 0 for 0
  if (v == 0) return 0;
  return static_cast<int>(trunc_l(std::log10(std::fabs(v))));
}

}  // namespace

AxisTicks axis_ticks(float a, float b, bool yaxis) {
  AxisTicks t;
  a = sane(a);
  b = sane(b);
  // Degenerate range: relative test; the widening is relative to the values, so that it
  // still opens a range where a +-1 would vanish in single precision.
  float mag = std::fabs(a) + std::fabs(b);
  // The floor of 1e-7 keeps the division defined when both limits are 0. That case opens to -1..1,
  // while 1e6..1e6 has mag 2e6 and widens by 200 on each side.
  if (std::fabs(a - b) / std::max(mag, 1.0e-7f) <= 1.0e-5f) {
    float w = std::max(1.0f, 1.0e-4f * mag);
    a -= w;
    b += w;
  }
  float d = (b - a) * (yaxis ? 0.06f : 0.04f);
  t.lo = a - d;
  t.hi = b + d;
  float range = std::fabs(t.hi - t.lo);
  // The step starts one decade below the rounded decade of the range, then grows through 2 and 5
  // to 10 times that until the count is under lim. For y data 0..10 the range is 11.2, p is 1 and
  // step 1; 11.2 is not under 7, so the step becomes 2.
  t.p = static_cast<int>(std::lround(std::log10(range)));
  float step = 0.1f * std::pow(10.0f, static_cast<float>(t.p));
  float lim = yaxis ? 7.0f : 12.0f;
  if (range / step >= lim) step *= 2.0f;
  if (range / step >= lim) step *= 2.5f;
  if (range / step >= lim) step *= 2.0f;
  t.step = step;
  double u = (t.lo + 0.6 * d) / step;
  // The first tick is a multiple of step inside the margin. A lower limit of 4.8 with d 0.2 and
  // step 1 gives u = 4.92, cut to 4, plus 1 = 5. Below zero the cut already moves up, so nothing
  // is added.
  t.first =
      t.lo >= 0 ? step * static_cast<float>(trunc_l(u) + 1) : step * static_cast<float>(trunc_l(u));
  // Mirror case: above zero the cut moves down into the range. Below zero the 1 is added to the
  // magnitude, so -4.8 with d 0.2 and step 1 ends at -5.
  if (t.hi >= 0)
    t.last = step * static_cast<float>(trunc_l((t.hi - 0.6 * d) / step));
  else
    t.last = -step * static_cast<float>(trunc_l(std::fabs(t.hi - 0.3 * d) / step) + 1);
  int e1 = ilog10(t.first), e2 = ilog10(t.last);
  // Small positive exponents need no power of ten: x labels reach the hundreds and y labels the
  // tens before a factor is split off.
  auto count_zero = [&](int e) { return yaxis ? e == 1 : (e == 1 || e == 2); };
  if (count_zero(e1)) e1 = 0;
  if (count_zero(e2)) e2 = 0;
  t.e = std::max(std::abs(e1), std::abs(e2));
  if (e2 < 0) t.e = -t.e;
  // Enough decimals to tell neighbouring ticks apart after scaling. For x data 1000..1010, e is 3
  // and p is 1, which gives 3 decimals and labels 1.000 to 1.010.
  t.decimals = std::clamp(t.e - t.p + 1, 1, 9);
  long nt = std::lround((t.last - t.first) / step) + 1;
  t.nticks = static_cast<int>(std::clamp(nt, 0L, 100L));
  float scale = std::pow(10.0f, static_cast<float>(t.e));
  for (int i = 0; i < t.nticks; ++i) {
    float tv = t.first + static_cast<float>(i) * step;
    float v = tv / scale;
    int n = t.decimals, w;
    // The width covers sign, digits and point: with one decimal, -9.5 takes 4 columns, -12.3 takes
    // 5 and -123.4 takes 6.
    if (yaxis)
      w = v > -10 ? n + 3 : (v <= -100 ? n + 5 : n + 4);
    else
      w = (v > -10 && v < 100) ? n + 3 : (v <= -100 ? n + 5 : n + 4);
    std::string lab = fortran::fmt_f(v, w, n);
    if (lab.find('*') != std::string::npos) {
      // Does not fit the rule's width: a field wide enough for the value.
      for (int ww = w + 1; ww <= 40; ++ww) {
        lab = fortran::fmt_f(v, ww, n);
        if (lab.find('*') == std::string::npos) break;
      }
    }
    if (lab.size() < 8) lab.resize(8, ' ');
    t.labels.push_back(lab);
  }
  return t;
}

// The 12.5 by 7.5 frame drawn here is the same area to which xyaxes scales its ticks, so the two
// sizes must change together.
void lablplt(Graphics& g, const Titles& titles, const std::string& xlabel,
             const std::string& ylabel) {
  gplstup(g, -1.0f, 13.0f, -1.7f, 8.3f);
  glstyle(g, 1, 1, 1);
  gltext(g, -0.7f, 8.0f, 0.18f, 0.0f, titles[0]);
  glstyle(g, 1, 1, 1);
  gltext(g, -0.7f, 7.6f, 0.18f, 0.0f, titles[1]);
  glstyle(g, 1, 0, 1);
  gltext(g, -0.7f, -1.5f, 0.1f, 0.0f, titles[2]);
  pltarea(g, 0.0f, 12.5f, 0.0f, 7.5f);
  gmova2(g, 0.0f, 0.0f);
  glstyle(g, 1, 0, 1);
  glina2(g, 12.5f, 0.0f);
  glina2(g, 12.5f, 7.5f);
  glina2(g, 0.0f, 7.5f);
  glina2(g, 0.0f, 0.0f);
  // Strokes the frame in the PostScript output before the label text follows.
  psflush(g);
  gltext(g, 0.0f, -0.75f, 0.18f, 0.0f, xlabel);
  glstyle(g, 1, 0, 1);
  gltext(g, -0.5f, 0.0f, 0.18f, 90.0f, ylabel);
  glstyle(g, 1, 0, 1);
}

// Stores the widened limits in g.plimits and places ticks by them. For x data 0..10 the limits are
// -0.4..10.4, so tick 0 lands at 0.4 * 12.5 / 10.8 = 0.46.
void xyaxes(Graphics& g, float x1, float x2, float y1, float y2) {
  for (int axis = 0; axis < 2; ++axis) {
    bool y = axis == 1;
    AxisTicks t = axis_ticks(y ? y1 : x1, y ? y2 : x2, y);
    if (y) {
      g.plimits.ymin = t.lo;
      g.plimits.ymax = t.hi;
    } else {
      g.plimits.xmin = t.lo;
      g.plimits.xmax = t.hi;
    }
    float range = std::fabs(t.hi - t.lo);
    if (t.e != 0) {
      std::string ie = fortran::fmt_i(t.e, 2);
      // An exponent such as -10 needs three columns; two would give asterisks.
      if (ie.find('*') != std::string::npos) ie = fortran::fmt_i(t.e, 3);
      std::string lab = "X10\\u" + ie;
      glstyle(g, 1, 0, 1);
      if (y)
        gltext(g, -0.5f, 5.5f, 0.18f, 90.0f, lab);
      else
        gltext(g, 10.5f, -0.75f, 0.18f, 0.0f, lab);
    }
    for (int i = 0; i < t.nticks; ++i) {
      float tv = t.first + static_cast<float>(i) * t.step;
      glstyle(g, 1, 0, 1);
      if (y) {
        float pos = (tv - t.lo) * 7.5f / range;
        gmova2(g, 0.0f, pos);
        glina2(g, 0.2f, pos);
        psflush(g);
        gmova2(g, 12.5f, pos);
        glina2(g, 12.3f, pos);
        psflush(g);
        glstyle(g, 1, 0, 1);
        gltext(g, -0.1f, pos - 0.55f, 0.18f, 90.0f, t.labels[i]);
      } else {
        float pos = (tv - t.lo) * 12.5f / range;
        gmova2(g, pos, 0.0f);
        glina2(g, pos, 0.2f);
        psflush(g);
        gmova2(g, pos, 7.5f);
        glina2(g, pos, 7.3f);
        psflush(g);
        glstyle(g, 1, 0, 1);
        gltext(g, pos - 0.35f, -0.35f, 0.18f, 0.0f, t.labels[i]);
      }
    }
  }
}

}  // namespace pv::plot
