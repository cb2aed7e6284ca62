// Fortran edit-descriptor formatting and reading, matching gfortran's output digit for digit.
#include "common/fortran.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <limits>
#include <map>
#include <vector>

namespace pv::fortran {

namespace {

// ---------------------------------------------------------------------------------------
// Digit generation (locale-free: std::to_chars rounds the exact binary value to nearest,
// ties to even, which is what gfortran does).

// |v| rounded to `sig` significant digits: returns the digits and the decimal exponent
// `e` such that |v| = 0.d1d2...dsig x 10^e. Zero gives sig zeros and e = 0.
void sig_digits(double v, int sig, std::string& digits, int& e) {
  v = std::fabs(v);
  digits.clear();
  if (v == 0.0) {
    digits.assign(static_cast<size_t>(sig), '0');
    e = 0;
    return;
  }
  char small[512];
  std::vector<char> big;
  char* buf = small;
  size_t size = sizeof small;
  if (sig > 400) {
    big.resize(static_cast<size_t>(sig) + 40);
    buf = big.data();
    size = big.size();
  }
  auto r = std::to_chars(buf, buf + size, v, std::chars_format::scientific, sig - 1);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t epos = s.find('e');
  for (size_t i = 0; i < epos; ++i)
    if (s[i] != '.') digits.push_back(s[i]);
  int x = 0;
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), x);
  e = x + 1;
}

// |v| in fixed notation with d decimals ("123.45", "0.05", "3.").
std::string fixed_digits(double v, int d) {
  v = std::fabs(v);
  std::vector<char> buf(static_cast<size_t>(d) + 400);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, d);
  std::string s(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
  if (d == 0) s.push_back('.');
  return s;
}

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 1), '*'); }

