// Table tests of the free-format real parser and the token extractor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dialogue/dialogue.h"

namespace pv::dialogue {
namespace {

// The value in expected is not compared when err is 1.
struct SgflotCase {
  const char* text;
  int implied;
  float expected;  // the default 7.5 is expected for empty fields
  int err;
};

void PrintTo(const SgflotCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class Sgflot : public ::testing::TestWithParam<SgflotCase> {};

TEST_P(Sgflot, Parses) {
  const SgflotCase& c = GetParam();
  std::string t = c.text;
  // Starting from -1 shows that sgflot sets err on success too.
  int err = -1;
  float v = sgflot(t, 1, static_cast<int>(t.size()), c.implied, 7.5f, err);
  EXPECT_EQ(err, c.err) << "text [" << c.text << "]";
  if (c.err == 0) {
    EXPECT_FLOAT_EQ(v, c.expected) << "text [" << c.text << "]";
  }
}

const float kSin1 = std::sin(1.0f * 3.1415927f / 180.0f);

// A sign after a digit starts an exponent: "1.5-3" is mantissa 15 with one decimal and exponent
// -3, so 15 * 10**-4 = 0.0015. Implied decimals apply to plain integers: "12" with 2 gives 0.12,
// but "12E1" gives 120. A blank or comma after digits ends the number, and a lone "-" or "."
// returns the default with err 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Sgflot,
    ::testing::Values(
        SgflotCase{"1/4", 0, 0.25f, 0}, SgflotCase{"S30", 0, 0.5f, 0},
        SgflotCase{"-S30", 0, -0.5f, 0}, SgflotCase{"1.5E2", 0, 150.0f, 0},
        SgflotCase{"1.5e2", 0, 150.0f, 0}, SgflotCase{"2-1", 0, 0.2f, 0},
        SgflotCase{"1.5-3", 0, 0.0015f, 0}, SgflotCase{"-1.5E+2", 0, -150.0f, 0},
        SgflotCase{"1..2", 0, 0, 1}, SgflotCase{"1*2", 0, 0, 1},
        SgflotCase{"", 0, 7.5f, 0}, SgflotCase{"   ", 0, 7.5f, 0},
        SgflotCase{"C60", 0, 0.5f, 0}, SgflotCase{"T45", 0, 1.0f, 0},
        SgflotCase{"1S", 0, kSin1, 0},        // a trigonometric letter second is allowed
        SgflotCase{"12S", 0, 0, 1},           // not as the third character
        SgflotCase{"SS30", 0, 0, 1},          // only once
        SgflotCase{"S", 0, 0, 1},             // a trigonometric letter needs digits
        SgflotCase{"12", 2, 0.12f, 0},        // implied decimals for a plain integer
        SgflotCase{"12.", 2, 12.0f, 0}, SgflotCase{"12E1", 2, 120.0f, 0},
        SgflotCase{"1/4", 2, 0.25f, 0},       // a fraction takes no implied decimals
        SgflotCase{"10/4", 0, 2.5f, 0}, SgflotCase{"1/0", 0, 0, 1},
        SgflotCase{"1/", 0, 0, 1}, SgflotCase{"1/2.5", 0, 0, 1},
        SgflotCase{"+5", 0, 5.0f, 0}, SgflotCase{"--5", 0, 0, 1},
        SgflotCase{"E5", 0, 0, 1}, SgflotCase{"1E+-2", 0, 0, 1},
        SgflotCase{"1.5E2.0", 0, 0, 1}, SgflotCase{"1.5E2E1", 0, 0, 1},
        SgflotCase{" 2", 0, 2.0f, 0}, SgflotCase{"1.5 2", 0, 1.5f, 0},
        SgflotCase{"1,2", 0, 1.0f, 0}, SgflotCase{"3x", 0, 0, 1},
        SgflotCase{"1E-3", 0, 0.001f, 0}, SgflotCase{"25E-2", 0, 0.25f, 0},
        SgflotCase{"1E99", 0, 0, 1},          // beyond single precision
        SgflotCase{"-", 0, 7.5f, 0}, SgflotCase{".", 0, 7.5f, 0}));

TEST(SgflotColumns, StartColumnAndLength) {
  int err = -1;
  // Columns count from 1: start 3 and length 2 cover just "12"; the letters outside would be
  // errors.
  EXPECT_FLOAT_EQ(sgflot("xx12yy", 3, 2, 0, 0.0f, err), 12.0f);
  EXPECT_EQ(err, 0);
  // Columns past the end of the text are blanks.
  EXPECT_FLOAT_EQ(sgflot("5", 1, 10, 0, 0.0f, err), 5.0f);
  EXPECT_EQ(err, 0);
  // sgflotx has 0 as its default, so a blank field is 0 without an error.
  EXPECT_FLOAT_EQ(sgflotx("  ", 2, err), 0.0f);
  EXPECT_EQ(err, 0);
  EXPECT_FLOAT_EQ(sgflotx("1/8", 3, err), 0.125f);
}

TEST(SgflotPowers, RepeatedSquaringInSinglePrecision) {
  // 10**-n by repeated squaring from 0.1 in float (not the correctly rounded constant).
  float base = 0.1f, p = 1.0f;
  for (int n = 5; n > 0; n >>= 1) {
    if (n & 1) p *= base;
    base *= base;
  }
  int err = 0;
  // The comparison is exact, so sgflot must multiply in this same order: for n = 5 that is 0.1,
  // then 0.1**4 from two squarings.
  EXPECT_EQ(sgflotx("1E-5", 4, err), p);
  EXPECT_EQ(sgflotx("3E7", 3, err), 3.0f * 1.0e7f);
}

TEST(Upcase, LettersOnly) {
  std::string s = "ab@q1-z!Z";
  upcase(s);
  EXPECT_EQ(s, "AB@Q1-Z!Z");
}

// A comma standing for an empty field has length 0 like the end of the line; the token text tells
// them apart.
struct ExtractCase {
  const char* line;
  std::vector<std::pair<std::string, int>> tokens;  // token, length
};

TEST(Extract, Tokens) {
  // A comma right after a token is consumed with it, so "a,,b" yields one comma token, not two.
  // The slash of "12/" stays in the token.
  const ExtractCase cases[] = {
      {"3 4 5", {{"3", 1}, {"4", 1}, {"5", 1}, {"", 0}}},
      {",5", {{",", 0}, {"5", 1}, {"", 0}}},
      {"a,,b", {{"a", 1}, {",", 0}, {"b", 1}, {"", 0}}},
      {"  ab\tcd, e  ", {{"ab", 2}, {"cd", 2}, {"e", 1}, {"", 0}}},
      {"12/", {{"12/", 3}, {"", 0}}},
      {"", {{"", 0}, {"", 0}}},
  };
  for (const auto& c : cases) {
    int pos = 1;
    for (const auto& [tok, len] : c.tokens) {
      std::string t = "junk";
      int n = extract(c.line, pos, t);
      EXPECT_EQ(n, len) << "line [" << c.line << "]";
      EXPECT_EQ(t, tok) << "line [" << c.line << "]";
      // A token that ends the line leaves pos two past the last column: "12/" goes from 1 to 5.
      // Further calls then return 0 and leave pos there.
      EXPECT_LE(pos, static_cast<int>(std::string(c.line).size()) + 2);
    }
  }
}

}  // namespace
}  // namespace pv::dialogue
