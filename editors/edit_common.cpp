// Listing lines and grouped prompts shared by the coefficient and peak editors.
#include "editors/edit_common.h"

#include <algorithm>
#include <cctype>

#include "common/fortran.h"

namespace pv::editors::detail {

namespace fw = pv::fortran;

std::string join_names(const std::vector<std::string>& names, bool amp) {
  std::string s;
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The joining word goes only before the last name, with no comma ahead of it; a single name
    // gets no separator and an empty list gives an empty string.
    if (i > 0) s += (i + 1 == n) ? (amp ? " & " : " and ") : ", ";
    s += names[i];
  }
  return s;
}

std::string coef_item(const Table& t, int k, float value, char flag) {
  const CoefDef& c = t.defs[static_cast<std::size_t>(k)];
  std::string num = std::to_string(k + 1);
  // Keeps columns aligned when a table passes nine entries: "1" becomes "1 " beside "10". Without
  // wide_number the label grows by one character from #10 on.
  if (t.wide_number && num.size() < 2) num += ' ';
  std::string name = c.name;
  if (name.size() < 5) name.resize(5, ' ');
  std::string v = c.kind == 'E' ? fw::fmt_e(value, c.w, c.d, 1) : fw::fmt_f(value, c.w, c.d);
  return " #" + num + "(" + name + ") = " + v + " " + std::string(1, flag);
}

void list_block(pv::dialogue::Dialogue& d, const Table& t, const float* coef,
                const std::string& flags) {
  for (const auto& line : t.lines) {
    std::string s;
    for (int k : line) {
      // A flag string shorter than the table prints blanks for the rest. coef has no such check,
      // so it must hold a value for each index in lines.
      const char f = static_cast<std::size_t>(k) < flags.size() ? flags[static_cast<std::size_t>(k)] : ' ';
      s += coef_item(t, k, coef[k], f);
    }
    d.out() << s << '\n';
  }
}

namespace {

std::vector<std::string> names_from(const Table& t, const Group& g, std::size_t first) {
  std::vector<std::string> v;
  for (std::size_t i = first; i < g.idx.size(); ++i) v.push_back(t.defs[static_cast<std::size_t>(g.idx[i])].name);
  return v;
}

// Names only what is still to be entered: for a group U, V, W the prompts end in "values for U, V
// and W", "values for V and W" and "value for W".
std::string value_prompt(const Table& t, const Group& g, std::size_t first) {
  const auto names = names_from(t, g, first);
  const bool plural = names.size() > 1 && !g.value_singular;
  return std::string(plural ? "Enter new values for " : "Enter new value for ") +
         join_names(names, g.amp);
}

std::string flag_prompt(const Table& t, const Group& g, std::size_t first) {
  const auto names = names_from(t, g, first);
  const bool plural = names.size() > 1;
  std::string noun;
  switch (g.noun) {
    case Group::kFlag: noun = plural ? "flags" : "flag"; break;
    case Group::kCode: noun = plural ? "codes" : "code"; break;
    case Group::kCodeSingular: noun = "code"; break;
  }
  return "Enter refinement " + noun + " for " + join_names(names, g.amp) + " (Y/<N>)";
}

}  // namespace

void ask_values(pv::dialogue::Dialogue& d, const Table& t, float* coef, int skip_below) {
  for (const Group& g : t.groups) {
    // The test looks at the first index only, so a group goes or stays as a whole: with skip_below
    // 4, a group 3, 4, 5 is not asked at all.
    if (g.idx.empty() || g.idx.front() < skip_below) continue;
    for (std::size_t i = 0; i < g.idx.size(); ++i) {
      // The first prompt of a group reads a new line; the others take further numbers from it.
      d.redtrmr(value_prompt(t, g, i), i == 0 ? 0 : 1, coef[g.idx[i]]);
    }
  }
}

void ask_flags(pv::dialogue::Dialogue& d, const Table& t, std::string& flags, int skip_below) {
  // Answers collect in a copy and reach flags only after the last prompt, so flags stays as it was
  // while the questions run.
  std::string copy = flags;
  std::vector<bool> answered(copy.size(), false);
  for (const Group& g : t.groups) {
    if (g.idx.empty() || g.idx.front() < skip_below) continue;
    for (std::size_t i = 0; i < g.idx.size(); ++i) {
      std::string ans = "N";
      d.redtrmc(flag_prompt(t, g, i), i == 0 ? 0 : 1, ans, 1);
      // An empty answer counts as N, like anything else that does not start with y, Y or a slash.
      const char c = ans.empty() ? ' ' : ans[0];
      if (c == '/') break;  // the rest of the group keeps its flags
      const auto k = static_cast<std::size_t>(g.idx[i]);
      if (k >= copy.size()) continue;
      copy[k] = std::toupper(static_cast<unsigned char>(c)) == 'Y' ? 'Y' : 'N';
      answered[k] = true;
    }
  }
  for (std::size_t k = 0; k < copy.size(); ++k)
    if (answered[k]) flags[k] = copy[k];
}

void add_groups_of_three(Table& t, int from, int to, Group::Noun noun, bool amp) {
  // For from 0 and to 10 the groups start at 0, 3, 6 and 9, and the last holds index 9 alone; an
  // empty range adds nothing. Groups already in the table stay ahead of the new ones.
  for (int k = from; k < to; k += 3) {
    Group g;
    for (int j = k; j < std::min(k + 3, to); ++j) g.idx.push_back(j);
    g.noun = noun;
    g.amp = amp;
    t.groups.push_back(g);
  }
}

void add_lines_of_three(Table& t, int from, int to) {
  for (int k = from; k < to; k += 3) {
    std::vector<int> line;
    for (int j = k; j < std::min(k + 3, to); ++j) line.push_back(j);
    t.lines.push_back(line);
  }
}

void header_line(pv::dialogue::Dialogue& d, int function, int count) {
  d.out() << fw::write("(' Peak profile type no.',I2,' Number of coefficients:',I3)",
                       {function, count})
          << '\n';
}

}  // namespace pv::editors::detail
