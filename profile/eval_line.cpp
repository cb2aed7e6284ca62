// Parsing and evaluation of profile-eval input lines.
#include "profile/eval_line.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

#include "profile/profile.h"

namespace pv::profile {

namespace {

// Turns one text line into a checked EvalCase and formats the result of a single prpcalc call as
// text. eval_line calls prpcalc only after parse_eval_line has accepted the line, so an unknown
// type or function number becomes a message on err and "nan". Numeric fields go through
// parse_number, which fails unless the whole field is consumed.
template <class T> bool parse_number(const std::string& s, T& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars does not accept a leading plus sign, so "+1.5" is read from the '1'.
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace

// On failure c keeps the fields stored before the bad one, so callers must not use it.
bool parse_eval_line(const std::string& line, EvalCase& c, std::string& why) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  if (f.size() != 14) {
    why = "expected 14 fields (htype tth func p1..p10 dx), got " + std::to_string(f.size());
    return false;
  }
  c.htype = f[0];
  for (char& ch : c.htype)
    if (ch == '_') ch = ' ';
  if (!parse_number(f[1], c.tth)) return why = "bad tth '" + f[1] + "'", false;
  if (!parse_number(f[2], c.ipt)) return why = "bad function number '" + f[2] + "'", false;
  for (int i = 0; i < 10; ++i)
    if (!parse_number(f[3 + i], c.par[i])) return why = "bad parameter '" + f[3 + i] + "'", false;
  if (!parse_number(f[13], c.dx)) return why = "bad dx '" + f[13] + "'", false;
  if (family_of(c.htype) == Family::unknown)
    return why = "unknown histogram type '" + f[0] + "'", false;
  if (profile_nparms(c.htype, c.ipt) == 0)
    return why = "no profile function " + f[2] + " for histogram type '" + f[0] + "'", false;
  return true;
}

std::string eval_line(const std::string& line, std::ostream& err) {
  EvalCase c;
  std::string why;
  if (!parse_eval_line(line, c, why)) {
    err << "profile-eval: " << why << '\n';
    return "nan";
  }
  float func = 0;
  // Zeroed first because prpcalc leaves elements beyond the function's parameter count alone, yet
  // all ten are printed.
  std::array<float, 10> derv{};
  prpcalc(c.htype, c.tth, c.ipt, c.par, c.dx, func, derv);
  std::string out;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", func);
  out += buf;
  for (float d : derv) {
    std::snprintf(buf, sizeof buf, " %.9g", d);
    out += buf;
  }
  return out;
}

}  // namespace pv::profile
