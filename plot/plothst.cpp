// The histogram plot: range selection, thinning, scaling, observed/calculated/difference
// curves, reflection markers, the cursor mode and the scale dialogue between plots.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "plot/device.h"
#include "plot/internal.h"
#include "plot/plot.h"

namespace pv::plot {

namespace {

// Indices (into `idx`) of the points of one curve that are plotted: a point is taken when its
// position has reached the next grid position in the direction of the data; at most nmax.
void thin(const std::vector<int>& idx, const float* x, int nmax, std::vector<int>& out) {
  out.clear();
  if (idx.empty()) return;
  double first = x[idx.front()], last = x[idx.back()];
  // The step is signed, so a descending pattern gets a negative grid. Equal end positions give a
  // step of 0, and then points are taken in order until nmax is reached.
  double grid = (last - first) / (nmax - 1);
  bool down = last < first;
  double next = first;
  for (int i : idx) {
    if (static_cast<int>(out.size()) >= nmax) break;
    double xi = x[i];
    bool reached = down ? xi <= next : xi >= next;
    if (!reached) continue;
    out.push_back(i);
    double k = static_cast<double>(out.size());
    // Counting from the first position instead of adding steps keeps rounding errors from piling
    // up. With first 0, grid 1 and two points taken, the next target is 2.
    next = first + k * grid;
    // After a gap the target would lie behind the point just taken, so it moves up to that point.
    // Following points are then all accepted until the count catches up with the grid, which
    // spends the unused share of nmax on them.
    if (down ? xi < next : xi > next) next = xi;
  }
}

std::string readout(float v) {
  float a = std::fabs(v);
  // Zero also takes this form because it is below 0.1. At the upper limit 100000.0000 just fills
  // the 11 columns of the fixed form.
  if (a > 100000.0f || a < 0.1f) return fortran::write("(1PE11.4)", {v});
  return fortran::write("(F11.4)", {v});
}

}  // namespace

void cnvcurs(const Graphics& g, float px, float py, float& tx, float& ty) {
  const Plimits& p = g.plimits;
  // Inverts the linear page mapping: with xmin 10, xmax 20, pxorg 0 and pxlen 12.5, page position
  // 6.25 gives 15. A zero axis length returns the lower limit instead of dividing by zero.
  tx = p.pxlen != 0 ? p.xmin + (px - p.pxorg) * (p.xmax - p.xmin) / p.pxlen : p.xmin;
  ty = p.pylen != 0 ? p.ymin + (py - p.pyorg) * (p.ymax - p.ymin) / p.pylen : p.ymin;
}

void gdcursr(Graphics& g, float& px, float& py, char& key) {
  // Without a screen the exit key is returned at once, which ends the cursor loop of plothst.
  if (!g.device) {
    px = 0;
    py = 0;
    key = 'X';
    return;
  }
  char ch = ' ';
  // Buffered drawing has to reach the screen before the wait, or the user would point at an
  // incomplete plot. Buffering resumes afterwards.
  g.device->ebuf();
  g.device->curs(px, py, ch);
  g.device->bbuf();
  if (!std::isfinite(px)) px = 0;
  if (!std::isfinite(py)) py = 0;
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  // PGPLOT reports the left and middle mouse buttons as A and D. The upper-casing above comes
  // first so that typed a and d are mapped as well.
  if (ch == 'A') ch = 'W';
  if (ch == 'D') ch = 'H';
  key = ch;
}

// Asks for the x range, then for the scaling type. The caller must test tmin == tmax before using
// scltyp, which is still blank when no plot is wanted; yminn and ymaxn are set only for type R.
void plotscal(Dialogue& dlg, Graphics& g, float t0, float t1, char& scltyp, float& tmin,
              float& tmax, float ymin, float ymax, float& yminn, float& ymaxn) {
  scltyp = ' ';
  while (true) {
    std::string ans = fortran::write("(1PE12.5)", {tmin});
    dlg.redtrmc("Give X-min and X-max for next plot| (default plot=\"0 0\" & <CR> for no plot)", 0,
                ans, 12);
    std::string t = ans;
    std::size_t e = t.find_last_not_of(' ');
    t = e == std::string::npos ? std::string() : t.substr(0, e + 1);
    std::size_t b = t.find_first_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b);
    if (t.empty()) {
      tmax = tmin;
      return;
    }
    // A slash keeps both limits as they came in and goes straight to the scaling question.
    if (t[0] == '/') break;
    std::string num = t.substr(0, t.find(' '));
    int err = 0;
    float v = pv::dialogue::sgflot(num, 1, static_cast<int>(num.size()), 0, tmin, err);
    if (err != 0 || !std::isfinite(v)) {
      dlg.out() << " - ERROR - ***" << ans.substr(0, 12) << " *** Uninterpretable string \n";
      continue;
    }
    tmin = v;
    dlg.redtrmr("Give X-max for new plot", 1, tmax);
    // The answer 0 0 restores the range of the plothst call, however far earlier plots have zoomed
    // in.
    if (tmin == 0 && tmax == 0) {
      tmin = t0;
      tmax = t1;
    }
    // The negated test also rejects a NaN limit.
    if (!(tmin < tmax)) {
      dlg.out() << " TMIN must be smaller than TMAX. Try again\n";
      continue;
    }
    break;
  }
  int flag = 1;
  while (true) {
    std::string ans = " ";
    dlg.redtrmc("Type of scaling desired (<?>,A,R,S)", flag, ans, 1);
    pv::dialogue::upcase(ans);
    char c = ans.empty() ? ' ' : ans[0];
    if (c == 'A' || c == 'S') {
      scltyp = c;
      return;
    }
    if (c == 'R') {
      scltyp = 'R';
      yminn = ymin;
      ymaxn = ymax;
      int f = 1;
      while (true) {
        dlg.redtrmr("Enter new YMIN and YMAX", f, yminn);
        dlg.redtrmr("Enter new YMAX", 1, ymaxn);
        if (yminn < ymaxn) return;
        dlg.out() << " YMIN must be less than YMAX, try again\n";
        f = 0;
      }
    }
    dlg.out() << " A = automatic, R = revise, S = same Y-axis scaling\n";
    flag = 0;
  }
}

