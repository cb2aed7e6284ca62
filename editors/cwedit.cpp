// edtptp2-4: listing and editing the constant-wavelength and energy-dispersive coefficients.
#include <cctype>

#include "editors/edit_common.h"
#include "editors/editors.h"

namespace pv::editors {

using detail::CoefDef;
using detail::Table;

namespace {

// Constant wavelength: type 1 Gaussian with Simpson asymmetry, 2 pseudo-Voigt with Simpson
// asymmetry, 3 pseudo-Voigt with axial divergence, 4 as 3 with sample size and strain,
// 5 ("XC" only) as 4 with anisotropic Lorentzian terms.
Table cw_table(int type) {
  Table t;
  // The position of a name in defs is the index of its value in coef, so the order here fixes
  // which stored number each name edits. The types share these first four, and a type's own terms
  // must follow them.
  t.defs = {{"U", 'F', 10, 3}, {"V", 'F', 10, 3}, {"W", 'F', 10, 3}, {"P", 'F', 10, 3}};
  switch (type) {
    case 1: t.defs.push_back({"asym", 'F', 8, 4}); break;
    case 2:
      t.defs.insert(t.defs.end(), {{"X", 'F', 8, 3}, {"Y", 'F', 8, 3}, {"asym", 'F', 8, 4}});
      break;
    case 3: case 4: case 5:
      t.defs.insert(t.defs.end(),
                    {{"X", 'F', 8, 3}, {"Y", 'F', 8, 3}, {"S/L", 'F', 8, 5}, {"H/L", 'F', 8, 5}});
      // The extra terms are cumulative: type 3 stops at 4 + 4 = 8 coefficients, type 4 adds two
      // for 10, and type 5 passes both tests for 12.
      if (type >= 4) t.defs.insert(t.defs.end(), {{"size", 'F', 10, 1}, {"strn", 'F', 8, 1}});
      if (type == 5) t.defs.insert(t.defs.end(), {{"Xe", 'F', 8, 3}, {"Ye", 'F', 8, 3}});
      break;
    default:
      // The four common names are already in the table, so they are removed: edit() recognises an
      // unknown type by empty defs.
      t.defs.clear();
      return t;
  }
  const int n = static_cast<int>(t.defs.size());
  // Listing lines and prompt groups are cut alike, so type 2 with its 7 coefficients is shown and
  // asked as 3, 3 and 1.
  detail::add_lines_of_three(t, 0, n);
  detail::add_groups_of_three(t, 0, n);
  return t;
}

// Energy dispersive: type 1 Gaussian, type 2 pseudo-Voigt.
Table ed_table(int type) {
  Table t;
  if (type < 1 || type > 2) return t;
  t.defs = {{"sig-0", 'E', 12, 4}, {"sig-1", 'E', 12, 4}, {"sig-2", 'E', 12, 4}};
  if (type == 2) t.defs.insert(t.defs.end(), {{"gam-0", 'E', 12, 4}, {"gam-1", 'E', 12, 4}});
  const int n = static_cast<int>(t.defs.size());
  detail::add_lines_of_three(t, 0, n);
  detail::add_groups_of_three(t, 0, n);
  return t;
}

// Families 2 and 3 share one set of tables; only type 5 is held back from family 2. A family
// number other than 4 falls through to the constant-wavelength tables, so callers must pass 2, 3
// or 4.
Table table_of(int family, int type) {
  if (family == 4) return ed_table(type);
  if (family == 2 && type == 5) return {};
  return cw_table(type);
}

void title_lines(Dialogue& d, int family, int type) {
  auto& o = d.out();
  if (family == 4) {
    if (type == 1) {
      o << " Profile coefficients for energy dispersive Gaussian function\n"
        << " Ref: U. Fano, Phys. Rev. 72, 26 (1947) - detector counting statistics\n";
    } else {
      o << " Profile coefficients for energy dispersive pseudo-Voigt function\n"
        << " Ref: P. Thompson, D.E. Cox & J.B. Hastings, J. Appl. Cryst. 20, 79 (1987)\n";
    }
    return;
  }
  switch (type) {
    case 1:
      o << " Profile coefficients for Gaussian function with Simpson's rule asymmetry\n"
        << " Ref: G. Caglioti, A. Paoletti & F.P. Ricci, Nucl. Instrum. 3, 223 (1958)\n"
        << " Ref: H.M. Rietveld, J. Appl. Cryst. 2, 65 (1969)\n";
      break;
    case 2:
      o << " Profile coefficients for pseudo-Voigt function with Simpson's rule asymmetry\n"
        << " Ref: P. Thompson, D.E. Cox & J.B. Hastings, J. Appl. Cryst. 20, 79 (1987)\n";
      break;
    // Types 3, 4 and 5 share this title. edit() has already turned away unknown types before it
    // asks for one.
    default:
      o << " Profile coefficients for pseudo-Voigt function with axial divergence asymmetry\n"
        << " Ref: L.W. Finger, D.E. Cox & A.P. Jephcoat, J. Appl. Cryst. 27, 892 (1994)\n";
      break;
  }
}

void edit(Dialogue& d, int family, char mode, int& count, int& function, Coeffs& coef,
          std::string& flags) {
  // Padding comes before the mode check, so even a rejected call leaves flags with a character for
  // each slot of coef; a longer string is not cut.
  if (flags.size() < coef.size()) flags.resize(coef.size(), ' ');
  const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(mode)));
  if (m != 'L' && m != 'C' && m != 'V') {
    d.out() << detail::kIllegal << '\n';
    return;
  }
  const Table t = table_of(family, function);
  if (t.defs.empty()) {
    d.out() << detail::kNotInstalled << '\n';
    // Only mode C changes function here, and count keeps its entry value, since it is set after
    // this return.
    if (m == 'C') function = 0;
    return;
  }
  count = static_cast<int>(t.defs.size());
  switch (m) {
    case 'L':
      detail::header_line(d, function, count);
      title_lines(d, family, function);
      detail::list_block(d, t, coef.data(), flags);
      break;
    case 'C': detail::ask_values(d, t, coef.data()); break;
    case 'V': detail::ask_flags(d, t, flags); break;
  }
}

}  // namespace

int cw_ed_coeff_count(int family, int type) {
  // The range test matters because table_of would answer family 1 with a constant-wavelength table
  // instead of an empty one.
  if (family < 2 || family > 4) return 0;
  return static_cast<int>(table_of(family, type).defs.size());
}

void edtptp2(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags) {
  edit(d, 2, mode, count, function, coef, flags);
}
void edtptp3(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags) {
  edit(d, 3, mode, count, function, coef, flags);
}
void edtptp4(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags) {
  edit(d, 4, mode, count, function, coef, flags);
}

}  // namespace pv::editors
