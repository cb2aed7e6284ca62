// edtptp1: listing and editing the time-of-flight profile coefficients and their flags.
#include <array>
#include <cctype>
#include <cstdlib>

#include "common/fortran.h"
#include "editors/edit_common.h"
#include "editors/editors.h"

namespace pv::editors {

using detail::CoefDef;
using detail::Group;
using detail::Table;

namespace {

// Lists and edits the coefficients of the five time-of-flight profile functions. For each call
// edtptp1 settles the Laue class, builds a table of names, formats, listing rows and prompt
// groups, and hands it to the shared listing or prompt code. The position of a name in that table
// is also its index in the coefficient and flag arrays. Functions 4 and 5 add terms that depend on
// the class, so their count varies, and the class can be worked back from a count.
constexpr std::array<int, 14> kStephensCount{15, 9, 6, 4, 4, 4, 4, 4, 3, 4, 3, 3, 2, 2};
// Both arrays are indexed by class minus 1 and must agree with the lengths of the lists from
// stephens_terms and strain_terms, since assumed_laue searches the counts while the tables are
// built from the lists.
constexpr std::array<int, 14> kStrainCount{6, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1};

// The indices are zero-based positions in the table's definitions; the singular flag selects
// "value" instead of "values" in the prompt.
Group grp(std::vector<int> idx, bool singular = false) {
  Group g;
  g.idx = std::move(idx);
  g.value_singular = singular;
  return g;
}

// The 15 coefficients shared by functions 3 and 5, and their listing and groups.
void add_fn3_base(Table& t) {
  t.defs = {{"alp", 'F', 8, 4},   {"bet-0", 'F', 8, 6}, {"bet-1", 'F', 8, 6}, {"sig-0", 'F', 8, 1},
            {"sig-1", 'F', 8, 1}, {"sig-2", 'F', 8, 1}, {"gam-0", 'F', 8, 2}, {"gam-1", 'F', 8, 2},
            {"gam-2", 'F', 8, 2}, {"gsf", 'F', 8, 2},   {"g1ec", 'F', 8, 2},  {"g2ec", 'F', 8, 2},
            {"rstr", 'F', 8, 3},  {"rsta", 'F', 8, 3},  {"rsca", 'F', 8, 3}};
  detail::add_groups_of_three(t, 0, 15);
}

// The order of the definitions is the storage order of the coefficients. Rows and groups only
// refer to it by index, so inserting a name means renumbering both.
Table tof_table(int f, int laue, int axis) {
  Table t;
  switch (f) {
    case 1:
      t.defs = {{"alp-0", 'F', 8, 4},  {"alp-1", 'F', 8, 4},  {"bet-0", 'E', 12, 4},
                {"bet-1", 'E', 12, 4}, {"sig-0", 'F', 10, 3}, {"sig-1", 'F', 10, 3},
                {"sig-2", 'F', 10, 3}, {"rstr", 'F', 8, 3},   {"rsta", 'F', 12, 3},
                {"rsca", 'F', 8, 3},   {"s1ec", 'F', 12, 2},  {"s2ec", 'F', 10, 2}};
      // Rows and prompt groups are separate on purpose: sig-2 (index 6) is listed behind rstr and
      // rsta but asked for together with sig-0 and sig-1.
      t.lines = {{0, 2, 4}, {1, 3, 5}, {7, 8, 6}, {9, 10, 11}};
      t.groups = {grp({0, 1}), grp({2, 3}), grp({4, 5, 6}), grp({7, 8}, true),
                  grp({9, 10, 11}, true)};
      break;
    case 2:
      t.defs = {{"alp-0", 'F', 8, 4}, {"alp-1", 'F', 8, 4}, {"beta", 'F', 8, 2},
                {"switch", 'F', 8, 2}};
      for (const char* n : {"sig-0", "sig-1", "sig-2", "gam-0", "gam-1", "gam-2", "ptec", "stec",
                            "difc", "difa", "zero"})
        t.defs.push_back({n, 'F', 8, 2});
      t.lines = {{0, 4, 7}, {1, 5, 8}, {2, 6, 9}, {3, 10, 11}, {12, 13, 14}};
      t.groups = {grp({0, 1}),       grp({2, 3}),   grp({4, 5, 6}),
                  grp({7, 8, 9}),    grp({10, 11}), grp({12, 13, 14}, true)};
      // Pads one-digit coefficient numbers, so #1 and #10 line up.
      t.wide_number = true;
      break;
    case 3:
      add_fn3_base(t);
      for (const char* n : {"L11", "L22", "L33", "L12", "L13", "L23"}) t.defs.push_back({n, 'F', 8, 3});
      // The base already has groups for indices 0 to 14, so only the six new ones are grouped
      // here, while the rows below cover the whole table.
      detail::add_groups_of_three(t, 15, 21);
      detail::add_lines_of_three(t, 0, 21);
      break;
    case 4: {
      t.defs = {{"alp", 'F', 8, 4},  {"bet-0", 'F', 8, 6}, {"bet-1", 'F', 8, 6}, {"sig-1", 'F', 8, 1},
                {"sig-2", 'F', 8, 1}, {"gam-2", 'F', 8, 2}, {"g2ec", 'F', 8, 2},  {"gsf", 'F', 8, 2},
                {"rstr", 'F', 8, 3},  {"rsta", 'F', 8, 3},  {"rsca", 'F', 8, 3},  {"eta", 'F', 8, 4}};
      // The twelve fixed coefficients need explicit rows because two of them are short; eta stands
      // alone, so the Stephens terms begin on a new row.
      t.lines = {{0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9, 10}, {11}};
      t.groups = {grp({0, 1, 2}), grp({3, 4}), grp({5, 6, 7}), grp({8, 9, 10}), grp({11})};
      const auto terms = stephens_terms(laue, axis);
      for (const auto& n : terms) t.defs.push_back({n, 'E', 8, 1});
      // One past the last index: class 2 has nine terms, giving 21.
      const int end = 12 + static_cast<int>(terms.size());
      detail::add_lines_of_three(t, 12, end);
      detail::add_groups_of_three(t, 12, end, Group::kCode, true);
      break;
    }
    case 5: {
      add_fn3_base(t);
      const auto terms = strain_terms(laue, axis);
      for (const auto& n : terms) t.defs.push_back({n, 'F', 8, 3});
      const int end = 15 + static_cast<int>(terms.size());
      // Starts at 15 because add_fn3_base has grouped the rest; the rows are added only once the
      // class terms are in place.
      detail::add_groups_of_three(t, 15, end, Group::kCodeSingular);
      detail::add_lines_of_three(t, 0, end);
      break;
    }
    default:
      break;
  }
  return t;
}

void title_lines(Dialogue& d, int f) {
  auto& o = d.out();
  switch (f) {
    case 1:
      o << " Profile coefficients for exponentials convolved with a Gaussian\n"
        << " Ref: R.B. Von Dreele, J.D. Jorgensen & C.G. Windsor, J. Appl. Cryst. 15, 581 (1982)\n"
        << " Ref: H.M. Rietveld, J. Appl. Cryst. 2, 65 (1969)\n";
      break;
    case 2:
      o << " Profile coefficients for a convolution of the\n"
        << " Ikeda-Carpenter and Pseudo-Voight functions\n"
        << " Ref: S. Ikeda & J.M. Carpenter, Nucl. Instr. Meth. A239, 536 (1985)\n"
        << " Ref: P. Thompson, D.E. Cox & J.B. Hastings, J. Appl. Cryst. 20, 79 (1987)\n";
      break;
    default:
      o << " Profile coefficients for exponential pseudovoigt\n"
        << " Ref: R.B. Von Dreele et al. (1982) & P. Thompson et al., J. Appl. Cryst. 20, 79 (1987)\n";
      if (f == 4)
        o << " Ref: P.W. Stephens, J. Appl. Cryst. 32, 281 (1999) - anisotropic microstrain\n";
      break;
  }
}

}  // namespace

int stephens_count(int laue) {
  return laue >= 1 && laue <= 14 ? kStephensCount[static_cast<std::size_t>(laue - 1)] : 0;
}

int strain_count(int laue) {
  return laue >= 1 && laue <= 14 ? kStrainCount[static_cast<std::size_t>(laue - 1)] : 0;
}

// The axis is read only for class 2, where any value other than 1 or 3 is treated as axis 2. The
// order of the names decides which stored coefficient each term refers to.
std::vector<std::string> stephens_terms(int laue, int axis) {
  switch (laue) {
    case 1:
      return {"S400", "S040", "S004", "S220", "S202", "S022", "S310", "S103",
              "S031", "S130", "S301", "S013", "S211", "S121", "S112"};
    case 2: {
      std::vector<std::string> v{"S400", "S040", "S004", "S220", "S202", "S022"};
      if (axis == 1) v.insert(v.end(), {"S013", "S031", "S211"});
      else if (axis == 3) v.insert(v.end(), {"S130", "S310", "S112"});
      else v.insert(v.end(), {"S301", "S103", "S121"});
      return v;
    }
    case 3: return {"S400", "S040", "S004", "S220", "S202", "S022"};
    case 4: case 5: return {"S400", "S004", "S220", "S202"};
    case 6: case 7: return {"S400", "S220", "S310", "S211"};
    case 8: case 10: return {"S400", "S004", "S202", "S211"};
    case 9: case 11: case 12: return {"S400", "S004", "S202"};
    case 13: case 14: return {"S400", "S220"};
    default: return {};
  }
}

std::vector<std::string> strain_terms(int laue, int axis) {
  switch (laue) {
    case 1: return {"D11", "D22", "D33", "D12", "D13", "D23"};
    case 2:
      return {"D11", "D22", "D33", axis == 1 ? "D23" : axis == 3 ? "D12" : "D13"};
    case 3: return {"D11", "D22", "D33"};
    // Rhombohedral axes: the tensor has equal diagonal and equal off-diagonal terms.
    case 6: case 7: return {"D11", "D12"};
    // Uniaxial classes (tetragonal, trigonal, hexagonal): D11 = D22 and D33.
    case 4: case 5: case 8: case 9: case 10: case 11: case 12: return {"D11", "D33"};
    case 13: case 14: return {"D11"};
    default: return {};
  }
}

// Gives the same count that edtptp1 reports, without building a table. An unknown class yields no
// terms, so function 4 then gives 12 and function 5 gives 15.
int tof_coeff_count(int function, int laue, int axis) {
  switch (std::abs(function)) {
    case 1: return 12;
    case 2: return 15;
    case 3: return 21;
    case 4: return 12 + static_cast<int>(stephens_terms(laue, axis).size());
    case 5: return 15 + static_cast<int>(strain_terms(laue, axis).size());
    default: return 0;
  }
}

int assumed_laue(int function, int ncoff, bool& exact) {
  const bool f4 = std::abs(function) == 4;
  const auto& counts = f4 ? kStephensCount : kStrainCount;
  // The terms left after the fixed part; this is negative if ncoff is smaller than that part, and
  // then no class matches.
  const int n = ncoff - (f4 ? 12 : 15);
  exact = false;
  // Several classes share a count, and the search stops at the lowest: four Stephens terms give
  // class 4, though classes 5 to 8 and 10 also have four.
  for (int c = 1; c <= 14; ++c)
    if (counts[static_cast<std::size_t>(c - 1)] == n) {
      exact = true;
      return c;
    }
  // No class has exactly n terms: the largest term count not above n, at its lowest class.
  int best = 0, best_class = 0;
  for (int c = 1; c <= 14; ++c) {
    const int k = counts[static_cast<std::size_t>(c - 1)];
    if (k <= n && k > best) {
      best = k;
      best_class = c;
    }
  }
  // With fewer terms than the smallest class has, nothing was chosen, and class 13, which has the
  // fewest terms in both tables, is used.
  return best_class > 0 ? best_class : 13;
}

void edtptp1(Dialogue& d, char mode, int& count, int& function, Coeffs& coef, std::string& flags,
             int laue, int axis) {
  // The flags are indexed like the coefficients, so a shorter string is filled up with blanks
  // first.
  if (flags.size() < coef.size()) flags.resize(coef.size(), ' ');
  const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(mode)));
  if (m != 'L' && m != 'C' && m != 'V') {
    d.out() << detail::kIllegal << '\n';
    return;
  }
  const int f = std::abs(function);
  if (f < 1 || f > 5) {
    d.out() << detail::kNotInstalled << '\n';
    // Only change mode resets the function number, so a caller can see that the choice was
    // refused; the other modes leave it as it was.
    if (m == 'C') function = 0;
    return;
  }
  // Functions 4 and 5: the term set of the Laue class; unknown classes are derived from the
  // coefficient count of the set.
  std::string note;
  if (f == 4 || f == 5) {
    if (laue < 1 || laue > 14) {
      bool exact = false;
      // The incoming count is used here and is overwritten further down, so the class must be
      // settled before the table is built.
      laue = assumed_laue(f, count, exact);
      // A count cannot tell the unique axis, so a class 2 found this way always takes axis 2 and
      // the note says so.
      if (laue == 2) axis = 2;
      const std::string what = f == 4 ? "Stephens" : "strain-tensor";
      if (exact) {
        note = pv::fortran::write("(' Laue class',I3,' assumed from the',I3,' coefficients')",
                                  {laue, count});
      } else {
        note = pv::fortran::write("(' ',I3,' coefficients fit no Laue class for the ',A,' terms')",
                                  {count, std::string_view(what)}) +
               "\n" +
               pv::fortran::write("(' Laue class',I3,' assumed (',I2,' terms)')",
                                  {laue, f == 4 ? stephens_count(laue) : strain_count(laue)});
      }
      if (laue == 2) note += "\n Unique axis 2 assumed";
    } else if (laue == 2 && (axis < 1 || axis > 3)) {
      axis = 2;
      note = " Unique axis 2 assumed";
    }
  }
  const Table t = tof_table(f, laue, axis);
  // Reports the size of the table actually built: 17 coefficients for function 4 fall back to
  // class 4 and come back as 16.
  count = static_cast<int>(t.defs.size());
  // Exponential coefficients come from the lookup table for a negative function number.
  const int nexp = function < 0 ? (f <= 2 ? 4 : 3) : 0;
  switch (m) {
    case 'L':
      detail::header_line(d, f, count);
      title_lines(d, f);
      // The assumption about class or axis is shown only in a listing; the editing modes apply it
      // without a message.
      if (!note.empty()) d.out() << note << '\n';
      detail::list_block(d, t, coef.data(), flags);
      break;
    case 'C':
      // Zeroed before the prompts, and nexp then makes ask_values begin behind them, so function
      // -1 first asks for sig-0.
      for (int k = 0; k < nexp; ++k) coef[static_cast<std::size_t>(k)] = 0.0f;
      detail::ask_values(d, t, coef.data(), nexp);
      break;
    case 'V':
      detail::ask_flags(d, t, flags, nexp);
      break;
  }
}

}  // namespace pv::editors
