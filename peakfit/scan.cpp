// Scan-coordinate conversions: toftod, dtotof and the channel search toftocn.
#include "peakfit/scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "profile/profile.h"
#include "rawdata/rawdata.h"

namespace pv::peakfit {
namespace {

using pv::profile::asind;
using pv::profile::cosd;
using pv::profile::sind;

float up_ulps(float t, int k) {
  for (int i = 0; i < k; ++i) t = std::nextafter(t, INFINITY);
  return t;
}

void set(int* ierr, int v) {
  if (ierr) *ierr = v;
}

float fail(float& deriv, int* ierr) {
  deriv = 0.0f;
  set(ierr, 1);
  return 0.0f;
}

std::string kind_of(const TimeMapCom& tm) {
  std::string k = tm.scheme.substr(0, 4);
  k.resize(4, ' ');
  return k;
}

// The forward conversion of channel c for the analytic kinds is the raw-data reader's own, so
// that a channel's own scan value converts back to that channel. SLOG channels past the
// maximum time still have a value (the caller checks the limit). Returns false when the
// channel cannot be converted.
bool forward(const TimeMapCom& tm, int ic, float& x, float& width) {
  const int err = pv::rawdata::cntotof(tm, ic, x, width);
  return err == 0 || kind_of(tm) == "SLOG";
}

// Start of channel c for the analytic kinds (+inf when it cannot be converted, so that the
// search treats it as lying above every scan value).
float start_of(const TimeMapCom& tm, long c) {
  if (c < -1000000000L || c > 1000000000L) return c < 0 ? -INFINITY : INFINITY;
  float x, w;
  if (!forward(tm, int(c), x, w)) return INFINITY;
  return std::isfinite(x) ? x : INFINITY;
}

// Approximate real channel number of scan value t from each kind's analytic inverse.
double approx_channel(const std::string& kind, const std::array<float, 4>& b, float t) {
  const double pi = kPi;
  if (kind == "SLOG") {
    // x(c) = b1 exp(c b3) (1 - b3/2): invert the channel start, not the centre.
    return (std::log(double(t)) - std::log(double(b[0])) - std::log1p(-double(b[2]) / 2)) /
           double(b[2]);
  }
  if (kind == "CONQ") {
    const double q = 4.0 * pi * std::sin(double(t) / 200.0 * pi / 180.0) / double(b[2]);
    return (q - double(b[0])) / double(b[1]) + 1.0;
  }
  if (kind == "COND") {
    const double sn = std::sin(double(t) / 200.0 * pi / 180.0);
    if (sn <= 0.0) return -1e9;
    const double d = double(b[2]) / (2.0 * sn);
    return (double(b[0]) - d) / double(b[1]) + 1.0;
  }
  if (kind == "LPSD") {
    const double a = std::tan((double(t) - double(b[0])) / 100.0 * pi / 180.0);
    return a * 18000.0 / (pi * double(b[2])) + double(b[1]);
  }
  // EDS: Newton iteration on the cubic from the linear estimate.
  double c = b[1] != 0.0f ? (double(t) - double(b[0])) / double(b[1]) : 0.0;
  for (int it = 0; it < 60; ++it) {
    const double f = b[0] + b[1] * c + b[2] * c * c + b[3] * c * c * c - double(t);
    const double df = b[1] + 2.0 * b[2] * c + 3.0 * b[3] * c * c;
    if (df == 0.0 || !std::isfinite(df)) break;
    const double step = f / df;
    c -= step;
    if (std::fabs(step) < 1e-6) break;
  }
  return c;
}

}  // namespace

float toftod(const std::string& htype, float difc, float difa, float zero, float angle, float t,
             float& deriv, int* ierr) {
  const float s = t - zero;
  float d, dd;
  switch (family(htype)) {
    case 'T': {
      const float disc = difc * difc + 4.0f * difa * s;
      if (!(disc > 0.0f)) return fail(deriv, ierr);  // beyond the real root (difa < 0)
      const float r = std::sqrt(disc);
      if (difc + r == 0.0f) return fail(deriv, ierr);
      d = 2.0f * s / (difc + r);
      dd = 1.0f / r;
      break;
    }
    case 'C': {
      const float sn = sind(s / 200.0f);
      if (!(sn > 0.0f)) return fail(deriv, ierr);  // s = 0: infinite d-spacing
      d = angle / (2.0f * sn);
      dd = -(angle / 2.0f) * cosd(s / 200.0f) / (sn * sn);
      break;
    }
    case 'E': {
      const float sa = sind(angle / 2.0f);
      if (!(s > 0.0f) || sa == 0.0f) return fail(deriv, ierr);
      d = 12.398f / (2.0f * sa * s);
      const float ts = 2.0f * t - 2.0f * zero;
      dd = -24.796f / (sa * ts * ts);
      break;
    }
    default:
      set(ierr, 1);
      return 0.0f;  // deriv left unset for an unknown family
  }
  if (!std::isfinite(d) || !std::isfinite(dd)) return fail(deriv, ierr);
  deriv = dd;
  set(ierr, 0);
  return d;
}

float dtotof(const std::string& htype, float difc, float difa, float zero, float angle, float d,
             int* ierr) {
  float t;
  int e = 0;
  switch (family(htype)) {
    case 'T':
      t = difc * d + difa * d * d + zero;
      break;
    case 'C': {
      if (!(d > 0.0f)) {
        set(ierr, 1);
        return 0.0f;
      }
      const float s = angle / (2.0f * d);
      if (s > 1.0f) e = 1;  // no reflection: 2-theta clamped at 180 degrees
      t = 200.0f * asind(s) + zero;
      break;
    }
    case 'E': {
      const float sa = sind(angle / 2.0f);
      if (!(d > 0.0f) || sa == 0.0f) {
        set(ierr, 1);
        return 0.0f;
      }
      t = 12.398f / (2.0f * d * sa) + zero;
      break;
    }
    default:
      set(ierr, 1);
      return 0.0f;
  }
  if (!std::isfinite(t)) {
    set(ierr, 1);
    return 0.0f;
  }
  set(ierr, e);
  return t;
}

void toftocn(const TimeMapCom& tm, float t, int& ich, float& width, float& tof, int& ierr,
             std::span<const float> points, float points_mult) {
  const std::string kind = kind_of(tm);
  const int nchan = tm.nchan;
  ich = 0;
  width = 0.0f;
  tof = 0.0f;
  ierr = 1;
  if (!std::isfinite(t)) return;

  if (kind == "RALF") {
    // Channels are the bank's points; each spans up to the next point's coordinate.
    const long n = long(points.size());
    if (n == 0) return;
    auto at = [&](long i) { return points[size_t(i)] * points_mult; };
    // Compared as given (with an ulp or two to spare), not rounded to the 1/32 us clock:
    // stored coordinates need not be whole clock counts, and rounding would move a point's
    // own value into the channel before it.
    const float tc = up_ulps(t, 4);
    if (tc < at(0)) return;
    long lo = 0, hi = n - 1;  // last point with coordinate <= tc
    while (lo < hi) {
      const long mid = (lo + hi + 1) / 2;
      if (at(mid) <= tc) lo = mid; else hi = mid - 1;
    }
    width = lo + 1 < n ? at(lo + 1) - at(lo) : (n > 1 ? at(n - 1) - at(n - 2) : 0.0f);
    tof = at(lo);
    ich = int(lo + 1);
    if (lo == n - 1 && tc >= at(lo) + width) {
      ich = int(n + 1);
      return;
    }
    ierr = 0;
    return;
  }

  if (kind == "LPSD" || kind == "CONQ" || kind == "COND" || kind == "EDS " || kind == "SLOG") {
    const auto& b = tm.bcoef;
    if ((kind == "CONQ" || kind == "COND") && !(t > 0.0f && t < 18000.0f)) return;
    const double ac = approx_channel(kind, b, t);
    if (!std::isfinite(ac)) return;
    long c = long(std::floor(std::clamp(ac, -1e9, 1e9)));
    // The analytic inverse is rounded; settle on the channel whose start (computed as the
    // forward conversion computes it) is the last one not above t.
    // A value short of a start by a few ulps (rounding elsewhere, e.g. a coordinate held in
    // ms or degrees and multiplied back) still counts as there.
    const float tt = up_ulps(t, 4);
    for (int k = 0; k < 64 && start_of(tm, c + 1) <= tt; ++k) ++c;
    for (int k = 0; k < 64 && start_of(tm, c) > tt; ++k) --c;
    if (c < 1) return;  // below the first channel
    if (nchan > 0 && c > nchan) {
      ich = nchan + 1;
      return;
    }
    float x, w;
    if (!forward(tm, int(c), x, w) || !std::isfinite(x) || !std::isfinite(w)) {
      ich = int(c);
      return;
    }
    if (kind == "SLOG" && x > b[1]) {  // past the bank's maximum time
      ich = int(c);
      return;
    }
    ich = int(c);
    width = w;
    tof = x;
    ierr = 0;
    return;
  }

  // A time-map table (CONS, LOG6, TIME_MAP): triples (first channel, time, width) in ticks.
  const int nt = std::min(tm.ntriples, kMaxTriples);
  if (nt < 2 || !(tm.clock_width > 0.0f)) return;
  const double ticks = 1000.0 / double(tm.clock_width);  // ticks per microsecond
  const auto& tr = tm.triples;
  const double last = tr[size_t(nt - 1)][1];
  // Nearest tick; scan values rounded to single precision may fall short of a boundary by a
  // few units in the last place, which must not move them into the channel before.
  const double ulp = double(std::nextafter(std::fabs(t), INFINITY) - std::fabs(t));
  double clk = double(t) * ticks + std::max(0.5, 4.0 * ulp * ticks);
  clk = std::min(std::floor(clk), 1.1 * last);
  if (clk < tr[0][1]) return;  // below the first boundary: channel 0
  if (clk >= last) {
    ich = 100000;
    return;
  }
  int i = 0;  // last segment whose start is <= clk (binary search over the rising times)
  {
    int lo = 0, hi = nt - 2;
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (tr[size_t(mid)][1] <= clk) lo = mid; else hi = mid - 1;
    }
    i = lo;
  }
  const double wi = tr[size_t(i)][2];
  if (!(wi > 0.0)) return;
  const long c = tr[size_t(i)][0] + long((clk - tr[size_t(i)][1]) / wi);
  if (c < 1) return;
  if ((nchan > 0 && c > nchan) || c >= tr[size_t(nt - 1)][0]) {
    ich = 100000;
    return;
  }
  ich = int(c);
  tof = float((double(tr[size_t(i)][1]) + double(c - tr[size_t(i)][0]) * wi) / ticks);
  width = float(wi / ticks);
  ierr = 0;
}

}  // namespace pv::peakfit
