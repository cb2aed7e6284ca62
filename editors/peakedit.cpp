// edtptp1p-edtptp4p: listing and editing one peak's parameters and refinement flags.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/fortran.h"
#include "editors/edit_common.h"
#include "editors/editors.h"

namespace pv::editors {

// Lists or edits the parameters and refinement flags of one peak. The four public entry points
// differ only in the family number they pass to edit_peak, which asks slot_names for the names
// that belong to the family and type. Names and values share one index, so the order of the names
// fixes the layout of the parameter, error and flag arrays. An empty name list means that the type
// is not installed.
std::vector<std::string> slot_names(int family, int ptype) {
  std::vector<std::string> v{"pos", "int"};
  std::vector<std::string> shape;
  const int t = family == 1 ? std::abs(ptype) : ptype;
  switch (family) {
    case 1:
      if (t == 1) shape = {"alp", "bet", "sig"};
      else if (t == 2) shape = {"alp", "bet", "rat", "sig", "gam"};
      else if (t >= 3 && t <= 5) shape = {"alp", "bet", "sig", "gam"};
      break;
    case 2: case 3:
      if (t == 1) shape = {"asy", "sig"};
      else if (t == 2) shape = {"asy", "sig", "gam"};
      else if (t == 3 || t == 4 || (t == 5 && family == 3)) shape = {"S/L", "H/L", "sig", "gam"};
      break;
    case 4:
      if (t == 1) shape = {"sig"};
      else if (t == 2) shape = {"sig", "gam"};
      break;
    default:
      break;
  }
  if (shape.empty()) return {};
  v.insert(v.end(), shape.begin(), shape.end());
  return v;
}

namespace {

void edit_peak(Dialogue& d, int family, char mode, int ptype, int nprf, Parm& parm,
               const Parm& esd, Flags& lpr) {
  const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(mode)));
  if (m != 'L' && m != 'C' && m != 'V') {
    d.out() << detail::kIllegal << '\n';
    return;
  }
  const auto names = slot_names(family, ptype);
  if (names.empty()) {
    d.out() << detail::kNotInstalled << '\n';
    return;
  }
  // Limits the slots to those the type names, and to at least one: nprf 3 with six names gives 3,
  // and nprf 0 still gives pos.
  const int n = std::clamp(std::min(nprf, static_cast<int>(names.size())), 1, 10);
  // Table of the used slots in groups of three, for the shared prompt machinery.
  detail::Table t;
  for (int k = 0; k < n; ++k) t.defs.push_back({names[static_cast<std::size_t>(k)], 'E', 14, 6});
  // Six slots become two prompts, pos, int, alp and then bet, sig, gam for family 1, type 3.
  detail::add_groups_of_three(t, 0, n);
  switch (m) {
    case 'L':
      for (int k = 0; k < n; ++k) {
        const auto s = static_cast<std::size_t>(k);
        std::string name = names[s];
        name.resize(3, ' ');
        // A flag never set may hold a zero byte, which must print as a blank to keep the column.
        const char flag = lpr[s] == '\0' ? ' ' : lpr[s];
        d.out() << pv::fortran::write("(1X,A3,' =',1PE14.6,' esd',1PE11.3,1X,A1)",
                                      {std::string_view(name), parm[s], esd[s],
                                       std::string_view(&flag, 1)})
                << '\n';
      }
      break;
    case 'C':
      detail::ask_values(d, t, parm.data());
      break;
    case 'V': {
      // ask_flags works on a string, so the flags are copied out and written back afterwards;
      // without the loop below the answers would be lost.
      std::string flags(lpr.begin(), lpr.end());
      detail::ask_flags(d, t, flags);
      for (std::size_t k = 0; k < lpr.size(); ++k) lpr[k] = flags[k];
      break;
    }
  }
}

}  // namespace

void edtptp1p(Dialogue& d, char mode, const std::string&, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr) {
  edit_peak(d, 1, mode, ptype, nprf, parm, esd, lpr);
}
void edtptp2p(Dialogue& d, char mode, const std::string&, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr) {
  edit_peak(d, 2, mode, ptype, nprf, parm, esd, lpr);
}
void edtptp3p(Dialogue& d, char mode, const std::string&, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr) {
  edit_peak(d, 3, mode, ptype, nprf, parm, esd, lpr);
}
void edtptp4p(Dialogue& d, char mode, const std::string&, int ptype, int nprf, Parm& parm,
              const Parm& esd, Flags& lpr) {
  edit_peak(d, 4, mode, ptype, nprf, parm, esd, lpr);
}

}  // namespace pv::editors
