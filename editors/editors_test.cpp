// Tests of the coefficient editors, the per-peak editors and the natural splines.
#include "editors/editors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dialogue/dialogue_fixture.h"

namespace pv::editors {
namespace {

using pv::dialogue::DialogueTest;

// Drives the editors through a scripted dialogue: script() supplies the input lines and empties
// the captured output, the editor runs on d(), and the assertions read out() and the arrays it
// changed. Listings are compared character for character where the column layout matters, while
// prompts are counted to prove which members of a group were asked for. The coefficients start
// each test as zeros and the flags as blanks, but both carry over from one editor call to the next
// within a test. The spline tests need no dialogue and compare the results with known curves.
class EditorTest : public DialogueTest {
 protected:
  // A new script with the output captured so far discarded.
  void script(const std::string& input) {
    // Several tests call script() more than once; emptying the stream keeps count_of and find from
    // matching text of an earlier run.
    out_.str("");
    DialogueTest::script(input);
  }
  static std::size_t count_of(const std::string& hay, const std::string& needle) {
    return DialogueTest::count(hay, needle);
  }
  Coeffs coef{};
  // A blank flag still takes its column in a listing, which is why the expected rows for function
  // 3 end in two spaces.
  std::string flags = std::string(36, ' ');
};

// A newline ends a line rather than separating two, so "a\n" gives one entry and the size equals
// the number of printed lines. Empty lines are kept, and a last line without a newline still
// counts.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::size_t p = 0;
  while (p < s.size()) {
    std::size_t e = s.find('\n', p);
    if (e == std::string::npos) e = s.size();
    v.push_back(s.substr(p, e - p));
    p = e + 1;
  }
  return v;
}

TEST_F(EditorTest, Function1ListingLines) {
  coef = {0.1234f, 2.5f, 0.0321f, 0.00456f, 10.0f, 20.5f, -3.25f, 1.5f, 1000.0f, 2.0f, 3.0f, 4.0f};
  // Alternating flags give Y to the odd coefficient numbers and N to the even ones, so a flag
  // printed beside the wrong coefficient shows up even though the rows are not in numeric order.
  flags.replace(0, 12, "YNYNYNYNYNYN");
  script("");
  int count = 0, fn = 1;
  edtptp1(d(), 'L', count, fn, coef, flags);
  EXPECT_EQ(count, 12);
  const auto l = lines_of(out());
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[0], " Peak profile type no. 1 Number of coefficients: 12");
  EXPECT_EQ(l[1].rfind(" Profile coefficients for", 0), 0u);
  // The rows follow the table's own line layout, not the numbering: indices 0, 2 and 4 share the
  // first row, hence #1, #3 and #5.
  EXPECT_EQ(l[4], " #1(alp-0) =   0.1234 Y #3(bet-0) =   3.2100E-02 Y #5(sig-0) =     10.000 Y");
  EXPECT_EQ(l[5], " #2(alp-1) =   2.5000 N #4(bet-1) =   4.5600E-03 N #6(sig-1) =     20.500 N");
  // Index 6 is laid out after 7 and 8, so #7 closes this row.
  EXPECT_EQ(l[6], " #8(rstr ) =    1.500 N #9(rsta ) =     1000.000 Y #7(sig-2) =     -3.250 Y");
  EXPECT_EQ(l[7], " #10(rsca ) =    2.000 N #11(s1ec ) =         3.00 Y #12(s2ec ) =       4.00 N");
  EXPECT_EQ(l.size(), 8u);
}