// Each pass of the main loop selects points, settles the y range, draws the curves, runs the
// cursor mode and then asks for the next range. The y range and the marker and difference
// positions stay in g.plothst, so a later pass or call can reuse them.
void plothst(Dialogue& dlg, Graphics& g, int n, const float* x, const float* y, float tmin,
             float tmax, int nc, const float* xc, const float* yc, int icntl, const Titles& titles,
             const std::string& xlabel, const std::string& ylabel, int phases, const int* codes,
             int hires, int& nq, float* xq) {
  g.units = &dlg.units();
  Plothst& st = g.plothst;
  const int nqmax = std::max(nq, 0);
  int nsaved = 0;
  if (n < 0) n = 0;
  if (x == nullptr || y == nullptr) n = 0;
  const bool errx = (icntl & 16) != 0, erry = (icntl & 32) != 0;
  const bool errors = errx || erry;
  int ncalc = std::abs(nc);
  if (xc == nullptr || yc == nullptr) ncalc = 0;
  // With error crosses xc and yc hold standard deviations, so there is no calculated curve to
  // subtract.
  const bool diff = nc < 0 && ncalc > 0 && !errors;
  if (errors) ncalc = std::min(ncalc, n);  // standard deviations per observed point
  const int nmax = hires != 0 ? 200000 : 5000;
  // The highest phase asked for decides how many marker rows get space. For phases = 20, bits 2
  // and 4 are set, meaning phases 1 and 3, so mphase is 3 and the row of phase 2 stays empty.
  int mphase = 0;
  for (int k = 1; k <= 9; ++k)
    if (phases & (1 << (k + 1))) mphase = k;
  if (codes == nullptr) mphase = 0;

  // The x range of the call (the default plot of the scale dialogue): tmin to tmax, or the
  // first to the last finite position of the pattern when tmin >= tmax.
  float t0 = 0, t1 = 0;
  if (tmin < tmax) {
    t0 = tmin;
    t1 = tmax;
  } else {
    int i0 = 0, i1 = n - 1;
    while (i0 < n && !std::isfinite(x[i0])) ++i0;
    while (i1 > i0 && !std::isfinite(x[i1])) --i1;
    if (i0 < n) {
      // The pattern may run downward, so the two ends are put in order here.
      t0 = std::min(x[i0], x[i1]);
      t1 = std::max(x[i0], x[i1]);
    }
  }
  char scltyp = 'A';
  float yminn = st.ymin, ymaxn = st.ymax;
  if (icntl & 2) {
    plotscal(dlg, g, t0, t1, scltyp, tmin, tmax, st.ymin, st.ymax, yminn, ymaxn);
    if (scltyp == 'S') scltyp = 'A';
    if (tmin == tmax) {
      if (nqmax > 0) nq = 0;
      return;
    }
  }

  PlotWork& w = g.work;
  std::vector<int>& sel = w.sel;
  std::vector<int>& csel = w.csel;
  std::vector<int>& col = w.col;
  std::vector<int>& ot = w.thinned;
  std::vector<float>& px = w.px;
  std::vector<float>& py = w.py;
  std::vector<float>& ex = w.ex;
  std::vector<float>& ey = w.ey;
  std::vector<float>& dy = w.dy;
  while (true) {
    // Range and selection.
    float lo = t0, hi = t1;
    if (tmin < tmax) {
      lo = tmin;
      hi = tmax;
    }
    sel.clear();
    csel.clear();
    // Points with a non-finite position or intensity are left out.
    for (int i = 0; i < n; ++i)
      if (x[i] >= lo && x[i] <= hi && std::isfinite(y[i])) sel.push_back(i);
    if (ncalc > 0 && !errors)
      for (int i = 0; i < ncalc; ++i)
        if (xc[i] >= lo && xc[i] <= hi && std::isfinite(yc[i])) csel.push_back(i);

    // y range.
    if (scltyp == 'A' || (scltyp == 'S' && !st.have_last) || scltyp == ' ') {
      float ymax = 0, ymin = 0;
      bool any = false;
      for (int i : sel) {
        if (!std::isfinite(y[i])) continue;
        if (!any) {
          ymax = ymin = y[i];
          any = true;
        }
        ymax = std::max(ymax, y[i]);
        ymin = std::min(ymin, y[i]);
      }
      if (!any) {
        ymin = 0;
        ymax = 1;
      }
      float dmin = 0, dmax = 0;
      bool dany = false;
      if (!errors) {
        for (int i : csel) {
          // Calculated values above 0 widen the range at either end.
          if (std::isfinite(yc[i]) && yc[i] > 0) {
            ymax = std::max(ymax, yc[i]);
            ymin = std::min(ymin, yc[i]);
          }
          if (diff && i < n && std::isfinite(y[i]) && std::isfinite(yc[i])) {
            float dv = y[i] - yc[i];
            if (!dany) {
              dmin = dmax = dv;
              dany = true;
            }
            dmin = std::min(dmin, dv);
            dmax = std::max(dmax, dv);
          }
        }
      }
      // Example: counts 0 to 400 give a spacing of 10. Two phases put ymark at -20 and ymin at
      // -30, with the rows at -20 and -10.
      st.deltay = (ymax - ymin) / 40;
      if (mphase > 0) {
        st.ymark = ymin - mphase * st.deltay;
        ymin = ymin - (mphase + 1) * st.deltay;
      }
      if (diff) {
        // Continuing with ymin -30 and differences from -15 to 25: yzero becomes -55, so the
        // curve's top just reaches -30. Its bottom is at -70, and the new ymin of -90 leaves two
        // spacings below it.
        st.yzero = ymin - dmax;
        ymin = dmin + st.yzero - 2 * st.deltay;
      }
      // Flat data would give an axis of no height. The relative term matters for large values,
      // where adding 1 to a float can be lost in rounding.
      if (!(ymax > ymin)) ymax = ymin + std::max(1.0f, std::fabs(ymin) * 1.0e-4f);
      st.ymin = ymin;
      st.ymax = ymax;
      st.yminl = ymin;
      st.ymaxl = ymax;
      st.oymark = st.ymark;
      st.oyzero = st.yzero;
      st.odeltay = st.deltay;
      st.have_last = true;
    } else if (scltyp == 'R') {
      if (!(yminn < ymaxn)) ymaxn = yminn + 1;
      st.ymin = yminn;
      st.ymax = ymaxn;
      if (mphase > 0) {
        dlg.redtrmr("Enter location and spacing for reflection markers", 0, st.ymark);
        dlg.redtrmr("Enter spacing for reflection markers", 1, st.deltay);
      }
      if (diff) dlg.redtrmr("Enter location for difference curve", 0, st.yzero);
      st.have_last = true;
    }
    // 'S': st.ymin, st.ymax, st.ymark, st.deltay, st.yzero stay as in the previous plot.

    bgnplot(dlg, g);
    lablplt(g, titles, xlabel, ylabel);
    float ylo = st.ymin, yhi = st.ymax;
    // This sets the data window that the curves and cnvcurs map through, so it has to run before
    // either.
    xyaxes(g, lo, hi, ylo, yhi);
    float grid = sel.empty() ? 0.0f : std::fabs(x[sel.back()] - x[sel.front()]) / (nmax - 1);

    // Observed points.
    thin(sel, x, nmax, ot);
    setmrk(g, (icntl & 4) ? 2 : 0, 0.1f);
    glstyle(g, 1, 0, 2);
    int ostep = (icntl & 1) ? 0 : -1;
    px.clear();
    py.clear();
    for (int i : ot) {
      px.push_back(x[i]);
      py.push_back(y[i]);
    }
    if (errors) {
      ex.clear();
      ey.clear();
      for (int i : ot) {
        // Two standard deviations are passed on. Points without a stored deviation get 0, which
        // also keeps the index inside xc and yc.
        ex.push_back(errx && i < ncalc ? 2 * xc[i] : 0.0f);
        ey.push_back(erry && i < ncalc ? 2 * yc[i] : 0.0f);
      }
      gecurve(g, px.data(), py.data(), ex.data(), ey.data(), static_cast<int>(px.size()), ostep);
    } else {
      col.clear();
      for (int i : ot) col.push_back(codes != nullptr && (codes[i] & 32768) ? 3 : 2);
      gccurve(g, px.data(), py.data(), col.data(), static_cast<int>(px.size()), ostep);
    }

    // Calculated curve and difference curve.
    if (!errors && !csel.empty()) {
      // Reusing the observed index list is possible because those points have already been copied
      // and drawn.
      std::vector<int>& ct = ot;
      thin(csel, xc, nmax, ct);
      px.clear();
      py.clear();
      for (int i : ct) {
        px.push_back(xc[i]);
        py.push_back(yc[i]);
      }
      glstyle(g, 1, 0, 4);
      // Takes the opposite style to the observed points: markers when those are joined by lines, a
      // joined line otherwise.
      gcurve(g, px.data(), py.data(), static_cast<int>(px.size()), (icntl & 1) ? -1 : 0);
      if (diff) {
        dy.clear();
        for (int i : ct) {
          // Points with code bit 1 set are drawn on the zero line when phases are shown, as are
          // points without a usable observed value.
          bool zero = mphase > 0 && codes != nullptr && i < n && (codes[i] & 2);
          dy.push_back(zero || i >= n || !std::isfinite(y[i]) ? st.yzero
                                                              : st.yzero + (y[i] - yc[i]));
        }
        glstyle(g, 1, 0, 6);
        gcurve(g, px.data(), dy.data(), static_cast<int>(px.size()), 0);
        // px cannot be empty here, since csel is not empty and thin accepts its first point.
        float zx[2] = {px.front(), px.back()};
        float zy[2] = {st.yzero, st.yzero};
        glstyle(g, 5, 0, 1);
        gcurve(g, zx, zy, 2, 0);
      }
    }

    // Reflection markers.
    if (mphase > 0) {
      for (int k = 1; k <= 9; ++k) {
        if (!(phases & (1 << (k + 1)))) continue;
        px.clear();
        py.clear();
        bool have = false;
        float last = 0;
        float ym = st.ymark + (k - 1) * st.deltay;
        for (int i : sel) {
          if (!(codes[i] & (1 << (k + 1)))) continue;
          // Markers closer than one thinning step to the last one drawn are dropped. The have flag
          // is needed because last holds no real position before the first marker.
          if (have && std::fabs(x[i] - last) < grid) continue;
          px.push_back(x[i]);
          py.push_back(ym);
          last = x[i];
          have = true;
        }
        if (px.empty()) continue;
        glstyle(g, 1, 0, k);
        setmrk(g, 1, 0.1f);
        gcurve(g, px.data(), py.data(), static_cast<int>(px.size()), -1);
      }
    }

    // Cursor mode.
    if (icntl & 8) {
      glstyle(g, 1, 0, 1);
      // The key help belongs on the screen only. Hardcopy is switched on again before the loop so
      // that readouts and marks are written to the plot file.
      grhcoff(g);
      gltext(g, -0.5f, -1.0f, 0.1f, 0.0f,
             nqmax > 0 ? "Mouse (keyboard): Left(W) - Location, Right(H) - Height, (P) Save "
                         "position, Both(X) - exit"
                       : "Mouse (keyboard): Left(W) - Location, Right(H) - Height, Both(X) - "
                         "exit");
      grhcon(g);
      while (true) {
        float cx = 0, cy = 0;
        char key = ' ';
        gdcursr(g, cx, cy, key);
        if (key == 'X') break;
        if (key != 'H' && key != 'W' && !(key == 'P' && nqmax > 0)) continue;
        float tx, ty;
        cnvcurs(g, cx, cy, tx, ty);
        if (key == 'H') {
          // Near the right edge the text starts 2 units further left to stay on the page. The
          // rotated position readout below is lowered in the same way near the top.
          gltext(g, cx > 10 ? cx - 2 : cx, cy - 0.075f, 0.13f, 0.0f, readout(ty));
        } else {
          gltext(g, cx + 0.075f, cy > 6 ? cy - 2 : cy, 0.13f, 90.0f, readout(tx));
          // P also draws the position readout, but stores the value only inside the plotted range
          // and while xq has room. The count runs on over all plots of this call.
          if (key == 'P' && tx >= lo && tx <= hi && nsaved < nqmax && xq != nullptr)
            xq[nsaved++] = tx;
        }
        setmrk(g, 2, 0.2f);
        gmrker(g, cx, cy);
      }
    }

    endplot(dlg, g);
    if (nsaved > 0) dlg.out() << fortran::write("(I3,' peaks marked')", {nsaved}) << '\n';
    plotscal(dlg, g, t0, t1, scltyp, tmin, tmax, st.ymin, st.ymax, yminn, ymaxn);
    if (tmin == tmax) break;
  }
  // A caller that passed 0 finds nq unchanged, and a negative value comes back as 0.
  if (nqmax > 0 || nq != 0) nq = nsaved;
}

}  // namespace pv::plot
