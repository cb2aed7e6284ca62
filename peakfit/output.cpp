// The fit loop's reports: the terminal listing (L) and the results file (O).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/fortran.h"
#include "common/units.h"
#include "peakfit/fit_detail.h"
#include "peakfit/scan.h"

namespace pv::peakfit::detail {

namespace fw = pv::fortran;

// Turns the state of a peak fit into readable text, for the terminal and for a file. The terminal
// listing also changes the state: it clears and resets the channel codes and refreshes the stored
// d-spacings. The file report prints those codes as they stand, without working them out again. It
// gathers its text in memory and writes it in one call to a file the user names. Both build their
// coefficient rows with the same helper.
std::string coeff_line(const char* head, const float* v, int n, int digits) {
  std::string line = head;
  for (int k = 0; k < n; ++k) line += fw::fmt_g(v[k], 12, digits, 1);
  return line;
}

namespace {

// Marks the Ka2 companion of an "XC" peak (code 5) and the peak itself (code 4), each only
// when its channel lies inside the selected range.
void mark_peak(Session& s, int i) {
  FitState& st = s.st;
  const float pos = st.parm[i][0];
  int k = 0;
  if (pv::is_xc(s.in.htype) && s.in.wave2 > 0.0f) {
    float deriv = 0.0f;
    int ierr = 0;
    const float zero = s.pmult * s.in.zero;
    // The line keeps its d-spacing when the wavelength changes, so the Ka1 position goes to d with
    // wave1 and back with wave2. Positions are held in degrees and the conversions take
    // centidegrees, hence the factor 100 here and the division below.
    const float d = toftod("PXC ", 1.0f, 0.0f, zero, s.in.wave1, 100.0f * pos, deriv, &ierr);
    if (ierr == 0) {
      // Fails when wave2 / (2d) exceeds 1; the companion then has no angle and gets no mark.
      const float t2 = dtotof("PXC ", 1.0f, 0.0f, zero, s.in.wave2, d, &ierr) / 100.0f;
      if (ierr == 0 && s.range_index(t2, k)) st.icode[k] = 5;
    }
  }
  // Comes last so that the peak's own code 4 replaces a 5 when both fall in the same channel.
  if (s.range_index(pos, k)) st.icode[k] = 4;
}

}  // namespace

void list_results(Session& s) {
  FitState& st = s.st;
  std::ostream& out = s.out();
  out << fw::write("(' No. background terms =',I2,' refine ',A1)",
                   {st.nback, std::string_view(&st.lbak, 1)})
      << '\n';
  out << coeff_line(" Coeff. ", st.back.data(), st.nback, 4) << '\n';
  out << fw::write("(' Selected d-spacing range is from',F10.6,' to',F10.6)", {st.dmin, st.dmax})
      << '\n';
  out << fw::write("(' Selected scan range is from',F10.4,' to',F10.4)", {st.tmin, st.tmax})
      << '\n';
  // Cleared before the empty-list return, so that an empty list leaves no old marks behind.
  std::fill(st.icode.begin(), st.icode.end(), 0);
  if (st.num <= 0) {
    out << " Peak list is empty\n";
    return;
  }
  out << " Selected peak list:\n";
  out << fw::write("(' Peak profile type no.',I2,' Number of coefficients:',I3)",
                   {st.coeffs.ptype, st.nprf})
      << '\n';
  for (int i = 0; i < st.num; ++i) {
    // Pauses before peaks 6, 12 and so on: five peaks come first, then six at a time.
    if ((i + 1) % 6 == 0) s.pause(1);
    st.dsp[i] = s.dspacing(st.parm[i][0], st.dtof[i]);
    mark_peak(s, i);
    out << fw::write("(' Peak no.',I3,' d-spacing',F10.6,' Coeff.:')", {i + 1, st.dsp[i]})
        << '\n';
    s.edit_peak('L', st.parm[i], st.esd[i], st.lpr[i]);
  }
}

namespace {

// Asks for the results file name and opens it; returns the unit.
int open_results(Session& s) {
  FitState& st = s.st;
  pv::Units& units = s.dlg().units();
  std::ostream& out = s.out();
  for (;;) {
    // Starts from the last name that opened, since outname is set only after a successful open.
    std::string name = st.outname;
    s.dlg().redtrmc("Enter output file name", 0, name, 255);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name.empty()) continue;
    // The raw data file, the instrument file or a macro being read must never be written over.
    if (units.open_for_reading(name)) {
      out << " File " << name << " is open for reading - choose another name\n";
      continue;
    }
    // With an error code, exists() returns false on failure instead of throwing.
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    pv::Units::Mode mode = pv::Units::Mode::kWrite;
    if (exists) {
      std::string ans = "A";
      s.dlg().redtrmc("Do you want to append or overwrite your results to this file (<A>/O/N)?",
                      0, ans, 1);
      pv::dialogue::upcase(ans);
      if (!ans.empty() && ans[0] == 'N') continue;
      // Only O overwrites. An empty or unexpected answer appends, which keeps the old contents.
      mode = (!ans.empty() && ans[0] == 'O') ? pv::Units::Mode::kWrite : pv::Units::Mode::kAppend;
    }
    bool refused = false;
    // Cleared so that the message below cannot report an error left by an earlier call.
    errno = 0;
    const int unit = units.open(name, mode, 20, &refused);
    if (unit > 0) {
      st.outname = name;
      return unit;
    }
    if (refused)
      out << " File " << name << " is open for reading - choose another name\n";
    else
      out << " Unable to open file " << name << (errno ? std::string(": ") + std::strerror(errno) : "")
          << " - try again\n";
  }
}

}  // namespace

