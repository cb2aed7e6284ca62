// Peak-fitting mode: the state of the fit loop, its inputs and the fitpeaks entry (command R).
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "dialogue/dialogue.h"
#include "peakfit/coeffs.h"
#include "refine/refine.h"

namespace pv::plot {
struct Graphics;
}

namespace pv::peakfit {

// The keyed-record lookup of the instrument file is RecordReader (peakfit/coeffs.h).

// What fitpeaks works with besides its inputs; owned by the program object.
struct FitContext {
  pv::dialogue::Dialogue& dlg;
  RecordReader readexp;                 // instrument parameter file of the bank (readexp)
  pv::plot::Graphics& gfx;              // plotting state (P command)
  const pv::TimeMapCom& timemapcom;     // channel conversion of the bank in the arrays
};

// The sixteen inputs of the fit loop (the keyed store handle lives in FitContext). Arrays are
// indexed by bank channel: element 0 is channel 1; each holds at least nch values.
struct FitInputs {
  std::string htype = "    ";    // 4 characters; [1..2] "NT", "NC", "XC" or "XE"
  int bank = 0;
  int iset = 0;      // instrument parameter set whose records describe the bank (its constants
                     // and profile coefficients); 0: the set numbered like the bank
  float difc = 0, difa = 0, zero = 0;  // as the main loop holds them: TOF /1000 (ms units);
                                       // constant wavelength ZERO in degrees; "XE" ZERO = 0
  float wave1 = 0;   // constant wavelength: (Ka1) wavelength; "XE": detector 2-theta, degrees
  float wave2 = 0;   // "XC": Ka2 wavelength (> 0: the pattern has a Ka2 component)
  float ratio = 0;   // "XC": Ka2/Ka1 intensity ratio
  float sinth = 0;   // TOF: sine of half the bank's 2-theta
  int nch = 0;       // channels of the bank
  std::span<const float> x;     // scan coordinate, plot units (ms, degrees, keV)
  std::span<const float> y;     // observed intensity
  std::span<const float> norm;  // normalisation factor per channel (TOF only; may be empty)
  std::span<const float> var;   // variance of y
  std::string title = std::string(66, ' ');  // plot title
};

// Every value of the fit loop kept from one entry to the next for the whole run.
// Peak arrays are 0-based (peak i of the listings is element i-1); parameter slots likewise
// (slot 1, the position, is element 0).
struct FitState {
  // Range: bank channels cmin..cmax (cmin 0 until the first set-up), nch channels in the
  // range, tmin/tmax the ends in plot units, dmin/dmax their d-spacings.
  int cmin = 0, cmax = 0, nch = 0;
  float tmin = 0, tmax = 0, dmin = 0, dmax = 0;

  // Peak list: num peaks in use (0..kMaxPeaks).
  int num = 0;
  int nprf = 2;  // used parameter slots, the same for every peak (set by the type conversion)
  std::array<std::array<float, kParms>, kMaxPeaks> parm{};
  std::array<std::array<float, kParms>, kMaxPeaks> esd{};
  std::array<std::array<char, kParms>, kMaxPeaks> lpr{};
  std::array<float, kMaxPeaks> dsp{};
  std::array<float, kMaxPeaks> dtof{};
  std::array<std::array<float, kParms>, kMaxPeaks> tparm{};  // copy handed to the refinement
  std::array<char, kParms> lpt{'N', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N'};  // G template

  // Cursor-marked positions of the last plot.
  std::array<float, kMaxPeaks> xpos{};
  int nq = 0;

  // Background polynomial.
  int nback = 1;
  std::array<float, 5> back{};
  std::array<float, 5> besd{};
  char lbak = 'Y';

  // Instrument profile coefficients of the bank (ptype, ncoff, pcoff, lprf, lookup table).
  ProfileCoeffs coeffs;

  // Toggles.
  int ifres = 0;    // 0 low plot resolution, 1 high
  int icntl = 12;   // 12 cursor on, 4 cursor off
  int iffit = 0;    // 1 once a refinement has run in the current entry
  std::string otype = "    ";  // histogram type of the first set-up
  int irep = 0;     // 1: the command prompt may take the next token of the current line

  // Name of the last results file written.
  std::string outname;

  // Working copy of the range: element k belongs to bank channel cmin + k (k 0-based).
  std::vector<float> xot, yot, ywt, yct;
  std::vector<int> icode;  // 0 none, 4 peak position, 5 Ka2 companion

  // Damping state of the refinement (kept for the run).
  pv::refine::RefineState refstate;
};

// The peak-fitting mode: runs the command loop until X. Reads and lists the bank's profile
// coefficients at entry, keeps range, background and peaks in `st` across entries, and
// changes none of its inputs. Terminal dialogue goes through ctx.dlg; files are opened on
// ctx.dlg.units(). End of input stops the program through the dialogue layer (pv::Stop).
void fitpeaks(FitContext& ctx, FitState& st, const FitInputs& in);

}  // namespace pv::peakfit