TEST_F(EditorTest, Function3ListingLines) {
  // Each value is half its coefficient number, so #21 must print 10.500 and a shifted row is easy
  // to spot.
  for (int k = 0; k < 21; ++k) coef[static_cast<std::size_t>(k)] = 0.5f * static_cast<float>(k + 1);
  script("");
  int count = 0, fn = -3;  // a lookup-table type lists as its absolute value
  edtptp1(d(), 'L', count, fn, coef, flags);
  EXPECT_EQ(count, 21);
  // The listing works on the absolute value but must hand the sign back untouched, because the
  // sign marks a lookup-table type.
  EXPECT_EQ(fn, -3);
  const auto l = lines_of(out());
  // Ten lines are the header, two title lines and seven rows of three coefficients.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0], " Peak profile type no. 3 Number of coefficients: 21");
  EXPECT_EQ(l[1], " Profile coefficients for exponential pseudovoigt");
  EXPECT_EQ(l[3], " #1(alp  ) =   0.5000   #2(bet-0) = 1.000000   #3(bet-1) = 1.500000  ");
  EXPECT_EQ(l[4], " #4(sig-0) =      2.0   #5(sig-1) =      2.5   #6(sig-2) =      3.0  ");
  EXPECT_EQ(l[5], " #7(gam-0) =     3.50   #8(gam-1) =     4.00   #9(gam-2) =     4.50  ");
  EXPECT_EQ(l[6], " #10(gsf  ) =     5.00   #11(g1ec ) =     5.50   #12(g2ec ) =     6.00  ");
  EXPECT_EQ(l[7], " #13(rstr ) =    6.500   #14(rsta ) =    7.000   #15(rsca ) =    7.500  ");
  EXPECT_EQ(l[8], " #16(L11  ) =    8.000   #17(L22  ) =    8.500   #18(L33  ) =    9.000  ");
  EXPECT_EQ(l[9], " #19(L12  ) =    9.500   #20(L13  ) =   10.000   #21(L23  ) =   10.500  ");
}

// Every function lists a header with its count, and every coefficient exactly once.
struct ListCase {
  // The Laue class and axis are 0 for functions 1 to 3, whose tables do not depend on them; the
  // axis matters only with class 2.
  int fn, laue, axis, count;
  std::vector<std::string> labels;  // some labels that must appear
};

class ListAll : public EditorTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListAll, HeaderCountAndLabels) {
  const ListCase& c = GetParam();
  script("");
  int count = 0, fn = c.fn;
  edtptp1(d(), 'L', count, fn, coef, flags, c.laue, c.axis);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(count, tof_coeff_count(c.fn, c.laue, c.axis));
  const std::string o = out();
  for (int k = 1; k <= c.count; ++k) {
    // Function 2 pads one-digit numbers with a blank, as in " #1 (alp-0)". The bracket in the tag
    // keeps #1 from also matching #11.
    const std::string tag = " #" + std::to_string(k) + (c.fn == 2 && k < 10 ? " (" : "(");
    EXPECT_EQ(count_of(o, tag), 1u) << tag << "\n" << o;
  }
  // One number past the end must not appear. The smallest count is 12, so this number has at least
  // two digits and needs no padded form, even for function 2.
  EXPECT_EQ(count_of(o, " #" + std::to_string(c.count + 1) + "("), 0u);
  for (const auto& s : c.labels) EXPECT_NE(o.find(s), std::string::npos) << s << "\n" << o;
}

// Functions 4 and 5 expect their fixed part plus the terms of the class: 12 + 9 = 21 for function
// 4 with class 2, 15 + 4 = 19 for function 5 with class 2. The labels pin the last terms, which
// change with the unique axis.
INSTANTIATE_TEST_SUITE_P(
    Functions, ListAll,
    ::testing::Values(
        ListCase{1, 0, 0, 12, {" #12(s2ec ) = "}},
        ListCase{2, 0, 0, 15, {" #1 (alp-0) = ", " #4 (switch) = ", " #15(zero ) = ",
                               " Ikeda-Carpenter and Pseudo-Voight functions"}},
        ListCase{3, 0, 0, 21, {" #21(L23  ) = "}},
        ListCase{4, 13, 0, 14, {" #13(S400 ) = ", " #14(S220 ) = ", "Stephens"}},
        ListCase{4, 1, 0, 27, {" #27(S112 ) = "}},
        ListCase{4, 2, 1, 21, {" #19(S013 ) = ", " #21(S211 ) = "}},
        ListCase{4, 2, 3, 21, {" #19(S130 ) = ", " #21(S112 ) = "}},
        ListCase{5, 1, 0, 21, {" #16(D11  ) = ", " #21(D23  ) = "}},
        ListCase{5, 2, 1, 19, {" #19(D23  ) = "}},
        ListCase{5, 2, 3, 19, {" #19(D12  ) = "}},
        ListCase{5, 6, 0, 17, {" #17(D12  ) = "}},
        ListCase{5, 5, 0, 17, {" #17(D33  ) = "}},
        ListCase{5, 14, 0, 16, {" #16(D11  ) = "}}));

