// Peak-profile functions: the dispatcher prpcalc, the function catalogue and degree trigonometry.
//
// Every calculated peak is int * P(dx), P a unit-area profile (area 1 over the evaluator's
// working unit: microseconds for time of flight, centidegrees for constant wavelength, keV
// for energy dispersive). prpcalc returns P and its analytic derivatives for one peak at one
// scan point.
//
// Thread safety: prpcalc and every evaluator are pure functions of their arguments except for
// the Gauss-Legendre rule cache, which is filled once per rule size under std::call_once; they
// may be called concurrently from any number of threads. No call allocates memory.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

namespace pv::profile {

// Histogram family from the 4-character type code: character 3 'T' -> time of flight
// (tested first), characters 2-3 "NC" / "XC" constant-wavelength neutron / X-ray, "XE"
// energy dispersive; anything else is unknown. Missing characters count as blanks.
enum class Family { unknown, tof, cw_neutron, cw_xray, eds };
Family family_of(const std::string& htype);

// par: the 10 peak parameters. par[0] = pos in scan units (ms, deg, keV), par[1] = int,
// par[2..] the shape parameters in catalogue order:
//   TOF 1: alp bet sig            TOF 2: alp bet rat sig gam     TOF 3-5: alp bet sig gam
//   CW 1:  asy sig                CW 2:  asy sig gam             CW 3,4 (XC also 5): S/L H/L sig gam
//   EDS 1: sig                    EDS 2: sig gam
// (alp, bet in 1/us; sig in us^2, cdeg^2 or keV^2; gam in us, cdeg or keV; asy in cdeg.)
// dx = scan value - pos, in scan units. tth = 2-theta of the scan point in centidegrees, read
// only by CW functions 3-5 (the Finger-Cox-Jephcoat window).
// Results: func = P(dx); derv[0] = dP/dpos per scan unit, derv[1] = func, derv[2..] the
// derivatives with respect to the shape parameters; elements beyond the function's parameter
// count are left untouched. For an unknown family nothing is evaluated (func keeps its value,
// derv[1] = func).
// TOF 3-5 raise gam to at least 0.1 and write the raised value back into par[5].
// An unknown function number (negative ones included) for a known family writes
// " **** Unknown peak shape function" + I3 + " - Programmer error ****" on `out` (std::cout
// for the short form) and calls pv::stop("").
// Parameters outside the physical domain (zero widths, alp == bet) give non-finite results,
// never a crash; callers check.
void prpcalc(const std::string& htype, float tth, int ipt, std::array<float, 10>& par, float dx,
             float& func, std::array<float, 10>& derv);
void prpcalc(const std::string& htype, float tth, int ipt, std::array<float, 10>& par, float dx,
             float& func, std::array<float, 10>& derv, std::ostream& out);

// Number of entries of the parameter vector used by a function (pos and int included):
// TOF 1,2,3-5 -> 5,7,6; CW 1,2,3-4 (XC also 5) -> 4,5,6; EDS 1,2 -> 3,4; 0 if unknown.
int profile_nparms(const std::string& htype, int ipt);

// Degree trigonometry in single precision, factor 0.0174532924 (pi/180 as a float).
// asind and acosd clamp their argument to [-1, 1] first.
float sind(float x);
float cosd(float x);
float tand(float x);
float asind(float x);
float acosd(float x);
float atand(float x);

// ---- Evaluators (working units as above). Output arrays are indexed as listed. ----
// "d/dpos" = derivative with respect to the peak position = -d/dt.

// TOF 1: exponential-Gaussian convolution. d = {d/dpos, d/dalp, d/dbet, d/dsig}.
float expgaus1(float t, float alp, float bet, float sig, float d[4]);
// TOF 2: Ikeda-Carpenter * pseudo-Voigt. d = {d/dpos, d/dalp, d/dbet, d/drat, d/dsig, d/dgam}.
float ikpelko(float alp, float bet, float rat, float sig, float gam, float t, float d[6]);
// TOF 3-5: back-to-back exponentials * pseudo-Voigt; gam raised in place to >= 0.1.
// d = {d/dpos, d/dalp, d/dbet, d/dsig, d/dgam}.
float epsvoigt(float t, float alp, float bet, float sig, float& gam, float d[5]);
// Ikeda-Carpenter * Gaussian of variance s. d = {d/dt, d/dalp, d/dbet, d/ds, d/drat}.
float ikgauss(float t, float alp, float bet, float s, float rat, float d[5]);
// Ikeda-Carpenter * Lorentzian of full width w. d = {d/dt, d/dalp, d/dbet, d/dw, d/drat}.
float iklrntz(float t, float alp, float bet, float w, float rat, float d[5]);

// CW 1: Gaussian with Simpson asymmetry. d = {d/dpos, d/dasy, d/dsig}.
float simgaus1(float t, float asy, float sig, float d[3]);
// CW 2: pseudo-Voigt with Simpson asymmetry. d = {d/dpos, d/dasy, d/dsig, d/dgam}.
float pscvgt1(float t, float asy, float sig, float gam, float d[4]);
// CW 3-5: pseudo-Voigt with Finger-Cox-Jephcoat axial divergence; tth in centidegrees.
// d = {d/dpos, d/d(S/L), d/d(H/L), d/dsig, d/dgam}.
float psvfcj(float t, float tth, float sl, float hl, float sig, float gam, float d[5]);
// Pseudo-Voigt (Thompson-Cox-Hastings). d = {d/dt, d/dsig, d/dgam}  (note: d/dt).
float psvoigt(float t, float sig, float gam, float d[3]);
// Lorentzian of full width w. d = {d/dt, d/dw}  (note: d/dt).
float lorentz(float t, float w, float d[2]);
// EDS 1: Gaussian. d = {d/dpos, d/dsig}.
float edsgaus1(float t, float sig, float d[2]);

// Special functions.
// H(e, y) = exp(e + y^2) erfc(y) without overflow; dhdy = dH/dy at fixed e. force != 0
// selects the asymptotic form (accurate for y > 4 only).
float hfunc(float e, float y, int force, float& dhdy);
// erfc(x), Cody's rational approximations in single precision.
float gerfc(float x);
// exp(z) E1(z) for z = x + iy: real part into re, imaginary part into im.
void expint(float x, float y, float& re, float& im);

// Thompson-Cox-Hastings pseudo-Voigt width and mixing from sig (Gaussian variance) and gam
// (Lorentzian FWHM): F (total FWHM), eta (Lorentzian share) and their partial derivatives
// dF/dsig, dF/dgam, deta/dsig, deta/dgam.
struct Tch {
  float f, eta, df_dsig, df_dgam, deta_dsig, deta_dgam;
};
Tch tch(float sig, float gam);

// Gauss-Legendre rule of n points on [x1, x2] into x[0..n-1], w[0..n-1] (nodes ascending).
void gauleg(float x1, float x2, int n, float* x, float* w);

}  // namespace pv::profile
