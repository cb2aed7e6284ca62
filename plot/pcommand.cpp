// The main loop's P command: conversion of the bank to the plotted x unit and intensity
// form, scale ranges, compression, axis labels and title lines, then the histogram plot.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "common/records.h"
#include "peakfit/scan.h"
#include "plot/plot.h"

namespace pv::plot {

namespace {

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

std::string plot_xlabel(const std::string& htype, char ifdsp) {
  if (ifdsp == 'D') return pad("D-spacing, \\A", 25);
  if (ifdsp == 'Q') return pad("Q-spacing, \\A\\u-1", 25);
  switch (pv::family(htype)) {
    case 'T':
      return pad("TOF, msec", 25);
    case 'C':
      return pad("2\\gH, deg", 25);
    default:
      return pad("Energy, keV", 25);
  }
}

std::string plot_ylabel(const std::string& htype, int inorm, int ifsqrt) {
  std::string l;
  if (pv::family(htype) == 'T')
    l = inorm ? "Norm. count/\\gmsec." : "Counts/\\gmsec.";
  else
    l = inorm ? "Norm. Counts" : "Counts";  // constant wavelength and energy dispersive
  l = pad(l, 25);
  if (ifsqrt) l = pad("Sqrt-" + l.substr(0, 20), 25);
  return l;
}

void plot_processing(const PlotRequest& req, std::vector<float>& px, std::vector<float>& py) {
  px.clear();
  py.clear();
  if (req.npts <= 0 || req.tof == nullptr || req.yo == nullptr) return;
  px.reserve(req.npts);
  py.reserve(req.npts);
  const char fam = pv::family(req.htype);
  const int nranges = std::clamp(req.nranges, 0, 5);
  for (int i = 0; i < req.npts; ++i) {
    float x = req.tof[i];
    if (req.ifdsp == 'D' || req.ifdsp == 'Q') {
      float deriv = 0;
      int ierr = 0;
      float d = 0;
      // toftod works in instrument units; time of flight is consistent in ms as held here.
      if (fam == 'T')
        d = pv::peakfit::toftod(req.htype, req.difc, req.difa, req.zero, req.twotheta, x, deriv,
                                &ierr);
      else if (fam == 'C')
        d = pv::peakfit::toftod(req.htype, 0, 0, req.zero * 100.0f, req.lambda, x * 100.0f, deriv,
                                &ierr);
      else
        d = pv::peakfit::toftod(req.htype, 0, 0, 0, req.twotheta, x, deriv, &ierr);
      if (ierr != 0 || !(d > 0) || !std::isfinite(d)) continue;  // no d-spacing: not plotted
      x = req.ifdsp == 'D' ? d : 2.0f * kPi / d;
    }
    float y = req.yo[i];
    if (req.inorm && req.yi != nullptr) y *= req.yi[i];          // the incident array holds 1/Io
    if (req.ifsqrt) y = y >= 0 ? std::sqrt(y) : -std::sqrt(-y);  // signed root
    // Scale ranges: the multiplier of the highest position the point lies beyond.
    float best = -INFINITY, mult = 1.0f;
    for (int r = 0; r < nranges; ++r) {
      if (x > req.pos[r] && req.pos[r] > best) {
        best = req.pos[r];
        mult = req.mult[r];
      }
    }
    y *= mult;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    px.push_back(x);
    py.push_back(y);
  }
}

int cmprspc(const std::string& htype, int npts, const float* x, const float* y, int ratio,
            std::vector<float>& xc, std::vector<float>& yc) {
  (void)htype;
  ratio = std::clamp(ratio, 1, 99);
  xc.clear();
  yc.clear();
  if (npts <= 0) return 0;
  int m = (npts - 1) / ratio + 1;
  if (ratio == 1) {
    xc.assign(x, x + npts);
    yc.assign(y, y + npts);
    return m;
  }
  xc.reserve(m);
  yc.reserve(m);
  for (int g0 = 0; g0 < npts; g0 += ratio) {
    int g1 = std::min(npts, g0 + ratio);
    double sx = 0, sy = 0;  // double: sums of up to 99 values
    for (int i = g0; i < g1; ++i) {
      sx += x[i];
      sy += y[i];
    }
    xc.push_back(static_cast<float>(sx / (g1 - g0)));
    yc.push_back(static_cast<float>(sy / (g1 - g0)));
  }
  return m;
}

void plot_command(Dialogue& dlg, Graphics& g, const PlotRequest& req, Titles& titles) {
  if (req.npts <= 0 || req.tof == nullptr || req.yo == nullptr) {
    dlg.out() << " No histogram selected for plotting - ERROR\n";
    return;
  }
  std::vector<float>& px = g.work.bx;
  std::vector<float>& py = g.work.by;
  std::vector<float>& xc = g.work.cx;
  std::vector<float>& yc = g.work.cy;
  // Native unit, plain counts, no ranges, no compression: the bank's own arrays are plotted
  // (plothst skips non-finite values itself), saving two copies of every point.
  const bool as_read = req.ifdsp != 'D' && req.ifdsp != 'Q' && !req.inorm && !req.ifsqrt &&
                       req.nranges <= 0 && req.ratio <= 1;
  if (!as_read) plot_processing(req, px, py);
  std::string xlabel = plot_xlabel(req.htype, req.ifdsp);
  std::string ylabel = plot_ylabel(req.htype, req.inorm, req.ifsqrt);
  for (std::string& t : titles) t = pad(t, 66);
  titles[1] = titles[1].substr(0, 40) + pad(" Observed Profile", 26);
  int m = req.npts;
  const float* xs = req.tof;
  const float* ys = req.yo;
  if (!as_read) {
    m = cmprspc(req.htype, static_cast<int>(px.size()), px.data(), py.data(), req.ratio, xc, yc);
    xs = xc.data();
    ys = yc.data();
  }
  int nr = std::clamp(req.nranges, 0, 5);
  if (nr > 0) {
    std::string l3 = "Scaling:";
    for (int r = 0; r < std::min(nr, 4); ++r)
      l3 += fortran::write("(F5.1,\"(\",F5.1,\"X) \")", {req.pos[r], req.mult[r]});
    if (nr > 4) l3 += " +";  // a fifth range does not fit the line
    titles[2] = pad(l3, 66);
  }
  float tmin = 0, tmax = 0;
  bool any = false;
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(xs[i])) continue;
    if (!any) tmin = tmax = xs[i];
    any = true;
    tmin = std::min(tmin, xs[i]);
    tmax = std::max(tmax, xs[i]);
  }
  int nq = 0;
  plothst(dlg, g, m, xs, ys, tmin, tmax, 0, nullptr, nullptr, req.iscal, titles, xlabel, ylabel, 0,
          nullptr, req.hires, nq, nullptr);
  titles[2].assign(66, ' ');
}

}  // namespace pv::plot