std::string right(const std::string& s, int w) {
  if (w <= 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// Infinity and NaN as gfortran writes them.
std::string non_finite(double v, int w, bool plus) {
  if (std::isnan(v)) return w == 0 ? "NaN" : (w < 3 ? stars(w) : right("NaN", w));
  bool neg = std::signbit(v);
  std::string sign = neg ? "-" : (plus ? "+" : "");
  if (w == 0) return sign + "Infinity";
  if (w >= 8 + static_cast<int>(sign.size())) return right(sign + "Infinity", w);
  if (w >= 3 + static_cast<int>(sign.size())) return right(sign + "Inf", w);
  return stars(w);
}

// Joins sign and a body that starts with an optional leading "0" (before the point):
// the zero is dropped when the field is one column short.
std::string place(bool neg, bool plus, const std::string& body, bool optional_zero, int w) {
  std::string sign = neg ? "-" : (plus ? "+" : "");
  std::string full = sign + body;
  if (w == 0) return optional_zero ? sign + body.substr(1) : full;  // minimal width
  if (static_cast<int>(full.size()) <= w) return right(full, w);
  if (optional_zero && static_cast<int>(full.size()) - 1 <= w)
    return sign + body.substr(1);
  return stars(w);
}

std::string f_form(double v, int w, int d, int scale, bool plus) {
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  if (d < 0) d = 0;
  double sv = scale == 0 ? v : v * std::pow(10.0, scale);
  std::string body = fixed_digits(sv, d);
  // A leading "0" before the point may be dropped when space is short (not for F w.0).
  bool optional_zero = body[0] == '0' && body[1] == '.' && d > 0;
  return place(std::signbit(v), plus, body, optional_zero, w);
}

std::string exponent_text(int ex, int e, char letter) {
  int a = ex < 0 ? -ex : ex;
  char sign = ex < 0 ? '-' : '+';
  if (e > 0) {
    std::string digits = std::to_string(a);
    if (static_cast<int>(digits.size()) > e) return {};
    return std::string(1, letter) + sign + std::string(static_cast<size_t>(e) - digits.size(), '0') + digits;
  }
  if (a <= 99) return std::string(1, letter) + sign + (a < 10 ? "0" : "") + std::to_string(a);
  if (a <= 999) return std::string(1, sign) + std::to_string(a);
  return {};
}

std::string e_form(double v, int w, int d, int scale, int e, bool plus, char letter = 'E') {
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  int k = scale;
  // k <= 0: d + k significant digits after "0." and -k zeros; k > 0: d + 1 digits, k before
  // the point.
  if (k <= -d || k > d + 1) return stars(w);
  int sig = k <= 0 ? d + k : d + 1;
  std::string digits;
  int ex10 = 0;
  sig_digits(v, sig, digits, ex10);
  int shown = (v == 0.0) ? 0 : ex10 - k;
  std::string body;
  bool optional_zero = false;
  if (k <= 0) {
    body = "0." + std::string(static_cast<size_t>(-k), '0') + digits;
    optional_zero = true;
  } else {
    body = digits.substr(0, static_cast<size_t>(k)) + "." + digits.substr(static_cast<size_t>(k));
  }
  std::string et = exponent_text(shown, e, letter);
  if (et.empty()) return stars(w);
  return place(std::signbit(v), plus, body + et, optional_zero, w);
}

std::string g_form(double v, int w, int d, int scale, int e, bool plus) {
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  int n = e > 0 ? e + 2 : 4;  // trailing blanks of the F form
  if (v == 0.0) {
    if (w == 0) return f_form(v, 0, d > 0 ? d - 1 : 0, 0, plus);
    return f_form(v, w - n, d > 0 ? d - 1 : 0, 0, plus) + std::string(static_cast<size_t>(n), ' ');
  }
  // The F form is used when the value rounded to d significant digits lies in [0.1, 10**d).
  std::string digits;
  int ex10 = 0;
  sig_digits(v, d > 0 ? d : 1, digits, ex10);
  if (d > 0 && ex10 >= 0 && ex10 <= d) {
    if (w == 0) return f_form(v, 0, d - ex10, 0, plus);
    return f_form(v, w - n, d - ex10, 0, plus) + std::string(static_cast<size_t>(n), ' ');
  }
  return e_form(v, w, d, scale, e, plus);
}

std::string i_form(long v, int w, int m, bool plus) {
  std::string digits;
  if (!(m == 0 && v == 0)) {
    unsigned long a = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    digits = std::to_string(a);
  }
  if (m > 0 && static_cast<int>(digits.size()) < m)
    digits = std::string(static_cast<size_t>(m) - digits.size(), '0') + digits;
  std::string s = (v < 0 ? "-" : (plus ? "+" : "")) + digits;
  if (w == 0) return s;
  if (m == 0 && v == 0) return std::string(static_cast<size_t>(w), ' ');
  return right(s, w);
}

// ---------------------------------------------------------------------------------------
// Format parsing.

enum class Kind {
  kLiteral, kX, kA, kI, kF, kE, kD, kG, kL, kScale, kSlash, kColon, kT, kTL, kTR,
  kGroup, kSP, kSS, kBN, kBZ
};

struct Item {
  Kind kind;
  int rep = 1;
  int w = -1;  // -1: no width given
  int d = -1;  // decimals or minimum digits (-1: none)
  int e = 0;   // exponent digits (0: default)
  std::string text;
  std::vector<Item> items;  // group members
};

class Parser {
 public:
  explicit Parser(std::string_view f) : f_(f) {}

  std::vector<Item> parse() {
    skip();
    if (i_ < f_.size() && f_[i_] == '(') {
      ++i_;
      auto items = list(true);
      return items;
    }
    return list(false);
  }

 private:
  std::string_view f_;
  size_t i_ = 0;

  void skip() {
    while (i_ < f_.size() && (f_[i_] == ' ' || f_[i_] == '\t')) ++i_;
  }
  char peek() {
    skip();
    return i_ < f_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(f_[i_]))) : '\0';
  }
  bool number(int& n) {
    skip();
    size_t s = i_;
    long v = 0;
    while (i_ < f_.size() && std::isdigit(static_cast<unsigned char>(f_[i_]))) {
      v = v * 10 + (f_[i_] - '0');
      if (v > 100000) v = 100000;
      ++i_;
    }
    n = static_cast<int>(v);
    return i_ > s;
  }

  std::vector<Item> list(bool closed) {
    std::vector<Item> out;
    while (true) {
      char c = peek();
      if (c == '\0') return out;
      if (c == ')') {
        ++i_;
        if (closed) return out;
        continue;
      }
      if (c == ',') {
        ++i_;
        continue;
      }
      out.push_back(item());
    }
  }

  Item item() {
    int sign = 1;
    char c = peek();
    if (c == '-' || c == '+') {
      sign = c == '-' ? -1 : 1;
      ++i_;
    }
    int n = 1;
    bool has_n = number(n);
    c = peek();
    Item it{};
    it.rep = has_n ? n : 1;
    if (c == '\'' || c == '"') {
      it.kind = Kind::kLiteral;
      char q = f_[i_++];
      while (i_ < f_.size()) {
        if (f_[i_] == q) {
          if (i_ + 1 < f_.size() && f_[i_ + 1] == q) {
            it.text.push_back(q);
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        it.text.push_back(f_[i_++]);
      }
      return it;
    }
    ++i_;
    switch (c) {
      case '(':
        it.kind = Kind::kGroup;
        it.items = list(true);
        return it;
      case 'P':
        it.kind = Kind::kScale;
        it.rep = 1;
        it.w = sign * (has_n ? n : 0);
        return it;
      case 'X':
        it.kind = Kind::kX;
        it.w = has_n ? n : 1;
        it.rep = 1;
        return it;
      case '/':
        it.kind = Kind::kSlash;
        return it;
      case ':':
        it.kind = Kind::kColon;
        return it;
      case 'H':
        it.kind = Kind::kLiteral;
        it.rep = 1;
        for (int k = 0; k < n && i_ < f_.size(); ++k) it.text.push_back(f_[i_++]);
        return it;
      case 'A': it.kind = Kind::kA; break;
      case 'I': it.kind = Kind::kI; break;
      case 'F': it.kind = Kind::kF; break;
      case 'E': it.kind = Kind::kE; break;
      case 'D': it.kind = Kind::kD; break;
      case 'G': it.kind = Kind::kG; break;
      case 'L': it.kind = Kind::kL; break;
      case 'T': {
        char c2 = peek();
        if (c2 == 'L' || c2 == 'R') {
          ++i_;
          it.kind = c2 == 'L' ? Kind::kTL : Kind::kTR;
        } else {
          it.kind = Kind::kT;
        }
        int p = 1;
        number(p);
        it.w = p;
        return it;
      }
      case 'S': {
        char c2 = peek();
        if (c2 == 'P') {
          ++i_;
          it.kind = Kind::kSP;
        } else {
          if (c2 == 'S') ++i_;
          it.kind = Kind::kSS;
        }
        return it;
      }
      case 'B': {
        char c2 = peek();
        ++i_;
        it.kind = c2 == 'Z' ? Kind::kBZ : Kind::kBN;
        return it;
      }
      default:
        // Unknown character: skipped as a blank literal would be.
        it.kind = Kind::kLiteral;
        return it;
    }
    // Data descriptor: width, .d, Ee.
    int w = 0;
    if (number(w)) it.w = w;
    if (peek() == '.') {
      ++i_;
      int d = 0;
      number(d);
      it.d = d;
    }
    if ((it.kind == Kind::kE || it.kind == Kind::kG || it.kind == Kind::kD) && peek() == 'E') {
      size_t save = i_;
      ++i_;
      int e = 0;
      if (number(e)) it.e = e;
      else i_ = save;
    }
    return it;
  }
};

bool is_data(Kind k) {
  return k == Kind::kA || k == Kind::kI || k == Kind::kF || k == Kind::kE || k == Kind::kD ||
         k == Kind::kG || k == Kind::kL;
}

// Index of the last top-level group (reversion point); 0 when there is none.
size_t reversion_point(const std::vector<Item>& items) {
  size_t r = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == Kind::kGroup) r = i;
  return r;
}

// ---------------------------------------------------------------------------------------
// Writing.

struct Writer {
  Writer(const Arg* a, size_t n) : args(a), nargs(n) {}
  const Arg* args;
  size_t nargs;
  size_t next = 0;
  std::string out;       // finished records joined with '\n'
  bool have_record = false;
  std::string rec;
  size_t pos = 0;
  int scale = 0;
  bool plus = false;

  void put(const std::string& s) {
    if (rec.size() < pos) rec.resize(pos, ' ');
    if (pos >= rec.size()) {
      rec += s;
    } else {
      rec.replace(pos, std::min(s.size(), rec.size() - pos), s);
    }
    pos += s.size();
  }
  void end_record() {
    if (have_record) out.push_back('\n');
    out += rec;
    have_record = true;
    rec.clear();
    pos = 0;
  }

  std::string field(const Item& it, const Arg& a) {
    auto as_double = [&](double& v) {
      if (auto p = std::get_if<double>(&a)) v = *p;
      else if (auto pf = std::get_if<float>(&a)) v = *pf;
      else if (auto pi = std::get_if<int>(&a)) v = *pi;
      else if (auto pl = std::get_if<long>(&a)) v = static_cast<double>(*pl);
      else return false;
      return true;
    };
    int w = it.w;
    switch (it.kind) {
      case Kind::kA: {
        if (auto s = std::get_if<std::string_view>(&a)) {
          if (w < 0) return std::string(*s);
          return fmt_a(*s, w);
        }
        return stars(w < 0 ? 1 : w);
      }
      case Kind::kI: {
        if (auto pi = std::get_if<int>(&a)) return i_form(*pi, w < 0 ? 12 : w, it.d, plus);
        if (auto pl = std::get_if<long>(&a)) return i_form(*pl, w < 0 ? 12 : w, it.d, plus);
        return stars(w < 0 ? 12 : w);
      }
      case Kind::kL: {
        double v = 0;
        if (!as_double(v)) return stars(w < 0 ? 2 : w);
        return right(v != 0 ? "T" : "F", w < 0 ? 2 : w);
      }
      case Kind::kG: {
        if (auto pi = std::get_if<int>(&a)) return i_form(*pi, w < 0 ? 12 : w, -1, plus);
        if (auto pl = std::get_if<long>(&a)) return i_form(*pl, w < 0 ? 12 : w, -1, plus);
        if (auto s = std::get_if<std::string_view>(&a)) return w < 0 ? std::string(*s) : fmt_a(*s, w);
        double v = 0;
        as_double(v);
        if (w < 0) w = 15;
        return g_form(v, w, it.d < 0 ? (w == 0 ? 6 : 6) : it.d, scale, it.e, plus);
      }
      default: {
        double v = 0;
        if (!as_double(v)) return stars(w < 0 ? 12 : w);
        if (w < 0) w = 15;
        int d = it.d < 0 ? 0 : it.d;
        if (it.kind == Kind::kF) return f_form(v, w, d, scale, plus);
        return e_form(v, w, d, scale, it.e, plus, it.kind == Kind::kD ? 'D' : 'E');
      }
    }
  }

  // Runs items[from..]; false when output ends (a data item or ':' with no argument left).
  bool run(const std::vector<Item>& items, size_t from = 0) {
    for (size_t i = from; i < items.size(); ++i) {
      const Item& it = items[i];
      for (int r = 0; r < it.rep; ++r) {
        switch (it.kind) {
          case Kind::kGroup:
            if (!run(it.items)) return false;
            break;
          case Kind::kLiteral: put(it.text); break;
          case Kind::kX: pos += static_cast<size_t>(it.w); break;
          case Kind::kT: pos = static_cast<size_t>(it.w > 0 ? it.w - 1 : 0); break;
          case Kind::kTL: pos = pos > static_cast<size_t>(it.w) ? pos - static_cast<size_t>(it.w) : 0; break;
          case Kind::kTR: pos += static_cast<size_t>(it.w); break;
          case Kind::kSlash: end_record(); break;
          case Kind::kColon:
            if (next >= nargs) return false;
            break;
          case Kind::kScale: scale = it.w; break;
          case Kind::kSP: plus = true; break;
          case Kind::kSS: plus = false; break;
          case Kind::kBN:
          case Kind::kBZ: break;
          default:
            if (next >= nargs) return false;
            put(field(it, args[next++]));
        }
      }
    }
    return true;
  }
};

// ---------------------------------------------------------------------------------------
// Reading.

bool parse_int(std::string_view f, long& v) {
  long long acc = 0;
  bool neg = false, any = false, sign_seen = false;
  for (char c : f) {
    if (c == ' ' || c == '\t') continue;  // blanks are ignored (BN)
    if ((c == '+' || c == '-') && !any && !sign_seen) {
      neg = c == '-';
      sign_seen = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    any = true;
    if (acc > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (sign_seen && !any) return false;  // a lone sign
  if (neg) acc = -acc;
  if (acc > std::numeric_limits<int>::max() || acc < std::numeric_limits<int>::min()) return false;
  v = static_cast<long>(acc);
  return true;
}

// Infinity or NaN written in a field (any case); false when the text is neither.
template <typename T>
bool non_finite_field(std::string_view rest, bool neg, T& v) {
  std::string u;
  for (char c : rest)
    if (c != ' ' && c != '\t') u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (u == "INF" || u == "INFINITY") {
    v = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (u.rfind("NAN", 0) == 0) {
    v = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  return false;
}

// Exact powers of ten of the fast conversion path.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A real field: blanks ignored (Fortran's default BN), d implied decimals when there is no
// point, the exponent written as E/D/Q[sign]digits or sign digits; `scale` (kP) applies
// without an exponent. The value is the correctly rounded T of the decimal text: small cases
// are exact in floating point, the others go through std::from_chars.
template <typename T>
bool parse_real(std::string_view f, int d, int scale, T& v) {
  const size_t n = f.size();
  size_t i = 0;
  auto blank = [&](size_t k) { return f[k] == ' ' || f[k] == '\t'; };
  while (i < n && blank(i)) ++i;
  if (i == n) {
    v = 0;
    return true;
  }
  bool neg = false;
  if (f[i] == '+' || f[i] == '-') neg = f[i++] == '-';
  char digits[48];  // significant digits (leading zeros dropped); the rest only shift
  int nd = 0;
  std::uint64_t m = 0;  // the first 19 significant digits
  long shift = 0;   // decimal exponent correction for digits not kept
  bool point = false, digit = false;
  long after = 0;
  for (; i < n; ++i) {
    char c = f[i];
    if (c == ' ' || c == '\t') continue;
    if (c >= '0' && c <= '9') {
      digit = true;
      if (point) ++after;
      if (nd == 0 && c == '0') continue;
      if (nd < 40) {
        if (nd < 19) m = m * 10 + static_cast<std::uint64_t>(c - '0');
        digits[nd++] = c;
      } else {
        ++shift;  // a digit beyond the 40 kept ones
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long ex = 0;
  bool has_exp = false;
  if (i < n) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
    if (!digit && !point && c != 'E' && c != 'D' && c != 'Q' && c != '+' && c != '-')
      return non_finite_field(f.substr(i), neg, v);
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    while (i < n && blank(i)) ++i;
    bool eneg = false;
    if (i < n && (f[i] == '+' || f[i] == '-')) eneg = f[i++] == '-';
    bool edigit = false;
    for (; i < n; ++i) {
      if (blank(i)) continue;
      if (f[i] < '0' || f[i] > '9') return false;
      edigit = true;
      if (ex < 100000) ex = ex * 10 + (f[i] - '0');
    }
    if (!edigit) return false;
    if (eneg) ex = -ex;
    has_exp = true;
  }
  // A field without mantissa digits (a lone sign or point, or only an exponent) is a signed
  // zero, as gfortran reads it.
  long p10 = ex - (point ? after : d) + shift;
  if (!has_exp) p10 -= scale;
  T r{};
  if (nd == 0) {
    r = 0;
  } else {
    constexpr bool kFloat = std::is_same_v<T, float>;
    const std::uint64_t exact = kFloat ? (1ULL << 24) : (1ULL << 53);
    const long max_p = kFloat ? 10 : 22;
    if (nd <= 19 && m <= exact && p10 >= -max_p && p10 <= max_p) {
      // Both operands are exact, so one correctly rounded operation gives the result.
      T mm = static_cast<T>(m);
      T pp = static_cast<T>(kPow10[p10 < 0 ? -p10 : p10]);
      r = p10 < 0 ? mm / pp : mm * pp;
    } else {
      char buf[80];
      std::memcpy(buf, digits, static_cast<size_t>(nd));
      buf[nd] = 'e';
      auto res = std::to_chars(buf + nd + 1, buf + sizeof buf, p10);
      auto fc = std::from_chars(buf, res.ptr, r);
      if (fc.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as the C library does.
        r = p10 > 0 ? std::numeric_limits<T>::infinity() : T(0);
      } else if (fc.ec != std::errc()) {
        return false;
      }
    }
  }
  v = neg ? -r : r;
  return true;
}

struct Reader {
  Reader(const Ref* r, size_t n, std::string_view all)
      : refs(r), nrefs(n), rest(all) {
    next_record();
  }
  const Ref* refs;
  size_t nrefs;
  std::string_view rest;  // records after the current one
  std::string_view cur;   // the current record
  bool have = false;      // false once the records are used up

  // Moves to the next '\n'-separated record; false when there is none.
  bool next_record() {
    if (rest.data() == nullptr) {
      cur = {};
      have = false;
      return false;
    }
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) {
      cur = rest;
      rest = std::string_view{};
    } else {
      cur = rest.substr(0, nl);
      rest = rest.substr(nl + 1);
      if (rest.data() == nullptr) rest = std::string_view("", 0);
    }
    have = true;
    return true;
  }
  size_t next = 0;
  size_t pos = 0;
  int scale = 0;
  bool ok = true;

  std::string_view take(int w) {
    std::string_view r = cur;
    std::string_view f;
    if (pos < r.size()) f = r.substr(pos, static_cast<size_t>(w));
    pos += static_cast<size_t>(w);
    return f;
  }

  bool field(const Item& it, const Ref& ref) {
    int w = it.w;
    if (it.kind == Kind::kA) {
      auto ps = std::get_if<std::string*>(&ref);
      if (!ps) return false;
      std::string& s = **ps;
      if (w < 0) {
        std::string_view r = cur;
        w = !s.empty() ? static_cast<int>(s.size())
                       : static_cast<int>(pos < r.size() ? r.size() - pos : 0);
      }
      std::string_view f = take(w);
      s.assign(f);
      s.resize(static_cast<size_t>(w), ' ');
      return true;
    }
    if (w < 0) return false;
    std::string_view f = take(w);
    if (it.kind == Kind::kI) {
      long v = 0;
      if (!parse_int(f, v)) return false;
      if (auto pi = std::get_if<int*>(&ref)) **pi = static_cast<int>(v);
      else if (auto pf = std::get_if<float*>(&ref)) **pf = static_cast<float>(v);
      else if (auto pd = std::get_if<double*>(&ref)) **pd = static_cast<double>(v);
      else return false;
      return true;
    }
    if (it.kind == Kind::kL) return false;
    int d = it.d < 0 ? 0 : it.d;
    if (auto pf = std::get_if<float*>(&ref)) return parse_real(f, d, scale, **pf);
    if (auto pd = std::get_if<double*>(&ref)) return parse_real(f, d, scale, **pd);
    return false;
  }

  // false when reading ends (all variables read, or a failure recorded in ok).
  bool run(const std::vector<Item>& items, size_t from = 0) {
    for (size_t i = from; i < items.size(); ++i) {
      const Item& it = items[i];
      for (int r = 0; r < it.rep; ++r) {
        switch (it.kind) {
          case Kind::kGroup:
            if (!run(it.items)) return false;
            break;
          case Kind::kLiteral: pos += it.text.size(); break;
          case Kind::kX:
          case Kind::kTR: pos += static_cast<size_t>(it.w); break;
          case Kind::kT: pos = static_cast<size_t>(it.w > 0 ? it.w - 1 : 0); break;
          case Kind::kTL: pos = pos > static_cast<size_t>(it.w) ? pos - static_cast<size_t>(it.w) : 0; break;
          case Kind::kSlash:
            next_record();
            pos = 0;
            break;
          case Kind::kColon:
            if (next >= nrefs) return false;
            break;
          case Kind::kScale: scale = it.w; break;
          case Kind::kSP:
          case Kind::kSS:
          case Kind::kBN:
          case Kind::kBZ: break;
          default:
            if (next >= nrefs) return false;
            if (!field(it, refs[next])) {
              ok = false;
              return false;
            }
            ++next;
        }
      }
    }
    return true;
  }
};

bool has_data(const std::vector<Item>& items) {
  for (const auto& it : items) {
    if (is_data(it.kind)) return true;
    if (it.kind == Kind::kGroup && has_data(it.items)) return true;
  }
  return false;
}

struct Parsed {
  std::vector<Item> items;
  size_t reversion = 0;
  bool has_data = false;
};

// Parsed formats, kept per thread: the same few formats are used for every record of a file.
// (A pure cache; it is emptied when it grows past a few hundred formats.)
const Parsed& parsed(std::string_view format) {
  thread_local std::map<std::string, Parsed, std::less<>> cache;
  thread_local const Parsed* last = nullptr;
  thread_local std::string last_format;
  if (last && format == last_format) return *last;
  auto it = cache.find(format);
  if (it == cache.end()) {
    if (cache.size() > 500) cache.clear();
    Parsed p;
    p.items = Parser(format).parse();
    p.reversion = reversion_point(p.items);
    p.has_data = has_data(p.items);
    it = cache.emplace(std::string(format), std::move(p)).first;
  }
  last = &it->second;
  last_format.assign(format);
  return *last;
}

}  // namespace

std::string fmt_i(long v, int w, int m) { return i_form(v, w, m, false); }
std::string fmt_f(double v, int w, int d, int scale) { return f_form(v, w, d, scale, false); }
std::string fmt_e(double v, int w, int d, int scale, int e) { return e_form(v, w, d, scale, e, false); }
std::string fmt_g(double v, int w, int d, int scale) { return g_form(v, w, d, scale, 0, false); }

std::string fmt_a(std::string_view s, int w) {
  if (w < 0) return std::string(s);
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<size_t>(w)));
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + std::string(s);
}

std::string write(std::string_view format, std::initializer_list<Arg> args) {
  const Parsed& p = parsed(format);
  Writer wr(args.begin(), args.size());
  if (wr.run(p.items) && p.has_data) {
    while (wr.next < args.size()) {
      size_t before = wr.next;
      wr.end_record();
      if (!wr.run(p.items, p.reversion)) break;
      if (wr.next == before) break;  // nothing consumed: the format cannot take the arguments
    }
  }
  wr.end_record();
  return std::move(wr.out);
}

bool read(std::string_view format, std::string_view record, std::initializer_list<Ref> refs) {
  const Parsed& p = parsed(format);
  if (record.data() == nullptr) record = std::string_view("", 0);
  Reader rd(refs.begin(), refs.size(), record);
  if (!p.has_data) return refs.size() == 0;
  if (rd.run(p.items)) {
    while (rd.next < refs.size()) {
      size_t before = rd.next;
      rd.pos = 0;
      if (!rd.next_record()) return false;  // end of data
      if (!rd.run(p.items, p.reversion)) break;
      if (rd.next == before) return false;
    }
  }
  return rd.ok && rd.next >= refs.size();
}

bool read_i(std::string_view record, int col, int w, int& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  if (f.size() <= 9) {  // fast path: blanks and digits only (no sign), cannot overflow
    int acc = 0;
    bool plain = true;
    for (char c : f) {
      unsigned dig = static_cast<unsigned>(c - '0');
      if (dig <= 9) acc = acc * 10 + static_cast<int>(dig);
      else if (c != ' ') { plain = false; break; }
    }
    if (plain) {
      v = acc;
      return true;
    }
  }
  long x = 0;
  if (!parse_int(f, x)) return false;
  v = static_cast<int>(x);
  return true;
}

// Fast path of the single real field for the common data-record case: blanks, an optional
// sign, at most 9 digits with at most one point, nothing else. It computes exactly what
// parse_real computes for such a field (one correctly rounded float operation on exact
// operands) and hands every other field to parse_real. Measured on the 200000-point STD bank of
// bench/read_bench: readhst falls from about 12 to about 4 times the std::getline time.
namespace {

// The float of m 10^p10 as parse_real rounds it, for the fast path's m <= 2^24 and small p10;
// false when the operands leave that exact range (parse_real then decides).
inline bool finish_f(uint32_t m, int p10, bool neg, float& v) {
  if (m > (1u << 24) || p10 < -10 || p10 > 10) return false;
  const float mm = static_cast<float>(m);
  const float pp = static_cast<float>(kPow10[p10 < 0 ? -p10 : p10]);
  float r;
  if (p10 < 0 && p10 >= -7) {
    // m / 10^k for m <= 2^24, k <= 7: the double product with the rounded reciprocal lies
    // so close to the exact quotient that rounding it to float gives the correctly rounded
    // quotient (checked exhaustively for every m and k), without the float divider, which
    // took a third of the time of fields with decimals.
    constexpr double kInv[8] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
    r = static_cast<float>(static_cast<double>(m) * kInv[-p10]);
  } else {
    r = p10 < 0 ? mm / pp : mm * pp;
  }
  v = neg ? -r : r;
  return true;
}

inline bool read_f_fast(std::string_view f, int d, float& v, bool& done) {
  done = false;
  {
    // The usual shape, blanks, an optional sign, digits with at most one point and nothing
    // after, in straight loops; any other field takes the column loop below.
    const char* p = f.data();
    const char* e = p + f.size();
    while (p < e && *p == ' ') ++p;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
    uint32_t m = 0;
    const char* s = p;
    while (p < e && static_cast<unsigned>(*p - '0') <= 9) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    int nd = int(p - s), after = -1;
    if (p < e && *p == '.') {
      const char* t = ++p;
      while (p < e && static_cast<unsigned>(*p - '0') <= 9) m = m * 10 + static_cast<unsigned>(*p++ - '0');
      after = int(p - t);
      nd += after;
    }
    if (p == e && nd > 0 && nd <= 9) {
      if (!finish_f(m, -(after >= 0 ? after : d), neg, v)) return false;
      done = true;
      return true;
    }
  }
  uint32_t m = 0;
  int nd = 0, after = 0;
  bool point = false, neg = false, sign = false;
  for (char c : f) {
    if (c == ' ') continue;
    unsigned dig = static_cast<unsigned>(c - '0');
    if (dig <= 9) {
      if (++nd > 9) return false;
      m = m * 10 + dig;
      after += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == '-' || c == '+') && nd == 0 && !point && !sign) {
      sign = true;
      neg = c == '-';
    } else {
      return false;
    }
  }
  if (nd == 0) return false;
  if (!finish_f(m, -(point ? after : d), neg, v)) return false;
  done = true;
  return true;
}

}  // namespace

bool read_f(std::string_view record, int col, int w, int d, float& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  bool done;
  if (read_f_fast(f, d, v, done) && done) return true;
  return parse_real(f, d, 0, v);
}

bool read_f(std::string_view record, int col, int w, int d, double& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  return parse_real(f, d, 0, v);
}

bool read_repeat_i(std::string_view record, int col, int w, int n, int stride, int* v) {
  if (n > 0 && col >= 1 && stride >= 0 && w >= 1 && w <= 9 &&
      size_t(col - 1) + size_t(n - 1) * size_t(stride) + size_t(w) <= record.size()) {
    // Every field inside the record: read_i's blanks-and-digits path in place, the general
    // read_i for any other field.
    const char* p = record.data() + (col - 1);
    for (int k = 0; k < n; ++k, p += stride) {
      int acc = 0;
      int i = 0;
      for (; i < w; ++i) {
        const unsigned dig = static_cast<unsigned>(p[i] - '0');
        if (dig <= 9) acc = acc * 10 + static_cast<int>(dig);
        else if (p[i] != ' ') break;
      }
      if (i == w) v[k] = acc;
      else if (!read_i(record, col + k * stride, w, v[k])) return false;
    }
    return true;
  }
  for (int k = 0; k < n; ++k)
    if (!read_i(record, col + k * stride, w, v[k])) return false;
  return true;
}

bool read_repeat_f(std::string_view record, int col, int w, int d, int n, int stride, float* v) {
  if (n > 0 && col >= 1 && stride >= 0 && w >= 1 &&
      size_t(col - 1) + size_t(n - 1) * size_t(stride) + size_t(w) <= record.size()) {
    const char* p = record.data() + (col - 1);  // every field inside the record
    for (int k = 0; k < n; ++k, p += stride) {
      const std::string_view f(p, static_cast<size_t>(w));
      bool done;
      if (read_f_fast(f, d, v[k], done) && done) continue;
      if (!parse_real(f, d, 0, v[k])) return false;
    }
    return true;
  }
  for (int k = 0; k < n; ++k) {
    std::string_view f;
    size_t p = static_cast<size_t>(col + k * stride > 0 ? col + k * stride - 1 : 0);
    if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
    bool done;
    if (read_f_fast(f, d, v[k], done) && done) continue;
    if (!parse_real(f, d, 0, v[k])) return false;
  }
  return true;
}

}  // namespace pv::fortran
