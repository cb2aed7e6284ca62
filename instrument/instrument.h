// Instrument parameter files: the in-memory keyed record store (isam/keys), the file
// dialogue and direct-access opening, the parameter-set listing and the incident spectrum.
//
// File form: records of 82 bytes, 80 characters then CR LF. Columns 1-12 of a record are its
// key, columns 13-80 its body. Files in any other form (LF or CR-LF lines of any length) are
// copied by opnda into a scratch file of that form; its name is removed as soon as it is open
// (the data go when the unit is closed), so no copy outlives the program.
//
// The store is identified by the file unit the file is open on; at most two stores at once.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "dialogue/dialogue.h"

namespace pv::instrument {

using pv::dialogue::Dialogue;

inline constexpr int kRecordLength = 82;   // bytes per record in the file
inline constexpr int kKeyLength = 12;
inline constexpr int kBodyLength = 68;

using Key = std::array<char, kKeyLength>;

// One loaded store.
struct IsamSlot {
  int unit = 0;                 // 0 = free
  int count = 0;                // records loaded (at most kMaxRecords)
  int browse = 0;               // current browse position in the index (0 = before the first)
  std::vector<Key> keys;        // keys[r - 1]: key of record r (blank keys as 12 tildes)
  std::vector<int> index;       // record numbers (1-based) sorted by key, tilde keys dropped
};

// The process-wide store record: two slots and the scratch copies made by opnda.
struct Isam {
  std::array<IsamSlot, 2> slot;
  std::map<int, std::string> scratch;  // unit -> name the scratch copy had (already removed)
};

// "INS " + n in 2 columns ("INS  1", "INS 12"); n == 0 gives "INS   " (file-wide records).
std::string inskey(int n);

// Loads the store of the file open on `unit`. Both slots taken: prints
// " *** ERROR *** No more ISAM style files can be opened" and stops with "Halt in STARTISAM".
// More than kMaxRecords records: a message, and the first kMaxRecords are loaded.
void startisam(Dialogue& d, Isam& isam, int unit);
bool checkisam(const Isam& isam, int unit);

// Looks `key` up (keylen = key.size(), at most 12) in the store of `unit`, loading it first
// when needed. out receives outlen characters (blank-padded): for a keyed lookup the record's
// columns keylen+1 .. keylen+outlen (the 68-character body for a 12-character key); for a key
// of 12 blanks (browse) the next record in key order from column 1. Returns 0 when found,
// 1 when not. outlen 6 with out == "DELETE" on entry also removes a found key from the index
// (the file itself is only read; the record stays in it).
int readexp(Dialogue& d, Isam& isam, int unit, std::string_view key, std::string& out, int outlen);
int readisam(Dialogue& d, Isam& isam, int unit, std::string_view key, std::string& out, int outlen);

// Frees the slot of `unit` and closes the unit (a scratch copy made by opnda goes with it).
// `disposition` is "KEEP" for this program (the file is kept).
void closeisam(Dialogue& d, Isam& isam, int unit, std::string_view disposition = "KEEP");

// Opens an existing instrument file for direct access on the first free unit from `start`.
// A file already in 82-byte record form is used directly; any other is copied into a
// scratch file of that form (80 characters, CR LF; longer lines cut at 80). Returns the
// unit, 0 when the file cannot be opened (errno kept). The form is checked over the whole file:
// a size that is a multiple of 82 with CR LF ending every record and no line end inside one.
int opnda(Dialogue& d, Isam& isam, const std::string& name, int start = 11);

// The instrument-file dialogue. `unit`/`name`: the file in use (unit 0 when none) and
// returned the chosen file (blank-padded to 66 characters, a longer path kept whole); `dflt`:
// the default name (blank: none).
// ftype is "POWDER". QUIT stops with "Program stopped in OPNINST". Returns the unit.
int opninst(Dialogue& d, Isam& isam, int unit, std::string& name, const std::string& dflt,
            std::string_view ftype = "POWDER");

// Lists the parameter sets 1..nsets of the store under " Available banks of data:".
void lstbank(Dialogue& d, Isam& isam, int handle, int nsets, const std::string& htype);

// Incident intensity: yi[i] = 1 / Io(tof[i]) for i < npts (yi resized to npts). Type 0: 1.
// tof is in plot units (milliseconds for time of flight). Forms (T = tof clamped to
// [tmin, tmax] when tmax > tmin > 0), A1..A12 = coef[0..11]:
//   type 1, exponential series:
//     Io = A1 + A2 exp(-A3 T) + A4 exp(-A5 T^2) + A6 exp(-A7 T^3) + A8 exp(-A9 T^4)
//             + A10 exp(-A11 T^5)
//   type 2, Maxwellian plus epithermal slowing-down tail with a joining cut-off:
//     Io = A1 + A2 T^-5 exp(-A3 / T^2) + A4 T^-A5 / (1 + (T / A6)^A7)   (A6 <= 0: no cut-off)
// An unknown type prints a message and gives 1 everywhere. Where Io is not positive and
// finite the value is 1, with one message giving the number of such points.
void calincnt(Dialogue& d, int type, const std::array<float, 12>& coef, float tmin, float tmax, int npts,
              const std::vector<float>& tof, std::vector<float>& yi);

}  // namespace pv::instrument
