// Tests of the prompted values: typed-ahead tokens, the slash rule, errors and limits.
#include <unistd.h>

#include "common/stop.h"
#include "dialogue/dialogue_fixture.h"

namespace pv::dialogue {
namespace {

using Prompts = DialogueTest;

TEST_F(Prompts, TypedAheadIntegersTakeOnePromptOnly) {
  script("3 4 5\n");
  int a = 0, b = 0, c = 0;
  d().redtrmi("First", 1, a);
  d().redtrmi("Second", 1, b);
  d().redtrmi("Third", 1, c);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(out(), " First >");
}

TEST_F(Prompts, UsedUpLineShowsTheNextPrompt) {
  script("3\n8\n");
  int a = 0, b = 0;
  d().redtrmi("First", 1, a);
  d().redtrmi("Second", 1, b);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(out(), " First > Second >");
}

TEST_F(Prompts, SlashKeepsDefaultsForTheFollowingPrompts) {
  script("/\n9\n");
  int a = 7;
  float b = 2.5f;
  int c = 1;
  d().redtrmi("A", 1, a);
  d().redtrmr("B", 1, b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 2.5f);
  EXPECT_EQ(out(), " A >");
  d().redtrmi("C", 0, c);  // flag 0 reads a new line
  EXPECT_EQ(c, 9);
}

TEST_F(Prompts, FlagMinusOneTakesANewTokenAfterASlash) {
  script("/ 4\n");
  int a = 1, b = 2;
  d().redtrmi("A", 1, a);
  d().redtrmi("B", -1, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
}

TEST_F(Prompts, TrailingSlashSplitsOff) {
  script("12/\n");
  int a = 0, b = 5, c = 6;
  d().redtrmi("A", 1, a);
  d().redtrmi("B", 1, b);
  d().redtrmi("C", 1, c);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 6);
  EXPECT_EQ(out(), " A >");
}

TEST_F(Prompts, LeadingCommaKeepsTheFirstDefault) {
  script(",5\n");
  int a = 3, b = 0;
  d().redtrmi("A", 1, a);
  d().redtrmi("B", 1, b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
}

TEST_F(Prompts, LettersAtAnIntegerPromptAreAnErrorAndAskedAgain) {
  script("abc 7\n42\n");
  int a = 11;
  d().redtrmi("Number", 1, a);
  EXPECT_EQ(a, 42);
  std::string expect = " Number > Error in the string: \a\n " + std::string("abc") +
                       std::string(252, ' ') + "\n Number >";
  EXPECT_EQ(out(), expect);
}

TEST_F(Prompts, ErrorRestoresTheDefault) {
  script("x\n/\n");
  float v = 1.25f;
  d().redtrmr("Real", 0, v);
  EXPECT_EQ(v, 1.25f);
  EXPECT_EQ(count(out(), " Error in the string: \a\n"), 1u);
}

TEST_F(Prompts, RealAnswersUseTheNumberParser) {
  script("1/4 S30 2-1\n");
  float a = 0, b = 0, c = 0;
  d().redtrmr("A", 1, a);
  d().redtrmr("B", 1, b);
  d().redtrmr("C", 1, c);
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.5f);
  EXPECT_FLOAT_EQ(c, 0.2f);
}

TEST_F(Prompts, EmptyAnswers) {
  // Flag 2 keeps the default on an empty line; flag 1 on a used-up line asks again.
  script("\n5\n\n6\n");
  int a = 4, b = 0;
  d().redtrmi("A", 2, a);
  EXPECT_EQ(a, 4);
  d().redtrmi("B", 1, b);
  EXPECT_EQ(b, 5);
  d().redtrmi("C", 0, b);  // an empty line with flag 0: the prompt is shown again
  EXPECT_EQ(b, 6);
  EXPECT_EQ(count(out(), " C >"), 2u);
}

TEST_F(Prompts, CharacterAnswers) {
  script("yes abc/ ,\n\n");
  std::string a = "N", b = "x", c = "keep", e = "old";
  d().redtrmc("A", 1, a, 4);
  EXPECT_EQ(a, "yes ");
  d().redtrmc("B", 1, b, 2);
  EXPECT_EQ(b, "ab");  // cut to the answer length; the '/' stays as the next token
  d().redtrmc("C", 1, c, 4);
  EXPECT_EQ(c, "/   ");
  d().redtrmc("D", 2, e, 3);
  EXPECT_EQ(e, "old");  // empty field before a comma: unchanged
  std::string f = "Z";
  d().redtrmc("E", 0, f, 1);  // an empty new line: a blank answer
  EXPECT_EQ(f, " ");
}

TEST_F(Prompts, CommentsAndTabs) {
  script("5 ! remark\n\t6\t7\n");
  int a = 0, b = 0, c = 0;
  d().redtrmi("A", 1, a);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(d().rtermdat().line, "5" + std::string(254, ' '));
  d().redtrmi("B", 1, b);  // the comment is blank: the line is used up
  d().redtrmi("C", 1, c);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 7);
}

// An empty answer uses its line up: the next prompt that may take the rest of the line reads
// a new one instead of seeing a fresh empty line again.
TEST_F(Prompts, EmptyAnswerUsesTheLineUp) {
  script("\nQ\n");
  std::string a = "N", b = "N";
  d().redtrmc("Enter <CR> to continue", 0, a, 1);
  EXPECT_EQ(a, " ");
  d().redtrmc("Next", 1, b, 1);
  EXPECT_EQ(b, "Q");
}

TEST_F(Prompts, LimitsRepeatUntilInside) {
  script("2\n-1\n0.5\n0\n0.25\n");
  float v = 0.1f;
  d().redtrmrl("V", 0, 0.0f, 1.0f, 0, v);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_EQ(count(out(), " Value 2.000 too large\n"), 1u);
  EXPECT_EQ(count(out(), " Value-1.000 too small\n"), 1u);
  float w = 0.5f;
  d().redtrmrl("W", 0, 0.0f, 1.0f, 1, w);  // lower limit exclusive: 0 is refused
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_EQ(count(out(), " Value 0.000 too small\n"), 1u);
}

TEST_F(Prompts, SlashWithAnOutOfRangeDefaultCannotLoop) {
  // Each refusal reads a new line; the input runs out and the run stops.
  script("/\n/\n");
  float v = 5.0f;
  EXPECT_THROW(d().redtrmrl("V", 1, 0.0f, 1.0f, 0, v), pv::Stop);
  EXPECT_EQ(count(out(), " too large\n"), 2u);
}

TEST_F(Prompts, SameQuestionAskedAgainAfterASlashReadsANewLine) {
  script("/\n3\n");
  int v = 0;
  d().redtrmi("N", 1, v);
  EXPECT_EQ(v, 0);
  d().redtrmi("N", 1, v);  // the caller refused the default and asks again
  EXPECT_EQ(v, 3);
  EXPECT_EQ(out(), " N > N >");
}

TEST_F(Prompts, SameCharacterQuestionOnAUsedUpLineReadsANewLine) {
  script("\nq\n");
  std::string a = "x";
  d().redtrmc("Cmd", 2, a, 1);
  EXPECT_EQ(a, " ");
  d().redtrmc("Cmd", 2, a, 1);
  EXPECT_EQ(a, "q");
}

TEST_F(Prompts, FreshLineForcesANewLine) {
  script("1 2\n3\n");
  int a = 0;
  d().redtrmi("A", 1, a);
  d().fresh_line();
  d().redtrmi("A", 1, a);
  EXPECT_EQ(a, 3);
}

TEST_F(Prompts, EndOfInputStopsOnTheSecondEndOfFile) {
  script("");
  int a = 0;
  try {
    d().redtrmi("Number", 1, a);
    FAIL() << "no stop";
  } catch (const pv::Stop& s) {
    EXPECT_EQ(s.message, "");
  }
  EXPECT_EQ(out(), " Number >\n Number >\n  -1 on unit  5\n");
}

}  // namespace
}  // namespace pv::dialogue
