// Text export of the current bank (the O command).
#include "main/export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/fortran.h"
#include "common/records.h"

namespace pv::mainloop {

namespace {

// Strips blanks at both ends, but not tabs. A blank-only string has no last non-blank, so it
// returns empty before b, then npos too, is used.
std::string trim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  size_t b = s.find_first_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Compares identity, not spelling, so a relative path, a link and the full name of one file all
// match. A path that stat cannot reach, such as a file not yet created, matches nothing.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Fortran NINT for the integer column: halves away from zero, bounded so that an absurd
// width gives the asterisks of an overflowing field instead of undefined behaviour.
long nint_bounded(float v) {
  // NaN fails v < 0 and so takes the positive bound. Either bound has 16 digits, too many for the
  // I12 column.
  if (!std::isfinite(v)) return v < 0 ? -1000000000000000L : 1000000000000000L;
  double d = std::fmax(-1.0e15, std::fmin(1.0e15, static_cast<double>(v)));
  return std::lround(d);
}

void put(std::FILE* fp, const std::string& line) {
  std::fputs(line.c_str(), fp);
  std::fputc('\n', fp);
}

}  // namespace

bool file_in_use(const Units& units, const std::string& path,
                   const std::vector<std::string>& protect) {
  if (units.open_for_reading(path)) return true;
  // Files being written (the macro, the hardcopy file) would be cut short as well.
  for (int u = 1; u <= 99; ++u)
    if (units.is_open(u) && same_file(units.name(u), path)) return true;
  for (const auto& p : protect) {
    // The names arrive as blank-padded 66-character fields, which stat would not find with their
    // padding.
    std::string t = trim(p);
    if (!t.empty() && same_file(t, path)) return true;
  }
  return false;
}

void wrrawlst(dialogue::Dialogue& dlg, const std::string& htype, const std::string& word,
              int nchan, std::span<const float> tof, std::span<const float> yo,
              std::span<const float> yi, const std::vector<std::string>& protect) {
  auto& out = dlg.out();
  Units& units = dlg.units();
  const std::string prompt = "Enter file name for text output of current " + word + " data";
  int unit = 0;
  // Unit 0 means nothing is open yet. Only a successful open or the Stop thrown at end of input
  // leaves this loop.
  while (unit == 0) {
    std::string answer(66, ' ');
    dlg.redtrmc(prompt, 0, answer, 66);
    std::string name = trim(answer);
    if (name.empty()) continue;
    // This has to come before the open, because opening for writing discards what the file held.
    if (file_in_use(units, name, protect)) {
      out << " ERROR - " << name << " is in use by this run - choose another name\n";
      continue;
    }
    bool refused = false;
    unit = units.open(name, Units::Mode::kWrite, 11, &refused);
    if (unit == 0) out << " ERROR - Unable to create file " << name << " - try again\n";
  }
  std::FILE* fp = units.file(unit);
  const size_t n = static_cast<size_t>(nchan < 0 ? 0 : nchan);
  const size_t avail = std::min({tof.size(), yo.size(), yi.size()});
  const size_t npts = std::min(n, avail);
  const char fam = family(htype);
  if (fam == 'T') {
    put(fp, fortran::write("(4A16)", {"TOF,ms   ", "YO,counts   ", "YI,counts   ", "CHWDT,ns   "}));
    // The width needs the next point, so the last one gets no line. Writing i + 1 < npts also
    // avoids the unsigned wrap of npts - 1 at zero.
    for (size_t i = 0; i + 1 < npts; ++i) {
      // The negated test skips NaN along with zero and negative values.
      if (!(yi[i] > 0.0f)) continue;
      float w = (tof[i + 1] - tof[i]) * 1000.0f;
      // With tof 1.0 then 1.5, yo 2 and yi 0.5, w is 500, so the line holds 1.0, 1000, 1000 and
      // 500000.
      put(fp, fortran::write("(3E16.8,I12)",
                             {tof[i], w * yo[i], w / yi[i], nint_bounded(w * 1000.0f)}));
    }
  } else if (fam == 'C') {
    put(fp, fortran::write("(2A16)", {"2-THETA,deg", "YO,counts"}));
    for (size_t i = 0; i < npts; ++i) put(fp, fortran::write("(2E16.8)", {tof[i], yo[i]}));
  }
  units.close(unit);
}

}  // namespace pv::mainloop
