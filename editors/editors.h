// Instrument profile coefficient editors, per-peak parameter editors, type conversions, splines.
//
// Families: 1 time of flight (htype character 3 'T'), 2 constant-wavelength neutron ("NC"),
// 3 constant-wavelength X-ray ("XC"), 4 energy dispersive ("XE"); routine N of each set below
// belongs to family N. The coefficient meanings and the conversion formulas are documented in
// docs/profile-coefficients.md.
//
// Units of the per-peak shape parameters (those of the profile evaluators): time of flight
// alp, bet in 1/us, sig in us^2, gam in us, rat dimensionless; constant wavelength asy and gam
// in centidegrees, sig in centidegrees^2, S/L and H/L dimensionless; energy dispersive sig in
// keV^2 and gam in keV. Slot 1 of a parameter vector is the position, slot 2 the intensity;
// the conversions only write slots 3 and up.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"
#include "peakfit/coeffs.h"

namespace pv::editors {

using pv::dialogue::Dialogue;
using Coeffs = std::array<float, pv::peakfit::kMaxCoeffs>;
using Parm = std::array<float, 10>;
using Flags = std::array<char, 10>;

// ---- Laue classes of the time-of-flight functions 4 (Stephens terms) and 5 (strain tensor).
int stephens_count(int laue);  // classes 1-14; 0 outside
int strain_count(int laue);    // classes 1-14; 0 outside
// Term names from coefficient 13 (function 4) or 16 (function 5); axis 1-3 for class 2.
std::vector<std::string> stephens_terms(int laue, int axis);
std::vector<std::string> strain_terms(int laue, int axis);
// Coefficient count of time-of-flight function 1-5 for a Laue class (0: unknown function).
int tof_coeff_count(int function, int laue, int axis = 2);
// Laue class to assume for function 4 or 5 when only ncoff is known: the lowest class whose
// term count equals ncoff - 12 (function 4) or ncoff - 15 (function 5). When no class fits,
// the lowest class with the largest count not above it (class 13 when below every count;
// class 1 when above all) and exact = false.
int assumed_laue(int function, int ncoff, bool& exact);

// ---- Instrument coefficient editors. mode: 'L' list, 'C' change values, 'V' change flags.
// coef holds coefficient k at coef[k-1]; flags one character per coefficient (resized to 36
// when shorter). count returns the function's coefficient count.
//
// Time of flight, functions 1-5 (negative: lookup-table variant, listed as its absolute
// value; in 'C' its exponential coefficients are set to 0, in 'V' not asked). For functions 4
// and 5, laue 1-14 and axis 1-3 choose the term set; laue <= 0 means unknown: the class is
// derived from `count` on entry (the set's ncoff) with assumed_laue and the listing says which
// class is assumed. Unknown function: " Profile option not installed" (mode 'C' sets function
// to 0); unknown mode: " ****** Illegal option - Programming ERROR ******".
void edtptp1(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags,
             int laue = 0, int axis = 0);
// Constant-wavelength neutron (types 1-4), X-ray (types 1-5) and energy-dispersive (types 1-2)
// coefficient editors, in the manner of edtptp1.
void edtptp2(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags);
void edtptp3(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags);
void edtptp4(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags);
// Coefficient count of a constant-wavelength (family 2, 3) or energy-dispersive (4) type; 0
// when the family has no such type.
int cw_ed_coeff_count(int family, int type);

// ---- Per-peak parameter editors, slots 1..nprf of one peak (nprf clamped to 1..10).
// 'L' lists each used slot with its value, esd and flag; 'C' asks new values in groups of
// three ("Enter new values for pos, int and alp"); 'V' asks flags ("Enter refinement flags
// for pos, int and alp (Y/<N>)"), "/" skipping the rest of a group. ptype as in the catalogue
// (time of flight: its absolute value). Slot names: slot_names().
void edtptp1p(Dialogue& d, char mode, const std::string& htype, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr);
void edtptp2p(Dialogue& d, char mode, const std::string& htype, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr);
void edtptp3p(Dialogue& d, char mode, const std::string& htype, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr);
void edtptp4p(Dialogue& d, char mode, const std::string& htype, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr);
// Slot names of a family's type ("pos", "int", then the shape names); empty when unknown.
std::vector<std::string> slot_names(int family, int ptype);

// ---- Starting shapes. Each writes slots 3.. of parm from the coefficients and sets nprf (the
// catalogue count); returns 0, or 1 for an unknown type (parm unchanged, nprf 2). Results are
// finite and positive: every width is floored (see the document).
// Time of flight, type 1-5 (pass |ptype|): dsp the peak's d-spacing (Angstrom), sinth the
// bank's sin(theta), difc in us per Angstrom (pmult times the main loop's DIFC). For a lookup
// type pass the coefficients from adjpcof.
int cnvptp1(int ptype, const pv::peakfit::ProfileCoeffs& c, float dsp, float sinth, float difc,
            Parm& parm, int& nprf);
// Constant wavelength: pos the peak's 2-theta in degrees, wave the wavelength in Angstrom.
int cnvptp2(int ptype, const pv::peakfit::ProfileCoeffs& c, float pos, float wave, Parm& parm,
            int& nprf);
int cnvptp3(int ptype, const pv::peakfit::ProfileCoeffs& c, float pos, float wave, Parm& parm,
            int& nprf);
// Energy dispersive: pos the peak's energy in keV, tth the detector 2-theta in degrees.
int cnvptp4(int ptype, const pv::peakfit::ProfileCoeffs& c, float pos, float tth, Parm& parm,
            int& nprf);

// Lookup-table types: interpolates the table of c at d (clamped to the table's d range) with
// the natural splines, gives the time-of-flight shift dtof (us, column 1) and a copy of the
// coefficients whose exponential terms are replaced by columns 2-4: alp, bet-0, bet-1 for
// functions 3-5; alp-0, bet-0, bet-1 (function 2: alp-0, beta, switch) for functions 1 and 2,
// with alp-1 set to 0. Convert with cnvptp1 of |ptype| from that copy.
// Without a usable table (c.table_ok false): dtof 0, the coefficients unchanged, returns false.
bool adjpcof(const pv::peakfit::ProfileCoeffs& c, float d, float& dtof, Coeffs& pcoff_out);

// Natural cubic spline through (x[i], y[i]), i < n: second derivatives y2 (0 at both ends).
// Returns false (y2 all 0) when n < 2 or x does not strictly increase.
bool spline(const float* x, const float* y, int n, float* y2);
// Value at xv of the spline set up by spline(); xv outside [x[0], x[n-1]] extrapolates the end
// cubic pieces (callers clamp). n < 2 gives y[0] (n = 1) or 0.
float splint(const float* x, const float* y, const float* y2, int n, float xv);

}  // namespace pv::editors
