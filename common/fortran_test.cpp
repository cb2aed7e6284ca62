// Tests of the fixed-column formatter and reader against gfortran's own output.
#include "common/fortran.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace pv::fortran {
namespace {

enum Kind { D, S, I };
struct WriteCase {
  Kind kind;
  const char* desc;
  double value;
  const char* expected;
};
struct ReadCase {
  Kind kind;
  const char* desc;
  const char* field;
  bool ok;
  double value;
};

#include "common/fortran_reference.inc"

std::string write_one(const WriteCase& c) {
  std::string f = std::string("(") + c.desc + ")";
  switch (c.kind) {
    case D: return write(f, {c.value});
    case S: return write(f, {static_cast<float>(c.value)});
    case I: return write(f, {static_cast<int>(c.value)});
  }
  return {};
}

TEST(FortranWrite, MatchesGfortranTable) {
  int failures = 0;
  for (const auto& c : kWriteCases) {
    std::string got = write_one(c);
    if (got != c.expected) {
      ++failures;
      ADD_FAILURE() << c.desc << " of " << c.value << ": got [" << got << "] expected ["
                    << c.expected << "]";
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FortranWrite, LocaleDoesNotChangeTheDecimalPoint) {
  // A locale with a decimal comma must not leak into the records.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    EXPECT_EQ(write("(F10.2)", {1234.5}), "   1234.50");
    float v = 0;
    EXPECT_TRUE(read("(F10.0)", "  1.25", {&v}));
    EXPECT_EQ(v, 1.25f);
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(write("(E16.8)", {1.0}), "  0.10000000E+01");
}

struct FormatCase {
  const char* format;
  std::string expected;
};

TEST(FortranWrite, Formats) {
  // Expected records as gfortran writes them for the same format and arguments.
  const FormatCase cases[] = {
      {"(' Bank ',I2,' DIFC = ',F10.2)", " Bank  3 DIFC =    1234.50"},
      {"('It''s',A4,\"|\")", "It's  ab|"},
      {"(A,5X)", "a"},
      {"(A,5X,'|')", "a     |"},
      {"(A,/)", "hdr\n"},
      {"(3I4)", "   1   2   3\n   4   5   6\n   7"},
      {"('X=',2(F5.1,'(',F5.1,'X) '))", "X=  1.0(  2.0X)   3.0("},
      {"(' a',I3,' b',I3)", " a  1 b"},
      {"(' a',I3,:,' b',I3)", " a  1"},
      {"(I3,2(' g',I2))", "  1 g 2 g 3\n g 4 g 5\n g 6 g 7"},
      {"('[',T5,'x',T2,'y',']')", "[y] x"},
      {"('[',1PF8.2,F8.2,']')", "[   10.00   20.00]"},
      {"('[',1P,F8.2,G12.4,E12.4,']')", "[   10.00   2.000      3.0000E+00]"},
      {"('[',SP,F8.2,I4,SS,I4,']')", "[   +1.00  +2   3]"},
      {"(1X,4HTEXT,I2)", " TEXT 9"},
      {"(2X,'a'/' b')", "  a\n b"},
      {"(i3,f6.2)", "  7  2.50"},
  };
  EXPECT_EQ(write(cases[0].format, {3, 1234.5}), cases[0].expected);
  EXPECT_EQ(write(cases[1].format, {std::string_view("ab")}), cases[1].expected);
  EXPECT_EQ(write(cases[2].format, {std::string_view("a")}), cases[2].expected);
  EXPECT_EQ(write(cases[3].format, {std::string_view("a")}), cases[3].expected);
  EXPECT_EQ(write(cases[4].format, {std::string_view("hdr")}), cases[4].expected);
  EXPECT_EQ(write(cases[5].format, {1, 2, 3, 4, 5, 6, 7}), cases[5].expected);
  EXPECT_EQ(write(cases[6].format, {1.0, 2.0, 3.0}), cases[6].expected);
  EXPECT_EQ(write(cases[7].format, {1}), cases[7].expected);
  EXPECT_EQ(write(cases[8].format, {1}), cases[8].expected);
  EXPECT_EQ(write(cases[9].format, {1, 2, 3, 4, 5, 6, 7}), cases[9].expected);
  EXPECT_EQ(write(cases[10].format), cases[10].expected);
  EXPECT_EQ(write(cases[11].format, {1.0, 2.0}), cases[11].expected);
  EXPECT_EQ(write(cases[12].format, {1.0, 2.0, 3.0}), cases[12].expected);
  EXPECT_EQ(write(cases[13].format, {1.0, 2, 3}), cases[13].expected);
  EXPECT_EQ(write(cases[14].format, {9}), cases[14].expected);
  EXPECT_EQ(write(cases[15].format), cases[15].expected);
  EXPECT_EQ(write(cases[16].format, {7, 2.5f}), cases[16].expected);
}

TEST(FortranWrite, NonFiniteAsGfortran) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fmt_f(inf, 10, 2), "  Infinity");
  EXPECT_EQ(fmt_f(-inf, 10, 2), " -Infinity");
  EXPECT_EQ(fmt_f(inf, 4, 1), " Inf");
  EXPECT_EQ(fmt_f(-inf, 8, 1), "    -Inf");
  EXPECT_EQ(fmt_f(-inf, 3, 1), "***");
  EXPECT_EQ(fmt_f(inf, 2, 1), "**");
  EXPECT_EQ(fmt_e(std::nan(""), 12, 4), "         NaN");
  EXPECT_EQ(fmt_g(-inf, 12, 4), "   -Infinity");
}

TEST(FortranWrite, SingleDescriptors) {
  EXPECT_EQ(fmt_i(123, 2), "**");
  EXPECT_EQ(fmt_i(-5, 4, 3), "-005");
  EXPECT_EQ(fmt_a("abcdef", 3), "abc");
  EXPECT_EQ(fmt_a("abc", 8), "     abc");
  EXPECT_EQ(fmt_e(1.0, 15, 6, 1), "   1.000000E+00");
  EXPECT_EQ(fmt_g(0.0, 10, 3), "  0.00    ");
  EXPECT_EQ(fmt_f(-0.0, 5, 1), " -0.0");
  // More of gfortran's output: scale factors at their limits, minimal widths, denormals.
  EXPECT_EQ(write("(1PE10.0)", {1.0}), "    1.E+00");
  EXPECT_EQ(write("(2PE12.4E1)", {1.5}), "   15.000E-1");
  EXPECT_EQ(write("(-2PE12.4)", {1.5}), "  0.0015E+03");
  EXPECT_EQ(write("(4PE12.4)", {1.5}), "  1500.0E-03");
  EXPECT_EQ(write("(5PE12.4)", {1.5}), "  15000.E-04");
  EXPECT_EQ(write("(F0.3)", {0.5}), ".500");
  EXPECT_EQ(write("(F0.3)", {12.5}), "12.500");
  EXPECT_EQ(write("(F0.3)", {-0.5}), "-.500");
  EXPECT_EQ(write("(F0.0)", {0.0}), "0.");
  EXPECT_EQ(write("(I0)", {-42}), "-42");
  EXPECT_EQ(write("(I3.0)", {0}), "   ");
  EXPECT_EQ(write("(F20.15)", {0.1}), "   0.100000000000000");
  EXPECT_EQ(write("(E10.3)", {1e-320}), " 0.100-319");
  EXPECT_EQ(write("(G12.4E3)", {1.5}), "  1.500     ");
  EXPECT_EQ(write("(A)", {std::string_view("ab ")}), "ab ");
  // Very many digits: exact decimal expansions, no buffer limit.
  std::string e = fmt_e(0.1, 700, 600);
  EXPECT_EQ(e.size(), 700u);
  EXPECT_EQ(e.substr(e.size() - 4), "E+00");
  EXPECT_NE(e.find("0.1000000000000000055511151231257827021181583404541015625000"), std::string::npos);
  EXPECT_EQ(fmt_f(1e308, 400, 2).size(), 400u);
}

TEST(FortranFormats, MalformedFormatsDoNotFail) {
  // Formats are program constants, but a slip must give some output, never a crash or hang.
  const char* formats[] = {"(", ")", "((((", "(I)", "(F.)", "(3)", "(E10.3E)", "('unterminated",
                           "(T0,I2)", "(P,F5.1)", "(-)", "(,,,)", "(Q5)", "I5", "(2(I2)",
                           "(99999999X,I1)", "(:)", "('a',/,/)"};
  for (const char* f : formats) {
    std::string out = write(f, {1, 2.5, std::string_view("x")});
    EXPECT_LT(out.size(), 1000000u) << f;  // counts are capped at 100000
    int i = 0;
    float x = 0;
    std::string a;
    (void)read(f, "  12  3.5 abc", {&i, &x, &a});
  }
  EXPECT_EQ(write("(I5)", {std::string_view("text")}), "*****");  // kind mismatch
  EXPECT_EQ(write("I5", {42}), "   42");
  EXPECT_EQ(write("('a',/,/)"), "a\n\n");
}

TEST(FortranRead, MatchesGfortranTable) {
  for (const auto& c : kReadCases) {
    std::string f = std::string("(") + c.desc + ")";
    SCOPED_TRACE(std::string(c.desc) + " [" + c.field + "]");
    if (c.kind == I) {
      int v = -777;
      bool ok = read(f, c.field, {&v});
      EXPECT_EQ(ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(v, static_cast<int>(c.value));
      }
    } else if (c.kind == S) {
      float v = -777;
      bool ok = read(f, c.field, {&v});
      EXPECT_EQ(ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(v, static_cast<float>(c.value));
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
      }
    } else {
      double v = -777;
      bool ok = read(f, c.field, {&v});
      EXPECT_EQ(ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(v, c.value);
      }
    }
  }
}

TEST(FortranRead, RecordsWithSeveralFields) {
  float a = 0, b = 0, c = 0;
  ASSERT_TRUE(read("(3F10.0)", "       1.5       2.5", {&a, &b, &c}));
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, 2.5f);
  EXPECT_EQ(c, 0.0f);  // beyond the end of the record: blanks