TEST(LaueCounts, TermListsMatchTheCounts) {
  for (int laue = 1; laue <= 14; ++laue) {
    for (int axis = 1; axis <= 3; ++axis) {
      // The counts are kept in tables apart from the term lists, so a change to one without the
      // other fails here. Running over all three axes shows that the axis changes the names but
      // not the number of terms.
      EXPECT_EQ(static_cast<int>(stephens_terms(laue, axis).size()), stephens_count(laue)) << laue;
      EXPECT_EQ(static_cast<int>(strain_terms(laue, axis).size()), strain_count(laue)) << laue;
    }
  }
  EXPECT_EQ(stephens_count(0), 0);
  EXPECT_EQ(strain_count(15), 0);
}

struct AssumeCase {
  int fn, ncoff, laue;
  bool exact;
};

TEST(LaueCounts, AssumedClassFromCount) {
  // The class follows from the terms left after the fixed part. For function 4, 15 coefficients
  // leave 3 terms, first found at class 9; 17 leave 5, which no class has, so the 4 terms of class
  // 4 are taken as inexact. Counts at or below the fixed part fall back to class 13.
  const AssumeCase cases[] = {
      {4, 14, 13, true}, {4, 15, 9, true},  {4, 16, 4, true},  {4, 18, 3, true},
      {4, 21, 2, true},  {4, 27, 1, true},  {4, 17, 4, false}, {4, 12, 13, false},
      {4, 40, 1, false}, {5, 16, 13, true}, {5, 17, 4, true},  {5, 18, 3, true},
      {5, 19, 2, true},  {5, 21, 1, true},  {5, 20, 2, false}, {5, 3, 13, false}};
  for (const auto& c : cases) {
    // Starting from the opposite of the expected value proves that assumed_laue sets the result
    // itself in both outcomes.
    bool exact = !c.exact;
    EXPECT_EQ(assumed_laue(c.fn, c.ncoff, exact), c.laue) << c.fn << " " << c.ncoff;
    EXPECT_EQ(exact, c.exact) << c.fn << " " << c.ncoff;
  }
}

TEST_F(EditorTest, UnknownLaueClassIsDerivedFromTheCountAndSaidSo) {
  script("");
  // Without a class argument the count is an input as well as an output: 14 - 12 leaves 2 terms,
  // which is class 13.
  int count = 14, fn = 4;
  edtptp1(d(), 'L', count, fn, coef, flags);
  EXPECT_EQ(count, 14);
  EXPECT_NE(out().find(" Laue class 13 assumed from the 14 coefficients"), std::string::npos) << out();
  EXPECT_NE(out().find(" #14(S220 ) = "), std::string::npos);

  script("");
  count = 17;  // 5 Stephens terms: no class has that many
  edtptp1(d(), 'L', count, fn, coef, flags);
  // The count comes back as the size of the table really used, 12 + 4, not the 17 passed in.
  EXPECT_EQ(count, 16);
  EXPECT_NE(out().find("fit no Laue class"), std::string::npos) << out();
  EXPECT_NE(out().find(" Laue class  4 assumed ( 4 terms)"), std::string::npos) << out();
}

TEST_F(EditorTest, ThreeNumbersOnOneLineAnswerTheSigGroup) {
  coef.fill(7.0f);
  // One input line per group of function 1: alp, bet, sig, rstr with rsta, and the last three. A
  // "/" keeps the 7.0 already stored.
  script("0.1 0.2\n/\n1 2 3\n/\n/\n");
  int count = 0, fn = 1;
  edtptp1(d(), 'C', count, fn, coef, flags);
  EXPECT_FLOAT_EQ(coef[0], 0.1f);
  EXPECT_FLOAT_EQ(coef[1], 0.2f);
  EXPECT_FLOAT_EQ(coef[2], 7.0f);
  EXPECT_FLOAT_EQ(coef[3], 7.0f);
  EXPECT_FLOAT_EQ(coef[4], 1.0f);
  EXPECT_FLOAT_EQ(coef[5], 2.0f);
  EXPECT_FLOAT_EQ(coef[6], 3.0f);
  for (int k = 7; k < 12; ++k) EXPECT_FLOAT_EQ(coef[static_cast<std::size_t>(k)], 7.0f) << k;
  const std::string o = out();
  EXPECT_EQ(count_of(o, "Enter new values for sig-0, sig-1 and sig-2"), 1u);
  EXPECT_EQ(count_of(o, "Enter new values for sig-1 and sig-2"), 0u);
  EXPECT_EQ(count_of(o, "Enter new value for sig-2"), 0u);
  // The last two groups say "value" in the singular even for several names; the table asks for
  // that wording and the prompt text is checked exactly.
  EXPECT_EQ(count_of(o, "Enter new value for rstr and rsta"), 1u) << o;
  EXPECT_EQ(count_of(o, "Enter new value for rsca, s1ec and s2ec"), 1u);
}

