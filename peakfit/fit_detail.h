// Internals shared by the fit loop and its outputs: one entry's working context.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "peakfit/fit.h"

namespace pv::peakfit::detail {

// The values of one entry of fitting mode around the kept state.
struct Session {
  FitContext& ctx;
  FitState& st;
  const FitInputs& in;
  float tmult = 1.0f;  // plot units -> instrument units (us, centidegrees, keV)
  float pmult = 1.0f;  // main-loop constants -> instrument-unit constants
  std::string xlab = std::string(25, ' ');
  std::string ylab = std::string(25, ' ');

  Session(FitContext& c, FitState& s, const FitInputs& i);

  pv::dialogue::Dialogue& dlg() { return ctx.dlg; }
  std::ostream& out() { return ctx.dlg.out(); }

  // d-spacing of a position in plot units with its time-of-flight shift (instrument units);
  // deriv receives dd/dt (instrument units; constant wavelength: per radian of theta).
  float dspacing(float pos, float dtof, float* deriv = nullptr) const;
  // Bank channel (1-based) of a position in plot units; false when it has none.
  bool channel(float pos, int& ich) const;
  // Index (0-based) into the working arrays of a position; false when outside the range.
  bool range_index(float pos, int& k) const;
  // Range-end d-spacings from tmin/tmax ("NT": dmin at tmin; the others at tmax).
  void range_dspacings();
  // Copies the bank channels cmin..cmax into the working arrays (entry step 5).
  void copy_range();
  // "Enter <CR> to continue" (character prompt with the given line flag).
  void pause(int flag);
  // The family's per-peak editor (mode 'L', 'C' or 'V') on one parameter vector and flags.
  void edit_peak(char mode, std::array<float, 10>& parm, std::array<float, 10>& esd,
                 std::array<char, 10>& flags);
  // Parameter set of the bank's instrument records (constant-wavelength scans may share one).
  int set() const { return in.iset > 0 ? in.iset : in.bank; }
  int ipt() const;               // profile function number handed to the evaluators (|ptype|)
  RecordReader reader() const;   // ctx.readexp, or a lookup that finds nothing
};

// Command L: the terminal listing and the peak markers.
void list_results(Session& s);
// Command O: the results file dialogue and the file.
void write_results(Session& s);

// Lines of the listing and results file, exposed for tests.
std::string coeff_line(const char* head, const float* v, int n, int digits);

}  // namespace pv::peakfit::detail
