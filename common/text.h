// Fixed-length text helpers: blank padding, file-name fields and upper case.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// `s` cut or blank-padded to exactly n characters.
inline std::string pad(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// File names are 66 characters, blank-padded; a longer path is kept whole rather than cut
// (a cut path would name another file or none).
inline std::string pad_name(std::string_view s) {
  std::string r(s);
  if (r.size() < 66) r.resize(66, ' ');
  return r;
}

// Letters a-z become A-Z; other characters are unchanged.
inline std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace pv