TEST_F(EditorTest, ShortLineAsksTheRemainingMembers) {
  // The sig group receives one number at a time, so the prompt shrinks from three names to two and
  // then to one. The surrounding "/" lines answer whole groups.
  script("/\n/\n1\n2\n3\n/\n/\n");
  int count = 0, fn = 1;
  edtptp1(d(), 'C', count, fn, coef, flags);
  EXPECT_FLOAT_EQ(coef[4], 1.0f);
  EXPECT_FLOAT_EQ(coef[5], 2.0f);
  EXPECT_FLOAT_EQ(coef[6], 3.0f);
  EXPECT_EQ(count_of(out(), "Enter new values for sig-1 and sig-2"), 1u);
  EXPECT_EQ(count_of(out(), "Enter new value for sig-2"), 1u);
  // A "/" ends its group at once, so alp-1 is never asked for on its own.
  EXPECT_EQ(count_of(out(), "Enter new value for alp-1"), 0u);
}

TEST_F(EditorTest, NegativeFunctionZeroesTheExponentialsWithoutPrompts) {
  coef.fill(5.0f);
  // Only three groups are left to answer, because the four exponential coefficients are zeroed and
  // their two groups are skipped. The first line therefore has to reach sig-0.
  script("1 2 3\n/\n/\n");
  int count = 0, fn = -1;
  edtptp1(d(), 'C', count, fn, coef, flags);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(coef[static_cast<std::size_t>(k)], 0.0f) << k;
  EXPECT_FLOAT_EQ(coef[4], 1.0f);
  EXPECT_FLOAT_EQ(coef[6], 3.0f);
  // The first "Enter" in the output must be the sig prompt, which proves that nothing was asked
  // before it.
  EXPECT_EQ(out().find("Enter"), out().find("Enter new values for sig-0, sig-1 and sig-2"));
  EXPECT_EQ(out().find("alp-"), std::string::npos);
  EXPECT_EQ(out().find("bet-"), std::string::npos);

  // Functions 3-5 have three exponential coefficients.
  coef.fill(5.0f);
  script("/\n/\n/\n/\n/\n/\n/\n");
  fn = -3;
  edtptp1(d(), 'C', count, fn, coef, flags);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(coef[static_cast<std::size_t>(k)], 0.0f) << k;
  // Index 3 is sig-0 for function 3, so it keeps its 5.0, whereas function 1 zeroes four
  // coefficients.
  EXPECT_FLOAT_EQ(coef[3], 5.0f);
}

TEST_F(EditorTest, SlashAtTheFirstFlagPromptKeepsTheGroup) {
  flags.replace(0, 12, "YYYYYYYYYYYY");
  // Lower and upper case answers are mixed on purpose. The single "y" answers rstr only, so rsta
  // is asked for again and takes the "N" from the next line.
  script("/\nn N\nY n Y\ny\nN\n/\n");
  int count = 0, fn = 1;
  edtptp1(d(), 'V', count, fn, coef, flags);
  // By group the result reads YY, NN, YNY, YN, YYY: the first and last groups were kept by "/",
  // the others took the typed answers.
  EXPECT_EQ(flags.substr(0, 12), "YYNNYNYYNYYY") << flags;
  const std::string o = out();
  EXPECT_EQ(count_of(o, "Enter refinement flags for alp-0 and alp-1 (Y/<N>)"), 1u) << o;
  EXPECT_EQ(count_of(o, "Enter refinement flag for alp-1 (Y/<N>)"), 0u);
  EXPECT_EQ(count_of(o, "Enter refinement flags for sig-0, sig-1 and sig-2 (Y/<N>)"), 1u);
  EXPECT_EQ(count_of(o, "Enter refinement flag for rsta (Y/<N>)"), 1u);
}

