// The line reader: prompt display, terminal and macro-file input, macro commands, the
// system-command escape and the fatal input-error stop.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/fortran.h"
#include "common/stop.h"
#include "dialogue/dialogue.h"

namespace pv::dialogue {

namespace {

constexpr int kTerminal = 5;
constexpr int kMacroWriteStart = 40;
constexpr int kMacroReadStart = 30;
constexpr char kBell = '\a';

// The line up to its last non-blank character, at least one character.
std::string cut(const std::string& line) {
  size_t end = line.find_last_not_of(' ');
  if (end == std::string::npos) return " ";
  return line.substr(0, end + 1);
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

Dialogue::Dialogue(Units& units, std::istream& in, std::ostream& out)
    : units_(units), in_(in), out_(out) {}

void Dialogue::show_prompt(std::string_view prompt) {
  size_t end = prompt.find('`');
  if (end != std::string_view::npos) prompt = prompt.substr(0, end);
  size_t start = 0;
  while (true) {
    size_t bar = prompt.find('|', start);
    if (bar == std::string_view::npos) break;
    std::string_view part = prompt.substr(start, bar - start);
    out_ << ' ' << (part.empty() ? std::string_view(" ") : part) << '\n';
    start = bar + 1;
  }
  out_ << ' ' << prompt.substr(start) << " >";
  out_.flush();
}

// One line from a unit without its line end (LF or CR-LF); false at the end of the file or
// on a read error.
bool Dialogue::read_unit(int unit, std::string& line) {
  line.clear();
  if (unit == lin_.terminal_unit) {
    out_.flush();
    if (!std::getline(in_, line)) return false;
  } else {
    std::FILE* fp = units_.file(unit);
    if (!fp) return false;
    int c;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
      any = true;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
    }
    if (!any) return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Reads one line from the input unit. At an end of input: a macro file is closed and the
// terminal resumes; on the terminal the first end of file is counted and the second stops.
// Returns false when the end of input was handled (the caller shows its question again).
bool Dialogue::read_raw(std::string& line, bool& from_macro) {
  from_macro = lin_.input_unit != lin_.terminal_unit;
  if (read_unit(lin_.input_unit, line)) return true;
  if (from_macro) {
    units_.close(lin_.input_unit);
    lin_.input_unit = lin_.terminal_unit;
    out_ << "\n The macro file is empty, reading from the terminal is resumed.\n";
    return false;
  }
  // The prompt stays on its line at an end of file; end that line before anything else.
  out_ << '\n';
  if (lin_.eof_count > 0) flgchk(-1, lin_.terminal_unit);
  ++lin_.eof_count;
  in_.clear();
  return false;
}

// Reads a macro file name (80 characters) from the input unit; false at an end of input.
bool Dialogue::read_name(std::string& name) {
  bool from_macro = false;
  std::string line;
  if (!read_raw(line, from_macro)) return false;
  for (char& c : line)
    if (c == '\t') c = ' ';
  name = trim(line.substr(0, 80));
  return true;
}

std::string Dialogue::redtrml(std::string_view prompt, int linelen) {
  if (linelen < 1) linelen = 1;
  while (true) {
    show_prompt(prompt);
    std::string line;
    bool from_macro = false;
    if (!read_raw(line, from_macro)) continue;
    if (static_cast<int>(line.size()) > linelen) line.resize(static_cast<size_t>(linelen));
    if (!line.empty() && line[0] == '@') {
      std::string cmd = line.substr(0, 2);
      upcase(cmd);
      macro_command(cmd);
      continue;
    }
    if (lin_.macro_unit != 0) {
      if (std::FILE* fp = units_.file(lin_.macro_unit)) {
        std::string rec = cut(line);
        std::fwrite(rec.data(), 1, rec.size(), fp);
        std::fputc('\n', fp);
        std::fflush(fp);  // a macro survives whatever ends the run
      }
    }
    if (from_macro) out_ << ' ' << cut(line) << '\n';
    size_t bang = line.find('!');
    if (bang != std::string::npos)
      for (size_t i = bang; i < line.size(); ++i) line[i] = ' ';
    for (char& c : line)
      if (c == '\t') c = ' ';
    return line;
  }
}

void Dialogue::macro_command(const std::string& cmd) {
  if (cmd == "@M") {
    if (lin_.macro_unit == 0) {
      start_macro();
    } else {
      out_ << " You are already writing a macro to" << lin_.macro_name << '\n';
    }
  } else if (cmd == "@Q") {
    if (lin_.macro_unit != 0) {
      close_macro();
    } else {
      out_ << " You are NOT writing to a macro file!" << kBell << '\n';
    }
  } else if (cmd == "@R" && lin_.input_unit == lin_.terminal_unit) {
    read_macro();
  } else {
    macro_help();
  }
}

void Dialogue::start_macro() {
  out_ << " Enter the name of your macro file:";
  out_.flush();
  std::string name;
  if (!read_name(name)) return;
  if (name.empty()) {
    out_ << " No macro file name was given; no macro is written.\n";
    return;
  }
  // An existing file of that name is overwritten.
  bool refused = false;
  int unit = units_.open(name, Units::Mode::kWrite, kMacroWriteStart, &refused);
  if (unit == 0) {
    if (refused)
      out_ << " The file " << name << " is open for reading; it cannot hold a macro.\n";
    else
      out_ << " The macro file " << name << " cannot be created; no macro is written.\n";
    return;
  }
  lin_.macro_unit = unit;
  lin_.macro_name = pad(name, 80);
}

void Dialogue::read_macro() {
  while (true) {
    out_ << " Enter the name of your macro file:";
    out_.flush();
    std::string name;
    if (!read_name(name)) continue;  // the second end of file on the terminal stops
    if (name == "QUIT") {
      out_ << " Commands will be read from the terminal\n";
      return;
    }
    if (lin_.macro_unit != 0 && !name.empty() && same_file(name, units_.name(lin_.macro_unit))) {
      out_ << " The macro file " << name
           << " is being written and cannot be read; name another file or QUIT\n";
      continue;
    }
    int unit = name.empty() ? 0 : units_.open(name, Units::Mode::kRead, kMacroReadStart);
    if (unit == 0) {
      out_ << " File NOT found!!" << kBell << " Enter \"QUIT\" to resume terminal input\n";
      continue;
    }
    lin_.input_unit = unit;
    out_ << " The commands will be read from " << pad(name, 80) << '\n';
    return;
  }
}

void Dialogue::macro_help() {
  const std::string rule = " " + std::string(80, '-');
  out_ << '\n'
       << rule << '\n'
       << " The commands for creating and reading a macro file are:\n"
       << "  @M - Create a macro file\n"
       << "       The name of a file to hold the macro will be requested\n"
       << "  @Q - Terminate the macro file\n"
       << "  @R - Open and read a Macro file\n"
       << "       The name of the file containing the macro will be requested\n"
       << rule << '\n'
       << '\n';
}

void Dialogue::close_macro() {
  if (lin_.macro_unit == 0) return;
  if (std::FILE* fp = units_.file(lin_.macro_unit)) std::fflush(fp);
  units_.close(lin_.macro_unit);
  lin_.macro_unit = 0;
}

int Dialogue::vmsdcl() {
  std::string cmd = redtrml("Enter system command", 80);
  size_t end = cmd.find_last_not_of(' ');
  if (end == std::string::npos) return 0;
  cmd.resize(end + 1);
  out_.flush();
  std::fflush(nullptr);
  int status = std::system(cmd.c_str());
  if (status != -1 && WIFEXITED(status)) return WEXITSTATUS(status);
  return status;
}

void Dialogue::flgchk(int err, int unit) {
  out_ << fortran::write("(I4,' on unit',I3)", {err, unit}) << '\n';
  out_.flush();
  pv::stop("");
}

}  // namespace pv::dialogue