void write_results(Session& s) {
  FitState& st = s.st;
  std::string ans = "N";
  s.dlg().redtrmc("Do you want observed & fitted profile appended to list file (Y,<N>)?", 1,
                  ans, 1);
  pv::dialogue::upcase(ans);
  const bool profile = !ans.empty() && ans[0] == 'Y';

  // Returns only once a file is open, since the prompt repeats after each failure.
  const int unit = open_results(s);
  std::FILE* fp = s.dlg().units().file(unit);
  std::string text;
  auto line = [&](const std::string& l) {
    text += l;
    text += '\n';
  };
  const int n = st.nprf;

  // The title is a 66-character field, blank-padded on the right.
  std::string title = s.in.title;
  // Also cuts a longer title to 66 characters.
  title.resize(66, ' ');
  line(" Peak fit results for " + title);
  line(fw::write("(' Bank no.',I3,' Profile fxn type',I3)", {s.in.bank, st.coeffs.ptype}));
  line(fw::write("(' No. background terms =',I2)", {st.nback}));
  line(coeff_line(" Coeff. ", st.back.data(), st.nback, 4));
  line(coeff_line(" Esd    ", st.besd.data(), st.nback, 4));

  // Stays zero for a peak whose position is not refined; such a peak prints the d-spacing already
  // in the state.
  std::array<float, kMaxPeaks> desd{};
  for (int i = 0; i < st.num; ++i) {
    if (st.lpr[i][0] == 'Y') {
      float deriv = 0.0f;
      st.dsp[i] = s.dspacing(st.parm[i][0], st.dtof[i], &deriv);
      // Error propagation: the esd of d is |dd/dt| times the esd of the position.
      float e = std::fabs(deriv) * st.esd[i][0] * s.pmult;
      // Here the derivative is per radian of theta, so pmult is taken out again. The factor is
      // pi/360, from degrees of 2-theta to radians of theta: an esd of 0.01 degrees becomes
      // 0.000087266.
      if (pv::family(s.in.htype) == 'C') e = e * 0.0087266f / s.pmult;
      desd[i] = e;
    }
    line(fw::write("(' Peak no.',I3,' D-spacing:',F12.6,' Esd:',F12.6)",
                   {i + 1, st.dsp[i], desd[i]}));
    std::string l = " Parm.";
    for (int k = 1; k <= n; ++k) l += fw::fmt_i(k, 12);
    line(l);
    line(coeff_line(" Value      ", st.parm[i].data(), n, 6));
    line(coeff_line(" Esd        ", st.esd[i].data(), n, 4));
  }
  line(" Table of peak fit results");
  for (int i = 0; i < st.num; ++i) {
    std::string l = fw::fmt_i(i + 1, 3);
    for (int k = 0; k < n; ++k)
      l += fw::fmt_g(st.parm[i][k], 12, 5, 1) + fw::fmt_g(st.esd[i][k], 12, 3, 1);
    line(l);
  }
  line(" Input for POWVIEW:");
  for (int i = 0; i < st.num; ++i) line(fw::write("(' I',F12.6)", {st.parm[i][0]}));
  line(" Input for CRYSFIRE:");
  // Uses the d-spacings refreshed in the peak loop above, so it must follow that loop.
  for (int i = 0; i < st.num; ++i) line(fw::write("(F12.6)", {st.dsp[i]}));
  if (profile) {
    line("    Pos        ICODE       Y(obs)       Y(calc)       Weight");
    for (int k = 0; k < st.nch; ++k)
      line(fw::fmt_g(st.xot[k], 15, 6) + fw::fmt_i(st.icode[k], 5) + fw::fmt_g(st.yot[k], 15, 5) +
           fw::fmt_g(st.yct[k], 15, 5) + fw::fmt_g(st.ywt[k], 15, 5));
  }
  bool ok = fp && std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  // The flush stands before ok in the test so that it runs even after a short write; it brings out
  // errors that buffering would hide.
  ok = fp && std::fflush(fp) == 0 && ok;
  if (!ok) s.out() << " Error writing the results file " << st.outname << '\n';
  s.dlg().units().close(unit);
}

}  // namespace pv::peakfit::detail