TEST_F(EditorTest, StephensAndStrainFlagPrompts) {
  int count = 0, fn = 4;
  // Every group answered "/" at once.
  script("/\n/\n/\n/\n/\n/\n/\n");
  // Class 13 adds a single group of two Stephens terms. Their flag prompt says "codes" and joins
  // the last name with "&", unlike the groups of the fixed part.
  edtptp1(d(), 'V', count, fn, coef, flags, 13, 0);
  EXPECT_NE(out().find("Enter refinement codes for S400 & S220 (Y/<N>)"), std::string::npos) << out();
  script("/\n/\n/\n/\n/\n/\n/\n");
  fn = 5;
  // The strain terms say "code" in the singular and join with "and", so both wordings need their
  // own check.
  edtptp1(d(), 'V', count, fn, coef, flags, 3, 0);
  EXPECT_NE(out().find("Enter refinement code for D11, D22 and D33 (Y/<N>)"), std::string::npos) << out();
  script("/\n/\n/\n/\n/\n/\n/\n");
  fn = 4;
  edtptp1(d(), 'C', count, fn, coef, flags, 3, 0);
  // Class 3 has six Stephens terms, which makes two prompts of three.
  EXPECT_NE(out().find("Enter new values for S400, S040 & S004"), std::string::npos) << out();
  EXPECT_NE(out().find("Enter new values for S220, S202 & S022"), std::string::npos) << out();
}

TEST_F(EditorTest, Function2DifcGroupUsesTheSingularWording) {
  // The five "/" lines pass over the first five groups of function 2, so the numbers land in
  // indices 12 to 14.
  script("/\n/\n/\n/\n/\n1000 -2 3\n");
  int count = 0, fn = 2;
  edtptp1(d(), 'C', count, fn, coef, flags);
  EXPECT_NE(out().find("Enter new value for difc, difa and zero"), std::string::npos) << out();
  EXPECT_FLOAT_EQ(coef[12], 1000.0f);
  EXPECT_FLOAT_EQ(coef[13], -2.0f);
  EXPECT_FLOAT_EQ(coef[14], 3.0f);
}

TEST_F(EditorTest, UnknownFunctionAndMode) {
  struct Case {
    char mode;
    int fn, fn_after;
    const char* msg;
  };
  // An unknown function is cleared to 0 only in change mode; listing and flag mode leave it alone.
  // The mode is tested first, so 'Q' gives its own message and keeps the function.
  const Case cases[] = {{'L', 6, 6, " Profile option not installed\n"},
                        {'V', 0, 0, " Profile option not installed\n"},
                        {'C', 7, 0, " Profile option not installed\n"},
                        {'C', -9, 0, " Profile option not installed\n"},
                        {'Q', 1, 1, " ****** Illegal option - Programming ERROR ******\n"}};
  for (const auto& c : cases) {
    script("");
    // A count of -5 can only survive if the editor returns before it writes the count.
    int count = -5, fn = c.fn;
    edtptp1(d(), c.mode, count, fn, coef, flags);
    EXPECT_EQ(out(), c.msg) << c.mode << c.fn;
    EXPECT_EQ(fn, c.fn_after) << c.mode << c.fn;
    EXPECT_EQ(count, -5);
  }
  // The other three families must refuse an unknown type in the same way as edtptp1.
  for (auto* ed : {&edtptp2, &edtptp3, &edtptp4}) {
    script("");
    int count = 0, fn = 9;
    ed(d(), 'C', count, fn, coef, flags);
    EXPECT_EQ(out(), " Profile option not installed\n");
    EXPECT_EQ(fn, 0);
  }
  script("");
  int count = 0, fn = 5;
  edtptp2(d(), 'L', count, fn, coef, flags);  // neutron constant wavelength has no type 5
  EXPECT_EQ(out(), " Profile option not installed\n");
}

