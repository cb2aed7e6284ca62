// Tests of the line reader: prompt display, macro recording and replay, end of input.
#include <unistd.h>

#include "common/stop.h"
#include "dialogue/dialogue_fixture.h"

namespace pv::dialogue {
namespace {

using LineInputTest = DialogueTest;

// Plays scripted terminal lines into the reader and compares the answers, the exact screen text
// and the macro files left on disk. A script lists lines in the order they are consumed: a macro
// command takes the next line as its file name where it needs one, then the interrupted question
// is shown again and takes the line after that.
std::string pad80(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST_F(LineInputTest, PromptSplitsAtBarsAndStopsAtBacktick) {
  script("a\nb\nc\n");
  EXPECT_EQ(d().redtrml("First part|Second"), "a");
  EXPECT_EQ(out(), " First part\n Second >");
  out_.str("");
  // The text is cut at the backtick before it is split, so the later bar starts no new line. The
  // empty part between the two bars prints as one blank after the usual leading blank.
  d().redtrml("One||Two`not shown|x");
  EXPECT_EQ(out(), " One\n  \n Two >");
  out_.str("");
  EXPECT_EQ(d().redtrml("Q", 3), "c");
}

TEST_F(LineInputTest, LineIsCutToItsLength) {
  script("abcdefgh\n");
  EXPECT_EQ(d().redtrml("Q", 5), "abcde");
}

TEST_F(LineInputTest, CommentAndTabsBecomeBlanks) {
  script("5 ! remark\nx\ty\r\n");
  // The comment is overwritten, not removed, so the answer keeps the 10 characters of the input
  // line: "5" and nine blanks.
  EXPECT_EQ(d().redtrml("Q"), "5         ");
  EXPECT_EQ(d().redtrml("Q"), "x y");  // CR-LF line ends too
}

TEST_F(LineInputTest, MacroRecordAndReplay) {
  std::string mac = temp("session.mac");
  {
    // Lines are recorded with trailing blanks cut but before comments are blanked, so "2.5   " is
    // stored as "2.5" and "yes ! comment" stays whole. The @ commands and the file name are not
    // recorded, nor is the 8, which comes after the macro is closed.
    script("@M\n" + mac + "\n5\n2.5   \nyes ! comment\n@q\n8\n");
    int i = 0;
    float r = 0;
    std::string c;
    d().redtrmi("Integer", 0, i);
    d().redtrmr("Real", 0, r);
    d().redtrmc("Answer", 0, c, 3);
    int j = 0;
    d().redtrmi("After", 0, j);  // "@q" in lower case closes the macro first
    EXPECT_EQ(i, 5);
    EXPECT_EQ(r, 2.5f);
    EXPECT_EQ(c, "yes");
    EXPECT_EQ(j, 8);
    EXPECT_EQ(d().line_input().macro_unit, 0);
    EXPECT_EQ(out(), " Integer > Enter the name of your macro file: Integer > Real > Answer > After > After >");
  }
  EXPECT_EQ(slurp(mac), "5\n2.5\nyes ! comment\n");

  // Replay: the answers come from the file and are echoed after one blank.
  out_.str("");
  script("@R\n" + mac + "\n9\n");
  int i = 0;
  float r = 0;
  std::string c;
  int k = 0;
  d().redtrmi("Integer", 0, i);
  d().redtrmr("Real", 0, r);
  d().redtrmc("Answer", 0, c, 3);
  // The file is used up at this question, so the prompt appears, the notice follows, and the
  // prompt is repeated for the terminal's 9.
  d().redtrmi("Next", 0, k);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(r, 2.5f);
  EXPECT_EQ(c, "yes");
  EXPECT_EQ(k, 9);
  EXPECT_EQ(out(), " Integer > Enter the name of your macro file: The commands will be read from " +
                       pad80(mac) +
                       "\n Integer > 5\n Real > 2.5\n Answer > yes ! comment\n Next >\n"
                       " The macro file is empty, reading from the terminal is resumed.\n Next >");
  EXPECT_EQ(d().line_input().input_unit, 5);
  EXPECT_FALSE(units_.is_open(30));
}

TEST_F(LineInputTest, ReplayedLinesAreRecordedIntoAMacroBeingWritten) {
  std::string src = temp("src.mac"), dst = temp("dst.mac");
  {
    std::ofstream(src) << "1\n2\n";
  }
  // Recording and replay run together on separate units. The third question finds src at its end
  // and falls back to the terminal, and its answer is recorded like the two replayed ones.
  script("@M\n" + dst + "\n@R\n" + src + "\n3\n");
  int a = 0, b = 0, c = 0;
  d().redtrmi("A", 0, a);
  d().redtrmi("B", 0, b);
  d().redtrmi("C", 0, c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  d().close_macro();
  EXPECT_EQ(slurp(dst), "1\n2\n3\n");
}

TEST_F(LineInputTest, QuitAndMissingFile) {
  // A name that cannot be opened is asked for again until QUIT, which must be in upper case. Only
  // then does the original question return and take the 4.
  script("@R\nnosuch.mac\nQUIT\n4\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(out(), " A > Enter the name of your macro file: File NOT found!!\a Enter \"QUIT\" to resume"
                   " terminal input\n Enter the name of your macro file: Commands will be read from"
                   " the terminal\n A >");
}

TEST_F(LineInputTest, ReadingTheMacroBeingWrittenIsRefused) {
  std::string mac = temp("self.mac");
  script("@M\n" + mac + "\n@R\n" + mac + "\nQUIT\n7\n@Q\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 7);
  EXPECT_NE(out().find(" is being written and cannot be read"), std::string::npos);
  EXPECT_EQ(d().line_input().input_unit, 5);
  // The single question stops at the 7, so the scripted @Q is never read and the recording has to
  // be ended here.
  d().close_macro();
  EXPECT_EQ(slurp(mac), "7\n");
}

TEST_F(LineInputTest, MacroOnAFileOpenForReadingIsRefused) {
  std::string data = temp("data.raw");
  {
    std::ofstream(data) << "keep\n";
  }
  int u = units_.open(data, Units::Mode::kRead, 11);
  ASSERT_NE(u, 0);
  script("@M\n" + data + "\n4\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(d().line_input().macro_unit, 0);
  EXPECT_NE(out().find(" is open for reading; it cannot hold a macro."), std::string::npos);
  // Intact contents show that the refusal came before the file could be truncated.
  EXPECT_EQ(slurp(data), "keep\n");
}

TEST_F(LineInputTest, MacroThatCannotBeCreated) {
  // The missing directory makes the open itself fail, which gives a different message from a
  // refusal.
  script("@M\n/nonexistent-dir/x.mac\n4\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(d().line_input().macro_unit, 0);
  EXPECT_NE(out().find(" cannot be created; no macro is written."), std::string::npos);
}

TEST_F(LineInputTest, MacroOverwritesAnExistingFile) {
  std::string mac = temp("old.mac");
  {
    std::ofstream(mac) << "old contents\nmore\n";
  }
  script("@M\n" + mac + "\n1\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  d().close_macro();
  EXPECT_EQ(slurp(mac), "1\n");
}

TEST_F(LineInputTest, AlreadyWritingAndNotWriting) {
  std::string mac = temp("w.mac");
  // While a macro is being written, @m asks for no file name, so the 2 right after it is the
  // answer to the question.
  script("@Q\n@M\n" + mac + "\n@m\n2\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 2);
  EXPECT_NE(out().find(" You are NOT writing to a macro file!\a\n"), std::string::npos);
  EXPECT_NE(out().find(" You are already writing a macro to" + pad80(mac) + "\n"),
            std::string::npos);
}

TEST_F(LineInputTest, OtherAtCommandsShowTheHelp) {
  script("@x\n1\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  const std::string rule = " " + std::string(80, '-') + "\n";
  EXPECT_EQ(out(), " A >\n" + rule +
                       " The commands for creating and reading a macro file are:\n"
                       "  @M - Create a macro file\n"
                       "       The name of a file to hold the macro will be requested\n"
                       "  @Q - Terminate the macro file\n"
                       "  @R - Open and read a Macro file\n"
                       "       The name of the file containing the macro will be requested\n" +
                       rule + "\n A >");
}

TEST_F(LineInputTest, AtRInsideAMacroShowsTheHelp) {
  std::string mac = temp("nest.mac");
  {
    std::ofstream(mac) << "@R\n6\n";
  }
  // The terminal script ends after the file name, so the 6 can only come from the macro, which
  // stays the input after its own @R is turned down.
  script("@R\n" + mac + "\n");
  int a = 0;
  d().redtrmi("A", 0, a);
  EXPECT_EQ(a, 6);
  EXPECT_NE(out().find("The commands for creating and reading a macro file are:"), std::string::npos);
}

TEST_F(LineInputTest, EndOfInputAtTheMacroNameQuestions) {
  // The first end of input abandons the file name question and returns to "A", where the second
  // one stops the run.
  script("@M\n");
  int a = 0;
  EXPECT_THROW(d().redtrmi("A", 0, a), pv::Stop);
  EXPECT_EQ(d().line_input().macro_unit, 0);
  out_.str("");
  // Here the file name question repeats itself, so the second end of input stops the run inside it
  // and "A" is not shown again. The new script also sets the end-of-file count back to zero.
  script("@R\n");
  EXPECT_THROW(d().redtrmi("A", 0, a), pv::Stop);
  EXPECT_EQ(out(), " A > Enter the name of your macro file:\n Enter the name of your macro file:\n"
                   "  -1 on unit  5\n");
}

// A terminal whose input holds an end of file (marked by a 0x04 byte) before more lines,
// as a keyboard does after Ctrl-D.
class EofOnceBuf : public std::streambuf {
 public:
  explicit EofOnceBuf(std::string s) : s_(std::move(s)) {}

 protected:
  // Hands over one character at a time, so a mark is met exactly when reading reaches it. The mark
  // is stepped over before the end of file is reported, which lets reading go on with the next
  // character once the stream's state is cleared.
  int_type underflow() override {
    if (i_ >= s_.size()) return traits_type::eof();
    if (s_[i_] == '\x04') {
      ++i_;
      return traits_type::eof();
    }
    ch_ = s_[i_++];
    setg(&ch_, &ch_, &ch_ + 1);
    return traits_type::to_int_type(ch_);
  }

 private:
  std::string s_;
  size_t i_ = 0;
  char ch_ = 0;
};

TEST_F(LineInputTest, FirstEndOfFileShowsThePromptAgain) {
  // The literal is split because "\x0412" would be read as one hex escape. The first mark comes
  // before any text and the second after the line "12".
  EofOnceBuf buf("\x04" "12\n\x04");
  std::istream in(&buf);
  Dialogue dl(units_, in, out_);
  int a = 0;
  dl.redtrmi("A", 0, a);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(out(), " A >\n A >");
  EXPECT_EQ(dl.line_input().eof_count, 1);
  // The count is kept for the whole run: the next end of file stops.
  EXPECT_THROW(dl.redtrmi("B", 0, a), pv::Stop);
  EXPECT_EQ(out(), " A >\n A > B >\n  -1 on unit  5\n");
}

TEST_F(LineInputTest, SystemCommand) {
  std::string f = temp("made.txt");
  script("touch " + f + "\nexit 3\n");
  EXPECT_EQ(d().vmsdcl(), 0);
  EXPECT_TRUE(std::filesystem::exists(f));
  // The shell's exit code is returned decoded, as 3 and not as the raw wait status.
  EXPECT_EQ(d().vmsdcl(), 3);
  EXPECT_EQ(out(), " Enter system command > Enter system command >");
}

TEST_F(LineInputTest, FatalInputErrorLine) {
  script("");
  try {
    // The number is printed 4 wide and the unit 3 wide, so 5010 fills its field and 12 gets one
    // leading blank.
    d().flgchk(5010, 12);
    FAIL() << "no stop";
  } catch (const pv::Stop& s) {
    EXPECT_EQ(s.message, "");
  }
  EXPECT_EQ(out(), "5010 on unit 12\n");
}

}  // namespace
}  // namespace pv::dialogue
