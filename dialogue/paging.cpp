// Paged listings: line counting, page headers, the page length from LENPAGE and the date texts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/fortran.h"
#include "dialogue/dialogue.h"

namespace pv::dialogue {

namespace {
constexpr int kStdout = 6;
constexpr int kDefaultPage = 60;

// Text for a unit other than 6 that has no open file is dropped silently.
void put_line(Dialogue& d, int unit, const std::string& text) {
  if (unit == kStdout) {
    d.out() << text << '\n';
  } else if (std::FILE* fp = d.units().file(unit)) {
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fputc('\n', fp);
  }
}
}  // namespace

// Fixed columns in local time: month at 4, day at 8, time at 11, year at 20, 24 characters in all.
// A failed conversion gives 24 blanks, so gsdate can still cut from 4.
std::string date_text(long long seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string(24, ' ');
  std::string s = std::string(kDays[tm.tm_wday % 7]) + " " + kMonths[tm.tm_mon % 12] + " " +
                  fortran::write("(I2,1X,I2.2,':',I2.2,':',I2.2,1X,I4)",
                                 {tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900});
  s.resize(24, ' ');
  return s;
}

std::string gsdate() { return date_text(static_cast<long long>(std::time(nullptr))).substr(4, 20); }

std::string loadate(const std::string& progfile) {
  struct stat st {};
  bool found = !progfile.empty() && ::stat(progfile.c_str(), &st) == 0;
  // A bare program name was found through the search path: look there too.
  if (!found && !progfile.empty() && progfile.find('/') == std::string::npos) {
    std::string path = gsgetenv("PATH");
    size_t b = 0;
    // The bound includes path.size() so that an empty last entry is tried too; an unset PATH thus
    // means one try in the current directory.
    while (!found && b <= path.size()) {
      size_t e = path.find(':', b);
      if (e == std::string::npos) e = path.size();
      std::string dir = path.substr(b, e - b);
      if (dir.empty()) dir = ".";
      std::string full = dir + "/" + progfile;
      found = ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      b = e + 1;
    }
  }
  if (!found) return std::string(24, ' ');
  return date_text(static_cast<long long>(st.st_mtime));
}

std::string gsgetenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return {};
  std::string s(v);
  size_t e = s.find_last_not_of(' ');
  if (e == std::string::npos) return {};
  s.resize(e + 1);
  return s;
}

void Dialogue::set_page_length_from_env() {
  int len = kDefaultPage;
  std::string v = gsgetenv("LENPAGE");
  if (!v.empty()) {
    // The first three characters, read as a two-digit integer field.
    int n = 0;
    // I2 takes two columns, so "100" gives 10 and " 40" gives 4. Below 3 a page would have no room
    // for text after its 2 header lines.
    if (fortran::read("(I2)", v.substr(0, 3), {&n}) && n >= 3) {
      len = n;
    } else {
      out_ << " LENPAGE = " << v << " is not a page length; 60 lines per page are used.\n";
    }
  }
  headi_.v[199] = len;
}

// headi_.v holds page numbers at 1 to 99, line counts at 100 to 198 and the page length at 199.
// Call this before printing the lines, since the header must precede them.
bool Dialogue::lncount(int unit, int lines) {
  if (unit < 1 || unit > 99) return false;
  int& count = headi_.v[static_cast<size_t>(99 + unit)];
  bool header = false;
  // A page filled exactly is kept: with length 60, count 59 plus 1 passes and 60 plus 1 starts a
  // page. prthed resets the count to 2 through the same element, so the lines are added after it.
  if (count + lines > headi_.v[199]) {
    prthed(unit);
    header = true;
  }
  count += lines;
  return header;
}

void Dialogue::prthed(int unit) {
  if (unit < 1 || unit > 99) return;
  int& page = headi_.v[static_cast<size_t>(unit)];
  ++page;
  headi_.v[static_cast<size_t>(99 + unit)] = 2;
  std::string control = "1";
  // A nonzero v[201] replaces the page eject character with a blank for one header.
  if (headi_.v[201] != 0) {
    control = " ";
    headi_.v[201] = 0;
  }
  std::string title = heads_.title, program = heads_.program, version = heads_.version;
  // Padding or cutting to fixed widths keeps the date and page number in the same columns.
  title.resize(66, ' ');
  program.resize(8, ' ');
  version.resize(6, ' ');
  std::string date = gsdate();
  std::string text = fortran::write("(A,A,1X,A,1X,'Version ',A,1X,A,1X,'Page',I4,/)",
                                    {std::string_view(control), std::string_view(title),
                                     std::string_view(program), std::string_view(version),
                                     std::string_view(date), page});
  put_line(*this, unit, text);
}

}  // namespace pv::dialogue
