// Instrument profile coefficients of a bank: reading the sets and lookup table, listing, type change.
//
// The coefficients come from the instrument parameter file through a keyed-record lookup:
//   "INS  nPRCFk "  header of set k (1-9): type (I5), ncoff (I5), cut-off (F10.2)
//   "INS  nPRCFkm"  coefficients 4m-3..4m of set k, "(4E15.6)"; (ncoff-1)/4+1 records
//   "INS  nPABt  "  rows of the lookup table of time-of-flight type -t (I5)
//   "INS  nPABtrr"  row rr: d-spacing and 4 values "(5F10.0)"
// The meaning of every coefficient per family and type, with the formulas that turn them into
// a peak's starting shape, is written down in docs/profile-coefficients.md.
//
// Faults of a file are reported and never used: ncoff outside 0..36 (the set is refused and
// the coefficients stay 0), a lookup table with fewer than 2 or more than 99 rows, or whose
// d-spacings do not increase (the table is not used: table_ok stays false).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "dialogue/dialogue.h"

namespace pv::peakfit {

inline constexpr int kMaxCoeffs = 36;   // coefficients of one set
inline constexpr int kMaxPabRows = 99;  // rows of a lookup table
inline constexpr int kMaxSets = 9;      // profile sets per bank (one key digit)

// Keyed-record lookup of the instrument parameter file: fills `body` with the 68-character
// body of the record keyed `key` (12 characters) and returns 0, or returns 1 when there is no
// such record. The caller binds it to the keyed store (readexp on the file's unit).
using RecordReader = std::function<int(std::string_view key, std::string& body)>;

// The bank's profile coefficients as fitting mode holds them.
struct ProfileCoeffs {
  int ptype = 0;   // profile function type; negative: time-of-flight lookup-table type
  int ncoff = 0;   // coefficients in use, 0..36
  float ctoff = 0; // peak cut-off of the set (read and kept)
  std::array<float, kMaxCoeffs> pcoff{};          // coefficient k is pcoff[k-1]
  std::string lprf = std::string(kMaxCoeffs, ' '); // refinement flag per coefficient
  // Lookup table of a negative time-of-flight type: npab rows, d-spacing dpab[r] (Angstrom,
  // increasing), values tpab[r][0..3] = shift dtof (us) and the three exponential
  // coefficients of the type at that d (see adjpcof in editors/editors.h); t2pab the
  // natural-spline second derivatives of each column against dpab.
  int npab = 0;
  std::array<float, kMaxPabRows> dpab{};
  std::array<std::array<float, 4>, kMaxPabRows> tpab{}, t2pab{};
  bool table_ok = false;  // true once the table passed its checks and its splines are set up
};

// Key of a profile record: "INS" + blank + bank in 2 columns + name (6 characters, padded).
std::string prcf_key(int bank, std::string_view name);

// Reads the header and coefficient records of profile set `set` (1-9) of `bank` into c
// (ptype, ncoff, ctoff, pcoff; pcoff zeroed first, lprf untouched). Returns 0 on success,
// 1 when the header is missing, 2 when the header or a coefficient record is unreadable or
// ncoff lies outside 0..36 (c then holds type and zero coefficients, ncoff 0); a missing
// coefficient record leaves its coefficients 0 and returns 3. Messages go to d.out().
int read_coeff_set(pv::dialogue::Dialogue& d, const RecordReader& rd, int bank, int set,
                   ProfileCoeffs& c);

// Reads the lookup table of type -|c.ptype| and sets up its splines. Prints the table as
// " Lookup table for profile function no. -t" and one line per row. Faults are reported and
// leave table_ok false (the conversion then uses the coefficients as they are).
bool read_lookup_table(pv::dialogue::Dialogue& d, const RecordReader& rd, int bank,
                       ProfileCoeffs& c);

// Lists the coefficients with the family's editor in mode "L" (character 3 of htype selects
// it: T edtptp1, "NC" edtptp2, "XC" edtptp3, "XE" edtptp4). `type` is the type to list with
// (time-of-flight: negative allowed; it is listed as its absolute value).
void list_coeffs(pv::dialogue::Dialogue& d, const std::string& htype, ProfileCoeffs& c, int type);

// Entry of fitting mode: zero coefficients and blank flags, read set 1, print
// " Instrument profile coefficients:", read the lookup table for a negative time-of-flight
// type, list the coefficients. Without set 1 it says so and keeps zero coefficients (type 1).
void read_profile_coeffs(pv::dialogue::Dialogue& d, const RecordReader& rd,
                         const std::string& htype, int bank, ProfileCoeffs& c);

// Valid profile types of a family: time of flight 1-5, "NC" 1-4, "XC" 1-5, "XE" 1-2.
int max_profile_type(const std::string& htype);

// Command T, the part before the peak conversion: lists the old coefficients, asks
// "Enter new profile function type" (default the current type; outside the family's range it
// becomes 1, with a message when the answer was typed), searches sets 1-9 for that type, reads
// and lists the found set, or prints " Selected profile function not in instrument parameter
// file". Sets c.ptype to the new type. Returns true when the type changed; the caller then
// converts every peak (cnvptpN) and resets its flags. Flags lprf are not reset.
bool select_profile_type(pv::dialogue::Dialogue& d, const RecordReader& rd,
                         const std::string& htype, int bank, ProfileCoeffs& c);

}  // namespace pv::peakfit
