// cnvptp1-cnvptp4 and adjpcof: a peak's starting shape from the instrument profile coefficients.
//
// The formulas and the meaning of every coefficient are in docs/profile-coefficients.md; the
// comments here only name the terms. Every result is finite and positive: a width that comes
// out non-positive or non-finite is replaced by a default described in the document, then
// floored.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editors/editors.h"

namespace pv::editors {

using pv::peakfit::ProfileCoeffs;

namespace {

constexpr double kFwhm = 2.35482;                     // Gaussian FWHM / standard deviation
constexpr double kDeg = 3.14159265358979 / 180.0;     // radians per degree
constexpr double kCdegPerRad = 18000.0 / 3.14159265358979;  // centidegrees per radian
constexpr double kMevAng2 = 81.8042;                  // neutron energy (meV) times lambda^2 (A^2)

double finite_or(double v, double dflt) { return std::isfinite(v) ? v : dflt; }
// A width: the value when positive and finite, else the default; then at least `floor`.
float width(double v, double dflt, double floor) {
  const double w = (std::isfinite(v) && v > 0.0) ? v : dflt;
  return static_cast<float>(std::max(w, floor));
}

// Coefficient k (1-based) of the set, 0 beyond ncoff or the array.
struct Co {
  const ProfileCoeffs& c;
  double operator()(int k) const {
    if (k < 1 || k > c.ncoff || k > static_cast<int>(c.pcoff.size())) return 0.0;
    return finite_or(c.pcoff[static_cast<std::size_t>(k - 1)], 0.0);
  }
};

// Gaussian variance (us^2) of the sample terms rstr (microstrain, FWHM of dd/d), rsta
// (crystallite size, Angstrom) and rsca (angular spread, mrad FWHM) at coefficients k..k+2.
double sample_gauss(const Co& p, int k, double t, double difc, double d, double cot) {
  const double strain = 1e-6 * p(k) * t / kFwhm;
  const double size = p(k + 1) > 0.0 ? difc * d * d / p(k + 1) / kFwhm : 0.0;
  const double angle = 1e-3 * p(k + 2) * t * cot / kFwhm;
  return strain * strain + size * size + angle * angle;
}

// Direction average of the monomial n1^H n2^K n3^L over the unit sphere (even powers only).
double monomial_average(int h, int k, int l) {
  if (h % 2 || k % 2 || l % 2) return 0.0;
  const int four = (h == 4) + (k == 4) + (l == 4);
  return four ? 1.0 / 5.0 : 1.0 / 15.0;  // <n1^4> = 1/5, <n1^2 n2^2> = 1/15
}

// Powder average of the Stephens sum sum S_HKL n^HKL for the terms of a Laue class. Terms a
// class leaves out are equal to a listed one by symmetry and are counted through it; the
// hexagonal metric is treated as orthogonal (an approximation for a starting width).
double stephens_average(const Co& p, int first, int nterms, int laue) {
  const auto names = stephens_terms(laue, 2);
  double m = 0.0;
  for (int i = 0; i < nterms && i < static_cast<int>(names.size()); ++i) {
    const std::string& s = names[static_cast<std::size_t>(i)];
    const int h = s[1] - '0', k = s[2] - '0', l = s[3] - '0';
    int mult = 1;
    const bool cubic_like = laue == 6 || laue == 7 || laue == 13 || laue == 14;
    const bool uniaxial = laue >= 4 && laue <= 12 && !cubic_like;
    if (cubic_like && (s == "S400" || s == "S220")) mult = 3;
    if (uniaxial && (s == "S400" || s == "S202")) mult = 2;
    m += p(first + i) * monomial_average(h, k, l) * mult;
  }
  return m;
}

// Direction average of the strain tensor, (D11 + D22 + D33)/3 with the diagonal terms a class
// leaves out equal to D11 (off-diagonal terms average to zero).
double strain_average(const Co& p, int first, int nterms, int laue) {
  const auto names = strain_terms(laue, 2);
  double d11 = 0.0, d22 = 0.0, d33 = 0.0;
  bool h22 = false, h33 = false;
  for (int i = 0; i < nterms && i < static_cast<int>(names.size()); ++i) {
    const std::string& s = names[static_cast<std::size_t>(i)];
    if (s == "D11") d11 = p(first + i);
    if (s == "D22") { d22 = p(first + i); h22 = true; }
    if (s == "D33") { d33 = p(first + i); h33 = true; }
  }
  return (d11 + (h22 ? d22 : d11) + (h33 ? d33 : d11)) / 3.0;
}

}  // namespace

int cnvptp1(int ptype, const ProfileCoeffs& c, float dsp, float sinth, float difc, Parm& parm,
            int& nprf) {
  const int f = std::abs(ptype);
  if (f < 1 || f > 5) {
    nprf = 2;
    return 1;
  }
  const Co p{c};
  const double d = (std::isfinite(dsp) && dsp > 0.0f) ? dsp : 1.0;
  const double dc = (std::isfinite(difc) && difc > 0.0f) ? difc : 0.0;
  const double t = dc * d;  // time of flight of the peak, us
  const double s = finite_or(sinth, 0.0);
  const double cot = (s > 0.0 && s < 1.0) ? std::sqrt(1.0 - s * s) / s : 0.0;
  const double lambda = 2.0 * d * s;  // neutron wavelength at the peak, Angstrom
  const double d2 = d * d, d4 = d2 * d2;
  // Defaults for widths the coefficients leave non-positive: a 0.2 % relative resolution.
  const double sig_default = std::max(std::pow(0.002 * t / kFwhm, 2.0), 1.0);
  double alp = 0.0, bet = 0.0, sig = 0.0, gam = 0.0, rat = 0.0;
  switch (f) {
    case 1:
      alp = p(1) + p(2) / d;
      bet = p(3) + p(4) / d4;
      sig = p(5) + p(6) * d2 + p(7) * d4 + sample_gauss(p, 8, t, dc, d, cot) + p(11) * d +
            p(12) * d2 * d;
      break;
    case 2:
      alp = p(1) + p(2) / d;
      bet = p(3);
      // Ikeda-Carpenter ratio of the slowing-down term: R = exp(-E / E_switch), E = 81.8/lambda^2.
      rat = (p(4) > 0.0 && lambda > 0.0) ? std::exp(-kMevAng2 / (lambda * lambda * p(4))) : 0.0;
      sig = p(5) + p(6) * d2 + p(7) * d4;
      // ptec and stec: anisotropic size and strain along cos^2(phi), powder average 1/3.
      gam = p(8) + p(9) * d + p(10) * d2 + (p(11) * d2 + p(12) * d) / 3.0;
      break;
    case 3: case 5: {
      alp = p(1) / d;
      bet = p(2) + p(3) / d4;
      sig = p(4) + p(5) * d2 + p(6) * d4 + sample_gauss(p, 13, t, dc, d, cot);
      gam = p(7) + p(8) * d + p(9) * d2 + (p(10) > 0.0 ? dc * d2 / p(10) : 0.0) +
            (p(11) * d + p(12) * d2) / 3.0;
      if (f == 3) {
        gam += d * (p(16) + p(17) + p(18)) / 3.0;  // L tensor: off-diagonal terms average to 0
      } else {
        bool exact = false;
        const int laue = assumed_laue(5, c.ncoff, exact);
        const int n = std::clamp(c.ncoff - 15, 0, strain_count(laue));
        gam += 1e-6 * t * std::max(strain_average(p, 16, n, laue), 0.0);
      }
      break;
    }
    case 4: {
      alp = p(1) / d;
      bet = p(2) + p(3) / d4;
      sig = p(4) * d2 + p(5) * d4 + sample_gauss(p, 9, t, dc, d, cot);
      gam = p(6) * d2 + p(7) * d2 / 3.0 + (p(8) > 0.0 ? dc * d2 / p(8) : 0.0);
      bool exact = false;
      const int laue = assumed_laue(4, c.ncoff, exact);
      const int n = std::clamp(c.ncoff - 12, 0, stephens_count(laue));
      // Stephens width: FWHM of dd/d = 1e-3 sqrt(<M>), shared between Lorentzian (eta) and
      // Gaussian (1 - eta) parts.
      const double ws = 1e-3 * t * std::sqrt(std::max(stephens_average(p, 13, n, laue), 0.0));
      const double eta = std::clamp(p(12), 0.0, 1.0);
      gam += eta * ws;
      sig += std::pow((1.0 - eta) * ws / kFwhm, 2.0);
      break;
    }
  }
  const float a = width(alp, 0.2, 1e-4);
  float b = width(bet, 0.03, 1e-5);
  parm[2] = a;
  parm[3] = b;
  if (f == 1) {
    parm[4] = width(sig, sig_default, 1e-4);
    nprf = 5;
  } else if (f == 2) {
    // The Ikeda-Carpenter form divides by alp - bet and 0.95/1.05 alp - bet.
    if (b > 0.9f * a && b < 1.1f * a) b = 0.8f * a;
    parm[3] = b;
    parm[4] = static_cast<float>(std::clamp(finite_or(rat, 0.0), 0.0, 1.0));
    parm[5] = width(sig, sig_default, 1e-4);
    parm[6] = width(gam, 0.1, 0.1);
    nprf = 7;
  } else {
    parm[4] = width(sig, sig_default, 1e-4);
    parm[5] = width(gam, 0.1, 0.1);
    nprf = 6;
  }
  return 0;
}

namespace {

int cnv_cw(int family, int ptype, const ProfileCoeffs& c, float pos, float wave, Parm& parm,
           int& nprf) {
  if (ptype < 1 || ptype > 5 || (ptype == 5 && family == 2)) {
    nprf = 2;
    return 1;
  }
  const Co p{c};
  // Bragg angle, kept inside (0.05, 89.95) degrees so that tan and 1/cos stay finite.
  const double th = std::clamp(finite_or(pos, 0.0) / 2.0, 0.05, 89.95) * kDeg;
  const double tn = std::tan(th), cs = std::cos(th);
  const double sig = p(1) * tn * tn + p(2) * tn + p(3) + p(4) / (cs * cs);  // Caglioti + P
  const float sigw = width(sig, 25.0, 1e-4);  // default: sigma 0.05 degrees
  switch (ptype) {
    case 1:
      parm[2] = static_cast<float>(finite_or(p(5) / tn, 0.0));  // Rietveld asymmetry / tan(theta)
      parm[3] = sigw;
      nprf = 4;
      return 0;
    case 2:
      parm[2] = static_cast<float>(finite_or(p(7) / tn, 0.0));
      parm[3] = sigw;
      parm[4] = width(p(5) / cs + p(6) * tn, 0.01, 0.01);
      nprf = 5;
      return 0;
    default: {
      double gam = p(5) / cs + p(6) * tn;
      if (ptype >= 4) {
        // Scherrer size (Angstrom) and microstrain (FWHM of dd/d, 1e-6), in centidegrees.
        if (p(9) > 0.0 && wave > 0.0f) gam += kCdegPerRad * wave / (p(9) * cs);
        gam += kCdegPerRad * 2.0e-6 * p(10) * tn;
      }
      if (ptype == 5) gam += (p(11) / cs + p(12) * tn) / 2.0;  // <|cos phi|> = 1/2
      parm[2] = static_cast<float>(std::max(p(7), 0.0));
      parm[3] = static_cast<float>(std::max(p(8), 0.0));
      parm[4] = sigw;
      parm[5] = width(gam, 0.01, 0.01);
      nprf = 6;
      return 0;
    }
  }
}

}  // namespace

int cnvptp2(int ptype, const ProfileCoeffs& c, float pos, float wave, Parm& parm, int& nprf) {
  return cnv_cw(2, ptype, c, pos, wave, parm, nprf);
}

int cnvptp3(int ptype, const ProfileCoeffs& c, float pos, float wave, Parm& parm, int& nprf) {
  return cnv_cw(3, ptype, c, pos, wave, parm, nprf);
}

int cnvptp4(int ptype, const ProfileCoeffs& c, float pos, float tth, Parm& parm, int& nprf) {
  if (ptype < 1 || ptype > 2) {
    nprf = 2;
    return 1;
  }
  const Co p{c};
  const double e = std::max(finite_or(pos, 0.0), 0.0);
  // Detector noise, counting statistics (Fano) and angular/strain terms; default 0.3 %.
  const double sig = p(1) + p(2) * e + p(3) * e * e;
  parm[2] = width(sig, std::pow(0.003 * e, 2.0), 1e-6);
  nprf = 3;
  if (ptype == 2) {
    parm[3] = width(p(4) + p(5) * e, 1e-3, 1e-4);  // size (constant) and strain (prop. to E)
    nprf = 4;
  }
  return 0;
}

bool adjpcof(const ProfileCoeffs& c, float d, float& dtof, Coeffs& pcoff_out) {
  pcoff_out = c.pcoff;
  dtof = 0.0f;
  const int n = c.npab;
  if (!c.table_ok || n < 2 || n > pv::peakfit::kMaxPabRows) return false;
  const float dd = std::clamp(std::isfinite(d) ? d : c.dpab[0], c.dpab[0],
                              c.dpab[static_cast<std::size_t>(n - 1)]);
  std::array<float, 4> v{};
  std::array<float, pv::peakfit::kMaxPabRows> col{}, col2{};
  for (std::size_t j = 0; j < 4; ++j) {
    for (int r = 0; r < n; ++r) {
      col[static_cast<std::size_t>(r)] = c.tpab[static_cast<std::size_t>(r)][j];
      col2[static_cast<std::size_t>(r)] = c.t2pab[static_cast<std::size_t>(r)][j];
    }
    v[j] = splint(c.dpab.data(), col.data(), col2.data(), n, dd);
  }
  dtof = v[0];
  const int f = std::abs(c.ptype);
  // Columns 2-4 are the exponential coefficients at d: alp, bet-0, bet-1 of functions 3-5;
  // alp-0, bet-0, bet-1 (function 2: alp-0, beta, switch) of functions 1 and 2, whose alp-1
  // is then 0.
  if (f == 1 || f == 2) {
    pcoff_out[0] = v[1];
    pcoff_out[1] = 0.0f;
    pcoff_out[2] = v[2];
    pcoff_out[3] = v[3];
  } else if (f >= 3 && f <= 5) {
    pcoff_out[0] = v[1];
    pcoff_out[1] = v[2];
    pcoff_out[2] = v[3];
  }
  return true;
}

}  // namespace pv::editors
