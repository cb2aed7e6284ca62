// Prompted values: character, integer and real answers taken token by token from one line,
// the limit prompt, the token extractor and the free-format real parser.
#include <cctype>
#include <cmath>

#include "common/fortran.h"
#include "common/records.h"
#include "dialogue/dialogue.h"

namespace pv::dialogue {

namespace {

constexpr char kBell = '\a';

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Token text as the prompts see it (the token of the record without trailing blanks).
std::string token_text(const std::string& token) {
  size_t e = token.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : token.substr(0, e + 1);
}

// The '/' ending a longer token becomes the next token: the token loses it and the position
// moves back onto it (extract left the position two columns past the token's last character).
void split_slash(Rtermdat& rt, std::string& tok, int& toklen) {
  tok.pop_back();
  --toklen;
  rt.position -= 2;
  rt.toklen = toklen;
  rt.token = pad(tok, 255);
}

}  // namespace

int extract(std::string_view line, int& pos, std::string& token) {
  token.clear();
  const int n = static_cast<int>(line.size());
  if (pos < 1) pos = 1;
  while (pos <= n && is_space(line[static_cast<size_t>(pos - 1)])) ++pos;
  if (pos > n) return 0;
  if (line[static_cast<size_t>(pos - 1)] == ',') {
    token = ",";
    ++pos;
    return 0;
  }
  int start = pos;
  while (pos <= n) {
    char c = line[static_cast<size_t>(pos - 1)];
    if (is_space(c) || c == ',') break;
    ++pos;
  }
  token.assign(line.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start)));
  ++pos;  // past the terminating character (or past the line end)
  return pos - start - 1;
}

void upcase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

float sgflot(std::string_view text, int start, int len, int implied, float dflt, int& err) {
  static constexpr std::string_view kAlphabet = "0123456789 .*E+-/,eCST";
  err = 0;
  float mantissa = 0.0f;
  int ndig = 0;
  bool point = false;
  int decimals = 0;
  bool expflag = false;
  int expval = 0;
  int expsign = 1;
  bool expsign_given = false;
  int sign = 1;
  bool sign_given = false;
  bool fraction = false;
  int denominator = 0;
  char trig = 0;
  auto fail = [&] {
    err = 1;
    return dflt;
  };
  if (start < 1) start = 1;
  for (int k = 1; k <= len; ++k) {
    size_t col = static_cast<size_t>(start - 1 + k - 1);
    char c = col < text.size() ? text[col] : ' ';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t idx = kAlphabet.find(c);
    if (idx == std::string_view::npos) return fail();
    if (idx <= 9) {
      int d = static_cast<int>(idx);
      if (expflag) {
        if (expval < 100000) expval = expval * 10 + d;
      } else if (fraction) {
        if (denominator < 100000000) denominator = denominator * 10 + d;
      } else {
        mantissa = 10.0f * mantissa + static_cast<float>(d);
        ++ndig;
        if (point) ++decimals;
      }
      continue;
    }
    bool done = false;
    switch (c) {
      case ' ':
        if (ndig > 0) done = true;
        break;
      case '.':
        if (point || expflag || fraction) return fail();
        point = true;
        break;
      case '*':
        return fail();
      case 'E':
        if (expflag || fraction || ndig == 0) return fail();
        expflag = true;
        break;
      case '+':
      case '-':
        if (ndig == 0) {
          if (sign_given) return fail();
          sign = c == '-' ? -1 : 1;
          sign_given = true;
        } else {
          if (expsign_given) return fail();
          expflag = true;
          expsign = c == '-' ? -1 : 1;
          expsign_given = true;
        }
        break;
      case '/':
        if (point || expflag || fraction) return fail();
        fraction = true;
        break;
      case ',':
        done = true;
        break;
      default:  // S, C, T
        if (k > 2 || trig != 0) return fail();
        trig = c;
        break;
    }
    if (done) break;
  }
  if (ndig == 0) {
    if (trig != 0) return fail();
    return dflt;
  }
  if (fraction && denominator == 0) return fail();
  if (!point && !expflag && !fraction) decimals = implied;
  int power = expsign * expval - decimals;
  // 10**power by repeated squaring from 10 (0.1 for negative powers), in single precision.
  float base = power < 0 ? 0.1f : 10.0f;
  float p10 = 1.0f;
  for (int n = power < 0 ? -power : power; n > 0; n >>= 1) {
    if (n & 1) p10 *= base;
    base *= base;
  }
  float value = mantissa * p10;
  if (fraction) value /= static_cast<float>(denominator);
  if (trig != 0) {
    float rad = value * (kPi / 180.0f);
    value = trig == 'S' ? std::sin(rad) : trig == 'C' ? std::cos(rad) : std::tan(rad);
  }
  value *= static_cast<float>(sign);
  // A number beyond single precision is refused rather than handed on as infinity.
  if (!std::isfinite(value)) return fail();
  return value;
}

float sgflotx(std::string_view text, int len, int& err) { return sgflot(text, 1, len, 0, 0.0f, err); }

void Dialogue::fresh_line() {
  rterm_.position = 0;
  rterm_.token.assign(255, ' ');
  idle_ = false;
}