  int n = 0;
  std::string name;
  double x = 0;
  ASSERT_TRUE(read("(A4,2X,I5,F8.3)", "BANK     12  12.125", {&name, &n, &x}));
  EXPECT_EQ(name, "BANK");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(x, 12.125);

  // Groups, tabs and skips.
  float v[6] = {};
  ASSERT_TRUE(read("(10X,2(F5.1,F5.0))", "xxxxxxxxxx  1.0   20  3.5   40",
                   {&v[0], &v[1], &v[2], &v[3]}));
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 20.0f);
  EXPECT_EQ(v[2], 3.5f);
  EXPECT_EQ(v[3], 40.0f);
  int t = 0;
  ASSERT_TRUE(read("(T6,I2)", "abcde42", {&t}));
  EXPECT_EQ(t, 42);

  // A failing field leaves the earlier values read and returns false.
  int p = 0, q = -1;
  EXPECT_FALSE(read("(2I3)", "  5abc", {&p, &q}));
  EXPECT_EQ(p, 5);
  EXPECT_EQ(q, -1);

  // Reversion over several records; a missing record is the end of the data.
  int r[4] = {};
  ASSERT_TRUE(read("(2I3)", "  1  2\n  3  4", {&r[0], &r[1], &r[2], &r[3]}));
  EXPECT_EQ(r[3], 4);
  EXPECT_FALSE(read("(2I3)", "  1  2", {&r[0], &r[1], &r[2]}));
}

