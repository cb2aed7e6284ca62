// Fortran edit-descriptor formatting and reading, matching gfortran's output digit for digit.
#include "common/fortran.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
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
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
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
  if (w == 0) {
    if (optional_zero && neg) return sign + body.substr(1);
    return full;
  }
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
  explicit Writer(const std::vector<Arg>& a) : args(a) {}
  const std::vector<Arg>& args;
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
            if (next >= args.size()) return false;
            break;
          case Kind::kScale: scale = it.w; break;
          case Kind::kSP: plus = true; break;
          case Kind::kSS: plus = false; break;
          case Kind::kBN:
          case Kind::kBZ: break;
          default:
            if (next >= args.size()) return false;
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
  if (neg) acc = -acc;
  if (acc > std::numeric_limits<int>::max() || acc < std::numeric_limits<int>::min()) return false;
  v = static_cast<long>(acc);
  return true;
}

// A real field: blanks ignored, d implied decimals when there is no point, the exponent
// written as E/D/Q[sign]digits or sign digits. `scale` (kP) applies without an exponent.
template <typename T>
bool parse_real(std::string_view f, int d, int scale, T& v) {
  std::string s;
  for (char c : f)
    if (c != ' ' && c != '\t') s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (s.empty()) {
    v = 0;
    return true;
  }
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  std::string_view rest(s.data() + i, s.size() - i);
  if (rest == "INF" || rest == "INFINITY") {
    v = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (rest.substr(0, 3) == "NAN") {
    v = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  std::string mant;
  bool point = false, digit = false;
  long after = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      mant.push_back(c);
      digit = true;
      if (point) ++after;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) mant = "0";
  long ex = 0;
  bool has_exp = false;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    if (!digit) return false;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      if (ex < 100000) ex = ex * 10 + (s[i] - '0');
    }
    if (eneg) ex = -ex;
    has_exp = true;
  } else if (!digit && !point) {
    return false;  // a lone sign
  }
  long p10 = ex - (point ? after : d);
  if (!has_exp) p10 -= scale;
  std::string num = mant + "e" + std::to_string(p10);
  T r{};
  auto res = std::from_chars(num.data(), num.data() + num.size(), r);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as the C library does.
    bool big = p10 > 0;
    r = big ? std::numeric_limits<T>::infinity() : T(0);
  } else if (res.ec != std::errc()) {
    return false;
  }
  v = neg ? -r : r;
  return true;
}

struct Reader {
  explicit Reader(const std::vector<Ref>& r) : refs(r) {}
  const std::vector<Ref>& refs;
  std::vector<std::string_view> records;
  size_t recno = 0;
  size_t next = 0;
  size_t pos = 0;
  int scale = 0;
  bool ok = true;

  std::string_view take(int w) {
    std::string_view r = recno < records.size() ? records[recno] : std::string_view{};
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
        std::string_view r = recno < records.size() ? records[recno] : std::string_view{};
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
            ++recno;
            pos = 0;
            break;
          case Kind::kColon:
            if (next >= refs.size()) return false;
            break;
          case Kind::kScale: scale = it.w; break;
          case Kind::kSP:
          case Kind::kSS:
          case Kind::kBN:
          case Kind::kBZ: break;
          default:
            if (next >= refs.size()) return false;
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
  std::vector<Arg> a(args);
  std::vector<Item> items = Parser(format).parse();
  Writer wr(a);
  bool data = has_data(items);
  if (wr.run(items) && data) {
    size_t from = reversion_point(items);
    while (wr.next < a.size()) {
      size_t before = wr.next;
      wr.end_record();
      if (!wr.run(items, from)) break;
      if (wr.next == before) break;  // nothing consumed: the format cannot take the arguments
    }
  }
  wr.end_record();
  return wr.out;
}

bool read(std::string_view format, std::string_view record, std::initializer_list<Ref> refs) {
  std::vector<Ref> r(refs);
  std::vector<Item> items = Parser(format).parse();
  Reader rd(r);
  size_t start = 0;
  while (true) {
    size_t nl = record.find('\n', start);
    if (nl == std::string_view::npos) {
      rd.records.push_back(record.substr(start));
      break;
    }
    rd.records.push_back(record.substr(start, nl - start));
    start = nl + 1;
  }
  if (!has_data(items)) return r.empty();
  if (rd.run(items)) {
    size_t from = reversion_point(items);
    while (rd.next < r.size()) {
      size_t before = rd.next;
      ++rd.recno;
      rd.pos = 0;
      if (rd.recno >= rd.records.size()) return false;  // end of data
      if (!rd.run(items, from)) break;
      if (rd.next == before) return false;
    }
  }
  return rd.ok && rd.next >= r.size();
}

bool read_i(std::string_view record, int col, int w, int& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  long x = 0;
  if (!parse_int(f, x)) return false;
  v = static_cast<int>(x);
  return true;
}

bool read_f(std::string_view record, int col, int w, int d, float& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  return parse_real(f, d, 0, v);
}

bool read_f(std::string_view record, int col, int w, int d, double& v) {
  std::string_view f;
  size_t p = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (p < record.size()) f = record.substr(p, static_cast<size_t>(w));
  return parse_real(f, d, 0, v);
}

}  // namespace pv::fortran