TEST_F(EditorTest, ConstantWavelengthAndEdListings) {
  struct Case {
    int family, type, count;
    const char* label;
  };
  // Each label is that of the last coefficient, so a table that stops short fails even if the
  // count were right.
  const Case cases[] = {{2, 1, 5, " #5(asym ) = "}, {2, 2, 7, " #7(asym ) = "},
                        {2, 3, 8, " #8(H/L  ) = "}, {2, 4, 10, " #10(strn ) = "},
                        {3, 5, 12, " #12(Ye   ) = "}, {4, 1, 3, " #3(sig-2) = "},
                        {4, 2, 5, " #5(gam-1) = "}};
  for (const auto& c : cases) {
    script("");
    int count = 0, fn = c.type;
    if (c.family == 2) edtptp2(d(), 'L', count, fn, coef, flags);
    if (c.family == 3) edtptp3(d(), 'L', count, fn, coef, flags);
    if (c.family == 4) edtptp4(d(), 'L', count, fn, coef, flags);
    EXPECT_EQ(count, c.count) << c.family << " " << c.type;
    EXPECT_EQ(cw_ed_coeff_count(c.family, c.type), c.count);
    EXPECT_EQ(out().rfind(" Peak profile type no.", 0), 0u);
    EXPECT_NE(out().find(c.label), std::string::npos) << out();
  }
  script("");
  int count = 0, fn = 3;
  edtptp3(d(), 'L', count, fn, coef, flags);
  const auto l = lines_of(out());
  // The eight coefficients fill three rows, the last with two entries, after three lines of
  // heading.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[3], " #1(U    ) =      0.000   #2(V    ) =      0.000   #3(W    ) =      0.000  ");
  EXPECT_EQ(l[5], " #7(S/L  ) =  0.00000   #8(H/L  ) =  0.00000  ");
}

TEST_F(EditorTest, PeakEditorModes) {
  // The slot order for family 1, type 3 is pos, int, alp, bet, sig, gam; the unnamed remainder of
  // the array is zero.
  Parm parm{12.5f, 100.0f, 0.2f, 0.03f, 150.0f, 4.0f};
  Parm esd{0.01f, 5.0f};
  Flags lpr{'N', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N'};
  script("");
  edtptp1p(d(), 'L', "PNT ", 3, 6, parm, esd, lpr);
  const auto l = lines_of(out());
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], " pos =  1.250000E+01 esd  1.000E-02 N");
  EXPECT_EQ(l[1], " int =  1.000000E+02 esd  5.000E+00 Y");
  EXPECT_EQ(l[5].substr(0, 6), " gam =");

  // The first line fills pos and int, the second answers the repeated prompt for alp. In the
  // second group 9 goes to bet, and "/" keeps sig at 150 and gam at 4.
  script("13 200\n0.5\n9 /\n");
  edtptp1p(d(), 'C', "PNT ", 3, 6, parm, esd, lpr);
  EXPECT_FLOAT_EQ(parm[0], 13.0f);
  EXPECT_FLOAT_EQ(parm[1], 200.0f);
  EXPECT_FLOAT_EQ(parm[2], 0.5f);  // asked again for alp alone
  EXPECT_FLOAT_EQ(parm[3], 9.0f);
  EXPECT_FLOAT_EQ(parm[4], 150.0f);
  EXPECT_NE(out().find("Enter new values for pos, int and alp"), std::string::npos);
  EXPECT_NE(out().find("Enter new value for alp"), std::string::npos);
  EXPECT_NE(out().find("Enter new values for bet, sig and gam"), std::string::npos);

  // Here "/" follows an answer on the same line: pos becomes Y, while int keeps the Y it already
  // had.
  script("y / \n/\n");
  edtptp1p(d(), 'V', "PNT ", 3, 6, parm, esd, lpr);
  EXPECT_EQ(lpr[0], 'Y');
  EXPECT_EQ(lpr[1], 'Y');  // "/" keeps the rest of the group
  EXPECT_NE(out().find("Enter refinement flags for pos, int and alp (Y/<N>)"), std::string::npos);

  script("");
  Parm p4{30.0f, 1.0f, 0.01f};
  edtptp4p(d(), 'L', "PXE ", 1, 3, p4, esd, lpr);
  EXPECT_EQ(lines_of(out()).size(), 3u);
  EXPECT_NE(out().find(" sig ="), std::string::npos);
  script("");
  // Type 5 exists for family 3 but not for family 2, so the same number is refused here and named
  // two lines below.
  edtptp2p(d(), 'L', "PNC ", 5, 6, parm, esd, lpr);
  EXPECT_EQ(out(), " Profile option not installed\n");
  EXPECT_EQ(slot_names(3, 5), (std::vector<std::string>{"pos", "int", "S/L", "H/L", "sig", "gam"}));
  // The sign is dropped for family 1, so -2 gives the two common slots and the five shape slots of
  // type 2.
  EXPECT_EQ(slot_names(1, -2).size(), 7u);
}