TEST(FortranRead, SingleFields) {
  int i = 0;
  EXPECT_TRUE(read_i("ab  17x", 3, 4, i));
  EXPECT_EQ(i, 17);
  float f = 0;
  EXPECT_TRUE(read_f("   12345", 1, 8, 2, f));
  EXPECT_EQ(f, 123.45f);
  double d = 0;
  EXPECT_TRUE(read_f("1.5+02", 1, 6, 0, d));
  EXPECT_EQ(d, 150.0);
  EXPECT_TRUE(read_f("", 5, 8, 0, d));
  EXPECT_EQ(d, 0.0);
  EXPECT_FALSE(read_f("1*2", 1, 3, 0, d));
}

// The repeated reads give what the single-field reads give, field by field: fields in the
// record, signed or blank ones, ones past its end, and a field that does not read.
TEST(FortranRead, RepeatedFieldsMatchSingleFields) {
  struct Case {
    std::string_view rec;
    int col, w, d, n, stride;
    bool ok;                  // whether every field reads
    std::vector<int> ints;    // expected Iw values when ok
  };
  const Case cases[] = {
      {" 1 22333 4", 1, 2, 0, 5, 2, true, {1, 2, 23, 33, 4}},
      {" 1-2+3    ", 1, 2, 0, 5, 2, true, {1, -2, 3, 0, 0}},
      {"  7 8", 1, 2, 0, 4, 2, true, {0, 7, 8, 0}},  // the last fields lie past the end
      {"12345678912", 2, 9, 0, 1, 9, true, {234567891}},
      {" 1 x 3", 1, 2, 0, 3, 2, false, {}},
      {" 1\t3", 1, 2, 0, 2, 2, true, {1, 3}},
      {" 5-", 1, 2, 0, 2, 2, false, {}},
      // Reals with implied decimals, points, exponents and a blank inside.
      {"  1234 -1.50 12E1 1 2", 1, 6, 2, 3, 6, false, {}},
      {"  1234 -1.50 12E1 1 2", 1, 5, 1, 4, 5, false, {}},
  };
  float r[4] = {};
  EXPECT_TRUE(read_repeat_f("  1234 -1.50 12E1  1 2", 1, 6, 2, 3, 6, r));
  EXPECT_EQ(r[0], 12.34f);
  EXPECT_EQ(r[1], -1.5f);
  EXPECT_EQ(r[2], 1.2f);  // 12 with two implied decimals, times 10
  EXPECT_TRUE(read_repeat_f("  1234 -1.50 12E1  1 2", 19, 4, 1, 1, 4, r));
  EXPECT_EQ(r[0], 1.2f);  // the blank inside is ignored: "12" with one implied decimal
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rec));
    std::vector<int> iv(size_t(c.n), -99);
    std::vector<float> fv(size_t(c.n), -99.0f);
    const bool iok = read_repeat_i(c.rec, c.col, c.w, c.n, c.stride, iv.data());
    const bool fok = read_repeat_f(c.rec, c.col, c.w, c.d, c.n, c.stride, fv.data());
    EXPECT_EQ(iok, c.ok);
    bool all_i = true, all_f = true;
    for (int k = 0; k < c.n; ++k) {
      int i1 = 0;
      float f1 = 0;
      const bool ri = read_i(c.rec, c.col + k * c.stride, c.w, i1);
      const bool rf = read_f(c.rec, c.col + k * c.stride, c.w, c.d, f1);
      all_i = all_i && ri;
      all_f = all_f && rf;
      if (c.ok) {
        EXPECT_EQ(iv[size_t(k)], i1) << "field " << k;
        EXPECT_EQ(iv[size_t(k)], c.ints[size_t(k)]) << "field " << k;
        EXPECT_EQ(std::bit_cast<uint32_t>(fv[size_t(k)]), std::bit_cast<uint32_t>(f1)) << "field " << k;
      }
    }
    EXPECT_EQ(iok, all_i);
    EXPECT_EQ(fok, all_f);
  }
}

