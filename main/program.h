// The program object of POWVIEW: every process-wide record, the main command loop and the stop.
//
// Contract
// - One Program per run. It owns the file units, the dialogue, the histogram arrays, the time
//   map, the plot options, the current-bank state, the graphics and the fitting state; the
//   subsystems receive them by reference.
// - run() performs the whole session (banner, device dialogue, F, B, the command loop) and
//   returns the process exit status. Every orderly stop (pv::Stop thrown anywhere below)
//   ends in shutdown(): the macro being written is closed, graphics are ended (the PostScript
//   file gets its "%%Trailer"), every file unit is closed, and then "STOP <message> statement
//   executed" is written on the error stream (nothing for an empty message). Exit status 0.
// - Histogram arrays: `hist` holds the committed bank (tof in ms / degrees / keV after the
//   conversion); a bank is read into `staging` first and moved into `hist` only when its
//   parameter set has been accepted, so declining leaves the previous bank intact.
// - `yi` is the incident-intensity array of the committed bank and holds 1/Io per point
//   (1 everywhere without an incident spectrum): counts times yi are normalised counts.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/fortran.h"
#include "common/records.h"
#include "common/units.h"
#include "dialogue/dialogue.h"
#include "instrument/instrument.h"

namespace pv::plot {
struct Graphics;
}
namespace pv::peakfit {
struct FitState;
}

namespace pv::mainloop {

inline constexpr int kMaxRanges = 5;

// Plot options kept for the whole run (changed by the one-letter commands).
struct PlotOptions {
  char ifdsp = 'T';  // x axis: 'T' native coordinate, 'D' d-spacing, 'Q' Q
  int iscal = 5;     // bit set: 2 ask for scale before each plot, 8 cursor active, 1 and 4 passed on
  int ifsqrt = 0;    // 1: square root of intensity
  int inorm = 0;     // 1: intensity divided by the incident spectrum
  int ires = 0;      // 1: high resolution (slow)
  int ratio = 1;     // compression ratio 1-99
  int nranges = 0;   // scale ranges defined (0-5)
  std::array<float, kMaxRanges> rpos{};                          // range start positions
  std::array<float, kMaxRanges> rmult{1.f, 1.f, 1.f, 1.f, 1.f};  // multipliers beyond them
  void reset_ranges() {
    nranges = 0;
    rpos.fill(0.0f);
    rmult.fill(1.0f);
  }
};

// The raw file and instrument file in use (changed by F).
struct FileState {
  int rawunit = 0;                          // 0 = no raw file open
  std::string rawname = std::string(66, ' ');
  std::string instname = std::string(66, ' ');
  int insthandle = 0;                       // keyed-store handle (file unit); 0 = none open
  std::string htype = "    ";               // from "INS   HTYPE"
  std::string word = "bank";                // "scan" for constant-wavelength data
  int nsets = 0;                            // parameter sets of the instrument file
  int generation = 0;                       // counts the F commands (which files a bank is from)
};

// The committed bank: what P, O, R and T work on. It keeps its own type code and word, so a
// new file pair opened by F whose bank question is declined leaves it whole.
struct BankState {
  int generation = 0;                       // FileState::generation it was read from
  std::string htype = "    ";
  std::string word = "bank";
  int bank = 0;                             // selected bank; 0 = none
  int iset = 0;                             // parameter set of the selected bank
  std::string bankname = std::string(12, ' ');
  // Instrument constants of the set: time of flight DIFC, DIFA, ZERO divided by 1000;
  // constant wavelength ZERO divided by 100 (degrees).
  float difc = 0, difa = 0, zero = 0;
  float twoth = 0, sinth = 0, abssinth = 0;
  float wave1 = 0, wave2 = 0, polar = 0, ka21 = 0;
  int ipola = 0;
  // Incident spectrum: type (0 = none), 12 coefficients, the two scale limits.
  int itype = 0;
  std::array<float, 12> icoef{};
  float tmin = 0, tmax = 0;
  // Plot title: three 66-character lines.
  std::array<std::string, 3> title{std::string(66, ' '), std::string(66, ' '),
                                   std::string(66, ' ')};
};

class Program {
 public:
  // `progfile` is the program's first command-line word (its date goes into the banner).
  Program(std::istream& in, std::ostream& out, std::ostream& err, std::string progfile);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole session; returns the exit status (0 after every orderly stop).
  int run();

  // Closes everything the run holds open: the macro being written, graphics (PostScript
  // trailer), the keyed store and its scratch copy, every file unit. Idempotent.
  void shutdown();

  // ---- Process-wide records (public: the subsystems take them by reference) ----
  Units units;
  dialogue::Dialogue dialogue;
  instrument::Isam isam;
  Histogram hist;                 // committed bank
  TimeMapCom timemapcom;          // channel conversion of the committed bank
  std::vector<float> yi;          // 1/Io per point of the committed bank
  PlotOptions options;
  FileState file;
  BankState bank;
  std::unique_ptr<plot::Graphics> graphics;
  std::unique_ptr<peakfit::FitState> fit;

  // The line flag of the prompts: 1 after a normal command, 0 after an error or a listing.
  int lflag = 0;

  // ---- Start-up and commands ----
  void banner();
  void command(char c);  // one command letter (upper case); X stops the program
  void help();
  void cmd_f();          // read new raw data set, then B
  void cmd_b();          // read new bank
  void cmd_k();
  void cmd_l();
  void cmd_o();
  void cmd_p();
  void cmd_r();
  void cmd_t();
  void cmd_v();

 private:
  void session();
  bool bank_selected() const { return bank.bank > 0 && hist.npts > 0; }
  // Reads the constants of set `iset` into `b` (absent records leave b's values).
  void read_constants(BankState& b, int nb, int iset);
  int lookup(const std::string& key, std::string& body);
  bool read_record(const std::string& key, std::string_view format,
                   std::initializer_list<fortran::Ref> refs);
  std::string native_line() const;

  // The instrument file held open for reading while its store is in use (the store may read
  // a scratch copy): every output file of the run is then refused that name.
  int instguard_ = 0;
  Histogram staging_;             // bank being read by B
  TimeMapCom staging_tm_;
  std::ostream& err_;
  std::string progfile_;
  bool shut_ = false;
};

// main(): runs a session on standard input, output and error.
int run(int argc, char** argv);

}  // namespace pv::mainloop
