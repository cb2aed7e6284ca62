// The main command loop of POWVIEW: banner, start-up, the one-letter commands and the stop.
#include "main/program.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <utility>

#include "common/stop.h"
#include "main/export.h"
#include "peakfit/fit.h"
#include "plot/plot.h"
#include "rawdata/rawdata.h"

namespace pv::mainloop {

namespace {

constexpr const char* kProgram = "POWVIEW";
constexpr const char* kVersion = "Fedora";
constexpr const char* kDescription = "Powder pattern plotting program";
// The letters here, the listing in help() and the switch in command() are separate lists, so a new
// command needs an entry in each.
constexpr const char* kCommandPrompt =
    "Enter powview command (<?>,B,C,E,F,G,I,K,L,O,P,R,S,T,V,X)";

// Removes trailing blanks only; leading ones stay. An all-blank field becomes empty.
std::string trim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Writes `text` into columns [col, col + len) (1-based) of a fixed-length line.
void put_columns(std::string& line, int col, int len, const std::string& text) {
  // Short text is filled out with blanks and long text is cut at len. Column 53 with length 12
  // sets indexes 52 to 63; columns past the end of the line are dropped.
  for (int i = 0; i < len; ++i) {
    size_t at = static_cast<size_t>(col - 1 + i);
    if (at >= line.size()) break;
    line[at] = i < static_cast<int>(text.size()) ? text[i] : ' ';
  }
}

// Pads or cuts to exactly len characters, so "POWVIEW" at length 8 gains one blank.
std::string fixed(std::string s, size_t len) {
  s.resize(len, ' ');
  return s;
}

}  // namespace

Program::Program(std::istream& in, std::ostream& out, std::ostream& err, std::string progfile)
    : dialogue(units, in, out),
      graphics(std::make_unique<plot::Graphics>()),
      fit(std::make_unique<peakfit::FitState>()),
      err_(err),
      progfile_(std::move(progfile)) {
}

// Does nothing after a normal run(), since shutdown() acts once; it covers an object destroyed
// without one.
Program::~Program() { shutdown(); }

// Stop is the ordinary way out, raised by the X command or at end of input, and gives exit status
// 0. Any other standard exception gives 1. Both paths close the files and flush the dialogue
// before writing to the error stream, so the final message follows the terminal output.
int Program::run() {
  try {
    session();
  } catch (const Stop& s) {
    shutdown();
    dialogue.out().flush();
    if (!s.message.empty()) err_ << "STOP " << s.message << " statement executed\n";
    err_.flush();
    return 0;
  } catch (const std::exception& e) {
    shutdown();
    dialogue.out().flush();
    err_ << " POWVIEW internal error: " << e.what() << "\n";
    return 1;
  }
  // The loop only ends through a stop; reaching here is an orderly end as well.
  shutdown();
  return 0;
}

void Program::shutdown() {
  if (shut_) return;
  // Set before the steps run, so a later call, such as the one from the destructor, returns at
  // once even if a step failed.
  shut_ = true;
  // Each step runs whatever the one before it did, so that a failure while finishing one
  // file cannot leave the others open.
  auto guarded = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  guarded([&] { dialogue.close_macro(); });
  guarded([&] {
    if (graphics) plot::endgrf(*graphics);
  });
  guarded([&] {
    if (file.insthandle != 0) instrument::closeisam(dialogue, isam, file.insthandle, "KEEP");
  });
  // Cleared outside the guarded step, so the handle counts as closed even when closeisam throws.
  file.insthandle = 0;
  units.close_all();
  file.rawunit = 0;
  guarded([&] { dialogue.out().flush(); });
}

// ---- Start-up ----

void Program::banner() {
  dialogue.set_page_length_from_env();
  dialogue.heads().program = fixed(kProgram, 8);
  dialogue.heads().version = fixed(kVersion, 6);

  std::vector<std::string> lines;
  lines.push_back(std::string("Program ") + kProgram + " Version " + kVersion);
  size_t width = 0;
  std::string desc = kDescription;
  // Splits the description at each '|' into banner lines of their own. Without a '|' the whole
  // text is one line, and the loop ends on its first pass.
  for (size_t b = 0;;) {
    size_t e = desc.find('|', b);
    std::string seg = desc.substr(b, e == std::string::npos ? std::string::npos : e - b);
    lines.push_back(seg);
    width = std::max(width, seg.size());
    if (e == std::string::npos) break;
    b = e + 1;
  }
  lines.push_back("Distributed on " + dialogue::loadate(progfile_));
  // Only the description sets the width. Its 31 characters are raised to 39, so the rule has 43
  // stars, matching a star and a blank on each side of the text.
  width = std::clamp<size_t>(width, 39, 75);

  auto& out = dialogue.out();
  const std::string rule = " " + std::string(width + 4, '*');
  out << rule << "\n";
  for (auto text : lines) {
    // The program and date lines did not count towards the width, so they may be longer and are
    // cut to keep the frame straight.
    if (text.size() > width) text.resize(width);
    // An odd blank goes to the right: the 30-character program line in 39 columns gets 4 blanks
    // before it and 5 after.
    size_t left = (width - text.size()) / 2;
    std::string inner = std::string(left, ' ') + text;
    inner.resize(width, ' ');
    out << " * " << inner << " *\n";
  }
  out << rule << "\n";
  out << " POWVIEW for the NEXA powder diffraction suite: raw patterns and peak profiles\n";
  out << " C++ edition; profiles and least squares written from the published methods\n";
  out << "\n";
}

// The graphics are started before the first file question, and that question comes before any
// command. The loop has no exit of its own; it is left by an exception that run() catches.
void Program::session() {
  banner();
  plot::strtgr(dialogue, *graphics, kProgram);
  cmd_f();
  for (;;) {
    // The answer starts as a blank, so an empty reply reaches command() as ' ' and shows the help.
    std::string ans = " ";
    dialogue.redtrmc(kCommandPrompt, lflag, ans, 1);
    dialogue::upcase(ans);
    command(ans.empty() ? ' ' : ans[0]);
  }
}

// ---- Command table ----

void Program::help() {
  auto& out = dialogue.out();
  out << " POWVIEW Commands:\n"
      << "  <?> - Type this help listing\n"
      << "  B   - Read new bank of data\n"
      << "  C   - Toggle cursor control\n"
      << "  E   - Plot resolution toggle\n"
      << "  F   - Read new raw data set\n"
      << "  G   - I or sqrt(I) on Y-axis toggle\n"
      << "  I   - I/Io or I on Y-axis toggle\n"
      << "  K c - Enter compression ratio \"c\"\n"
      << "  L   - List plot options\n"
      << "  O   - Output text file of raw data\n"
      << "  P   - Plot histogram\n"
      << "  R   - Refine peak profiles\n"
      << "  S   - Set initial plot ranges toggle\n"
      << "  T   - TOF/2-theta to D to Q switch for X-axis\n"
      << "  V   - Enter scale ranges for plot\n"
      << "  X   - Exit from POWVIEW\n";
}

void Program::command(char c) {
  auto& out = dialogue.out();
  // With 1, the next question may use what is left of the typed line, as "K c" needs. Branches
  // that end in an error or a listing set 0, so that the next prompt reads a fresh line.
  lflag = 1;
  switch (c) {
    case '?':
    case ' ':
      help();
      lflag = 0;
      break;
    case 'B': cmd_b(); break;
    case 'C':
      // iscal is a set of bits: 8 is the cursor and 2 the request for plot scales. The exclusive
      // or flips one and leaves the other, so 2 becomes 10 and then 2 again.
      options.iscal ^= 8;
      out << ((options.iscal & 8) ? " Cursor will be active\n" : " Cursor will not be active\n");
      break;
    case 'E':
      options.ires = 1 - options.ires;
      out << (options.ires ? " Plot in high resolution mode (slow)\n"
                           : " Plot in low resolution mode (fast)\n");
      break;
    case 'F': cmd_f(); break;
    case 'G':
      options.ifsqrt = 1 - options.ifsqrt;
      out << (options.ifsqrt ? " Y-axis is sqrt(intensity)\n" : " Y-axis is intensity\n");
      break;
    case 'I':
      options.inorm = 1 - options.inorm;
      out << (options.inorm ? " Intensities will be divided by incident spectrum\n"
                            : " Intensities will not be divided by incident spectrum\n");
      break;
    case 'K': cmd_k(); break;
    case 'L': cmd_l(); break;
    case 'O': cmd_o(); break;
    case 'P': cmd_p(); break;
    case 'R': cmd_r(); break;
    case 'S':
      options.iscal ^= 2;
      out << ((options.iscal & 2) ? " Plot scale will be requested before plot\n"
                                  : " Full scale plot will be displayed\n");
      break;
    case 'T': cmd_t(); break;
    case 'V': cmd_v(); break;
    case 'X':
      // shutdown() calls endgrf again after the stop, so endgrf has to accept a second call.
      if (graphics) plot::endgrf(*graphics);
      // stop() throws, so control does not fall through into the default branch.
      stop("POWVIEW terminated successfully");
    default:
      out << " *** Illegal option - " << c << " - try again ***\n";
      // Drops the rest of the line, so that the remaining letters of a mistyped word are not taken
      // as commands.
      lflag = 0;
      help();
      break;
  }
}

// ---- F and B ----

int Program::lookup(const std::string& key, std::string& body) {
  // Returns 0 when the record was found. Without an open instrument file the result is 1 and body
  // is left untouched; otherwise body is blanked to its full length before the read.
  if (file.insthandle == 0) return 1;
  body.assign(instrument::kBodyLength, ' ');
  return instrument::readexp(dialogue, isam, file.insthandle, key, body, instrument::kBodyLength);
}

bool Program::read_record(const std::string& key, std::string_view format,
                          std::initializer_list<fortran::Ref> refs) {
  std::string body;
  // A missing record is silent and leaves the targets as the caller set them, so callers preset
  // their defaults. Only a record that is present but does not fit the format gives a message.
  if (lookup(key, body) != 0) return false;
  if (!fortran::read(format, body, refs)) {
    dialogue.out() << " ERROR - unreadable instrument parameter record \"" << key << "\"\n";
    return false;
  }
  return true;
}

void Program::cmd_f() {
  auto& out = dialogue.out();
  file.rawname.assign(66, ' ');
  file.instname.assign(66, ' ');
  // The old raw file, instrument file and guard unit are released before anything new is opened,
  // so a failed F leaves no earlier file open. Each number goes back to 0, which means closed.
  if (file.rawunit != 0) {
    units.close(file.rawunit);
    file.rawunit = 0;
  }
  if (file.insthandle != 0) {
    instrument::closeisam(dialogue, isam, file.insthandle, "KEEP");
    file.insthandle = 0;
  }
  if (instguard_ != 0) {
    units.close(instguard_);
    instguard_ = 0;
  }
  // The bank already in memory keeps the older number. cmd_r compares the two and refuses that
  // bank until B has read one from the new files.
  ++file.generation;
  file.htype = "    ";
  file.word = "bank";
  file.nsets = 0;

  file.rawunit = rawdata::opnraw(dialogue, file.rawname);
  if (file.rawunit == 0) {
    out << " No raw data file is open - use F to open one\n";
    lflag = 0;
    return;
  }
  // The raw file supplies the instrument file name offered as the default.
  std::string dflt = rawdata::getinst(dialogue, file.rawunit);
  file.insthandle = instrument::opninst(dialogue, isam, 0, file.instname, dflt, "POWDER");
  // Opens the instrument file for reading on an ordinary unit as well, so that file_in_use finds
  // it among the open units. The name is a padded field, hence the trim.
  instguard_ = units.open(trim(file.instname), Units::Mode::kRead, 11);

  std::string body;
  if (lookup(instrument::inskey(0) + "HTYPE ", body) == 0) {
    // The type is characters 3 to 6 of the record. Its own third character gives the family: 'T'
    // in "PNTR", 'C' in "PXC ".
    file.htype = body.substr(2, 4);
  } else {
    out << " ERROR - the instrument parameter file has no histogram type record\n";
  }
  file.word = family(file.htype) == 'C' ? "scan" : "bank";
  // Read into a local, so that a missing or unreadable record leaves file.nsets at 0.
  int nsets = 0;
  if (read_record(instrument::inskey(0) + "BANK  ", "(I5)", {&nsets})) file.nsets = nsets;
  // The file questions have taken their own lines; the bank question reads a fresh one, so a
  // "/" that took the default instrument file does not also answer (decline) the bank.
  lflag = 0;
  cmd_b();
}

// Asks until a histogram and an instrument parameter set are both found, working in staging_ and
// local variables. The current bank, its arrays and its incident spectrum are replaced only after
// that, so a declined question or a failed read leaves them usable.
void Program::cmd_b() {
  auto& out = dialogue.out();
  if (file.rawunit == 0) {
    out << " No raw data file is open - use F to open one\n";
    lflag = 0;
    return;
  }
  const char fam = family(file.htype);
  int flag = lflag;
  int nb = 0, iset = 0;
  std::string title(66, ' ');
  for (;;) {
    out << " The raw data file is : " << trim(file.rawname) << "\n";
    nb = 0;
    dialogue.redtrmi("Enter " + file.word + " number desired (<0 for list)", flag, nb);
    // Only the first question may use the rest of the command line; after a list or an error the
    // number is read from a fresh line.
    flag = 0;
    // For constant wavelength the list shows the scans of the raw file; for the other families it
    // shows the banks of the instrument file.
    if (nb < 0) {
      if (fam == 'C')
        rawdata::lsthst(dialogue, file.rawunit);
      else
        instrument::lstbank(dialogue, isam, file.insthandle, file.nsets, file.htype);
      continue;
    }
    if (nb == 0) return;  // declined: the committed bank stays as it was
    out << " Reading histogram - please wait\n";
    title.assign(66, ' ');
    // Reads into the staging buffers, so a number that is not found does not disturb hist.
    int ierr = rawdata::readhst(dialogue, file.rawunit, nb, file.htype, title, staging_,
                                staging_tm_, true);
    if (ierr != 0) {
      out << " " << file.word << " not found - try again\n";
      continue;
    }
    std::string body;
    // Outside constant wavelength the bank number is also the set number. A scan uses set 1 when
    // the instrument file has just one, and otherwise the user chooses.
    if (fam != 'C') {
      iset = nb;
    } else if (file.nsets == 1) {
      iset = 1;
    } else {
      int sflag = 1;
      for (;;) {
        iset = 0;
        dialogue.redtrmi("Enter instrument parameter set no. (<0 for list)", sflag, iset);
        sflag = 0;
        // Zero and negative numbers both give the list, so the question repeats until a set with
        // an ICONS record is named.
        if (iset < 1) {
          instrument::lstbank(dialogue, isam, file.insthandle, file.nsets, file.htype);
          continue;
        }
        if (lookup(instrument::inskey(iset) + "ICONS ", body) == 0) break;
        out << " Instrument parameter set not found for this " << file.word << "\n";
      }
    }
    // Needed for the sets that were not asked for: bank 3 with no ICONS record for set 3 goes back
    // to the bank question.
    if (lookup(instrument::inskey(iset) + "ICONS ", body) != 0) {
      out << " Instrument parameter set not found for this " << file.word << "\n";
      continue;
    }
    break;
  }

  // The set is accepted: read its constants into a copy of the bank state, then commit.
  BankState b = bank;
  b.generation = file.generation;
  b.htype = file.htype;
  b.word = file.word;
  b.bank = nb;
  b.iset = iset;
  // The first title line carries the histogram title, to which read_constants adds the bank name.
  // The second receives the main constants, and the third starts blank.
  b.title[0] = fixed(title, 66);
  b.title[1].assign(66, ' ');
  b.title[2].assign(66, ' ');
  read_constants(b, nb, iset);

  hist = std::move(staging_);
  // A moved-from object has unspecified contents, so the next read starts from a fresh one.
  staging_ = Histogram{};
  timemapcom = staging_tm_;
  // Positions are scaled once, here: 5000 becomes 5.0 ms for time of flight, and 1050 becomes 10.5
  // degrees for a scan. Energy-dispersive positions stay as read.
  const float div = fam == 'T' ? 1000.0f : fam == 'C' ? 100.0f : 1.0f;
  if (div != 1.0f)
    for (int i = 0; i < hist.npts; ++i) hist.tof[i] /= div;
  bank = std::move(b);
  yi.clear();
  // Has to follow both the scaling and the commit, since it takes the scaled positions and the
  // incident constants of the new bank. The result is the yi that the O, P and R commands use.
  instrument::calincnt(dialogue, bank.itype, bank.icoef, bank.tmin, bank.tmax, hist.npts,
                       hist.tof, yi);
}

// b arrives as a copy of the previous bank, so a constant whose record is missing keeps its
// earlier value. Each family reads its own ICONS layout, reports the values and builds the second
// title line; the bank name and incident spectrum are then read for all of them.
void Program::read_constants(BankState& b, int nb, int iset) {
  auto& out = dialogue.out();
  const std::string k = instrument::inskey(iset);
  const std::string& h = b.htype;
  if (is_tof(h)) {
    // The bank keeps these divided by 1000 to match positions in ms, while the record and the
    // message use the unscaled numbers. A DIFC of 5000 is stored as 5.0. Multiplying first lets a
    // missing record return the old value unchanged.
    float difc = b.difc * 1000.0f, difa = b.difa * 1000.0f, zero = b.zero * 1000.0f;
    read_record(k + "ICONS ", "(3F10.0)", {&difc, &difa, &zero});
    read_record(k + "BNKPAR", "(10X,F10.0)", {&b.twoth});
    out << fortran::write("(' Bank ',I2,' DIFC = ',F10.2,' 2-theta = ',F10.3)",
                          {iset, difc, b.twoth})
        << "\n";
    b.title[1] = fixed(fortran::write("(' Bank no. = ',I2,' Two-theta = ',F8.2)",
                                      {iset, b.twoth}), 66);
    b.difc = difc / 1000.0f;
    b.difa = difa / 1000.0f;
    b.zero = zero / 1000.0f;
    // Dividing by 360 halves the angle and converts it to radians in one step: a two-theta of 90
    // gives sin 45, about 0.7071. The absolute value serves detectors at negative angles.
    b.sinth = std::sin(b.twoth * kPi / 360.0f);
    b.abssinth = std::fabs(b.sinth);
  } else if (is_nc(h)) {
    // The record holds the zero in hundredths of a degree, so 25 is stored as 0.25, in line with
    // the scaled positions.
    float zero = b.zero * 100.0f;
    read_record(k + "ICONS ", "(F10.0,10X,F10.0)", {&b.wave1, &zero});
    out << fortran::write("(' Scan ',I2,' Lambda = ',F10.5)", {nb, b.wave1}) << "\n";
    b.title[1] =
        fixed(fortran::write("(' Scan no. = ',I2,' Lambda = ',F8.4)", {nb, b.wave1}), 66);
    b.zero = zero / 100.0f;
  } else if (is_xc(h)) {
    float zero = b.zero * 100.0f;
    // The format skips columns 31 to 40, so polar comes from 41 to 50, ipola from 51 to 55 and
    // ka21 from 56 to 65. The targets must stay in that order.
    read_record(k + "ICONS ", "(3F10.0,10X,F10.0,I5,F10.0)",
                {&b.wave1, &b.wave2, &zero, &b.polar, &b.ipola, &b.ka21});
    out << fortran::write(
               "(' Scan ',I2,' Lambda-1 = ',F10.5,' Lambda-2 = ',F10.5,/,' Polariz. = ',"
               "F10.5,' IPOLA = ',I2,' Ka2/Ka1 = ',F10.4)",
               {nb, b.wave1, b.wave2, b.polar, b.ipola, b.ka21})
        << "\n";
    b.title[1] = fixed(fortran::write("(' Scan no. = ',I2,' Lambda1,lambda2 = ',2F8.4)",
                                      {nb, b.wave1, b.wave2}), 66);
    b.zero = zero / 100.0f;
  } else if (is_xe(h)) {
    read_record(k + "ICONS ", "(F10.0,30X,F10.0,I5)", {&b.twoth, &b.polar, &b.ipola});
    out << fortran::write("(' Scan ',I2,' 2-Theta = ',F10.5,' Polariz. = ',F10.5,' IPOLA = ',I2)",
                          {nb, b.twoth, b.polar, b.ipola})
        << "\n";
    b.title[1] =
        fixed(fortran::write("(' Scan no. = ',I2,' 2-Theta = ',F8.4)", {nb, b.twoth}), 66);
    // Energy-dispersive scans have no zero shift of their own; the fit loop gets 0.
    b.zero = 0.0f;
    b.sinth = std::sin(b.twoth * kPi / 360.0f);
    b.abssinth = std::fabs(b.sinth);
  }

  std::string body;
  if (lookup(k + "BNKNAM", body) == 0) {
    // The name is taken from characters 2 to 13 of the record and placed in columns 53 to 64 of
    // the 66-column title, over whatever the title had there.
    b.bankname = body.substr(1, 12);
    put_columns(b.title[0], 53, 12, b.bankname);
  }

  // Incident spectrum of this set; a set without one has none (type 0), whatever the
  // previous bank had.
  b.itype = 0;
  b.tmin = b.tmax = 0.0f;
  b.icoef.fill(0.0f);
  // Locals keep a record that cannot be read from changing the cleared values above.
  int itype = 0;
  float tmin = 0, tmax = 0;
  if (read_record(k + "I ITYP", "(I5,2F10.3)", {&itype, &tmin, &tmax})) {
    b.itype = itype;
    b.tmin = tmin;
    b.tmax = tmax;
    if (itype != 0) {
      // Three records of four values fill twelve coefficients: ICOFF1 sets 0 to 3, ICOFF2 sets 4
      // to 7 and ICOFF3 sets 8 to 11.
      for (int r = 0; r < 3; ++r) {
        auto& c = b.icoef;
        read_record(k + "ICOFF" + std::to_string(r + 1), "(4E15.6)",
                    {&c[4 * r], &c[4 * r + 1], &c[4 * r + 2], &c[4 * r + 3]});
      }
    }
  }
}

// ---- Plot options ----

void Program::cmd_k() {
  int ratio = options.ratio;
  dialogue.redtrmi("Enter data compression ratio (1-99)", lflag, ratio);
  // An answer outside the range is moved to the nearest limit without a message: 0 becomes 1 and
  // 250 becomes 99.
  options.ratio = std::clamp(ratio, 1, 99);
}

std::string Program::native_line() const {
  // The selected bank decides, because it can outlast a later F that opened a file of another
  // type. Before any bank is read, the type of the open file is used.
  switch (family(bank.bank > 0 ? bank.htype : file.htype)) {
    case 'T': return " Plot will use TOF in msec";
    case 'E': return " Plot will use energy in keV";
    default: return " Plot will use 2-theta in deg";
  }
}

void Program::cmd_t() {
  auto& out = dialogue.out();
  // Steps through T, D, Q and back to T, where T stands for the native axis of the histogram,
  // whichever unit that is.
  if (options.ifdsp == 'T') {
    options.ifdsp = 'D';
    out << " Plot will use d-spacing in Angstroms\n";
  } else if (options.ifdsp == 'D') {
    options.ifdsp = 'Q';
    out << " Plot will use Q-spacing in A-1\n";
  } else {
    options.ifdsp = 'T';
    out << native_line() << "\n";
  }
  // The ranges are positions on the old axis and would mark other places on the new one.
  if (options.nranges > 0) {
    out << " Previous scale ranges have been erased\n";
    options.reset_ranges();
  }
}

void Program::cmd_v() {
  auto& out = dialogue.out();
  out << " Previous scale ranges have been erased\n";
  // Erased before the first question, so stopping at once leaves no ranges.
  options.reset_ranges();
  int flag = lflag;
  while (options.nranges < kMaxRanges) {
    float pos = 0.0f;
    dialogue.redtrmr("Enter next scale range position and multiplier (zero or / to stop)", flag,
                     pos);
    // From here a question may use the rest of the line, so a position and its multiplier can be
    // typed together.
    flag = 1;
    // Written as a negation so that NaN stops the loop just as zero and negative positions do. An
    // infinite position passes and is caught by the check below.
    if (!(pos > 0.0f)) break;
    float mult = 1.0f;
    dialogue.redtrmr("Enter multiplier", flag, mult);
    if (!std::isfinite(pos) || !std::isfinite(mult)) {
      out << " Scale range ignored - value out of range\n";
      // The rest of the rejected line is not used for the next position.
      flag = 0;
      continue;
    }
    options.rpos[options.nranges] = pos;
    options.rmult[options.nranges] = mult;
    ++options.nranges;
  }
}

void Program::cmd_l() {
  auto& out = dialogue.out();
  out << fortran::write("('  A data compression ratio of',I3,' will be used')", {options.ratio})
      << "\n";
  out << (options.inorm ? " Intensities will be divided by incident spectrum\n"
                        : " Intensities will not be divided by incident spectrum\n");
  if (options.ifdsp == 'D')
    out << " Plot will use D-spacing in angstroms\n";
  else if (options.ifdsp == 'Q')
    out << " Plot will use Q-spacing in A-1\n";
  else
    out << native_line() << "\n";
  out << ((options.iscal & 2) ? " Plot scale will be requested before plot\n"
                              : " Full scale plot will be displayed\n");
  out << (options.ifsqrt ? " Y-axis is sqrt(intensity)\n" : " Y-axis is intensity\n");
  out << (options.ires ? " Plot in high resolution mode (slow)\n"
                       : " Plot in low resolution mode (fast)\n");
  out << ((options.iscal & 8) ? " Cursor will be active\n" : " Cursor will not be active\n");
  if (options.nranges > 0) {
    out << " Plot scale ranges are:\n";
    for (int i = 0; i < options.nranges; ++i)
      out << fortran::write("(' Plot scaled by ',F5.2,' beyond ',F8.1)",
                            {options.rmult[i], options.rpos[i]})
          << "\n";
  }
  lflag = 0;
}

// ---- O, P, R ----

void Program::cmd_o() {
  if (!bank_selected()) {
    dialogue.out() << " No histogram selected for output - ERROR\n";
    lflag = 0;
    return;
  }
  // The positions are already scaled to ms, as the width calculation in wrrawlst expects. Both
  // file names go along as protected, so the answer cannot overwrite either input file.
  wrrawlst(dialogue, bank.htype, bank.word, hist.npts, hist.tof, hist.yo, yi,
           {file.rawname, file.instname});
}

void Program::cmd_p() {
  if (!bank_selected()) {
    dialogue.out() << " No histogram selected for plotting - ERROR\n";
    lflag = 0;
    return;
  }
  plot::PlotRequest req;
  req.htype = bank.htype;
  req.ifdsp = options.ifdsp;
  req.ifsqrt = options.ifsqrt;
  req.inorm = options.inorm;
  req.iscal = options.iscal;
  req.hires = options.ires;
  req.ratio = options.ratio;
  req.nranges = options.nranges;
  req.pos = options.rpos;
  req.mult = options.rmult;
  req.difc = bank.difc;
  req.difa = bank.difa;
  req.zero = bank.zero;
  req.twotheta = bank.twoth;
  req.lambda = bank.wave1;
  req.npts = hist.npts;
  // Pointers into the arrays of the current bank, not copies. They hold only until cmd_b replaces
  // those arrays, so the request must not be kept beyond this command.
  req.tof = hist.tof.data();
  req.yo = hist.yo.data();
  req.yi = yi.data();
  plot::plot_command(dialogue, *graphics, req, bank.title);
  // Clears the third title line, so that text belonging to this plot does not appear on the next.
  bank.title[2].assign(66, ' ');
}

void Program::cmd_r() {
  auto& out = dialogue.out();
  if (!bank_selected()) {
    out << " No histogram selected for peak fitting - ERROR\n";
    lflag = 0;
    return;
  }
  // The fit looks up records by set number in the instrument file open now. A bank read at
  // generation 1 would get the constants of another file once F has moved on to 2.
  if (bank.generation != file.generation || file.insthandle == 0) {
    out << " The selected " << bank.word
        << " belongs to files no longer open - read a bank with B first\n";
    lflag = 0;
    return;
  }
  bank.title[2].assign(66, ' ');
  // The callback gives the fit access to instrument records through lookup(), so it follows the
  // same return codes: 0 for found, anything else for not.
  peakfit::FitContext ctx{dialogue,
                          [this](std::string_view key, std::string& body) {
                            return lookup(std::string(key), body);
                          },
                          *graphics, timemapcom};
  peakfit::FitInputs in;
  in.htype = bank.htype;
  in.bank = bank.bank;
  in.iset = bank.iset;
  in.difc = bank.difc;
  in.difa = bank.difa;
  in.zero = bank.zero;
  // Energy-dispersive scans: the detector 2-theta is the fit's angle constant (no wavelength).
  in.wave1 = is_xe(bank.htype) ? bank.twoth : bank.wave1;
  in.wave2 = bank.wave2;
  in.ratio = bank.ka21;
  // The fit receives the absolute value; the signed sine stays in the bank.
  in.sinth = bank.abssinth;
  in.nch = hist.npts;
  in.x = hist.tof;
  in.y = hist.yo;
  in.norm = yi;
  in.var = hist.yw;
  in.title = bank.title[0];
  // The fit state belongs to the program and not to this call, so the same object is passed on
  // each R command.
  peakfit::fitpeaks(ctx, *fit, in);
}

int run(int argc, char** argv) {
  // argc can be 0 and argv[0] null, in which case the program file name is empty. The name is used
  // for the date line of the banner.
  Program prog(std::cin, std::cout, std::cerr, argc > 0 && argv[0] ? argv[0] : "");
  return prog.run();
}

}  // namespace pv::mainloop
