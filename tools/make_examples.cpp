// Writes the example raw data and instrument parameter files, and large banks for benchmarks.
//
//   make-examples [DIR]                 all examples into DIR (default "examples")
//   make-examples --bank FMT NPTS FILE  one time-of-flight bank of NPTS points in record
//                                       format FMT (STD, ESD, ALT, FXY, FXYE) into FILE
//   make-examples --inst NREC FILE      an instrument file of NREC 82-byte records into FILE
//
// Every number written comes from the parameter tables below (documented in
// examples/README.md); noise is drawn from a fixed-seed generator, so runs are reproducible.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/fortran.h"

namespace {

namespace fw = pv::fortran;
constexpr double kPi = 3.14159265358979;

// ---- deterministic noise (splitmix64 + Box-Muller; identical on every platform) ----
struct Noise {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  double uniform() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (double(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform()); }
  // Counts with Poisson-like scatter (normal approximation), never negative.
  double counts(double mean) {
    if (mean <= 0) return 0;
    double v = std::round(mean + std::sqrt(mean) * normal());
    return v < 0 ? 0 : v;
  }
};

// exp(y^2) erfc(y), stable for large y.
double erfcx(double y) {
  if (y < 6) return std::exp(y * y) * std::erfc(y);
  double y2 = y * y;
  return 1 / (y * std::sqrt(kPi)) * (1 - 1 / (2 * y2) + 3 / (4 * y2 * y2));
}

// Back-to-back exponentials (rise alpha, decay beta) convolved with a Gaussian of variance
// s2; unit area; dt = t - peak position.
double b2b_gauss(double dt, double alpha, double beta, double s2) {
  double s = std::sqrt(s2);
  double n = alpha * beta / (2 * (alpha + beta));
  double g = std::exp(-dt * dt / (2 * s2));
  // exp(u) erfc(y) with u = alpha/2 (alpha s2 + 2 dt); for y >= 0 it equals g erfcx(y), and for
  // y < 0 the exponent u is negative, so the direct form cannot overflow.
  auto term = [&](double a, double d) {
    double y = (a * s2 + d) / (std::sqrt(2.0) * s);
    if (y >= 0) return g * erfcx(y);
    return std::exp(a / 2 * (a * s2 + 2 * d)) * std::erfc(y);
  };
  return n * (term(alpha, dt) + term(beta, -dt));
}

double gauss(double dx, double s2) { return std::exp(-dx * dx / (2 * s2)) / std::sqrt(2 * kPi * s2); }

// Silicon reflections (a = 5.4309 A): h^2 + k^2 + l^2 and a relative intensity.
struct Refl {
  int hkl2;
  double rel;
};
const std::vector<Refl> kSi = {{3, 1.0},  {8, 0.6},  {11, 0.35}, {16, 0.08}, {19, 0.13}, {24, 0.17},
                               {27, 0.09}, {32, 0.05}, {35, 0.08}, {40, 0.06}, {43, 0.04}, {48, 0.02},
                               {51, 0.04}, {56, 0.05}, {59, 0.03}, {64, 0.02}, {67, 0.03}, {72, 0.03},
                               {75, 0.03}, {80, 0.02}, {83, 0.02}, {88, 0.02}, {91, 0.02}, {96, 0.01}};
constexpr double kSiA = 5.4309;

// ---- time-of-flight instrument ----
struct TofBank {
  int number;
  const char* name;
  double difc, difa, zero, tth;
  const char* scheme;  // CONS, SLOG, RALF (coordinate stored), TMAP, LOG6
  const char* format;
  int nchan;
  std::array<double, 3> b;  // binning coefficients
  int itype;                // incident spectrum type
  double scale;             // peak area scale
};
// alp = alp1/d, bet = bet0 + bet1/d^4, sig^2 = sig1 d^2 (GSAS-style type 1 coefficients).
constexpr double kAlp1 = 0.6, kBet0 = 0.03, kBet1 = 0.004, kSig1 = 60.0;

const std::vector<TofBank> kTof = {
    {1, "Bank1 150deg", 7000, -1.5, 2.0, 150.0, "CONS", "STD", 3000, {2500, 4, 0}, 1, 40000},
    {2, "Bank2 90deg", 5000, 0.8, -1.0, 90.0, "SLOG", "ESD", 0, {1800, 16000, 0.0008}, 2, 30000},
    {3, "Bank3 60deg", 3600, 0.0, 0.5, 60.0, "CONS", "FXYE", 2500, {1500, 4, 0}, 1, 20000},
    {4, "Bank4 30deg", 1900, 0.0, 0.0, 30.0, "RALF", "ALT", 2000, {1000, 0.0009, 0}, 2, 3000},
    {5, "Bank5 120deg", 6300, 0.0, 1.0, 120.0, "TMAP", "STD", 3000, {0, 0, 0}, 1, 40000},
    {6, "Bank6 45deg", 2800, 0.0, 0.0, 45.0, "LOG6", "STD", 2000, {1500, 102.4, 0}, 2, 20000},
};
// Time map 1 of the TOF file (clock width 100 ns): triples (channel, ticks, width ticks), tmax.
const std::vector<std::array<int, 3>> kMap1 = {{1, 30000, 40}, {1001, 70000, 60}, {2001, 130000, 80}};
constexpr int kMap1Tmax = 210000;

// Incident spectra (T in ms) for the TOF sets: type 1 and type 2 coefficient vectors.
const std::array<double, 12> kInc1 = {0.5, 3.0, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::array<double, 12> kInc2 = {0.2, 5.0e4, 40.0, 2.0, 1.0, 3.0, 6.0, 0, 0, 0, 0, 0};

double incident(int type, double tms) {
  const auto& a = type == 1 ? kInc1 : kInc2;
  if (type == 1) return a[0] + a[1] * std::exp(-a[2] * tms);
  return a[0] + a[1] * std::pow(tms, -5) * std::exp(-a[2] / (tms * tms)) +
         a[3] * std::pow(tms, -a[4]) / (1 + std::pow(tms / a[5], a[6]));
}

struct Point {
  double x, y, e;  // coordinate, counts of the channel, standard deviation
};

// TOF channel boundaries per scheme: x (start of channel, as cntotof returns) and width.
void tof_grid(const TofBank& b, std::vector<double>& x, std::vector<double>& w) {
  x.clear();
  w.clear();
  std::string s = b.scheme;
  if (s == "CONS") {
    for (int c = 1; c <= b.nchan; ++c) {
      x.push_back(b.b[0] + (c - 1) * b.b[1]);
      w.push_back(b.b[1]);
    }
  } else if (s == "SLOG") {
    for (int c = 1;; ++c) {
      double centre = std::exp(std::log(b.b[0]) + c * b.b[2]);
      double wd = centre * b.b[2];
      if (centre - wd / 2 > b.b[1]) break;
      x.push_back(centre - wd / 2);
      w.push_back(wd);
    }
  } else if (s == "RALF") {
    double t = b.b[0];
    for (int c = 1; c <= b.nchan; ++c) {
      double wd = t * b.b[1];
      x.push_back(t);
      w.push_back(wd);
      t += wd;
    }
  } else if (s == "TMAP") {
    for (int c = 1; c <= b.nchan; ++c) {
      size_t i = 0;
      while (i + 1 < kMap1.size() && kMap1[i + 1][0] <= c) ++i;
      x.push_back((kMap1[i][1] + (c - kMap1[i][0]) * double(kMap1[i][2])) / 10.0);
      w.push_back(kMap1[i][2] / 10.0);
    }
  } else if (s == "LOG6") {  // width (ticks) = time div 1024 + 1, ticks of 0.1 us
    long t = long(10 * b.b[0]);
    for (int c = 1; c <= b.nchan; ++c) {
      long wt = t / 1024 + 1;
      x.push_back(t / 10.0);
      w.push_back(wt / 10.0);
      t += wt;
    }
  }
}

std::vector<Point> tof_bank(const TofBank& b, Noise& noise, std::FILE* peaks) {
  std::vector<double> x, w;
  tof_grid(b, x, w);
  std::vector<Point> pts(x.size());
  struct Pk {
    double t, area, alpha, beta, s2;
  };
  std::vector<Pk> pk;
  const double tlo = x.front(), thi = x.back() + w.back();
  for (const auto& r : kSi) {
    double d = kSiA / std::sqrt(double(r.hkl2));
    double t = b.difc * d + b.difa * d * d + b.zero;
    if (t < tlo + 50 || t > thi - 50) continue;
    Pk p{t, b.scale * r.rel * d * d * d * d, kAlp1 / d, kBet0 + kBet1 / (d * d * d * d), kSig1 * d * d};
    pk.push_back(p);
    if (peaks)
      std::fprintf(peaks, "tof.raw  bank %d  d %8.5f  TOF %10.3f us  area %10.1f  alpha %8.5f  beta %8.5f  sigma %7.3f us\n",
                   b.number, d, t, p.area, p.alpha, p.beta, std::sqrt(p.s2));
  }
  for (size_t i = 0; i < x.size(); ++i) {
    double tc = x[i];  // the point's time as the reader gives it: the channel start
    double rate = 20.0 + 60.0 * std::exp(-tc / 3000.0);
    for (const auto& p : pk) rate += p.area * b2b_gauss(tc - p.t, p.alpha, p.beta, p.s2);
    rate *= incident(b.itype, tc / 1000.0);
    double c = noise.counts(rate * w[i]);
    pts[i] = {x[i], c, std::sqrt(std::max(c, 1.0))};
  }
  return pts;
}

// ---- record writers ----
std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

void write_points(std::ofstream& o, const std::string& fmt, const std::vector<Point>& p) {
  if (fmt == "STD") {
    for (size_t i = 0; i < p.size(); i += 10) {
      std::string rec;
      for (size_t j = i; j < std::min(p.size(), i + 10); ++j) {
        double y = p[j].y;
        int mult = 1;
        while (std::round(y / mult) > 99999) mult *= 2;  // counter count keeps the field in 6 columns
        rec += fw::write("(I2,F6.0)", {mult, std::round(y / mult)});
      }
      o << pad80(rec) << '\n';
    }
  } else if (fmt == "ESD") {
    for (size_t i = 0; i < p.size(); i += 5) {
      std::string rec;
      for (size_t j = i; j < std::min(p.size(), i + 5); ++j) rec += fw::write("(2F8.1)", {p[j].y, p[j].e});
      o << pad80(rec) << '\n';
    }
  } else if (fmt == "ALT") {
    for (size_t i = 0; i < p.size(); i += 4) {
      std::string rec;
      for (size_t j = i; j < std::min(p.size(), i + 4); ++j)
        rec += fw::write("(F8.1,F7.1,F5.1)", {p[j].x * 32, p[j].y, p[j].e});
      o << pad80(rec) << '\n';
    }
  } else {  // FXY / FXYE: free-format records
    const bool e = fmt == "FXYE";
    for (const auto& q : p) {
      if (e) o << pad80(fw::write("(F15.4,F15.3,F12.3)", {q.x, q.y, q.e})) << '\n';
      else o << pad80(fw::write("(F15.4,F15.3)", {q.x, q.y})) << '\n';
    }
  }
}

int records_of(const std::string& fmt, size_t n) {
  if (fmt == "STD") return int((n + 9) / 10);
  if (fmt == "ESD") return int((n + 4) / 5);
  if (fmt == "ALT") return int((n + 3) / 4);
  return int(n);
}

std::string bank_header(int num, size_t n, const std::string& fmt, const std::string& scheme_and_coefs) {
  return pad80(fw::write("(A,I0,1X,I0,1X,I0,1X,A,1X,A)", {"BANK ", num, long(n), records_of(fmt, n),
                                                          std::string_view(scheme_and_coefs), std::string_view(fmt)}));
}

std::string coef_text(std::initializer_list<double> v) {
  std::string s;
  for (double x : v) {
    std::string t = fw::write("(G15.7)", {x});
    size_t a = t.find_first_not_of(' ');
    size_t b = t.find_last_not_of(' ');
    s += ' ' + t.substr(a, b - a + 1);
  }
  return s;
}

// Instrument file of 82-byte records.
struct Inst {
  std::string data;
  int n = 0;
  void rec(const std::string& key, const std::string& body) {
    std::string k = key;
    k.resize(12, ' ');
    data += pad80(k + body) + "\r\n";
    ++n;
  }
  void save(const std::string& path) const {
    std::ofstream(path, std::ios::binary) << data;
  }
};

std::string set_key(int n, const char* name) { return fw::write("(A,I2,A)", {"INS ", n, name}); }

void coef_records(Inst& in, int set, int k, int type, const std::vector<double>& c, double cutoff) {
  in.rec(set_key(set, ("PRCF" + std::to_string(k) + " ").c_str()),
         fw::write("(2I5,F10.2)", {type, int(c.size()), cutoff}));
  for (size_t r = 0; r * 4 < c.size(); ++r) {
    std::array<double, 4> v{};
    for (size_t j = 0; j < 4 && r * 4 + j < c.size(); ++j) v[j] = c[r * 4 + j];
    in.rec(set_key(set, ("PRCF" + std::to_string(k) + std::to_string(r + 1)).c_str()),
           fw::write("(1P,4E15.6)", {v[0], v[1], v[2], v[3]}));
  }
}

void incident_records(Inst& in, int set, int type, const std::array<double, 12>& a, double tmin, double tmax) {
  in.rec(set_key(set, "I ITYP"), fw::write("(I5,2F10.3)", {type, tmin, tmax}));
  if (type == 0) return;
  for (int r = 0; r < 3; ++r)
    in.rec(set_key(set, ("ICOFF" + std::to_string(r + 1)).c_str()),
           fw::write("(1P,4E15.6)", {a[size_t(4 * r)], a[size_t(4 * r + 1)], a[size_t(4 * r + 2)], a[size_t(4 * r + 3)]}));
}

void write_tof(const std::string& dir, std::FILE* peaks) {
  Noise noise;
  std::ofstream o(dir + "/tof.raw");
  o << pad80("Silicon standard, time-of-flight neutron example (generated)") << '\n';
  o << pad80("Instrument parameter tof.prm") << '\n';
  // Stored time map 1: 3 triples + tmax = 10 values in one record of 10I8.
  o << pad80("TIME_MAP 1 10 1 TIME_MAP 100") << '\n';
  {
    std::string r;
    for (const auto& t : kMap1) r += fw::write("(3I8)", {t[0], t[1], t[2]});
    r += fw::write("(I8)", {kMap1Tmax});
    o << pad80(r) << '\n';
  }
  for (const auto& b : kTof) {
    auto pts = tof_bank(b, noise, peaks);
    std::string s = b.scheme;
    std::string sc;
    if (s == "CONS") sc = "CONS" + coef_text({b.b[0], b.b[1], 0, 0});
    else if (s == "SLOG") sc = "SLOG" + coef_text({b.b[0], b.b[1], b.b[2], 0});
    else if (s == "RALF") sc = "RALF" + coef_text({b.b[0], 32, b.b[1], 0});
    else if (s == "TMAP") sc = "TIME_MAP 1";
    else sc = "LOG6" + coef_text({b.b[0], b.b[1], 0, 0});
    o << bank_header(b.number, pts.size(), b.format, sc) << '\n';
    write_points(o, b.format, pts);
  }
  Inst in;
  in.rec("INS   HTYPE ", "  PNTR");
  in.rec("INS   BANK  ", fw::write("(I5)", {int(kTof.size())}));
  for (const auto& b : kTof) {
    const int n = b.number;
    in.rec(set_key(n, "ICONS "), fw::write("(3F10.2)", {b.difc, b.difa, b.zero}));
    in.rec(set_key(n, "BNKPAR"), fw::write("(2F10.3)", {1.5, b.tth}));
    in.rec(set_key(n, "BNKNAM"), " " + std::string(b.name));
    incident_records(in, n, b.itype, b.itype == 1 ? kInc1 : kInc2, 1.0, 25.0);
    // Bank 3 starts fitting with the lookup-table type: its set 1 is type -3, set 4 type 1.
    const bool lookup_first = n == 3;
    // type 1: alp-0 alp-1 bet-0 bet-1 sig-0 sig-1 sig-2 rstr rsta rsca s1ec s2ec
    coef_records(in, n, lookup_first ? 4 : 1, 1, {0, kAlp1, kBet0, kBet1, 0, kSig1, 0, 0, 0, 0, 0, 0}, 0.01);
    // type 2: alp-0 alp-1 beta switch sig-0 sig-1 sig-2 gam-0 gam-1 gam-2 ptec stec difc difa zero
    coef_records(in, n, 2, 2, {0, kAlp1, kBet0, 0, 0, kSig1, 0, 0, 0, 0, 0, 0, b.difc, b.difa, b.zero}, 0.01);
    // type 3: alp bet-0 bet-1 sig-0 sig-1 sig-2 gam-0 gam-1 gam-2 gsf g1ec g2ec rstr rsta rsca L11..L23
    coef_records(in, n, 3, 3, {kAlp1, kBet0, kBet1, 0, kSig1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.01);
    // type -3: type 3 with alp, bet-0, bet-1 from the lookup table PAB3 (dtof, alp, bet-0, bet-1)
    coef_records(in, n, lookup_first ? 1 : 4, -3, {0, 0, 0, 0, kSig1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.01);
    const int rows = 12;
    in.rec(set_key(n, "PAB3  "), fw::write("(I5)", {rows}));
    for (int r = 1; r <= rows; ++r) {
      double d = 0.3 + 0.25 * (r - 1);
      in.rec(fw::write("(A,I2,A,I2)", {"INS ", n, "PAB3", r}), fw::write("(F10.4,F10.2,3F10.6)", {d, 0.0, kAlp1, kBet0, kBet1}));
    }
  }
  in.save(dir + "/tof.prm");
}

// ---- constant wavelength and energy dispersive ----
struct CwSpec {
  const char* file;
  const char* title;
  const char* prm;
  const char* htype;
  double lam1, lam2, ratio, zero;
  double gu, gv, gw;  // sigma^2 = gu tan^2 th + gv tan th + gw (centidegrees^2)
  double scale;
};

void write_cw(const std::string& dir, const CwSpec& c, std::FILE* peaks, bool xray) {
  Noise noise;
  std::ofstream o(dir + "/" + c.file);
  o << pad80(c.title) << '\n';
  o << pad80(std::string("Instrument parameter ") + c.prm) << '\n';
  // Banks: 1 STD CONS; neutron adds 2 ESD CONS and 3 FXYE.
  struct B {
    int n;
    const char* fmt;
    double start, step;
    int nch;
  };
  std::vector<B> banks = {{1, "STD", 1000, 2, 4000}};
  if (!xray) {
    banks.push_back({2, "ESD", 1000, 4, 2000});
    banks.push_back({3, "FXYE", 1000, 5, 1600});
  }
  for (const auto& b : banks) {
    struct Pk {
      double pos, area, s2;
    };
    std::vector<Pk> pk;
    const double hi = b.start + b.step * b.nch;
    for (const auto& r : kSi) {
      double d = kSiA / std::sqrt(double(r.hkl2));
      for (int line = 0; line < (xray ? 2 : 1); ++line) {
        double lam = line == 0 ? c.lam1 : c.lam2;
        double s = lam / (2 * d);
        if (s >= 1) continue;
        double th = std::asin(s);
        double pos = 36000 / kPi * th + c.zero;
        if (pos < b.start + 50 || pos > hi - 50) continue;
        double t = std::tan(th);
        double s2 = c.gu * t * t + c.gv * t + c.gw;
        double area = c.scale * r.rel * (line == 0 ? 1.0 : c.ratio);
        pk.push_back({pos, area, s2});
        if (peaks)
          std::fprintf(peaks, "%-9s bank %d  d %8.5f  2theta %9.3f cdeg  area %10.1f  sigma %6.3f cdeg%s\n", c.file, b.n,
                       d, pos, area, std::sqrt(s2), line == 1 ? "  (Ka2)" : "");
      }
    }
    std::vector<Point> pts(size_t(b.nch));
    for (int i = 0; i < b.nch; ++i) {
      double x = b.start + b.step * i;
      double y = 40.0 + 30.0 * std::exp(-(x - 1000) / 3000.0);
      for (const auto& p : pk) y += p.area * gauss(x - p.pos, p.s2);
      double cnt = noise.counts(y);
      pts[size_t(i)] = {x, cnt, std::sqrt(std::max(cnt, 1.0))};
    }
    std::string sc = "CONS" + coef_text({b.start, b.step, 0, 0});
    o << bank_header(b.n, pts.size(), b.fmt, sc) << '\n';
    write_points(o, b.fmt, pts);
  }
  Inst in;
  in.rec("INS   HTYPE ", std::string("  ") + c.htype);
  in.rec("INS   BANK  ", fw::write("(I5)", {1}));
  if (xray)
    in.rec(set_key(1, "ICONS "), fw::write("(3F10.5,10X,F10.4,I5,F10.4)", {c.lam1, c.lam2, c.zero, 0.5, 0, c.ratio}));
  else
    in.rec(set_key(1, "ICONS "), fw::write("(F10.5,10X,F10.4)", {c.lam1, c.zero}));
  in.rec(set_key(1, "BNKNAM"), xray ? " Cu Kalpha12" : " HRPD 1.594A");
  incident_records(in, 1, 0, {}, 0, 0);
  // type 1: U V W P asym; type 2: U V W P X Y asym; type 3: U V W P X Y S/L H/L (the data are
  // Gaussian with sigma^2 = U tan^2 th + V tan th + W; X, Y, asym, P are 0)
  coef_records(in, 1, 1, 1, {c.gu, c.gv, c.gw, 0, 0}, 0.01);
  coef_records(in, 1, 2, 2, {c.gu, c.gv, c.gw, 0, 0, 0, 0}, 0.01);
  coef_records(in, 1, 3, 3, {c.gu, c.gv, c.gw, 0, 0, 0, 0.002, 0.002}, 0.01);
  in.save(dir + "/" + c.prm);
}

void write_eds(const std::string& dir, std::FILE* peaks) {
  Noise noise;
  const double tth = 10.0;
  const std::array<double, 4> cal = {5.0, 0.02, 1.0e-7, 0.0};  // E = c0 + c1 c + c2 c^2 + c3 c^3 (keV)
  const double sa = 0.01, sb = 0.0002;                          // sigma^2 = sa + sb E (keV^2)
  const int nch = 3000;
  std::ofstream o(dir + "/eds.raw");
  o << pad80("Silicon standard, energy-dispersive X-ray example (generated)") << '\n';
  o << pad80("Instrument parameter eds.prm") << '\n';
  struct Pk {
    double e, area, s2;
  };
  std::vector<Pk> pk;
  const double st = std::sin(tth / 2 * kPi / 180);
  for (const auto& r : kSi) {
    double d = kSiA / std::sqrt(double(r.hkl2));
    double e = 12.39842 / (2 * d * st);
    if (e < 8 || e > 60) continue;
    double s2 = sa + sb * e;
    pk.push_back({e, 3000 * r.rel, s2});
    if (peaks)
      std::fprintf(peaks, "eds.raw   bank 1  d %8.5f  energy %8.4f keV  area %8.1f  sigma %7.4f keV\n", d, e, 3000 * r.rel,
                   std::sqrt(s2));
  }
  std::vector<Point> pts(static_cast<size_t>(nch));
  for (int c = 1; c <= nch; ++c) {
    double e = cal[0] + c * (cal[1] + c * (cal[2] + c * cal[3]));
    double w = cal[1] + (2 * c + 1) * cal[2];
    double y = 15 + 100 * std::exp(-e / 10);
    for (const auto& p : pk) y += p.area * w * gauss(e - p.e, p.s2);
    double cnt = noise.counts(y);
    pts[size_t(c - 1)] = {e, cnt, std::sqrt(std::max(cnt, 1.0))};
  }
  o << bank_header(1, pts.size(), "ESD", "EDS" + coef_text({cal[0], cal[1], cal[2], cal[3]})) << '\n';
  write_points(o, "ESD", pts);
  Inst in;
  in.rec("INS   HTYPE ", "  PXE ");
  in.rec("INS   BANK  ", fw::write("(I5)", {1}));
  in.rec(set_key(1, "ICONS "), fw::write("(F10.4,30X,F10.4,I5)", {tth, 0.5, 0}));
  in.rec(set_key(1, "BNKNAM"), " Ge detector");
  incident_records(in, 1, 0, {}, 0, 0);
  coef_records(in, 1, 1, 1, {sa, sb, 0}, 0.01);           // type 1: sig-0 sig-1 sig-2 (sig^2 = s0 + s1 E + s2 E^2)
  coef_records(in, 1, 2, 2, {sa, sb, 0, 0, 0}, 0.01);     // type 2: sig-0 sig-1 sig-2 gam-0 gam-1
  in.save(dir + "/eds.prm");
}

// ---- benchmark files ----
int write_bench_bank(const std::string& fmt, long n, const std::string& path) {
  if (fmt != "STD" && fmt != "ESD" && fmt != "ALT" && fmt != "FXY" && fmt != "FXYE") return 2;
  Noise noise;
  std::ofstream o(path);
  o << pad80("Benchmark bank " + fmt) << '\n';
  std::vector<Point> pts(static_cast<size_t>(n));
  const double t0 = 1000, w = 0.1;
  for (long i = 0; i < n; ++i) {
    double x = t0 + w * double(i);
    double y = 50 + 400 * std::exp(-std::pow(std::fmod(x, 500.0) - 250, 2) / 200);
    double c = noise.counts(y);
    pts[size_t(i)] = {x, c, std::sqrt(std::max(c, 1.0))};
  }
  if (fmt == "ALT")
    o << bank_header(1, pts.size(), fmt, "RALF" + coef_text({t0, 32, 0.0001, 0})) << '\n';
  else
    o << bank_header(1, pts.size(), fmt, "CONS" + coef_text({t0, w, 0, 0})) << '\n';
  write_points(o, fmt, pts);
  return o ? 0 : 1;
}

int write_bench_inst(long n, const std::string& path) {
  Inst in;
  in.rec("INS   HTYPE ", "  PNTR");
  in.rec("INS   BANK  ", fw::write("(I5)", {99}));
  uint64_t s = 12345;
  for (long i = 2; i < n; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    int set = int((s >> 33) % 99) + 1;
    in.rec(fw::write("(A,I2,A,I5.5)", {"INS ", set, "P", long(i)}), fw::write("(1P,4E15.6)", {1.0, 2.0, 3.0, double(i)}));
  }
  in.save(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (!a.empty() && a[0] == "--bank") {
    if (a.size() != 4) {
      std::cerr << "usage: make-examples --bank FMT NPTS FILE\n";
      return 2;
    }
    return write_bench_bank(a[1], std::atol(a[2].c_str()), a[3]);
  }
  if (!a.empty() && a[0] == "--inst") {
    if (a.size() != 3) {
      std::cerr << "usage: make-examples --inst NREC FILE\n";
      return 2;
    }
    return write_bench_inst(std::atol(a[1].c_str()), a[2]);
  }
  const std::string dir = a.empty() ? "examples" : a[0];
  std::FILE* peaks = std::fopen((dir + "/peaks.txt").c_str(), "w");
  if (!peaks) {
    std::cerr << "make-examples: cannot write into " << dir << "\n";
    return 1;
  }
  std::fprintf(peaks, "# Peaks written by make-examples: file, bank, d-spacing, position, area, widths\n");
  write_tof(dir, peaks);
  write_cw(dir,
           {"xray.raw", "Silicon standard, Cu Ka1/Ka2 X-ray example (generated)", "xray.prm", "PXC ", 1.54056, 1.54439,
            0.5, 0.0, 200.0, -50.0, 30.0, 20000},
           peaks, true);
  write_cw(dir,
           {"cwn.raw", "Silicon standard, constant-wavelength neutron example (generated)", "cwn.prm", "PNC ", 1.5940, 0,
            0, 0.0, 800.0, -400.0, 150.0, 30000},
           peaks, false);
  write_eds(dir, peaks);
  std::fclose(peaks);
  return 0;
}