void Dialogue::read_new_line(std::string_view prompt) {
  // The line is held blank-padded to its full 255 columns, so that an empty answer uses the
  // line up (the position moves past its end) like any other.
  rterm_.line = pad(redtrml(prompt, 255), 255);
  rterm_.position = 1;
  rterm_.token.assign(255, ' ');
  idle_ = false;
}

// True when this question was the last one answered without taking input: it is being asked
// again, so it must read a new line.
bool Dialogue::idle_again(std::string_view prompt) { return idle_ && idle_prompt_ == prompt; }

void Dialogue::mark_idle(std::string_view prompt) {
  idle_ = true;
  idle_prompt_.assign(prompt);
}

void Dialogue::redtrmc(std::string_view prompt, int flag, std::string& answer, int len) {
  if (len < 0) len = 0;
  const size_t n = static_cast<size_t>(len);
  while (true) {
    bool fresh;
    if (flag == 0 || rterm_.position == 0 || idle_again(prompt)) {
      read_new_line(prompt);
      fresh = true;
    } else {
      fresh = rterm_.position == 1;
    }
    std::string tok;
    int toklen = extract(rterm_.line, rterm_.position, tok);
    rterm_.toklen = toklen;
    rterm_.token = pad(tok, 255);
    if (toklen > 0) {
      idle_ = false;
      if (tok[0] == '!') {
        if (flag == 2) {
          answer.assign(n, ' ');
          return;
        }
        flag = 0;
        continue;
      }
      if (toklen > 1 && tok.back() == '/') split_slash(rterm_, tok, toklen);
      answer = pad(tok, n);
      return;
    }
    if (fresh || flag == 2) {
      if (tok == ",") {
        idle_ = false;
        if (answer.size() < n) answer = pad(answer, n);
      } else {
        answer.assign(n, ' ');
        mark_idle(prompt);
      }
      return;
    }
    flag = 0;
  }
}


// The shared loop of the integer and real prompts; `convert` turns a token into the answer
// and returns false on a conversion error.
template <typename T, typename Convert>
static void ask_number(Dialogue& d, Rtermdat& rt, std::string_view prompt, int flag, T& answer,
                       Convert convert, bool& idle, std::string& idle_prompt) {
  const T dflt = answer;
  while (true) {
    bool again = idle && idle_prompt == prompt;
    if (flag == 0 || rt.position == 0 || again) {
      rt.line = pad(d.redtrml(prompt, 255), 255);
      rt.position = 1;
      rt.token.assign(255, ' ');
      idle = false;
    }
    if (token_text(rt.token) == "/" && flag != -1) {
      answer = dflt;
      idle = true;
      idle_prompt.assign(prompt);
      return;
    }
    std::string tok;
    int toklen = extract(rt.line, rt.position, tok);
    rt.toklen = toklen;
    rt.token = pad(tok, 255);
    if (toklen > 0) idle = false;
    if (toklen == 1 && tok == "/") {
      answer = dflt;
      idle = true;
      idle_prompt.assign(prompt);
      return;
    }
    if (toklen > 0 && tok[0] == '!') toklen = 0;
    if (toklen > 1 && tok.back() == '/') split_slash(rt, tok, toklen);
    if (toklen > 0) {
      if (convert(tok, toklen, dflt, answer)) return;
      answer = dflt;
      d.out() << " Error in the string: " << kBell << '\n' << ' ' << pad(tok, 255) << '\n';
      flag = 0;
      continue;
    }
    if (tok == ",") {
      idle = false;
      answer = dflt;
      return;
    }
    if (flag == 2) {
      answer = dflt;
      idle = true;
      idle_prompt.assign(prompt);
      return;
    }
    flag = 0;
  }
}

void Dialogue::redtrmi(std::string_view prompt, int flag, int& answer) {
  auto convert = [](const std::string& tok, int len, int, int& out) {
    int v = 0;
    if (!fortran::read_i(tok, 1, len, v)) return false;
    out = v;
    return true;
  };
  ask_number(*this, rterm_, prompt, flag, answer, convert, idle_, idle_prompt_);
}

void Dialogue::redtrmr(std::string_view prompt, int flag, float& answer) {
  auto convert = [](const std::string& tok, int len, float dflt, float& out) {
    int err = 0;
    float v = sgflot(tok, 1, len, 0, dflt, err);
    if (err != 0) return false;
    out = v;
    return true;
  };
  ask_number(*this, rterm_, prompt, flag, answer, convert, idle_, idle_prompt_);
}

void Dialogue::redtrmrl(std::string_view prompt, int flag, float lo, float hi, int limflags,
                        float& answer) {
  const float dflt = answer;
  int f = flag;
  while (true) {
    redtrmr(prompt, f, answer);
    bool low = (limflags & 1) ? !(answer > lo) : !(answer >= lo);
    bool high = (limflags & 2) ? !(answer < hi) : !(answer <= hi);
    if (!low && !high) return;
    out_ << " Value" << fortran::write("(F6.3)", {answer}) << (low ? " too small" : " too large")
         << '\n';
    // Asked again on a new line with the caller's default (not the refused value).
    answer = dflt;
    f = 0;
  }
}

}  // namespace pv::dialogue
