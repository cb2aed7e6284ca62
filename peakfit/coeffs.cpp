// Reading, checking and listing a bank's profile coefficient sets and lookup table; command T.
#include "peakfit/coeffs.h"

#include <cstdlib>

#include "common/fortran.h"
#include "common/records.h"
#include "editors/editors.h"

namespace pv::peakfit {

namespace fw = pv::fortran;
using pv::dialogue::Dialogue;

namespace {

// Valid for 0 to 9 only. The callers keep to that: sets stop at kMaxSets, 36 coefficients need at
// most 9 records, and table types are checked against 1 to 9.
std::string digit(int n) { return std::string(1, static_cast<char>('0' + n)); }

// Looks a record up; false when it is missing.
bool lookup(const RecordReader& rd, const std::string& key, std::string& body) {
  // The body is blanked first, so nothing from an earlier record is left in it when the lookup
  // fails. An empty reader counts as a missing record, because calling an empty std::function
  // would throw.
  body.assign(68, ' ');
  if (!rd) return false;
  return rd(key, body) == 0;
}

std::string trimmed(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

}  // namespace

// The resize both pads and cuts the name to 6 columns, so bank 1 with "PAB3" gives "INS  1PAB3  ".
std::string prcf_key(int bank, std::string_view name) {
  std::string n(name);
  n.resize(6, ' ');
  return "INS " + fw::fmt_i(bank, 2) + n;
}

int read_coeff_set(Dialogue& d, const RecordReader& rd, int bank, int set, ProfileCoeffs& c) {
  if (set < 1 || set > kMaxSets) return 1;
  std::string body;
  const std::string hkey = prcf_key(bank, "PRCF" + digit(set) + " ");
  if (!lookup(rd, hkey, body)) return 1;
  // Cleared only once the header is found, so a missing set leaves c exactly as it was.
  c.pcoff.fill(0.0f);
  int type = 0, ncoff = 0;
  float ctoff = 0.0f;
  // The header goes into locals, so an unreadable one leaves the old type and cut-off in c.
  if (!fw::read("(2I5,F10.2)", body, {&type, &ncoff, &ctoff})) {
    d.out() << " Unreadable profile coefficient header " << trimmed(hkey) << '\n';
    c.ncoff = 0;
    return 2;
  }
  // Type and cut-off are stored before the count is checked, so a refused count still keeps the
  // type. A header with type 3 and 37 coefficients ends as type 3 with ncoff 0.
  c.ptype = type;
  c.ctoff = ctoff;
  if (ncoff < 0 || ncoff > kMaxCoeffs) {
    d.out() << fw::write("(' Number of profile coefficients',I6,' of set',I2,' is outside 0 to 36')",
                         {ncoff, set})
            << '\n'
            << " The coefficients of this set are not used (set to 0)\n";
    c.ncoff = 0;
    return 2;
  }
  c.ncoff = ncoff;
  int status = 0;
  // Rounds up: 5 coefficients need (5+3)/4 = 2 records, 36 need 9, and 0 need none.
  const int nrec = (ncoff + 3) / 4;  // record r holds coefficients 4r-3 .. 4r
  for (int r = 1; r <= nrec; ++r) {
    const std::string key = prcf_key(bank, "PRCF" + digit(set) + digit(r));
    if (!lookup(rd, key, body)) {
      d.out() << " Profile coefficient record missing: " << trimmed(key)
              << " - its coefficients are set to 0\n";
      // The loop goes on, so later records still fill their own coefficients. A later fault
      // overwrites this status.
      status = 3;
      continue;
    }
    std::array<float, 4> v{};
    if (!fw::read("(4E15.6)", body, {&v[0], &v[1], &v[2], &v[3]})) {
      d.out() << " Unreadable profile coefficient record " << trimmed(key)
              << " - its coefficients are set to 0\n";
      status = 2;
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      const int k = 4 * (r - 1) + j;
      // The last record can hold more values than the set uses. With ncoff 5, record 2 stores only
      // k = 4 and drops the other three.
      if (k < ncoff) c.pcoff[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(j)];
    }
  }
  return status;
}

bool read_lookup_table(Dialogue& d, const RecordReader& rd, int bank, ProfileCoeffs& c) {
  // Cleared first and set again only as the last step, so each early return leaves the table
  // marked unusable.
  c.table_ok = false;
  c.npab = 0;
  const int t = std::abs(c.ptype);
  if (t < 1 || t > 9) return false;
  std::string body;
  const std::string hkey = prcf_key(bank, "PAB" + digit(t) + "  ");
  int n = 0;
  if (!lookup(rd, hkey, body) || !fw::read("(I5)", body, {&n})) {
    d.out() << fw::write("(' Lookup table for profile function no. ',I2,' not in instrument parameter file')",
                         {c.ptype})
            << '\n';
    return false;
  }
  // The upper limit keeps row numbers inside the arrays and within the two key columns.
  if (n < 2 || n > kMaxPabRows) {
    d.out() << fw::write("(' Lookup table for profile function no. ',I2,' has',I6,' rows')",
                         {c.ptype, n})
            << '\n'
            << " A lookup table needs 2 to 99 rows - the table is not used\n";
    return false;
  }
  // Rows 1..n; a missing or unreadable row ends the table there.
  int rows = 0;
  bool complete = true;
  for (int r = 1; r <= n; ++r) {
    const std::string key = prcf_key(bank, "PAB" + digit(t) + fw::fmt_i(r, 2));
    // A reference into the table: the four values are read in place, while the d-spacing is stored
    // only after a good read.
    auto& row = c.tpab[static_cast<std::size_t>(r - 1)];
    float dd = 0.0f;
    if (!lookup(rd, key, body) ||
        !fw::read("(5F10.0)", body, {&dd, &row[0], &row[1], &row[2], &row[3]})) {
      d.out() << " Lookup table row missing or unreadable: " << trimmed(key) << '\n';
      complete = false;
      break;
    }
    c.dpab[static_cast<std::size_t>(r - 1)] = dd;
    rows = r;
  }
  // Counts the rows read before any fault. They are listed even if the table is then refused: a
  // header of 4 with two rows present gives npab 2 and table_ok false.
  c.npab = rows;
  d.out() << fw::write("(' Lookup table for profile function no. ',I2)", {c.ptype}) << '\n';
  for (int r = 0; r < rows; ++r) {
    const auto& row = c.tpab[static_cast<std::size_t>(r)];
    d.out() << fw::write("(I5,F10.5,F10.2,3F10.6)", {r + 1, c.dpab[static_cast<std::size_t>(r)],
                                                       row[0], row[1], row[2], row[3]})
            << '\n';
  }
  if (!complete) {
    d.out() << " The lookup table is incomplete - it is not used\n";
    return false;
  }
  for (int r = 1; r < rows; ++r) {
    // Written as a negated "greater than" so that equal d-spacings and NaN fail too. For 1, 2, 2
    // the test fails at r = 2 and reports row 3.
    if (!(c.dpab[static_cast<std::size_t>(r)] > c.dpab[static_cast<std::size_t>(r - 1)])) {
      d.out() << fw::write("(' Lookup table d-spacings do not increase at row',I3)", {r + 1})
              << '\n'
              << " The lookup table is not used\n";
      return false;
    }
  }
  // Natural-spline second derivatives of each column against d.
  std::array<float, kMaxPabRows> col{}, col2{};
  // The table is stored by rows but spline() takes one contiguous column, so each column is copied
  // out and its second derivatives are copied back.
  for (std::size_t j = 0; j < 4; ++j) {
    for (int r = 0; r < rows; ++r) col[static_cast<std::size_t>(r)] = c.tpab[static_cast<std::size_t>(r)][j];
    if (!pv::editors::spline(c.dpab.data(), col.data(), rows, col2.data())) return false;
    for (int r = 0; r < rows; ++r) c.t2pab[static_cast<std::size_t>(r)][j] = col2[static_cast<std::size_t>(r)];
  }
  c.table_ok = true;
  return true;
}

void list_coeffs(Dialogue& d, const std::string& htype, ProfileCoeffs& c, int type) {
  // Count and type are passed as copies, so c.ncoff and the caller's type keep their values
  // whatever the editor does. The coefficients and flags are passed directly.
  int count = c.ncoff;
  int fn = type;
  if (pv::is_tof(htype)) {
    pv::editors::edtptp1(d, 'L', count, fn, c.pcoff, c.lprf);
  } else if (pv::is_nc(htype)) {
    pv::editors::edtptp2(d, 'L', count, fn, c.pcoff, c.lprf);
  } else if (pv::is_xc(htype)) {
    pv::editors::edtptp3(d, 'L', count, fn, c.pcoff, c.lprf);
  } else if (pv::is_xe(htype)) {
    pv::editors::edtptp4(d, 'L', count, fn, c.pcoff, c.lprf);
  } else {
    d.out() << " Unknown histogram type " << htype << " - no profile coefficients listed\n";
  }
}

int max_profile_type(const std::string& htype) {
  if (pv::is_tof(htype)) return 5;
  if (pv::is_nc(htype)) return 4;
  if (pv::is_xc(htype)) return 5;
  if (pv::is_xe(htype)) return 2;
  // Unknown family. read_profile_coeffs then skips its type check, while select_profile_type turns
  // each answer into 1.
  return 0;
}

void read_profile_coeffs(Dialogue& d, const RecordReader& rd, const std::string& htype, int bank,
                         ProfileCoeffs& c) {
  // Needed here because read_coeff_set leaves c alone when the header is missing, and never
  // touches the flags.
  c.pcoff.fill(0.0f);
  c.lprf.assign(kMaxCoeffs, ' ');
  c.npab = 0;
  c.table_ok = false;
  const int status = read_coeff_set(d, rd, bank, 1, c);
  if (status == 1) {
    d.out() << " No profile coefficients for this bank in the instrument parameter file\n"
            << " Profile function type 1 with zero coefficients is used\n";
    c.ptype = 1;
    c.ncoff = 0;
    c.ctoff = 0.0f;
  }
  // A type the family does not have would stop the profile evaluation later.
  const int maxt = max_profile_type(htype);
  // The sign is dropped for time of flight only: -3 passes as 3 and -6 fails as 6. In the other
  // families a negative type fails.
  const int t = pv::is_tof(htype) ? std::abs(c.ptype) : c.ptype;
  if (maxt > 0 && (t < 1 || t > maxt)) {
    d.out() << fw::write("(' Profile function type',I6,' is not one of 1 to',I2,' - type 1 is used')",
                         {c.ptype, maxt})
            << '\n';
    c.ptype = 1;
  }
  d.out() << " Instrument profile coefficients:\n";
  // Must follow the type check, since a type replaced by 1 needs no table.
  if (pv::is_tof(htype) && c.ptype < 0) read_lookup_table(d, rd, bank, c);
  list_coeffs(d, htype, c, c.ptype);
}

bool select_profile_type(Dialogue& d, const RecordReader& rd, const std::string& htype, int bank,
                         ProfileCoeffs& c) {
  const bool tof = pv::is_tof(htype);
  d.out() << " Old instrument profile coefficients:\n";
  list_coeffs(d, htype, c, tof ? std::abs(c.ptype) : c.ptype);
  int nt = c.ptype;
  // Always a fresh line; an empty answer keeps the current type.
  d.fresh_line();
  d.redtrmi("Enter new profile function type", 2, nt);
  const int maxt = max_profile_type(htype);
  if (nt < 1 || nt > maxt) {
    // The default of a lookup-table type (negative) silently becomes 1.
    if (nt != c.ptype)
      d.out() << fw::write("(' Profile function type',I6,' is not one of 1 to',I2,' - type 1 is used')",
                           {nt, maxt})
              << '\n';
    nt = 1;
  }
  // Sets 1, 2, ... up to the first missing header; set numbers are one digit.
  int found = 0;
  std::string body;
  for (int s = 1; s <= kMaxSets; ++s) {
    if (!lookup(rd, prcf_key(bank, "PRCF" + digit(s) + " "), body)) break;
    int type = 0;
    // Only the type column is read. nt is at least 1 here, so a set stored under a negative type
    // never matches; an unreadable header is passed over and the search goes on.
    if (fw::read("(I5)", body, {&type}) && type == nt) {
      found = s;
      break;
    }
  }
  const int old = c.ptype;
  if (found > 0) {
    // With an unchanged type nothing is read again, so coefficients changed since entry survive.
    if (nt != old) {
      // Read into a copy and take back four fields only, which leaves the flags and lookup table
      // in c alone.
      ProfileCoeffs n = c;
      read_coeff_set(d, rd, bank, found, n);
      c.ptype = n.ptype;
      c.ncoff = n.ncoff;
      c.ctoff = n.ctoff;
      c.pcoff = n.pcoff;
      d.out() << " New instrument profile coefficients:\n";
      list_coeffs(d, htype, c, nt);
    }
  } else {
    d.out() << " Selected profile function not in instrument parameter file\n";
  }
  // Also set when no set was found: the old coefficients and their count then stand under the new
  // type, and the function still reports a change.
  c.ptype = nt;
  return nt != old;
}

}  // namespace pv::peakfit