// Fields with a point read as the correctly rounded float of their decimal text (as
// strtof gives it), whatever the count of leading blanks, digits and decimals, with or
// without a sign: the shapes of the data records' fields, which take the fast paths.
TEST(FortranRead, PointedFieldsAreCorrectlyRounded) {
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string num;
    if (next() % 4 == 0) num += next() % 2 ? '-' : '+';
    const int before = int(next() % 7), after = int(next() % 5);
    for (int k = 0; k < before; ++k) num += char('0' + next() % 10);
    num += '.';
    for (int k = 0; k < after; ++k) num += char('0' + next() % 10);
    if (before + after == 0) num += '5';
    const int w = int(num.size()) + int(next() % 3);
    const std::string field = std::string(size_t(w) - num.size(), ' ') + num;
    SCOPED_TRACE(field);
    float f = 0, r[2] = {};
    ASSERT_TRUE(read_f(field, 1, w, 3, f));
    EXPECT_EQ(std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(std::strtof(num.c_str(), nullptr)));
    ASSERT_TRUE(read_repeat_f(field + field, 1, w, 3, 2, w, r));
    EXPECT_EQ(std::bit_cast<uint32_t>(r[1]), std::bit_cast<uint32_t>(f));
  }
}

}  // namespace
}  // namespace pv::fortran
