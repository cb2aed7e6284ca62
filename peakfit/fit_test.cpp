// Tests of the peak-fit command loop, its listing and its results file on synthetic banks.
#include "peakfit/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "common/stop.h"
#include "common/units.h"
#include "dialogue/dialogue.h"
#include "plot/device.h"
#include "plot/plot.h"
#include "profile/profile.h"

namespace pv::peakfit {
namespace {

namespace fs = std::filesystem;

// Number of times `what` occurs in `text`.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

// True when `line` is a line of the terminal output, alone or right after a prompt (a prompt
// ends in " >" without a line end, so the next output continues its line).
bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line ||
        (l.size() > line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0 &&
         l.compare(l.size() - line.size() - 2, 2, " >") == 0))
      return true;
  return false;
}

// A synthetic bank of one family with Gaussian peaks on a flat background, its channel
// conversion and an instrument file held in a map of keyed records.
struct Bank {
  std::string htype;
  std::vector<float> x, y, norm, var;
  TimeMapCom tm;
  std::map<std::string, std::string> records;
  FitInputs in;

  // Energy-dispersive bank: channel c at 10 + 0.01 c keV ("EDS " calibration), detector
  // 2-theta 10 degrees.
  static Bank eds(int nch = 2000) {
    Bank b;
    b.htype = "PXE ";
    b.tm.scheme = "EDS ";
    b.tm.bcoef = {10.0f, 0.01f, 0.0f, 0.0f};
    b.tm.nchan = nch;
    for (int c = 1; c <= nch; ++c) b.x.push_back(10.0f + 0.01f * float(c));
    b.fill(nch);
    b.in.wave1 = 10.0f;
    // Gaussian profile type 1 with one width coefficient.
    b.set_profile(1, {0.0016f});
    return b;
  }

  // Time-of-flight bank on a time map of constant 5 us channels from 10 ms.
  static Bank tof(int nch = 1000) {
    Bank b;
    b.htype = "PNT ";
    b.tm.scheme = "TIME";
    b.tm.clock_width = 1000.0f;  // 1 tick per us
    b.tm.ntriples = 2;
    b.tm.triples[0] = {1, 10000, 5};
    b.tm.triples[1] = {nch + 1, 10000 + 5 * nch, 0};
    b.tm.nchan = nch;
    for (int c = 1; c <= nch; ++c) b.x.push_back(10.0f + 0.005f * float(c - 1));
    b.fill(nch);
    b.in.difc = 5.0f;  // 5000 us per Angstrom in instrument units
    b.in.sinth = 0.5f;
    b.set_profile(1, {});
    return b;
  }

  // Constant-wavelength X-ray bank with Ka1/Ka2: channel c at 20 + 0.01 (c - 1) degrees,
  // a table of 1-centidegree channels.
  static Bank xc(int nch = 2000) {
    Bank b;
    b.htype = "PXC ";
    b.tm.scheme = "CONS";
    b.tm.clock_width = 1000.0f;  // 1 tick per centidegree
    b.tm.ntriples = 2;
    b.tm.triples[0] = {1, 2000, 1};
    b.tm.triples[1] = {nch + 1, 2000 + nch, 0};
    b.tm.nchan = nch;
    for (int c = 1; c <= nch; ++c) b.x.push_back(20.0f + 0.01f * float(c - 1));
    b.fill(nch);
    b.in.wave1 = 1.5406f;
    b.in.wave2 = 1.5444f;
    b.in.ratio = 0.5f;
    b.set_profile(2, {});
    return b;
  }

  void fill(int nch) {
    y.assign(size_t(nch), 10.0f);
    var = y;
    norm.assign(size_t(nch), 1.0f);
    in.htype = htype;
    in.bank = 1;
    in.nch = nch;
    in.title = "Synthetic bank";
    in.title.resize(66, ' ');
    bind();
  }

  void bind() {
    in.x = x;
    in.y = y;
    in.norm = norm;
    in.var = var;
  }

  // Profile set `set` of the bank: a header and the coefficient records.
  void set_profile(int type, const std::vector<float>& coef, int set = 1) {
    const std::string k = "INS  1PRCF" + std::to_string(set);
    records[k + " "] = fortran::write("(2I5,F10.2)", {type, int(coef.size()), 0.01f});
    for (size_t r = 0; r * 4 < coef.size(); ++r) {
      std::string body;
      for (size_t j = r * 4; j < r * 4 + 4; ++j)
        body += fortran::fmt_e(j < coef.size() ? coef[j] : 0.0f, 15, 6);
      records[k + char('1' + r)] = body;
    }
  }

  // Adds a Gaussian of area `area` (per scan unit) and standard deviation `sd` at `pos`.
  void add_peak(float pos, float area, float sd) {
    for (size_t i = 0; i < x.size(); ++i) {
      const float u = (x[i] - pos) / sd;
      y[i] += area / (sd * std::sqrt(2.0f * kPi)) * std::exp(-0.5f * u * u);
      var[i] = y[i];
    }
  }
};

class FitLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx.screen.device = "Z       ";
    dir = fs::temp_directory_path() /
          ("pv_fit_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs fitpeaks once on `bank` with `input` as the terminal; returns the output.
  std::string run(Bank& bank, const std::string& input) {
    bank.bind();
    std::istringstream is(input);
    std::ostringstream os;
    pv::dialogue::Dialogue dlg(units, is, os);
    RecordReader rd = [&bank](std::string_view key, std::string& body) {
      auto it = bank.records.find(std::string(key));
      if (it == bank.records.end()) return 1;
      body = it->second;
      body.resize(68, ' ');
      return 0;
    };
    FitContext ctx{dlg, rd, gfx, bank.tm};
    try {
      fitpeaks(ctx, st, bank.in);
      returned = true;
    } catch (const pv::Stop& s) {
      returned = false;
      stop_message = s.message;
    }
    return os.str();
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  static std::string read_file(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  pv::Units units;
  pv::plot::Graphics gfx;
  FitState st;
  fs::path dir;
  bool returned = false;
  std::string stop_message;
};

const char* const kLongPrompt = "Enter peak fit command (<?>,B,C,D,E,G,I,J,K,L,M,O,P,R,T,V,X)";
const char* const kShortPrompt = "Enter peak fit command (<?>,B,I,J,K,L,M,P,T,X)";

TEST_F(FitLoop, FirstEntrySetsUpRangeAndListsEmptyList) {
  Bank b = Bank::eds();
  const std::string out = run(b, "X\n");
  EXPECT_TRUE(returned);
  EXPECT_EQ(st.cmin, 1);
  EXPECT_EQ(st.cmax, 2000);
  EXPECT_EQ(st.nch, 2000);
  EXPECT_FLOAT_EQ(st.tmin, b.x.front());
  EXPECT_FLOAT_EQ(st.tmax, b.x.back());
  // d falls as energy rises: the low d-spacing belongs to the high end of the range.
  EXPECT_LT(st.dmin, st.dmax);
  EXPECT_EQ(st.otype, "PXE ");
  EXPECT_TRUE(has_line(out, " No. background terms = 1 refine Y")) << out;
  EXPECT_TRUE(has_line(out, " Coeff.    0.000    ")) << out;
  EXPECT_TRUE(has_line(out, fortran::write("(' Selected d-spacing range is from',F10.6,' to',"
                                           "F10.6)", {st.dmin, st.dmax})))
      << out;
  EXPECT_TRUE(has_line(out, " Selected scan range is from   10.0100 to   30.0000")) << out;
  EXPECT_TRUE(has_line(out, " Peak list is empty")) << out;
  EXPECT_NE(out.find(kShortPrompt), std::string::npos);
  EXPECT_EQ(out.find(kLongPrompt), std::string::npos);
}

// Commands that need peaks are illegal with an empty list; the rest of the line is dropped.
TEST_F(FitLoop, EmptyListRefusesPeakCommands) {
  for (const char* c : {"C", "D", "E", "G", "R", "V", "Q"}) {
    SCOPED_TRACE(c);
    st = FitState{};
    Bank b = Bank::eds();
    const std::string out = run(b, std::string(c) + " J\nX\n");
    EXPECT_TRUE(returned);
    EXPECT_TRUE(has_line(out, std::string(" *** Illegal option - ") + c + " - try again ***"))
        << out;
    EXPECT_NE(out.find(" Peak fit commands:"), std::string::npos);
    EXPECT_EQ(out.find("  C p - Change parameters for peak"), std::string::npos);
    EXPECT_EQ(out.find("  R   - Refine peak profiles"), std::string::npos);
    // "J" typed after the illegal letter is discarded: the resolution is unchanged.
    EXPECT_EQ(st.ifres, 0);
    EXPECT_EQ(out.find("high resolution"), std::string::npos);
  }
}

TEST_F(FitLoop, BlankAnswerPrintsHelp) {
  Bank b = Bank::eds();
  const std::string out = run(b, "\nX\n");
  EXPECT_EQ(count(out, " Peak fit commands:"), 1) << out;
  EXPECT_NE(out.find("  X   - Exit from peak fitting"), std::string::npos);
}

TEST_F(FitLoop, TogglesAndTypedAheadCommands) {
  Bank b = Bank::eds();
  const std::string out = run(b, "J K J K X\n");
  EXPECT_TRUE(returned);
  EXPECT_EQ(count(out, " Plot in high resolution mode (slow)"), 1);
  EXPECT_EQ(count(out, " Plot in low resolution mode (fast)"), 1);
  EXPECT_EQ(count(out, " Cursor turned off"), 1);
  EXPECT_EQ(count(out, " Cursor turned on"), 1);
  EXPECT_EQ(st.ifres, 0);
  EXPECT_EQ(st.icntl, 12);
}

TEST_F(FitLoop, BackgroundOrderAskedUntilInRange) {
  Bank b = Bank::eds();
  const std::string out = run(b, "B 7\n0\n3 N\nX\n");
  EXPECT_EQ(st.nback, 3);
  EXPECT_EQ(st.lbak, 'N');
  EXPECT_GE(count(out, "Enter order of background polynomial (1-5)"), 2);
  // A "/" after a bad order keeps the old order instead of repeating the bad one.
  run(b, "\nB 7 /\n/ N\nX\n");
  EXPECT_TRUE(returned);
  EXPECT_EQ(st.nback, 3);
}

TEST_F(FitLoop, InsertPeaksInsideRangeOnly) {
  Bank b = Bank::eds();
  b.add_peak(20.0f, 50.0f, 0.04f);
  const std::string out = run(b, "I 20.0\nI 40\nX\n");
  EXPECT_EQ(st.num, 1);
  EXPECT_EQ(count(out, " Peak is outside selected range"), 1);
  EXPECT_NE(out.find(" D-spacing for this peak is:"), std::string::npos);
  EXPECT_FLOAT_EQ(st.parm[0][0], 20.0f);
  EXPECT_EQ(std::string(st.lpr[0].begin(), st.lpr[0].end()), "NYNNNNNNNN");
  EXPECT_EQ(st.dtof[0], 0.0f);
  EXPECT_EQ(st.nprf, 3);  // pos, int, sig of the energy-dispersive Gaussian
  // The starting intensity reproduces the observed height at the peak's channel: int * f = yot.
  std::array<float, 10> p = st.parm[0], derv{};
  float f = 0;
  pv::profile::prpcalc("PXE ", 20.0f, 1, p, 0.0f, f, derv);
  int k = -1;
  for (int i = 0; i < st.nch; ++i)
    if (std::fabs(st.xot[i] - 20.0f) < 0.004f) k = i;
  ASSERT_GE(k, 0);
  EXPECT_NEAR(st.parm[0][1] * f, st.yot[size_t(k)], 1e-3f * st.yot[size_t(k)]);
}

TEST_F(FitLoop, FullListRefusesInsert) {
  Bank b = Bank::eds();
  std::string input;
  for (int i = 0; i < 76; ++i) input += "I " + std::to_string(12.0 + 0.2 * i) + "\n";
  const std::string out = run(b, input + "X\n");
  EXPECT_EQ(st.num, 75);
  EXPECT_EQ(count(out, " No more than 75 peaks can be fitted simultaneously"), 1);
}

// Three peaks; "C 3" edits peak 3 without asking its number; "D 2" keeps peaks 1 and 3 with
// their whole records.
TEST_F(FitLoop, ChangeAndDeletePeaks) {
  Bank b = Bank::eds();
  run(b, "I 15\nI 20\nI 25\nX\n");
  ASSERT_EQ(st.num, 3);
  st.esd[2] = {0.5f, 7.0f, 0.25f};
  st.dtof[2] = 1.5f;
  st.dsp[2] = 0.123f;
  const auto third = st.parm[2];
  const std::string out = run(b, "\nD 2\nD 9\nX\n");
  EXPECT_NE(out.find(" Scan range & peak fit coefficients from previous fit"), std::string::npos);
  ASSERT_EQ(st.num, 2);
  EXPECT_FLOAT_EQ(st.parm[0][0], 15.0f);
  EXPECT_EQ(st.parm[1], third);
  EXPECT_FLOAT_EQ(st.esd[1][1], 7.0f);
  EXPECT_FLOAT_EQ(st.dtof[1], 1.5f);
  EXPECT_EQ(count(out, " Requested peak no. out of range"), 1);
  // The listing follows each D at once: the entry listing and two more.
  EXPECT_EQ(count(out, " Selected peak list:"), 3) << out;
  // Only peak deleted empties the list.
  run(b, "\nD 1\nD 1\nX\n");
  EXPECT_EQ(st.num, 0);
}

// Re-entry keeps range and peaks, resets the flags to intensity only and waits for <CR>.
TEST_F(FitLoop, ReentryKeepsStateAndResetsFlags) {
  Bank b = Bank::eds();
  run(b, "M 15 25\nI 20\nX\n");
  ASSERT_EQ(st.num, 1);
  st.lpr[0] = {'Y', 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N'};
  st.ifres = 1;
  const int cmin = st.cmin, cmax = st.cmax;
  const std::string out = run(b, "\nJ\nX\n");
  EXPECT_NE(out.find(" Scan range & peak fit coefficients from previous fit"), std::string::npos);
  EXPECT_LT(out.find(" Scan range & peak fit coefficients from previous fit"),
            out.find(" Enter <CR> to continue >"));
  EXPECT_EQ(st.num, 1);
  EXPECT_EQ(st.cmin, cmin);
  EXPECT_EQ(st.cmax, cmax);
  EXPECT_EQ(std::string(st.lpr[0].begin(), st.lpr[0].end()), "NYNNNNNNNN");
  // The pause took one line; the next line is a command again (J toggles the resolution,
  // which was kept from the previous entry).
  EXPECT_TRUE(returned);
  EXPECT_EQ(st.ifres, 0);
  EXPECT_NE(out.find(" Plot in low resolution mode (fast)"), std::string::npos);
}

// A later entry with another histogram family or a range beyond the bank starts afresh.
TEST_F(FitLoop, ReentryWithOtherBankResets) {
  Bank e = Bank::eds();
  run(e, "I 20\nX\n");
  ASSERT_EQ(st.num, 1);
  Bank t = Bank::tof();
  std::string out = run(t, "X\n");
  EXPECT_NE(out.find("fitting state reset"), std::string::npos) << out;
  EXPECT_EQ(st.num, 0);
  EXPECT_EQ(st.otype, "PNT ");
  EXPECT_EQ(st.cmax, 1000);

  run(t, "\nI 14\nX\n");
  ASSERT_EQ(st.num, 1);
  Bank shorter = Bank::tof(300);  // 10.0 .. 11.495 ms: the kept range reaches beyond it
  out = run(shorter, "X\n");
  EXPECT_NE(out.find("fitting state reset"), std::string::npos) << out;
  EXPECT_EQ(st.num, 0);
  EXPECT_EQ(st.cmax, 300);
  EXPECT_EQ(st.nch, 300);
}

// After M the working arrays start at the new cmin; TOF weights follow the normalisation.
TEST_F(FitLoop, RangeSelectionCopiesWorkingArrays) {
  Bank b = Bank::tof();
  for (size_t i = 0; i < b.y.size(); ++i) {
    b.y[i] = float(i);
    b.var[i] = i % 7 == 0 ? 0.0f : 4.0f;
    b.norm[i] = i % 11 == 0 ? 0.0f : 2.0f;
  }
  const std::string out = run(b, "M 11.0 12.0\nX\n");
  EXPECT_NE(out.find(" Selected scan range is from   11.0000 to   12.0000"), std::string::npos)
      << out;
  EXPECT_EQ(st.cmin, 201);
  EXPECT_EQ(st.cmax, 401);
  ASSERT_EQ(st.nch, 201);
  ASSERT_EQ(st.xot.size(), 201u);
  for (int k = 0; k < st.nch; ++k) {
    const size_t c = size_t(st.cmin - 1 + k);
    ASSERT_FLOAT_EQ(st.xot[size_t(k)], b.x[c]);
    const float w = b.var[c] > 0 ? 1.0f / b.var[c] : 1.0f;
    if (b.norm[c] > 0) {
      ASSERT_FLOAT_EQ(st.yot[size_t(k)], b.y[c] * b.norm[c]);
      ASSERT_FLOAT_EQ(st.ywt[size_t(k)], w / (b.norm[c] * b.norm[c]));
    } else {
      ASSERT_EQ(st.yot[size_t(k)], 0.0f);
      ASSERT_FLOAT_EQ(st.ywt[size_t(k)], w);
    }
  }
  // d-spacings of the range ends: d = t / DIFC for time of flight.
  EXPECT_NEAR(st.dmin, 11000.0f / 5000.0f, 1e-5f);
  EXPECT_NEAR(st.dmax, 12000.0f / 5000.0f, 1e-5f);
}

// A minimum at the bank's last channel is refused (no maximum could follow it); a bank of
// one channel has no range to select.
TEST_F(FitLoop, RangeMinimumBelowBankEnd) {
  Bank b = Bank::tof();
  const std::string out = run(b, "M 14.995\n11 12\nX\n");
  EXPECT_TRUE(returned);
  EXPECT_NE(out.find(" Value14.995 too large"), std::string::npos) << out;
  EXPECT_EQ(st.tmin, 11.0f);
  EXPECT_EQ(st.tmax, 12.0f);
  EXPECT_EQ(st.nch, 201);

  Bank one = Bank::tof(1);
  FitState fresh;
  std::swap(st, fresh);
  const std::string out1 = run(one, "M\nX\n");
  EXPECT_TRUE(returned);
  EXPECT_NE(out1.find(" This bank has too few channels to select a range"), std::string::npos)
      << out1;
  EXPECT_EQ(out1.find("Enter maximum of scan"), std::string::npos) << out1;
  EXPECT_EQ(st.nch, 1);
}

// A constant-wavelength scan described by another parameter set (scans 1-3 of a file with one
// set): its profile coefficients are those of that set; the results name the scan.
TEST_F(FitLoop, CoefficientsOfTheScansParameterSet) {
  Bank b = Bank::xc();
  b.set_profile(1, {200.0f, -50.0f, 30.0f, 0.0f, 0.0f});  // records of set 1 ("INS  1...")
  b.in.bank = 2;
  b.in.iset = 1;
  const std::string f = path("scan2.lst");
  const std::string out = run(b, "I 30\nO N\n" + f + "\nX\n");
  EXPECT_EQ(out.find("No profile coefficients"), std::string::npos) << out;
  EXPECT_NE(out.find(" Peak profile type no. 1 Number of coefficients:  5"), std::string::npos)
      << out;
  ASSERT_EQ(st.num, 1);
  EXPECT_GT(st.parm[0][3], 0.0f);  // sig from U, V, W of set 1
  const auto l = lines_of(read_file(f));
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[1], " Bank no.  2 Profile fxn type  1");
}

// The listing pauses before peak 6 and peak 12.
TEST_F(FitLoop, ListingPausesEverySixthPeak) {
  Bank b = Bank::eds();
  std::string input;
  for (int i = 0; i < 12; ++i) input += "I " + std::to_string(12.0 + i) + "\n";
  run(b, input + "X\n");
  ASSERT_EQ(st.num, 12);
  const std::string out = run(b, "\n\n\nX\n");  // <CR> for entry, peak 6, peak 12
  EXPECT_TRUE(returned);
  const size_t p5 = out.find(" Peak no.  5"), p6 = out.find(" Peak no.  6");
  const size_t p12 = out.find(" Peak no. 12");
  ASSERT_NE(p5, std::string::npos);
  ASSERT_NE(p6, std::string::npos);
  ASSERT_NE(p12, std::string::npos);
  const size_t pause = out.find("Enter <CR> to continue", p5);
  EXPECT_LT(pause, p6);
  const size_t pause2 = out.find("Enter <CR> to continue", p6);
  EXPECT_LT(pause2, p12);
  EXPECT_TRUE(has_line(out, " Selected peak list:"));
  EXPECT_TRUE(has_line(out, " Peak profile type no. 1 Number of coefficients:  3")) << out;
  EXPECT_TRUE(has_line(out, fortran::write("(' Peak no.',I3,' d-spacing',F10.6,' Coeff.:')",
                                           {1, st.dsp[0]})));
}

TEST_F(FitLoop, EraseAsksAndListsAfterwards) {
  Bank b = Bank::eds();
  run(b, "I 20\nX\n");
  std::string out = run(b, "\nE\nN\nX\n");
  EXPECT_EQ(st.num, 1);
  out = run(b, "\nE\ny\nX\n");
  EXPECT_EQ(st.num, 0);
  EXPECT_NE(out.find("Are you sure you want to erase peak list (Y/<N>)?"), std::string::npos);
  EXPECT_TRUE(has_line(out, " Peak list is empty"));
}

// Markers: a peak outside the selected range gets none and nothing is written outside.
TEST_F(FitLoop, MarkersStayInsideRange) {
  Bank b = Bank::eds();
  run(b, "I 20\nI 25\nM 22 28\nL\nX\n");
  ASSERT_EQ(st.num, 2);
  ASSERT_EQ(int(st.icode.size()), st.nch);
  int marks = 0;
  for (int v : st.icode) marks += v == 4;
  EXPECT_EQ(marks, 1);
}

// Refining with no more points than refined variables is refused with a message.
TEST_F(FitLoop, TooFewPointsRefused) {
  Bank b = Bank::eds();
  run(b, "M 19.98 20.02\nI 20\nX\n");
  ASSERT_EQ(st.num, 1);
  ASSERT_LE(st.nch, 5);
  const auto before = st.parm[0];
  // Intensity and five background terms: six variables for at most five points.
  const std::string out = run(b, "\nB 5 Y\nR 1\nX\n");
  EXPECT_NE(out.find("refinement not done"), std::string::npos) << out;
  EXPECT_EQ(out.find(" Cycle"), std::string::npos);
  EXPECT_EQ(st.parm[0], before);
  EXPECT_EQ(st.iffit, 0);
}

// A synthesised Gaussian is refined to its true position, width and area.
TEST_F(FitLoop, RefinementFindsSynthesisedPeak) {
  Bank b = Bank::eds();
  const float truth = 20.013f, sd = 0.04f, area = 50.0f;
  b.add_peak(truth, area, sd);
  run(b, "M 19.5 20.5\nI 20.0\nX\n");
  ASSERT_EQ(st.num, 1);
  // Start from a width near the truth; flags for pos, int and sig are set with V.
  st.parm[0][2] = 0.0025f;
  const std::string out2 = run(b, "\nV 1\nY Y Y\nR 20\nX\n");
  ASSERT_TRUE(returned) << out2;
  EXPECT_NE(out2.find(" Cycle"), std::string::npos) << out2;
  EXPECT_NE(out2.find(" Parameters updated"), std::string::npos) << out2;
  EXPECT_NEAR(st.parm[0][0], truth, 0.002f);
  EXPECT_NEAR(st.parm[0][2], sd * sd, 0.1f * sd * sd);
  // Background plus peak: the refined intensity is the area (energy-dispersive unit is keV).
  EXPECT_NEAR(st.parm[0][1], area, 0.05f * area);
  EXPECT_NEAR(st.back[0], 10.0f, 0.5f);
  EXPECT_EQ(st.iffit, 1);
  EXPECT_GT(st.esd[0][0], 0.0f);
  // The listing follows R at once.
  EXPECT_NE(out2.find(" Selected peak list:", out2.find(" Parameters updated")), std::string::npos);
  // The plot after the refinement runs on the null screen.
  const std::string out3 = run(b, "\nV 1\nY Y Y\nR 3\nP\n\nX\n");
  EXPECT_NE(out3.find(" Parameters updated"), std::string::npos) << out3;
  EXPECT_TRUE(returned) << out3;
}

// Results file: new file, existing file answered N, A and O; every line in its format.
TEST_F(FitLoop, ResultsFileDialogueAndLines) {
  Bank b = Bank::eds();
  b.add_peak(20.013f, 50.0f, 0.04f);
  run(b, "M 19.5 20.5\nI 20.0\nX\n");
  ASSERT_EQ(st.num, 1);
  st.esd[0] = {0.001f, 2.5f, 0.0001f};
  st.lpr[0][0] = 'Y';
  const std::string f = path("fit.lst");
  std::string out = run(b, "\nO N\n" + f + "\nX\n");
  // (The re-entry reset the position flag; the esd of the d-spacing is then 0.)
  std::vector<std::string> l = lines_of(read_file(f));
  ASSERT_GE(l.size(), 13u) << read_file(f);
  EXPECT_EQ(l[0], " Peak fit results for " + b.in.title);
  EXPECT_EQ(l[0].size(), 88u);
  // A shorter title is padded on the right to its 66 columns.
  b.in.title = "Short title";
  run(b, "\nO N\n" + f + "\nO\nX\n");
  EXPECT_EQ(lines_of(read_file(f))[0], " Peak fit results for Short title" + std::string(55, ' '));
  b.in.title.resize(66, ' ');
  EXPECT_EQ(l[1], " Bank no.  1 Profile fxn type  1");
  EXPECT_EQ(l[2], " No. background terms = 1");
  EXPECT_EQ(l[3], " Coeff.    0.000    ");
  EXPECT_EQ(l[4], " Esd       0.000    ");
  EXPECT_EQ(l[5], fortran::write("(' Peak no.',I3,' D-spacing:',F12.6,' Esd:',F12.6)",
                                 {1, st.dsp[0], 0.0f}));
  EXPECT_EQ(l[6], " Parm.           1           2           3");
  EXPECT_EQ(l[7], " Value      " + fortran::fmt_g(st.parm[0][0], 12, 6, 1) +
                      fortran::fmt_g(st.parm[0][1], 12, 6, 1) +
                      fortran::fmt_g(st.parm[0][2], 12, 6, 1));
  EXPECT_EQ(l[8], " Esd          1.0000E-03   2.500      1.0000E-04");
  EXPECT_EQ(l[9], " Table of peak fit results");
  EXPECT_EQ(l[10].substr(0, 3), "  1");
  EXPECT_EQ(l[10].size(), 3u + 3 * 24);
  EXPECT_EQ(l[11], " Input for POWVIEW:");
  EXPECT_EQ(l[12], fortran::write("(' I',F12.6)", {st.parm[0][0]}));
  EXPECT_EQ(l[13], " Input for CRYSFIRE:");
  EXPECT_EQ(l[14], fortran::write("(F12.6)", {st.dsp[0]}));
  EXPECT_EQ(l.size(), 15u);

  // Existing file: N asks for a new name; the second name is new (profile appended).
  const std::string g = path("fit2.lst");
  out = run(b, "\nO Y\n" + f + "\nN\n" + g + "\nX\n");
  EXPECT_NE(out.find("Do you want to append or overwrite your results to this file (<A>/O/N)?"),
            std::string::npos);
  EXPECT_EQ(lines_of(read_file(f)).size(), 15u);
  l = lines_of(read_file(g));
  ASSERT_EQ(l.size(), 15u + 1 + size_t(st.nch));
  EXPECT_EQ(l[15], "    Pos        ICODE       Y(obs)       Y(calc)       Weight");
  EXPECT_EQ(l[16], fortran::fmt_g(st.xot[0], 15, 6) + fortran::fmt_i(st.icode[0], 5) +
                       fortran::fmt_g(st.yot[0], 15, 5) + fortran::fmt_g(st.yct[0], 15, 5) +
                       fortran::fmt_g(st.ywt[0], 15, 5));
  // An empty answer appends; O overwrites.
  run(b, "\nO N\n" + f + "\n\nX\n");
  EXPECT_EQ(lines_of(read_file(f)).size(), 30u);
  run(b, "\nO N\n" + f + "\nO\nX\n");
  EXPECT_EQ(lines_of(read_file(f)).size(), 15u);
}

// With the position refined the d-spacing esd is |dd/dt| * esd(pos) * pmult.
TEST_F(FitLoop, ResultsFileDSpacingEsd) {
  Bank b = Bank::tof();
  run(b, "I 14\nX\n");
  ASSERT_EQ(st.num, 1);
  const std::string f = path("tof.lst");
  st.esd[0][0] = 0.002f;  // ms
  // V sets the position flag ("/" keeps the rest of each group), then O writes the file.
  run(b, "\nV 1\nY /\n/\nO N\n" + f + "\nX\n");
  ASSERT_EQ(st.lpr[0][0], 'Y');
  const auto l = lines_of(read_file(f));
  ASSERT_GE(l.size(), 6u);
  // d = t / DIFC: dd/dt = 1/5000 per us; esd = 0.002 ms * 1000 / 5000.
  EXPECT_EQ(l[5], fortran::write("(' Peak no.',I3,' D-spacing:',F12.6,' Esd:',F12.6)",
                                 {1, 14000.0f / 5000.0f, 0.002f * 1000.0f / 5000.0f}));
}

// A results file that cannot be created, or a file open for reading, asks for the name again.
TEST_F(FitLoop, ResultsFileThatCannotBeOpened) {
  Bank b = Bank::eds();
  const std::string bad = path("no/such/dir/x.lst");
  const std::string reading = path("raw.dat");
  { std::ofstream(reading) << "data\n"; }
  const int unit = units.open(reading, pv::Units::Mode::kRead, 11);
  ASSERT_GT(unit, 0);
  const std::string good = path("ok.lst");
  const std::string out = run(b, "O N\n" + bad + "\n" + reading + "\n" + good + "\nX\n");
  EXPECT_TRUE(returned);
  EXPECT_NE(out.find(" Unable to open file " + bad), std::string::npos) << out;
  EXPECT_NE(out.find(" File " + reading + " is open for reading"), std::string::npos) << out;
  EXPECT_EQ(read_file(reading), "data\n");
  EXPECT_EQ(lines_of(read_file(good)).size(), 8u);  // lines 1-5 and the three block headers
  EXPECT_EQ(count(out, "Enter output file name"), 3);
  units.close(unit);
}

// Constant wavelength with Ka2: the typed-position prompt names Ka1, the starting intensity
// is evaluated at the peak's own 2-theta, and L marks the Ka2 companion with code 5.
TEST_F(FitLoop, KaDoubletMarkers) {
  Bank b = Bank::xc();
  b.add_peak(30.0f, 2.0f, 0.05f);
  const std::string out = run(b, "I\n30.0\nL\nX\n");
  EXPECT_NE(out.find("Enter position of Ka1 peak only"), std::string::npos) << out;
  ASSERT_EQ(st.num, 1);
  int k4 = -1, k5 = -1;
  for (int k = 0; k < st.nch; ++k) {
    if (st.icode[size_t(k)] == 4) k4 = k;
    if (st.icode[size_t(k)] == 5) k5 = k;
  }
  ASSERT_GE(k4, 0);
  ASSERT_GE(k5, 0);
  EXPECT_NEAR(st.xot[size_t(k4)], 30.0f, 0.011f);
  // Ka2 at the same d-spacing: 2 asin(lambda2 / 2d).
  const float d = 1.5406f / (2.0f * std::sin(15.0f * kPi / 180.0f));
  const float t2 = 2.0f * std::asin(1.5444f / (2.0f * d)) * 180.0f / kPi;
  EXPECT_NEAR(st.xot[size_t(k5)], t2, 0.011f);
  EXPECT_GT(t2, 30.05f);
  // Starting intensity from the profile evaluated with 100 x the position as its 2-theta.
  std::array<float, 10> p = st.parm[0], derv{};
  float f = 0;
  pv::profile::prpcalc("PXC ", 3000.0f, st.coeffs.ptype, p, 0.0f, f, derv);
  EXPECT_NEAR(st.parm[0][1] * f, st.yot[size_t(k4)], 1e-3f * st.yot[size_t(k4)]);

  // Without a second wavelength the prompt is the plain one and no companion is marked.
  st = FitState{};
  b.in.wave2 = 0.0f;
  const std::string out2 = run(b, "I\n30.0\nL\nX\n");
  EXPECT_NE(out2.find("Enter position of peak"), std::string::npos);
  EXPECT_EQ(std::count(st.icode.begin(), st.icode.end(), 5), 0);
  EXPECT_EQ(std::count(st.icode.begin(), st.icode.end(), 4), 1);
}

// T converts every peak to the new type with intensity-only flags; a later entry keeps the
// type of the kept peaks although set 1 of the bank holds another.
TEST_F(FitLoop, TypeChangeConvertsPeaksAndIsKeptOnReentry) {
  Bank b = Bank::eds();
  b.set_profile(2, {0.0016f, 0.0f, 0.0f, 0.002f}, 2);
  run(b, "I 15\nI 20\nV 1\nY Y Y\nT\n2\nX\n");
  ASSERT_EQ(st.num, 2);
  EXPECT_EQ(st.coeffs.ptype, 2);
  EXPECT_EQ(st.nprf, 4);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(std::string(st.lpr[i].begin(), st.lpr[i].end()), "NYNNNNNNNN");
    EXPECT_GT(st.parm[i][3], 0.0f);  // gam of the pseudo-Voigt
  }
  EXPECT_FLOAT_EQ(st.parm[1][0], 20.0f);
  const std::string out = run(b, "\nX\n");
  EXPECT_EQ(st.coeffs.ptype, 2);
  EXPECT_NE(out.find(" Profile function type  2 of the kept peaks is used (set 2)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(has_line(out, " Peak profile type no. 2 Number of coefficients:  4")) << out;
  // T to the active type changes nothing.
  run(b, "\nV 1\nY /\n/\nT\n2\nX\n");
  EXPECT_EQ(st.lpr[0][0], 'Y');
  EXPECT_EQ(st.nprf, 4);
}

// G sets the flags of every peak from the template, for the used slots only.
TEST_F(FitLoop, GlobalFlags) {
  Bank b = Bank::eds();
  run(b, "I 15\nI 20\nI 25\nX\n");
  run(b, "\nG\ny Y Y\nX\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::string(st.lpr[i].begin(), st.lpr[i].end()), "YYYNNNNNNN") << i;
  EXPECT_EQ(std::string(st.lpt.begin(), st.lpt.begin() + 3), "YYY");
}

// A time-of-flight peak synthesised with the bank's own profile function is refined back to
// its position and intensity; the data are normalised counts (norm 2).
TEST_F(FitLoop, RefinesTimeOfFlightPeak) {
  Bank b = Bank::tof();
  run(b, "M 13.5 14.5\nI 14.0\nX\n");
  ASSERT_EQ(st.num, 1);
  std::array<float, 10> truth = st.parm[0];
  truth[0] = 14.012f;
  truth[1] = 4000.0f;
  for (size_t i = 0; i < b.x.size(); ++i) {
    float f = 0;
    std::array<float, 10> derv{}, p = truth;
    pv::profile::prpcalc("PNT ", 0.0f, 1, p, b.x[i] - truth[0], f, derv);
    // yot = y * norm: the observed counts are the normalised values times 2.
    b.norm[i] = 2.0f;
    b.y[i] = (20.0f + truth[1] * f) / 2.0f;
    b.var[i] = b.y[i];
  }
  st = FitState{};
  const std::string out = run(b, "M 13.5 14.5\nI 14.0\nV 1\nY Y N\nN N\nR 15\nX\n");
  ASSERT_TRUE(returned) << out;
  EXPECT_NE(out.find(" Parameters updated"), std::string::npos) << out;
  EXPECT_NEAR(st.parm[0][0], truth[0], 0.0005f) << out;
  EXPECT_NEAR(st.parm[0][1], truth[1], 0.02f * truth[1]);
  EXPECT_NEAR(st.back[0], 20.0f, 0.5f);
}

// "C 3" typed on one line changes peak 3 without asking for its number.
TEST_F(FitLoop, ChangeTypedAhead) {
  Bank b = Bank::eds();
  run(b, "I 15\nI 20\nI 25\nC 3\n25.5 7 0.002\nX\n");
  ASSERT_EQ(st.num, 3);
  EXPECT_FLOAT_EQ(st.parm[2][0], 25.5f);
  EXPECT_FLOAT_EQ(st.parm[2][1], 7.0f);
  EXPECT_FLOAT_EQ(st.parm[2][2], 0.002f);
  EXPECT_FLOAT_EQ(st.parm[1][0], 20.0f);
  const std::string out = run(b, "\nC 3\n/\nC\n0\nX\n");
  EXPECT_EQ(count(out, "Enter peak no. to change"), 1) << out;  // only the bare "C" asks
  EXPECT_EQ(count(out, " Requested peak no. out of range"), 1);
  EXPECT_FLOAT_EQ(st.parm[2][0], 25.5f);  // "/" kept the values
}

// A refinement that fails (a peak too narrow to reach any point: its intensity has no
// derivative and the equations are singular) leaves peaks and background as they were.
TEST_F(FitLoop, FailedRefinementChangesNothing) {
  Bank b = Bank::eds();
  b.add_peak(20.0f, 50.0f, 0.04f);
  run(b, "M 19.5 20.5\nI 20\nX\n");
  ASSERT_EQ(st.num, 1);
  st.parm[0][0] = 20.005f;  // half-way between two channels
  st.parm[0][2] = 1e-8f;    // sigma 1e-4 keV
  st.back[0] = 3.0f;
  const auto p0 = st.parm[0];
  const std::string out = run(b, "\nR 3\n\nX\n");
  ASSERT_TRUE(returned) << out;
  EXPECT_NE(out.find(" Parameters not updated"), std::string::npos) << out;
  EXPECT_LT(out.find(" Parameters not updated"), out.find(" Enter <CR> to continue >",
                                                          out.find(" Parameters not updated")));
  EXPECT_EQ(st.parm[0], p0);
  EXPECT_FLOAT_EQ(st.back[0], 3.0f);
  EXPECT_EQ(st.iffit, 1);
}

// A screen that draws nothing and answers cursor reads from a script of (data x, key)
// events, converted to page coordinates through the current plot limits; then X.
class ScriptedScreen : public pv::plot::ScreenDevice {
 public:
  ScriptedScreen(const pv::plot::Graphics& g, std::vector<std::pair<float, char>> events)
      : g_(g), events_(std::move(events)) {}
  void scr(int, float, float, float) override {}
  void eras() override {}
  void ask(bool) override {}
  void qvsz(float& x1, float& x2, float& y1, float& y2) override {
    x1 = 0, x2 = 10, y1 = 0, y2 = 7;
  }
  void vsiz(float, float, float, float) override {}
  void wnad(float, float, float, float) override {}
  void qwin(float& x1, float& x2, float& y1, float& y2) override {
    x1 = -1, x2 = 13, y1 = -1.7f, y2 = 8.3f;
  }
  void move(float, float) override {}
  void draw(float, float) override {}
  void pt1(float, float, int) override {}
  void ptxt(float, float, float, float, const std::string&) override {}
  void sls(int) override {}
  void sci(int) override {}
  void slw(int) override {}
  void scf(int) override {}
  void sch(float) override {}
  void band(int, int, float, float, float& x, float& y, char& ch) override { curs(x, y, ch); }
  void curs(float& x, float& y, char& ch) override {
    const auto& l = g_.plimits;
    y = l.pyorg + 0.5f * l.pylen;
    if (next_ < events_.size()) {
      const auto [tx, key] = events_[next_++];
      x = l.pxorg + (tx - l.xmin) / (l.xmax - l.xmin) * l.pxlen;
      ch = key;
    } else {
      x = 0;
      ch = 'X';
    }
  }
  void clos() override {}

 private:
  const pv::plot::Graphics& g_;
  std::vector<std::pair<float, char>> events_;
  size_t next_ = 0;
};

// Positions marked with the cursor during P are counted and inserted by the next I.
TEST_F(FitLoop, CursorMarkedPeaksAreInserted) {
  Bank b = Bank::eds();
  b.add_peak(20.0f, 50.0f, 0.04f);
  gfx.screen.device = "/XWIN   ";
  gfx.open_device = [this](const std::string&) {
    return std::make_unique<ScriptedScreen>(
        gfx, std::vector<std::pair<float, char>>{{20.0f, 'P'}, {25.0f, 'P'}, {24.0f, 'W'}});
  };
  const std::string out = run(b, "P\n\nI\nX\n");
  ASSERT_TRUE(returned) << out;
  EXPECT_NE(out.find("   2 peaks marked. If you want to add them enter \"I\" next"),
            std::string::npos)
      << out;
  ASSERT_EQ(st.num, 2);
  EXPECT_NEAR(st.parm[0][0], 20.0f, 0.02f);
  EXPECT_NEAR(st.parm[1][0], 25.0f, 0.02f);
  EXPECT_EQ(st.nq, 0);
  // The typed-position question was not asked.
  EXPECT_EQ(out.find("Enter position of peak"), std::string::npos);
}

// A time-of-flight lookup-table type: the inserted peak takes its shift from the table, and
// the listing and the results file use the position corrected by it.
TEST_F(FitLoop, LookupTableShiftCorrectsDSpacing) {
  Bank b = Bank::tof();
  b.set_profile(-1, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f});
  b.records["INS  1PAB1  "] = fortran::write("(I5)", {4});
  for (int r = 1; r <= 4; ++r)
    b.records["INS  1PAB1" + fortran::fmt_i(r, 2)] =
        fortran::write("(5F10.4)", {float(r), 5.0f, 0.2f, 0.03f, 0.0f});
  const std::string f = path("pab.lst");
  const std::string out = run(b, "I 14\nL\nO N\n" + f + "\nX\n");
  ASSERT_EQ(st.num, 1) << out;
  EXPECT_EQ(st.coeffs.ptype, -1);
  EXPECT_NEAR(st.dtof[0], 5.0f, 1e-4f) << out;
  const float d = (14000.0f - 5.0f) / 5000.0f;
  EXPECT_NEAR(st.dsp[0], d, 1e-5f);
  EXPECT_TRUE(has_line(out, fortran::write("(' Peak no.',I3,' d-spacing',F10.6,' Coeff.:')",
                                           {1, st.dsp[0]})))
      << out;
  const auto l = lines_of(read_file(f));
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), fortran::write("(F12.6)", {st.dsp[0]}));
  EXPECT_EQ(l[1], " Bank no.  1 Profile fxn type -1");
}

// A bank without channels (or with fewer values than channels) is refused with a message.
TEST_F(FitLoop, EmptyBankRefused) {
  Bank b = Bank::eds();
  b.in.nch = 0;
  std::string out = run(b, "X\n");
  EXPECT_TRUE(returned);
  EXPECT_NE(out.find(" No data in this bank - peak fitting not possible"), std::string::npos);
  EXPECT_EQ(st.cmin, 0);
  b.in.nch = 5000;  // more channels than values
  out = run(b, "X\n");
  EXPECT_NE(out.find(" No data in this bank"), std::string::npos);
}

// End of input inside the loop ends in the dialogue's orderly stop, never a loop.
TEST_F(FitLoop, EndOfInputStops) {
  Bank b = Bank::eds();
  run(b, "I 20\n");
  EXPECT_FALSE(returned);
}

}  // namespace
}  // namespace pv::peakfit
