// Shared machinery of the coefficient and peak editors: coefficient tables, listings, prompts.
#pragma once

#include <string>
#include <vector>

#include "dialogue/dialogue.h"

namespace pv::editors::detail {

// One coefficient of a listing: its name and print format ('F' fixed, 'E' 1P scientific).
struct CoefDef {
  std::string name;
  char kind = 'F';
  int w = 8;
  int d = 3;
};

// A prompt group: coefficient indices (0-based) asked together, with the wording of its
// prompts.
struct Group {
  std::vector<int> idx;
  bool value_singular = false;  // "Enter new value for a and b" however many names
  bool amp = false;             // names joined "a, b & c" instead of "a, b and c"
  enum Noun { kFlag, kCode, kCodeSingular } noun = kFlag;
};

// A coefficient table: definitions, listing lines (0-based indices) and prompt groups.
struct Table {
  std::vector<CoefDef> defs;
  std::vector<std::vector<int>> lines;
  std::vector<Group> groups;
  bool wide_number = false;  // label " #1 (alp-0) = ": number left-justified in 2 columns
};

// "a", "a and b", "a, b and c" (or with " & ").
std::string join_names(const std::vector<std::string>& names, bool amp);

// The listing line items: label, value in its format, one blank and the flag.
std::string coef_item(const Table& t, int k, float value, char flag);

// Prints the coefficient block of a table.
void list_block(pv::dialogue::Dialogue& d, const Table& t, const float* coef, const std::string& flags);

// Asks the groups for new values (mode C); groups whose first index is in `skip` are skipped.
void ask_values(pv::dialogue::Dialogue& d, const Table& t, float* coef, int skip_below = 0);

// Asks the groups for new flags (mode V); indices below skip_below are not asked.
void ask_flags(pv::dialogue::Dialogue& d, const Table& t, std::string& flags, int skip_below = 0);

// Groups of up to three in number order over indices [from, to).
void add_groups_of_three(Table& t, int from, int to, Group::Noun noun = Group::kFlag,
                         bool amp = false);
// Listing lines of up to three in number order over [from, to).
void add_lines_of_three(Table& t, int from, int to);

// The header line " Peak profile type no.NN Number of coefficients:NNN".
void header_line(pv::dialogue::Dialogue& d, int function, int count);

inline constexpr const char* kIllegal = " ****** Illegal option - Programming ERROR ******";
inline constexpr const char* kNotInstalled = " Profile option not installed";

}  // namespace pv::editors::detail
