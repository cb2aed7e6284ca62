// Tests of reading the profile coefficient sets and lookup table, and of command T's type search.
#include "peakfit/coeffs.h"

#include <gtest/gtest.h>

#include <map>

#include "common/fortran.h"
#include "dialogue/dialogue_fixture.h"

namespace pv::peakfit {
namespace {

namespace fw = pv::fortran;

// An instrument file as a map from key to 68-character body.
class CoeffsTest : public pv::dialogue::DialogueTest {
 protected:
  // Clears the captured output before loading new input, so out() shows only what was printed
  // after the latest script() call.
  void script(const std::string& input) {
    out_.str("");
    DialogueTest::script(input);
  }
  static std::size_t count_of(const std::string& hay, const std::string& needle) {
    return DialogueTest::count(hay, needle);
  }
  // Pads the body to the 68 characters a RecordReader must deliver. A second put under the same
  // key replaces the first.
  void put(const std::string& name, const std::string& body, int bank = 1) {
    std::string b = body;
    b.resize(68, ' ');
    records[prcf_key(bank, name)] = b;
  }
  // Set `set` of type `type` with the given coefficients, records of four.
  static constexpr int kAll = -1000;  // ncoff = the number of values given
  // The default count is -1000 rather than -1 so that small negative counts such as -2 can be
  // written to the header as faults. Records depend on the values alone: 12 values with ncoff 37
  // still make three records.
  void put_set(int set, int type, const std::vector<float>& v, int ncoff = kAll) {
    const int n = ncoff == kAll ? static_cast<int>(v.size()) : ncoff;
    const std::string s = std::to_string(set);
    put("PRCF" + s + " ", fw::write("(2I5,F10.2)", {type, n, 0.01f}));
    for (std::size_t r = 0; 4 * r < v.size(); ++r) {
      // Unused places in the last record are written as 0, so 5 values give a second record of one
      // value and three zeros.
      float q[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < 4 && 4 * r + j < v.size(); ++j) q[j] = v[4 * r + j];
      put("PRCF" + s + std::to_string(r + 1), fw::write("(4E15.6)", {q[0], q[1], q[2], q[3]}));
    }
  }
  // A negative n writes the true row count. Any other n goes into the header as given, so it can
  // disagree with the rows present. The values carry a decimal point, which overrides the F10.0
  // format used for reading.
  void put_table(int type, const std::vector<std::array<float, 5>>& rows, int n = -1) {
    const std::string t = std::to_string(type);
    put("PAB" + t + "  ", fw::write("(I5)", {n < 0 ? static_cast<int>(rows.size()) : n}));
    for (std::size_t r = 0; r < rows.size(); ++r)
      put("PAB" + t + fw::fmt_i(static_cast<long>(r + 1), 2),
          fw::write("(5F10.4)", {rows[r][0], rows[r][1], rows[r][2], rows[r][3], rows[r][4]}));
  }
  // The lambda holds the fixture's this pointer, so it sees later changes to records and must not
  // outlive the test.
  RecordReader reader() {
    return [this](std::string_view key, std::string& body) {
      ++lookups;
      auto it = records.find(std::string(key));
      if (it == records.end()) return 1;
      body = it->second;
      return 0;
    };
  }