// The natural spline through (0,0), (1,1), (2,0) is 1.5x - 0.5x^3 on [0,1] and its mirror.
TEST(Spline, KnownNaturalCubic) {
  const float x[] = {0.0f, 1.0f, 2.0f};
  const float y[] = {0.0f, 1.0f, 0.0f};
  float y2[3];
  ASSERT_TRUE(spline(x, y, 3, y2));
  EXPECT_FLOAT_EQ(y2[0], 0.0f);
  EXPECT_FLOAT_EQ(y2[2], 0.0f);
  // The curve's second derivative is -3x, which is -3 at the middle knot. In spline() this is sig
  // = 0.5, p = 2 and u = (6 * -2 / 2) / 2 = -3.
  EXPECT_NEAR(y2[1], -3.0f, 1e-6f);
  for (float v : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    const float want = 1.5f * v - 0.5f * v * v * v;
    EXPECT_NEAR(splint(x, y, y2, 3, v), want, 1e-6f) << v;
    EXPECT_NEAR(splint(x, y, y2, 3, 2.0f - v), want, 1e-6f) << v;
  }
}

// Straight lines are reproduced exactly on unequal knots; a cubic is interpolated closely.
TEST(Spline, ReproducesLinesAndInterpolatesCubics) {
  const float x[] = {0.5f, 0.7f, 1.1f, 1.6f, 2.0f, 2.9f, 3.0f};
  float y[7], y2[7];
  for (int i = 0; i < 7; ++i) y[i] = 3.0f * x[i] - 2.0f;
  ASSERT_TRUE(spline(x, y, 7, y2));
  // A line has zero second derivative everywhere, so the natural end condition costs nothing and
  // the tolerance covers only rounding.
  for (float v = 0.5f; v <= 3.0f; v += 0.05f) EXPECT_NEAR(splint(x, y, y2, 7, v), 3 * v - 2, 1e-5f);
  // Dense knots on x^3: the interior error of the natural spline is small.
  std::vector<float> xs, ys, d2(41);
  for (int i = 0; i <= 40; ++i) {
    xs.push_back(1.0f + 0.05f * static_cast<float>(i));
    ys.push_back(xs.back() * xs.back() * xs.back());
  }
  ASSERT_TRUE(spline(xs.data(), ys.data(), 41, d2.data()));
  // x^3 has second derivatives 6 and 18 at these ends, but the natural spline forces 0, so the
  // curve is compared with the cubic only well inside the range.
  EXPECT_FLOAT_EQ(d2.front(), 0.0f);
  EXPECT_FLOAT_EQ(d2.back(), 0.0f);
  // Away from the ends the second derivative approaches 6x.
  EXPECT_NEAR(d2[20], 6.0f * xs[20], 0.05f);
  // 2.025 lies midway between the knots 2.00 and 2.05, away from any knot value.
  EXPECT_NEAR(splint(xs.data(), ys.data(), d2.data(), 41, 2.025f), 2.025f * 2.025f * 2.025f, 1e-4f);
  // At a knot one of the two weights is 1 and the other 0, so the stored y must come back.
  for (int i = 0; i <= 40; ++i) EXPECT_FLOAT_EQ(splint(xs.data(), ys.data(), d2.data(), 41, xs[static_cast<std::size_t>(i)]), ys[static_cast<std::size_t>(i)]);
}

TEST(Spline, RefusesBadKnots) {
  const float up[] = {1.0f, 2.0f, 2.0f, 3.0f};
  const float down[] = {3.0f, 2.0f};
  const float y[] = {1.0f, 2.0f, 3.0f, 4.0f};
  // The nines show that a refused call still overwrites the output with zeros.
  float y2[4] = {9, 9, 9, 9};
  EXPECT_FALSE(spline(up, y, 4, y2));
  for (float v : y2) EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(spline(down, y, 2, y2));
  // A single point has no interval, so spline refuses it, while splint below returns its y for any
  // x and 0 when there are no points.
  EXPECT_FALSE(spline(up, y, 1, y2));
  EXPECT_EQ(splint(up, y, y2, 1, 5.0f), 1.0f);
  EXPECT_EQ(splint(up, y, y2, 0, 5.0f), 0.0f);
}

}  // namespace
}  // namespace pv::editors
