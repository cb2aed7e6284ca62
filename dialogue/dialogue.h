// Terminal dialogue: the line reader with macros and comments, the prompted values with
// typed-ahead answers, the free-format number parser, the system-command escape, the fatal
// input-error stop and the paged-listing bookkeeping.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "common/units.h"

namespace pv::dialogue {

// Shared state of the prompts (the token of the previous question stays between calls).
struct Rtermdat {
  int position = 0;  // next column of the line to scan, 1-based; 0 = no line read yet
  int toklen = 0;
  std::string line = std::string(255, ' ');   // the current line as read (at most 255 chars)
  std::string token = std::string(255, ' ');  // the last token, blank-padded to 255
};

// State of the line reader, kept for the whole run.
struct LineInput {
  int input_unit = 5;     // 5 = the terminal (the istream given to Dialogue)
  int terminal_unit = 5;
  int macro_unit = 0;     // 0 when no macro is being written
  std::string macro_name = std::string(80, ' ');
  int eof_count = 0;
};

// Paged-listing records.
struct Heads {
  std::string title = std::string(66, ' ');
  std::string program = std::string(8, ' ');
  std::string version = std::string(6, ' ');
};
struct Headi {
  std::array<int, 202> v{};  // 1-based as in the listing: 1-99 pages, 100-198 lines, 199 page length
  Headi() { v[199] = 60; v[200] = 6; }
};

class Dialogue {
 public:
  // `in` is the terminal (unit 5), `out` standard output (unit 6). Files go through `units`.
  Dialogue(Units& units, std::istream& in, std::ostream& out);

  std::ostream& out() { return out_; }
  Units& units() { return units_; }

  // Shows the prompt ('|' splits lines, the last part ends in " >"), returns the next input
  // line with macros handled, comments and tabs blanked, cut to at most `linelen` characters
  // (not blank-padded). Text from a '`' on is not shown. Lines starting "@" are the macro
  // commands @M (record the answers into a new macro file; an existing file is overwritten, a
  // file the program has open for reading is refused), @Q (end the recording) and @R (read
  // the answers from a macro file; the file being recorded is refused), in either case.
  // End of input: a macro file is closed and the terminal resumes; the first end of file on
  // the terminal shows the prompt again, the second stops through flgchk(-1, 5).
  std::string redtrml(std::string_view prompt, int linelen = 255);

  // Prompted values. flag: 0 always read a new line, 1 take the next token of the current
  // line, 2 like 1 and an empty answer keeps the default, -1 (numbers) a new token even after
  // a slash. The answer holds the default on entry. redtrmc returns the answer blank-padded or
  // cut to `len` characters. A question asked again right after it was answered without
  // taking any input (the "/" chain, an empty answer under flag 2) reads a new line, so that
  // a caller that refuses such an answer and asks again cannot loop.
  void redtrmc(std::string_view prompt, int flag, std::string& answer, int len);
  void redtrmi(std::string_view prompt, int flag, int& answer);
  void redtrmr(std::string_view prompt, int flag, float& answer);
  // limflags bit 1 (value 1): lower limit exclusive; bit 2 (value 2): upper limit exclusive.
  void redtrmrl(std::string_view prompt, int flag, float lo, float hi, int limflags, float& answer);

  // "Enter system command": reads a line and runs it through the shell; returns its status.
  int vmsdcl();

  // Prints the error number and unit, then stops the program (empty stop message).
  [[noreturn]] void flgchk(int err, int unit);

  // Paged listings on a unit (6 = standard output).
  bool lncount(int unit, int lines);  // true when a page header was written
  void prthed(int unit);
  void set_page_length_from_env();    // LENPAGE, default 60

  Rtermdat& rtermdat() { return rterm_; }
  LineInput& line_input() { return lin_; }
  Heads& heads() { return heads_; }
  Headi& headi() { return headi_; }

  void close_macro();  // flushes and closes a macro being written (the orderly stop calls it)

  // Makes the next prompt read a new line whatever its flag (for a caller that refuses an
  // answer and asks again).
  void fresh_line();

 private:
  Units& units_;
  std::istream& in_;
  std::ostream& out_;
  Rtermdat rterm_;
  LineInput lin_;
  Heads heads_;
  Headi headi_;
  // The last question answered without taking input (see the prompted values above).
  std::string idle_prompt_;
  bool idle_ = false;

  void show_prompt(std::string_view prompt);
  bool read_unit(int unit, std::string& line);
  bool read_raw(std::string& line, bool& from_macro);
  bool read_name(std::string& name);
  void macro_command(const std::string& cmd);
  void start_macro();
  void read_macro();
  void macro_help();
  void read_new_line(std::string_view prompt);
  bool idle_again(std::string_view prompt);
  void mark_idle(std::string_view prompt);
};

// Free-format real parser: `len` characters of `text` from column `start` (1-based; columns
// past the end of `text` are blanks); `implied` decimals for plain integers; `dflt` for an
// empty field. err: 0 ok, 1 error (then the default is returned). Alphabet
// "0123456789 .*E+-/,eCST": fractions 1/4, S/C/T (sine, cosine, tangent of degrees) as the
// first or second character, exponents 1.5E2 or 1.5-3. A value beyond single precision is an
// error.
float sgflot(std::string_view text, int start, int len, int implied, float dflt, int& err);
float sgflotx(std::string_view text, int len, int& err);
void upcase(std::string& text);
// Next token of `line` from `pos` (1-based, advanced past the delimiter); returns its length.
// `token` gets the token's text; an empty field before a comma gives token "," with length 0,
// a used-up line an empty token with length 0.
int extract(std::string_view line, int& pos, std::string& token);

std::string gsdate();                           // 20-character current date
std::string loadate(const std::string& progfile);  // 24-character file date, blank if unknown
std::string gsgetenv(const std::string& name);  // empty when unset or blank (trailing blanks cut)
// The 24-character date text of a time ("Wed Dec 30 06:05:07 2026"), English in any locale.
std::string date_text(long long seconds_since_epoch);

}  // namespace pv::dialogue