  std::map<std::string, std::string> records;
  // Counts misses as well as hits, and script() does not reset it.
  int lookups = 0;
  // New for each test, but carried from case to case inside a test that loops.
  ProfileCoeffs c;
};

// Checks the bank in two columns, right-aligned, and the padding of a short name such as "PAB3".
TEST(Keys, PrcfKeysAreTwelveColumns) {
  EXPECT_EQ(prcf_key(1, "PRCF1 "), "INS  1PRCF1 ");
  EXPECT_EQ(prcf_key(1, "PRCF11"), "INS  1PRCF11");
  EXPECT_EQ(prcf_key(12, "PAB3"), "INS 12PAB3  ");
  EXPECT_EQ(prcf_key(1, "PAB3 1"), "INS  1PAB3 1");
}

TEST_F(CoeffsTest, FiveCoefficientsFromTwoRecords) {
  put_set(1, 1, {1.5f, -2.25f, 3.0e-3f, 4.0f, 5.5f});
  script("");
  // Flags are preset to 'Y' so that the check below proves they are blanked on entry.
  c.lprf.assign(36, 'Y');
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  EXPECT_EQ(c.ptype, 1);
  EXPECT_EQ(c.ncoff, 5);
  EXPECT_FLOAT_EQ(c.ctoff, 0.01f);
  EXPECT_FLOAT_EQ(c.pcoff[0], 1.5f);
  EXPECT_FLOAT_EQ(c.pcoff[1], -2.25f);
  EXPECT_FLOAT_EQ(c.pcoff[2], 3.0e-3f);
  EXPECT_FLOAT_EQ(c.pcoff[3], 4.0f);
  EXPECT_FLOAT_EQ(c.pcoff[4], 5.5f);
  for (std::size_t k = 5; k < 36; ++k) EXPECT_EQ(c.pcoff[k], 0.0f) << k;
  EXPECT_EQ(c.lprf, std::string(36, ' '));  // flags blank at entry
  // Header, two coefficient records; no third record looked up.
  EXPECT_EQ(lookups, 3);
  const std::string o = out();
  // rfind with position 0 matches only at the start, so this listing must be the first output. It
  // shows 12 coefficients although the set holds 5, so the printed number is not c.ncoff.
  EXPECT_EQ(o.rfind(" Instrument profile coefficients:\n Peak profile type no. 1 Number of coefficients: 12\n", 0), 0u) << o;
  EXPECT_NE(o.find(" #5(sig-0) =      5.500  "), std::string::npos) << o;
}

TEST_F(CoeffsTest, NoCoefficientRecordsGiveZeroCoefficientsAndAMessage) {
  script("");
  // Old values are planted because a missing header returns before read_coeff_set clears anything;
  // the zeros must come from read_profile_coeffs itself.
  c.pcoff.fill(3.0f);
  read_profile_coeffs(d(), reader(), "PXC ", 1, c);
  EXPECT_EQ(c.ptype, 1);
  EXPECT_EQ(c.ncoff, 0);
  for (float v : c.pcoff) EXPECT_EQ(v, 0.0f);
  EXPECT_NE(out().find(" No profile coefficients for this bank in the instrument parameter file"),
            std::string::npos);
  EXPECT_NE(out().find(" Peak profile type no. 1"), std::string::npos);
}

TEST_F(CoeffsTest, BadCountsAndTypesAreRefused) {
  struct Case {
    std::string htype;
    int type, ncoff;
    int want_type, want_ncoff;
    const char* msg;
  };
  // A bad count keeps the type and drops the coefficients; a bad type becomes 1 and keeps the
  // count. The last case checks that -6 is judged by its absolute value, 6, against the limit of
  // 5.
  const Case cases[] = {
      {"PNT ", 3, 37, 3, 0, "is outside 0 to 36"},
      {"PNT ", 3, -2, 3, 0, "is outside 0 to 36"},
      {"PNT ", 7, 12, 1, 12, " Profile function type     7 is not one of 1 to 5 - type 1 is used"},
      {"PNC ", 5, 8, 1, 8, "is not one of 1 to 4"},
      {"PXE ", 3, 5, 1, 5, "is not one of 1 to 2"},
      {"PNT ", -6, 12, 1, 12, "is not one of 1 to 5"}};
  for (const auto& k : cases) {
    // The records are cleared but c is not, so each case also shows that entry wipes what the
    // previous one left.
    records.clear();
    put_set(1, k.type, std::vector<float>(12, 1.0f), k.ncoff);
    script("");
    read_profile_coeffs(d(), reader(), k.htype, 1, c);
    EXPECT_EQ(c.ptype, k.want_type) << k.htype << k.type;
    EXPECT_EQ(c.ncoff, k.want_ncoff) << k.htype << k.type;
    EXPECT_NE(out().find(k.msg), std::string::npos) << out();
    if (k.want_ncoff == 0) {
      for (float v : c.pcoff) EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST_F(CoeffsTest, MissingCoefficientRecordIsReported) {
  put_set(1, 3, std::vector<float>(8, 2.0f));
  // Eight coefficients fill two records. Without the second, coefficients 5 to 8 stay 0 while the
  // first four are kept.
  records.erase(prcf_key(1, "PRCF12"));
  // Same type and count as put_set wrote; only the cut-off differs.
  put("PRCF1 ", fw::write("(2I5,F10.2)", {3, 8, 0.0f}));
  script("");
  EXPECT_EQ(read_coeff_set(d(), reader(), 1, 1, c), 3);
  EXPECT_FLOAT_EQ(c.pcoff[3], 2.0f);
  EXPECT_EQ(c.pcoff[4], 0.0f);
  EXPECT_NE(out().find(" Profile coefficient record missing: INS  1PRCF12"), std::string::npos);
}

TEST_F(CoeffsTest, LookupTableIsReadSplinedAndListed) {
  put_set(1, -3, {0.0f, 0.0f, 0.0f, 1.0f, 40.0f, 2.0f});
  // The first value column is twice the d-spacing, a straight line, so its second derivatives are
  // 0.
  put_table(3, {{{0.5f, 1.0f, 0.1f, 0.02f, 0.0f}},
                {{1.0f, 2.0f, 0.2f, 0.03f, 0.0f}},
                {{2.0f, 4.0f, 0.4f, 0.05f, 0.0f}}});
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  EXPECT_EQ(c.ptype, -3);
  EXPECT_TRUE(c.table_ok);
  EXPECT_EQ(c.npab, 3);
  EXPECT_FLOAT_EQ(c.dpab[2], 2.0f);
  EXPECT_FLOAT_EQ(c.tpab[1][1], 0.2f);
  EXPECT_EQ(c.t2pab[0][0], 0.0f);  // natural ends
  EXPECT_EQ(c.t2pab[2][0], 0.0f);
  const std::string o = out();
  EXPECT_NE(o.find(" Lookup table for profile function no. -3\n"
                   "    1   0.50000      1.00  0.100000  0.020000  0.000000\n"),
            std::string::npos) << o;
  // The table comes before the coefficient listing, which shows the absolute type.
  EXPECT_LT(o.find(" Lookup table"), o.find(" Peak profile type no. 3"));
}

TEST_F(CoeffsTest, FaultyLookupTablesAreNotUsed) {
  struct Case {
    std::vector<std::array<float, 5>> rows;
    int n;
    const char* msg;
  };
  // In order: too few rows, too many rows, equal d-spacings, falling d-spacings, a header of 4
  // with only two rows, and no table at all. The -1 in the last case means that put_table is not
  // called.
  const Case cases[] = {
      {{{{1.0f, 1, 1, 1, 0}}}, 1, " A lookup table needs 2 to 99 rows - the table is not used"},
      {{{{1.0f, 1, 1, 1, 0}}, {{2.0f, 1, 1, 1, 0}}}, 100, " A lookup table needs 2 to 99 rows"},
      {{{{1.0f, 1, 1, 1, 0}}, {{2.0f, 1, 1, 1, 0}}, {{2.0f, 1, 1, 1, 0}}}, 3,
       " Lookup table d-spacings do not increase at row  3"},
      {{{{2.0f, 1, 1, 1, 0}}, {{1.0f, 1, 1, 1, 0}}}, 2,
       " Lookup table d-spacings do not increase at row  2"},
      {{{{1.0f, 1, 1, 1, 0}}, {{2.0f, 1, 1, 1, 0}}}, 4, " Lookup table row missing or unreadable: INS  1PAB1 3"},
      {{}, -1, " Lookup table for profile function no. -1 not in instrument parameter file"}};
  for (const auto& k : cases) {
    records.clear();
    put_set(1, -1, std::vector<float>(12, 1.0f));
    if (k.n >= 0) put_table(1, k.rows, k.n);
    script("");
    read_profile_coeffs(d(), reader(), "PNT ", 1, c);
    EXPECT_FALSE(c.table_ok) << k.msg;
    EXPECT_NE(out().find(k.msg), std::string::npos) << out();
    // A refused table does not end the entry: the coefficients are still listed, under the
    // absolute type.
    EXPECT_NE(out().find(" Peak profile type no. 1"), std::string::npos);
  }
}

// Command T.
TEST_F(CoeffsTest, TypeSearchFindsTheSecondSet) {
  // Set 1 is longer than set 2, 21 values against 12, so leftovers beyond coefficient 12 would
  // show up.
  put_set(1, 3, std::vector<float>(21, 3.0f));
  put_set(2, 1, std::vector<float>(12, 1.0f));
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  c.lprf[0] = 'Y';
  // The answer to the type prompt. This call also drops the entry listing, which lets the check
  // below expect the old coefficients at the very start.
  script("1\n");
  EXPECT_TRUE(select_profile_type(d(), reader(), "PNT ", 1, c));
  EXPECT_EQ(c.ptype, 1);
  EXPECT_EQ(c.ncoff, 12);
  EXPECT_FLOAT_EQ(c.pcoff[11], 1.0f);
  EXPECT_EQ(c.pcoff[12], 0.0f);  // set 1's coefficients beyond 12 are gone
  EXPECT_EQ(c.lprf[0], 'Y');     // flags are not reset
  const std::string o = out();
  EXPECT_EQ(o.rfind(" Old instrument profile coefficients:\n Peak profile type no. 3", 0), 0u) << o;
  EXPECT_NE(o.find("Enter new profile function type"), std::string::npos);
  EXPECT_NE(o.find(" New instrument profile coefficients:\n Peak profile type no. 1"), std::string::npos) << o;
}

TEST_F(CoeffsTest, SameTypeReadsNothing) {
  put_set(1, 3, std::vector<float>(21, 3.0f));
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  c.pcoff[0] = 42.0f;  // a value that a re-read would replace
  // The answer equals the current type. The search does find set 1, but its coefficients are not
  // read because the type is unchanged.
  script("3\n");
  EXPECT_FALSE(select_profile_type(d(), reader(), "PNT ", 1, c));
  EXPECT_EQ(c.ptype, 3);
  EXPECT_FLOAT_EQ(c.pcoff[0], 42.0f);
  EXPECT_EQ(out().find(" New instrument profile coefficients:"), std::string::npos);
  EXPECT_EQ(out().find(" Selected profile function not in"), std::string::npos);
}

TEST_F(CoeffsTest, BlankAnswerWithLookupTypeSelectsOne) {
  // Set 1 has type -1 and set 2 has type 1, with different values, so the coefficients show which
  // set was taken.
  put_set(1, -1, std::vector<float>(12, 2.0f));
  put_set(2, 1, std::vector<float>(12, 5.0f));
  put_table(1, {{{1.0f, 1, 1, 1, 0}}, {{2.0f, 1, 1, 1, 0}}});
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  ASSERT_EQ(c.ptype, -1);
  // The blank answer keeps the default -1, which is below 1 and becomes 1. No message is printed
  // because the value equals the current type.
  script("\n");
  EXPECT_TRUE(select_profile_type(d(), reader(), "PNT ", 1, c));
  EXPECT_EQ(c.ptype, 1);
  EXPECT_FLOAT_EQ(c.pcoff[0], 5.0f);
  EXPECT_EQ(out().find("is not one of"), std::string::npos) << out();
}

TEST_F(CoeffsTest, MissingTypeKeepsCoefficientsAndChangesType) {
  put_set(1, 3, std::vector<float>(21, 3.0f));
  put_set(2, 1, std::vector<float>(12, 1.0f));
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  // Type 4 is within the time-of-flight range but neither set has it, so the 21 coefficients of
  // type 3 stay.
  script("4\n");
  EXPECT_TRUE(select_profile_type(d(), reader(), "PNT ", 1, c));
  EXPECT_EQ(c.ptype, 4);
  EXPECT_FLOAT_EQ(c.pcoff[20], 3.0f);
  EXPECT_NE(out().find(" Selected profile function not in instrument parameter file"), std::string::npos);
}

TEST_F(CoeffsTest, TypeAnswerIsValidatedPerFamily) {
  struct Case {
    std::string htype;
    std::string answer;
    int want;
    bool message;
  };
  // Each family is tried beyond its limit or at it. A typed -2 is refused with a message even for
  // time of flight, where a negative type can come from the file.
  const Case cases[] = {{"PNT ", "6\n", 1, true},  {"PNT ", "5\n", 5, false},
                        {"PNC ", "5\n", 1, true},  {"PXC ", "5\n", 5, false},
                        {"PXE ", "3\n", 1, true},  {"PXE ", "2\n", 2, false},
                        {"PNT ", "-2\n", 1, true}, {"PXC ", "0\n", 1, true}};
  for (const auto& k : cases) {
    records.clear();
    // Type 2 is valid in all the families tried, so entry leaves it alone and a change is expected
    // exactly when the result is not 2.
    put_set(1, 2, std::vector<float>(5, 1.0f));
    script("");
    read_profile_coeffs(d(), reader(), k.htype, 1, c);
    script(k.answer);
    const bool changed = select_profile_type(d(), reader(), k.htype, 1, c);
    EXPECT_EQ(c.ptype, k.want) << k.htype << k.answer;
    EXPECT_EQ(changed, k.want != 2);
    EXPECT_EQ(out().find("is not one of") != std::string::npos, k.message) << out();
  }
}

TEST_F(CoeffsTest, SearchEndsAtTheFirstMissingSet) {
  put_set(1, 3, std::vector<float>(21, 3.0f));
  put_set(3, 1, std::vector<float>(12, 1.0f));  // after a gap: not reached
  script("");
  read_profile_coeffs(d(), reader(), "PNT ", 1, c);
  script("1\n");
  select_profile_type(d(), reader(), "PNT ", 1, c);
  EXPECT_NE(out().find(" Selected profile function not in instrument parameter file"), std::string::npos);
  // Still the value of set 1; set 3 would have given 1.
  EXPECT_FLOAT_EQ(c.pcoff[0], 3.0f);
}

}  // namespace
}  // namespace pv::peakfit
