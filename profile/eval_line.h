// The line format of the profile-eval tool: one profile evaluation per input line.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

namespace pv::profile {

// "htype tth func p1 .. p10 dx", whitespace-separated; '_' in htype stands for a blank.
struct EvalCase {
  std::string htype;
  float tth = 0;
  int ipt = 0;
  std::array<float, 10> par{};
  float dx = 0;
};

// Parses one line; false with a reason in `why` when the line is not a valid case (wrong
// field count, a field that is not a number, an unknown histogram type or function number).
bool parse_eval_line(const std::string& line, EvalCase& c, std::string& why);

// Evaluates one input line: func and the 10 derivative elements in %.9g, space-separated
// (elements the function does not write are 0). A line that does not parse gives "nan" and a
// message on `err`.
std::string eval_line(const std::string& line, std::ostream& err);

}  // namespace pv::profile
