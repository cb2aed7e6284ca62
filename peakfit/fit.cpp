// The peak-fitting mode: entry set-up, the command loop and its commands (all but L and O).
#include "peakfit/fit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran.h"
#include "editors/editors.h"
#include "peakfit/fit_detail.h"
#include "peakfit/scan.h"
#include "plot/plot.h"
#include "profile/profile.h"
#include "refine/refine.h"

namespace pv::peakfit {
namespace detail {

namespace fw = pv::fortran;

// The family letter of the histogram type picks the axis labels, and a type that is neither T nor
// C is labelled as energy. The session keeps references to the context, state and inputs, so all
// three must outlive it.
Session::Session(FitContext& c, FitState& s, const FitInputs& i) : ctx(c), st(s), in(i) {
  switch (pv::family(in.htype)) {
    case 'T':
      xlab = "TOF, msec";
      ylab = "Norm. counts/\\gmsec.";
      break;
    case 'C':
      xlab = "2\\gH, deg";
      ylab = "Counts";
      break;
    default:
      xlab = "Energy, keV";
      ylab = "Counts";
      break;
  }
  xlab.resize(25, ' ');
  ylab.resize(25, ' ');
  // Both factors are the same number. tmult scales positions and pmult scales the instrument
  // constants, so a d-spacing is computed with position and constants in matching units.
  tmult = pmult = pv::unit_factor(in.htype);
}

// The shift dtof is subtracted after the position has been scaled, so it must be given in scaled
// units, not plot units. A null deriv simply drops the derivative.
float Session::dspacing(float pos, float dtof, float* deriv) const {
  float dd = 0.0f;
  const float d = toftod(in.htype, pmult * in.difc, pmult * in.difa, pmult * in.zero, in.wave1,
                         tmult * pos - dtof, dd);
  if (deriv) *deriv = dd;
  return d;
}

// Succeeds only when the conversion reports no error and the channel lies in 1..nch. On failure
// ich can still hold an out-of-range number, so callers must test the result before using it. The
// span is cut to the bank's channels, and a negative nch gives an empty one.
bool Session::channel(float pos, int& ich) const {
  float width = 0.0f, tof = 0.0f;
  int ierr = 0;
  ich = 0;
  toftocn(ctx.timemapcom, pos * tmult, ich, width, tof, ierr,
          in.x.subspan(0, std::min<size_t>(in.x.size(), size_t(std::max(in.nch, 0)))), tmult);
  return ierr == 0 && ich >= 1 && ich <= in.nch;
}

// Turns a position into an element of the working arrays: bank channel 120 in a range starting at
// cmin 101 gives k = 19. The test against icode's size also rejects a range whose arrays have not
// been filled yet.
bool Session::range_index(float pos, int& k) const {
  int ich = 0;
  if (!channel(pos, ich)) return false;
  k = ich - st.cmin;
  return k >= 0 && k < st.nch && k < int(st.icode.size());
}

void Session::range_dspacings() {
  const float d0 = dspacing(st.tmin, 0.0f), d1 = dspacing(st.tmax, 0.0f);
  // d grows with time of flight but falls with 2-theta and with energy, so only time of
  // flight keeps the order of the scan ends.
  if (pv::is_tof(in.htype)) {
    st.dmin = d0;
    st.dmax = d1;
  } else {
    st.dmin = d1;
    st.dmax = d0;
  }
}

// Rebuilds the working arrays from cmin and cmax, which must be set first. The calculated profile
// and the peak marks are cleared too, because their elements are tied to the old cmin.
void Session::copy_range() {
  // The range never reaches beyond the bank.
  st.cmin = std::clamp(st.cmin, 1, std::max(in.nch, 1));
  // Uses the cmin just clamped as lower bound, so the order of the two clamps matters. A reversed
  // pair such as 10 and 5 becomes 10..10, a range of one channel.
  st.cmax = std::clamp(st.cmax, st.cmin, std::max(in.nch, 1));
  // Both ends are included, hence the + 1: channels 101..200 give 100 points.
  st.nch = std::max(0, std::min(st.cmax, in.nch) - st.cmin + 1);
  const size_t n = size_t(st.nch);
  st.xot.assign(n, 0.0f);
  st.yot.assign(n, 0.0f);
  st.ywt.assign(n, 0.0f);
  st.yct.assign(n, 0.0f);
  st.icode.assign(n, 0);
  const bool tof = pv::is_tof(in.htype);
  for (size_t k = 0; k < n; ++k) {
    const size_t c = size_t(st.cmin - 1) + k;  // 0-based bank channel
    st.xot[k] = in.x[c];
    const float v = c < in.var.size() ? in.var[c] : 0.0f;
    // The weight is the inverse variance. A missing, zero or negative variance gives weight 1,
    // which avoids a division by zero and keeps the point in the fit.
    const float w = v > 0.0f ? 1.0f / v : 1.0f;
    const float y = c < in.y.size() ? in.y[c] : 0.0f;
    if (tof) {
      const float nm = c < in.norm.size() ? in.norm[c] : 1.0f;
      if (nm > 0.0f) {
        // Scaling an intensity by nm scales its variance by nm squared, so the weight is divided
        // by that square. With y = 50, variance 25 and nm = 2, the point becomes 100 with weight
        // 0.04 / 4 = 0.01.
        st.yot[k] = y * nm;
        st.ywt[k] = w / (nm * nm);
      } else {
        st.yot[k] = 0.0f;
        st.ywt[k] = w;
      }
    } else {
      st.yot[k] = y;
      st.ywt[k] = w;
    }
  }
}

void Session::pause(int flag) {
  std::string ans = " ";
  ctx.dlg.redtrmc("Enter <CR> to continue", flag, ans, 1);
}

// The sign of ptype only tells how the coefficients are obtained (see convert_peak), so the
// profile routines get the magnitude as function number.
int Session::ipt() const { return std::abs(st.coeffs.ptype); }

// The time-of-flight editor gets the unsigned type while the other three get ptype as stored. The
// arrays are edited in place, so a caller that wants to keep its values must pass copies, as
// command G does.
void Session::edit_peak(char mode, std::array<float, 10>& parm, std::array<float, 10>& esd,
                        std::array<char, 10>& flags) {
  const std::string& h = in.htype;
  if (pv::is_tof(h))
    pv::editors::edtptp1p(ctx.dlg, mode, h, ipt(), st.nprf, parm, esd, flags);
  else if (pv::is_nc(h))
    pv::editors::edtptp2p(ctx.dlg, mode, h, st.coeffs.ptype, st.nprf, parm, esd, flags);
  else if (pv::is_xc(h))
    pv::editors::edtptp3p(ctx.dlg, mode, h, st.coeffs.ptype, st.nprf, parm, esd, flags);
  else if (pv::is_xe(h))
    pv::editors::edtptp4p(ctx.dlg, mode, h, st.coeffs.ptype, st.nprf, parm, esd, flags);
}

RecordReader Session::reader() const {
  if (ctx.readexp) return ctx.readexp;
  return [](std::string_view, std::string&) { return 1; };
}

}  // namespace detail

namespace {

using detail::Session;
namespace fw = pv::fortran;

// One letter per parameter slot: the Y in the second place is the intensity, so position and shape
// stay fixed.
const char* const kFlagsIntensity = "NYNNNNNNNN";

void intensity_only(std::array<char, 10>& f) { std::copy_n(kFlagsIntensity, 10, f.begin()); }

// Number of refined variables the refinement will see.
int count_variables(const FitState& st) {
  // The background counts only while its flag is Y. Three refined background terms and two peaks
  // with position and intensity flagged give 3 + 4 = 7. Only a capital Y counts, which is why
  // set_flags converts to upper case.
  int n = st.lbak == 'Y' ? st.nback : 0;
  for (int i = 0; i < st.num; ++i)
    for (int j = 0; j < st.nprf && j < kParms; ++j) n += st.lpr[i][j] == 'Y';
  return n;
}

void help(Session& s) {
  std::ostream& out = s.out();
  // Commands that work on existing peaks are listed only when there are some. The list is written
  // by hand, so a new command must be added here as well as to the switch and the prompts in
  // fitpeaks.
  const bool peaks = s.st.num > 0;
  out << " Peak fit commands:\n";
  out << "  <?> - Type this help listing\n";
  out << "  B   - Select order of polynomial for background and refinement flags\n";
  if (peaks) {
    out << "  C p - Change parameters for peak\n";
    out << "  D p - Delete peak from list\n";
    out << "  E   - Erase peak list\n";
    out << "  G   - Global setting of peak fit variable flags\n";
  }
  out << "  I   - Insert peak to be fitted\n";
  out << "  J   - Plot resolution toggle\n";
  out << "  K   - Toggle cursor control\n";
  out << "  L   - List results of peak fit\n";
  out << "  M   - Select range for peak fit\n";
  if (peaks) out << "  O   - Output fitted peak list\n";
  out << "  P   - Plot histogram\n";
  if (peaks) out << "  R   - Refine peak profiles\n";
  out << "  T   - Select new profile function type\n";
  if (peaks) out << "  V p - Set refinement flags for peak fit\n";
  out << "  X   - Exit from peak fitting\n";
}

void background(Session& s) {
  FitState& st = s.st;
  s.out() << fw::write("(' No. background terms =',I2,' refine ',A1)",
                       {st.nback, std::string_view(&st.lbak, 1)})
          << '\n';
  // The answer goes into a local copy, so st.nback still holds the old order for the retry default
  // and for finding which terms are new.
  int n = st.nback;
  // Retries read a fresh line with the old order as default: a "/" typed after a bad answer
  // would otherwise return the bad answer as default for ever.
  for (int flag = 1;; flag = 0) {
    s.dlg().redtrmi("Enter order of background polynomial (1-5)", flag, n);
    if (n >= 1 && n <= 5) break;
    n = st.nback;
  }
  // Terms added above the previous order start from zero.
  for (int k = st.nback; k < n; ++k) st.back[size_t(k)] = st.besd[size_t(k)] = 0.0f;
  // Lowering the order leaves the higher terms in the array, but they are zeroed if the order is
  // raised again: going from 5 to 2 to 4 restarts terms 3 and 4 from zero.
  st.nback = n;
  std::string ans = "Y";
  s.dlg().redtrmc("Do you want to refine background (<Y>/N)?", 1, ans, 1);
  pv::dialogue::upcase(ans);
  // Only an answer starting with N switches refinement off; an empty or unknown answer means yes.
  st.lbak = (!ans.empty() && ans[0] == 'N') ? 'N' : 'Y';
}

// Asks for a peak number; returns it (1-based) or 0 with the out-of-range message.
int ask_peak(Session& s, const char* prompt) {
  // The preset 0 is itself out of range, so an answer that leaves it unchanged selects no peak.
  // The callers use the returned 0 as false and subtract 1 from a valid number to index the
  // arrays.
  int ip = 0;
  s.dlg().redtrmi(prompt, 1, ip);
  if (ip < 1 || ip > s.st.num) {
    s.out() << " Requested peak no. out of range\n";
    return 0;
  }
  return ip;
}

// ip is 1-based and must lie in 1..num, so i starts at the 0-based element just after the deleted
// peak. Deleting peak 2 of 5 moves elements 2, 3 and 4 to 1, 2 and 3. The peak arrays run in
// parallel, so a new per-peak array must be moved here too; tparm is left out because refine
// refills it.
void delete_peak(FitState& st, int ip) {
  for (int i = ip; i < st.num; ++i) {
    st.parm[i - 1] = st.parm[i];
    st.esd[i - 1] = st.esd[i];
    st.lpr[i - 1] = st.lpr[i];
    st.dsp[i - 1] = st.dsp[i];
    st.dtof[i - 1] = st.dtof[i];
  }
  --st.num;
}

// Sets the first nprf flags of a peak from `flags` (upper-cased); the unused slots hold 'N'.
void set_flags(const FitState& st, std::array<char, 10>& dst, const std::array<char, 10>& src) {
  // Each slot is read before it is written and depends on no other slot, so source and destination
  // may be the same array, as they are for command V.
  for (int j = 0; j < kParms; ++j) {
    char c = j < st.nprf ? src[size_t(j)] : 'N';
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    dst[size_t(j)] = c;
  }
}

// Starting shape parameters of peak i from the instrument coefficients (slots 3 and up, the
// time-of-flight shift and nprf); position and intensity stay. False for a type the family
// does not have (a message is printed and nprf becomes 2).
bool convert_peak(Session& s, int i) {
  FitState& st = s.st;
  const FitInputs& in = s.in;
  const int type = st.coeffs.ptype;
  std::array<float, 10>& parm = st.parm[i];
  int nprf = 2;
  // Starts as a failure code, so a histogram type that matches no family ends in the rejection
  // below.
  int r = 1;
  if (pv::is_tof(in.htype)) {
    // The coefficients are copied because the lookup table gives values that hold for this peak's
    // d-spacing only; writing them to st.coeffs would carry them over to the next peak.
    pv::peakfit::ProfileCoeffs c = st.coeffs;
    st.dtof[i] = 0.0f;
    // The table is entered by d-spacing, so a first value is computed without the shift. Once the
    // table has supplied the shift, the d-spacing is computed again with it.
    st.dsp[i] = s.dspacing(parm[0], 0.0f);
    if (type < 0) {
      float dtof = 0.0f;
      pv::editors::Coeffs pc{};
      // When no table values are obtained, the peak keeps a zero shift and the plain coefficients.
      if (pv::editors::adjpcof(st.coeffs, st.dsp[i], dtof, pc)) {
        st.dtof[i] = dtof;
        c.pcoff = pc;
        st.dsp[i] = s.dspacing(parm[0], dtof);
      }
    }
    r = pv::editors::cnvptp1(std::abs(type), c, st.dsp[i], in.sinth, s.pmult * in.difc, parm,
                             nprf);
  } else if (pv::is_nc(in.htype)) {
    r = pv::editors::cnvptp2(type, st.coeffs, parm[0], in.wave1, parm, nprf);
  } else if (pv::is_xc(in.htype)) {
    r = pv::editors::cnvptp3(type, st.coeffs, parm[0], in.wave1, parm, nprf);
  } else if (pv::is_xe(in.htype)) {
    r = pv::editors::cnvptp4(type, st.coeffs, parm[0], in.wave1, parm, nprf);
  }
  if (r != 0 || pv::profile::profile_nparms(in.htype, std::abs(type)) == 0) {
    s.out() << fw::write("(' Profile function type',I3,' is not available for this histogram"
                         " type - select another with T')",
                         {type})
            << '\n';
    // Two slots leave just position and intensity, which need no shape function. The count is
    // shared, so it applies to every peak in the list.
    st.nprf = 2;
    return false;
  }
  st.nprf = std::clamp(nprf, 2, kParms);
  // Slots beyond the function's count carry nothing; the new shape has no esds yet.
  for (int j = 2; j < kParms; ++j) {
    st.esd[i][j] = 0.0f;
    if (j >= st.nprf) parm[j] = 0.0f;
  }
  return true;
}

// Entry step 2. With kept peaks the profile type they were made for is kept: when set 1 of
// this bank holds another type, the bank's set of the kept type is used, or (none) the kept
// coefficients stay.
void entry_coeffs(Session& s, bool keep_type) {
  FitState& st = s.st;
  const FitInputs& in = s.in;
  const RecordReader rd = s.reader();
  // The copy must be taken before the read, which overwrites st.coeffs; it provides the type to
  // search for and the values to fall back on.
  const pv::peakfit::ProfileCoeffs kept = st.coeffs;
  pv::peakfit::read_profile_coeffs(s.dlg(), rd, in.htype, s.set(), st.coeffs);
  if (!keep_type || st.coeffs.ptype == kept.ptype) return;
  for (int set = 1; set <= pv::peakfit::kMaxSets; ++set) {
    pv::peakfit::ProfileCoeffs c;
    const int r = pv::peakfit::read_coeff_set(s.dlg(), rd, s.set(), set, c);
    // Status 1 ends the search, while status 2 passes over this set and goes on to the next
    // number.
    if (r == 1) break;
    if (r == 2 || c.ptype != kept.ptype) continue;
    st.coeffs = c;
    s.out() << fw::write("(' Profile function type',I3,' of the kept peaks is used (set',I2,')')",
                         {kept.ptype, set})
            << '\n';
    // The table is read into st.coeffs, so this has to follow the assignment of c above. It is
    // needed only for a negative time-of-flight type.
    if (pv::is_tof(in.htype) && c.ptype < 0)
      pv::peakfit::read_lookup_table(s.dlg(), rd, s.set(), st.coeffs);
    pv::peakfit::list_coeffs(s.dlg(), in.htype, st.coeffs, st.coeffs.ptype);
    return;
  }
  st.coeffs = kept;
  s.out() << fw::write("(' Profile function type',I3,' of the kept peaks is not in this bank''s"
                       " file - previous coefficients kept')",
                       {kept.ptype})
          << '\n';
}

// Command T: the new type, then every peak converted to it with intensity-only flags.
void change_type(Session& s) {
  FitState& st = s.st;
  if (!pv::peakfit::select_profile_type(s.dlg(), s.reader(), s.in.htype, s.set(), st.coeffs))
    return;
  // All peaks must be converted because they share nprf and the function type. The flags are reset
  // since a slot above the second can mean something else in the new function.
  for (int i = 0; i < st.num; ++i) {
    convert_peak(s, i);
    intensity_only(st.lpr[i]);
  }
}

void insert(Session& s) {
  FitState& st = s.st;
  std::ostream& out = s.out();
  if (st.num >= kMaxPeaks) {
    out << " No more than 75 peaks can be fitted simultaneously\n";
    st.nq = 0;
    return;
  }
  std::array<float, kMaxPeaks> pos{};
  int npos = 0;
  // Positions marked on the last plot take precedence; the question is asked only when there are
  // none. Every way out of the function clears nq, so marks are used once.
  if (st.nq > 0) {
    npos = std::min(st.nq, kMaxPeaks);
    std::copy_n(st.xpos.begin(), npos, pos.begin());
  } else {
    float p = 0.0f;
    const bool ka2 = pv::is_xc(s.in.htype) && s.in.wave2 > 0.0f;
    s.dlg().redtrmr(ka2 ? "Enter position of Ka1 peak only" : "Enter position of peak", 1, p);
    pos[0] = p;
    npos = 1;
  }
  for (int q = 0; q < npos; ++q) {
    const float p = pos[size_t(q)];
    // Written as a negated test so that a NaN position is rejected too. In a list of marks only
    // the bad position is skipped.
    if (!(p >= st.tmin && p <= st.tmax)) {
      out << " Peak is outside selected range\n";
      continue;
    }
    if (st.num >= kMaxPeaks) {
      out << " No more than 75 peaks can be fitted simultaneously\n";
      break;
    }
    const int i = st.num++;
    st.parm[i].fill(0.0f);
    st.parm[i][0] = p;
    // An intensity of 1 remains as starting value if the shape conversion fails, the position has
    // no channel in the range or the estimate below is not a positive finite number.
    st.parm[i][1] = 1.0f;
    st.esd[i].fill(0.0f);
    intensity_only(st.lpr[i]);
    st.dtof[i] = 0.0f;
    st.dsp[i] = s.dspacing(p, 0.0f);
    out << fw::write("(' D-spacing for this peak is:',F10.4)", {st.dsp[i]}) << '\n';
    const bool shaped = convert_peak(s, i);
    // Starting intensity: the profile is of unit area per instrument unit, so the intensity
    // that reproduces the observed height at the peak is yot / f.
    int k = 0;
    if (shaped && s.range_index(p, k)) {
      float f = 0.0f;
      std::array<float, 10> derv{};
      const char fam = pv::family(s.in.htype);
      // Angles are passed in hundredths of a degree, so 45.5 becomes 4550; energies go unchanged
      // and time of flight passes 0.
      const float tth = fam == 'T' ? 0.0f : fam == 'C' ? 100.0f * p : p;
      pv::profile::prpcalc(s.in.htype, tth, s.ipt(), st.parm[i], 0.0f, f, derv);
      st.icode[size_t(k)] = 4;
      // An observed height of 500 with a profile value of 0.25 gives a starting intensity of 2000.
      // The test on f avoids dividing by zero.
      const float a = f > 0.0f ? st.yot[size_t(k)] / f : 0.0f;
      if (std::isfinite(a) && a > 0.0f) st.parm[i][1] = a;
    }
  }
  st.nq = 0;
}

void select_range(Session& s) {
  FitState& st = s.st;
  const FitInputs& in = s.in;
  // The bank's scan values may run up or down, so the limits are taken as the smaller and larger
  // of the two ends.
  const float x1 = std::min(in.x[0], in.x[size_t(in.nch - 1)]);
  const float xn = std::max(in.x[0], in.x[size_t(in.nch - 1)]);
  if (!(xn > x1)) {
    s.out() << " This bank has too few channels to select a range\n";
    return;
  }
  // The maximum must exceed the minimum, so a minimum at the last channel would leave no
  // answer the second question accepts: the minimum lies below the bank's end.
  s.dlg().redtrmrl("Enter minimum and maximum of scan for peak fit", 1, x1, xn, 3, st.tmin);
  s.dlg().redtrmrl("Enter maximum of scan for peak fit", 1, st.tmin, xn, 1, st.tmax);
  int c0 = 0, c1 = 0;
  // An end that maps to no channel falls back to the first or last channel of the bank. The pair
  // is then ordered, because copy_range needs cmin to be the lower one.
  if (!s.channel(st.tmin, c0)) c0 = 1;
  if (!s.channel(st.tmax, c1)) c1 = in.nch;
  st.cmin = std::min(c0, c1);
  st.cmax = std::max(c0, c1);
  s.range_dspacings();
  s.out() << fw::write("(' Selected d-spacing range is from',F10.6,' to',F10.6)",
                       {st.dmin, st.dmax})
          << '\n';
  s.out() << fw::write("(' Selected scan range is from',F10.4,' to',F10.4)", {st.tmin, st.tmax})
          << '\n';
  s.copy_range();
}

void plot(Session& s) {
  FitState& st = s.st;
  pv::plot::Titles titles{s.in.title, std::string(66, ' '), std::string(66, ' ')};
  titles[0].resize(66, ' ');
  // nq goes in as the room available in xpos and comes back as the number of marked positions,
  // which insert reads. The clamp after the call keeps it within the array.
  st.nq = kMaxPeaks;
  // Until a refinement has run in this entry there is no calculated profile, so only the observed
  // points are drawn. Afterwards yct and the peak marks in icode are added.
  if (st.iffit == 0) {
    pv::plot::plothst(s.dlg(), s.ctx.gfx, st.nch, st.xot.data(), st.yot.data(), st.tmin, st.tmax,
                      0, nullptr, nullptr, st.icntl + 1, titles, s.xlab, s.ylab, 0, nullptr,
                      st.ifres, st.nq, st.xpos.data());
  } else {
    const int kind = (pv::is_xc(s.in.htype) && s.in.wave2 > 0.0f) ? 5 : 4;
    pv::plot::plothst(s.dlg(), s.ctx.gfx, st.nch, st.xot.data(), st.yot.data(), st.tmin, st.tmax,
                      -st.nch, st.xot.data(), st.yct.data(), st.icntl, titles, s.xlab, s.ylab,
                      kind, st.icode.data(), st.ifres, st.nq, st.xpos.data());
  }
  st.nq = std::clamp(st.nq, 0, kMaxPeaks);
  if (st.nq > 0)
    s.out() << fw::write("(I4,' peaks marked. If you want to add them enter \"I\" next')", {st.nq})
            << '\n';
}

void refine(Session& s) {
  FitState& st = s.st;
  std::ostream& out = s.out();
  int ncyc = 1;
  s.dlg().redtrmi("Enter number of refinement cycles", 1, ncyc);
  if (ncyc < 1) ncyc = 1;
  if (pv::profile::profile_nparms(s.in.htype, s.ipt()) == 0) {
    out << fw::write("(' Profile function type',I3,' is not available for this histogram"
                     " type - select another with T')",
                     {st.coeffs.ptype})
        << '\n';
    return;
  }
  const int nvar = count_variables(st);
  if (nvar > kMaxVariables) {
    out << fw::write("(' Too many refined variables:',I6,' (at most',I4,') - refinement not done')",
                     {nvar, kMaxVariables})
        << '\n';
    return;
  }
  // The fit needs more points than variables: 7 variables require at least 8 channels in the
  // range.
  if (st.nch <= nvar) {
    out << fw::write("(' Only',I6,' points in the range for',I4,' refined variables - "
                     "refinement not done')",
                     {st.nch, nvar})
        << '\n';
    return;
  }
  std::array<std::array<char, 10>, kMaxPeaks> flags{};
  for (int i = 0; i < st.num; ++i) {
    // The refinement works on tparm, so the peaks in parm stay as they were unless the run
    // succeeds. The flags are copied as well, with N in the slots the function does not use.
    st.tparm[i].fill(0.0f);
    std::copy_n(st.parm[i].begin(), st.nprf, st.tparm[i].begin());
    for (int j = 0; j < kParms; ++j) flags[i][j] = j < st.nprf ? st.lpr[i][j] : 'N';
  }
  // Background and standard deviations are handed over directly, not as working copies, so these
  // snapshots are the only way back after a failed run.
  const std::array<float, 5> back0 = st.back, besd0 = st.besd;
  const auto esd0 = st.esd;
  const float zero = s.pmult * s.in.zero;
  auto run = [&](int cycles) {
    return pv::refine::refpeaks(out, st.refstate, cycles, s.in.htype, s.in.wave1, s.in.wave2,
                                s.in.ratio, zero, st.nch, st.xot.data(), st.yot.data(),
                                st.ywt.data(), st.yct.data(), st.nback, st.back.data(),
                                st.besd.data(), st.lbak, st.num, s.ipt(), st.tparm.data(),
                                flags.data(), st.esd.data());
  };
  // A zero return means success, and only then are the refined values copied back to the peaks.
  if (run(ncyc) == 0) {
    for (int i = 0; i < st.num; ++i) std::copy_n(st.tparm[i].begin(), st.nprf, st.parm[i].begin());
    out << " Parameters updated\n";
  } else {
    out << " Parameters not updated\n";
    s.pause(1);
    for (int i = 0; i < st.num; ++i) {
      st.tparm[i].fill(0.0f);
      std::copy_n(st.parm[i].begin(), st.nprf, st.tparm[i].begin());
    }
    // One more cycle recomputes the calculated profile of the unchanged peaks on the unchanged
    // background (the failed run may have shifted it); what it does to the background and the
    // standard deviations is undone, as for the peaks.
    st.back = back0;
    // The restore is done twice: before the extra cycle so that it starts from the old background,
    // and after it because the cycle can change the values again.
    st.besd = besd0;
    run(1);
    st.back = back0;
    st.besd = besd0;
    st.esd = esd0;
  }
  // Set after success and failure alike, since both leave a calculated profile in yct for the
  // plot.
  st.iffit = 1;
}

// First-entry set-up of range, background and peak list.
void setup(Session& s) {
  FitState& st = s.st;
  const FitInputs& in = s.in;
  // A nonzero cmin is what marks the state as set up, so the next entry tries to continue instead
  // of starting fresh.
  st.cmin = 1;
  st.cmax = in.nch;
  st.tmin = in.x[0];
  st.tmax = in.x[size_t(in.nch - 1)];
  s.range_dspacings();
  st.back.fill(0.0f);
  st.besd.fill(0.0f);
  st.nback = 1;
  st.num = 0;
  st.nch = in.nch;
  st.otype = in.htype;
}

// Why a later entry cannot keep the previous range (empty when it can).
std::string reset_reason(const Session& s) {
  const FitState& st = s.st;
  const FitInputs& in = s.in;
  const std::string& o = st.otype;
  // Only the second and third characters are compared, so types that differ elsewhere still count
  // as the same kind. The length test protects the indexing.
  if (o.size() < 3 || in.htype.size() < 3 || o[1] != in.htype[1] || o[2] != in.htype[2])
    return " Histogram type differs from that of the previous fit - fitting state reset";
  const float lo = std::min(in.x[0], in.x[size_t(in.nch - 1)]);
  const float hi = std::max(in.x[0], in.x[size_t(in.nch - 1)]);
  // A kept range of 2 to 20 does not fit a bank that runs from 1 to 15, because 20 lies above its
  // upper end, and so causes a reset.
  if (st.cmax > in.nch || st.tmin < lo || st.tmax > hi || st.tmin > hi || st.tmax < lo)
    return " Previous scan range lies outside this bank - fitting state reset";
  return {};
}

}  // namespace

void fitpeaks(FitContext& ctx, FitState& st, const FitInputs& in) {
  std::ostream& out = ctx.dlg.out();
  // Later code reads the first and the last scan value without further checks, so at least one
  // channel and nch scan values are required here.
  if (in.nch < 1 || in.x.size() < size_t(in.nch)) {
    out << " No data in this bank - peak fitting not possible\n";
    return;
  }
  Session s(ctx, st, in);

  // Set-up or continuation of the kept state.
  bool fresh = st.cmin == 0;
  std::string why;
  if (!fresh) {
    why = reset_reason(s);
    fresh = !why.empty();
  }
  // The coefficients are read before setup runs, so the decision to hold on to the old type must
  // also look at fresh: peaks about to be dropped have no say.
  entry_coeffs(s, !fresh && st.num > 0);
  if (fresh) {
    if (!why.empty()) out << why << '\n';
    setup(s);
  } else {
    // The kept range is a range of scan values: another bank of the family bins them in other
    // channels and converts them with other constants, so its channels and end d-spacings are
    // found again in the bank now read.
    int c0 = 0, c1 = 0;
    // Both ends must be found before either channel is replaced; otherwise the old pair stays and
    // copy_range limits it to the bank.
    if (s.channel(st.tmin, c0) && s.channel(st.tmax, c1)) {
      st.cmin = std::min(c0, c1);
      st.cmax = std::max(c0, c1);
    }
    s.range_dspacings();
    for (int i = 0; i < st.num; ++i) intensity_only(st.lpr[i]);
    out << " Scan range & peak fit coefficients from previous fit\n";
    s.pause(0);
  }
  // Starting with L shows the results list once before the first prompt.
  char cmd = 'L';
  st.nq = 0;
  st.icntl = 12;
  // copy_range clears yct, so a profile calculated in an earlier entry must not count as available
  // for plotting.
  st.iffit = 0;
  s.copy_range();

  for (;;) {
    bool list_next = false;
    const bool peaks = st.num > 0;
    const bool needs_peaks = cmd == 'C' || cmd == 'D' || cmd == 'E' || cmd == 'G' || cmd == 'R' ||
                             cmd == 'V';
    if (needs_peaks && !peaks) {
      out << " *** Illegal option - " << cmd << " - try again ***\n";
      // Clearing irep makes the next prompt ignore what is left on the current line, so tokens
      // typed after a wrong command are not run as commands.
      st.irep = 0;
      help(s);
    } else {
      switch (cmd) {
        case ' ':
        case '?':
          help(s);
          break;
        case 'B':
          background(s);
          break;
        case 'C':
          if (int ip = ask_peak(s, "Enter peak no. to change"))
            s.edit_peak('C', st.parm[ip - 1], st.esd[ip - 1], st.lpr[ip - 1]);
          break;
        case 'D':
          if (int ip = ask_peak(s, "Enter peak no. to delete")) delete_peak(st, ip);
          list_next = true;
          break;
        case 'E': {
          std::string ans = "N";
          ctx.dlg.redtrmc("Are you sure you want to erase peak list (Y/<N>)?", 0, ans, 1);
          pv::dialogue::upcase(ans);
          // Setting the count to zero is enough to empty the list, because insert initialises each
          // element it takes into use.
          if (!ans.empty() && ans[0] == 'Y') st.num = 0;
          list_next = true;
          break;
        }
        case 'G': {
          // The editor gets copies of the first peak's values, so only the flag template lpt can
          // change. The template is kept in the state and offered again at the next G.
          std::array<float, 10> p = st.parm[0], e = st.esd[0];
          s.edit_peak('V', p, e, st.lpt);
          for (int i = 0; i < st.num; ++i) set_flags(st, st.lpr[i], st.lpt);
          list_next = true;
          break;
        }
        case 'I':
          insert(s);
          break;
        case 'J':
          st.ifres = st.ifres == 0 ? 1 : 0;
          out << (st.ifres ? " Plot in high resolution mode (slow)\n"
                           : " Plot in low resolution mode (fast)\n");
          break;
        case 'K':
          if (st.icntl == 12) {
            st.icntl = 4;
            out << " Cursor turned off\n";
          } else {
            st.icntl = 12;
            out << " Cursor turned on\n";
          }
          break;
        case 'L':
          detail::list_results(s);
          break;
        case 'M':
          select_range(s);
          break;
        case 'O':
          detail::write_results(s);
          break;
        case 'P':
          plot(s);
          break;
        case 'R':
          refine(s);
          list_next = true;
          break;
        case 'T':
          change_type(s);
          break;
        case 'V':
          if (int ip = ask_peak(s, "Enter peak no. to set refinement flags")) {
            s.edit_peak('V', st.parm[ip - 1], st.esd[ip - 1], st.lpr[ip - 1]);
            // The array is passed as both source and destination, to raise the edited flags to
            // upper case and put N in the unused slots.
            set_flags(st, st.lpr[ip - 1], st.lpr[ip - 1]);
          }
          break;
        case 'X':
          // The state is left as it stands, which lets the next entry continue with the same
          // range, background and peaks.
          return;
        default:
          out << " *** Illegal option - " << cmd << " - try again ***\n";
          st.irep = 0;
          help(s);
          break;
      }
    }
    // The listing runs on the next pass without a prompt. L does not set list_next itself, so this
    // happens once and the prompt follows.
    if (list_next) {
      cmd = 'L';
      continue;
    }
    std::string ans = " ";
    ctx.dlg.redtrmc(st.num > 0 ? "Enter peak fit command (<?>,B,C,D,E,G,I,J,K,L,M,O,P,R,T,V,X)"
                               : "Enter peak fit command (<?>,B,I,J,K,L,M,P,T,X)",
                    st.irep, ans, 1);
    st.irep = 1;
    pv::dialogue::upcase(ans);
    // An empty answer becomes a blank, which the switch treats like a question mark and answers
    // with the help text.
    cmd = ans.empty() ? ' ' : ans[0];
  }
}

}  // namespace pv::peakfit
