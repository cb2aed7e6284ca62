// Scan-coordinate conversions: scan value <-> d-spacing, and scan value -> channel of the bank.
#pragma once

#include <span>
#include <string>

#include "common/records.h"

namespace pv::peakfit {

// All three conversions take instrument units: time of flight in microseconds, 2-theta in
// centidegrees, energy in keV. Character 3 of `htype` ('T', 'C', 'E') selects the family.
// The fitting code passes DIFC, DIFA and ZERO multiplied by pmult and positions multiplied by
// tmult; `angle` is the wavelength (constant wavelength) or the detector 2-theta in degrees
// (energy dispersive). DIFC and DIFA are ignored by C and E, `angle` by T.
//
// Failure: when the position has no d-spacing the result is 0, `deriv` is 0 and *ierr (when
// given) is 1; otherwise *ierr is 0. Failures are: an unknown family character; time of flight
// with s = t - zero beyond the real root of difa*d^2 + difc*d = s (difa < 0 and
// difc^2 + 4*difa*s < 0), or difc + r = 0; constant wavelength or energy dispersive with s = 0
// (d infinite), sin(theta) = 0 or a non-finite result. The result is never NaN.

// d-spacing of scan value t; deriv = dd/dt (constant wavelength: dd/dtheta, theta in radians).
float toftod(const std::string& htype, float difc, float difa, float zero, float angle, float t,
             float& deriv, int* ierr = nullptr);

// Scan value of d-spacing d. Failure (result 0, *ierr 1): unknown family, d <= 0 for C and E,
// angle/(2d) > 1 for C, sin(angle/2) = 0 for E, non-finite result.
float dtotof(const std::string& htype, float difc, float difa, float zero, float angle, float d,
             int* ierr = nullptr);

// Channel of scan value t in the bank described by `tm` (the bank's conversion, filled by the
// raw-data reader; tm.nchan is the bank's channel count and bounds every result).
// Results: ich, the 1-based channel whose span [x(ich), x(ich) + width) contains t (for the
// angle kinds CONQ/COND/LPSD and for EDS the channel whose nominal value lies nearest below);
// width, that channel's width in scan units; tof, the channel's scan value (its start), where
// the kind defines one.
// ierr = 1 when t lies outside channels 1..nchan of the bank (below: ich = 0; above a time map:
// ich = 100000; other kinds: ich clamped to 0 or nchan+1) or the kind cannot convert; ierr = 0
// otherwise. A caller must not index arrays with ich when ierr is 1.
// "RALF" banks carry each point's coordinate in the data, so their channel comes from those
// coordinates: `points` are the scan values of the bank's points in instrument units
// multiplied back by `points_mult` (pass the histogram's tof array and tmult). With no points
// RALF returns ierr 1.
void toftocn(const pv::TimeMapCom& tm, float t, int& ich, float& width, float& tof, int& ierr,
             std::span<const float> points = {}, float points_mult = 1.0f);

}  // namespace pv::peakfit
