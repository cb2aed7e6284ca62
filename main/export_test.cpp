// Tests of the text export: layouts per family, the point rules and refused output names.
#include "main/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/stop.h"

namespace pv::mainloop {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory, named from the process id and the test name so that parallel
// runs do not share files, and removes it afterwards. run() plays a whole terminal session from a
// string, and lines() reads the result back for comparison.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pv_export_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the export with `input` as the terminal; returns the terminal output.
  std::string run(const std::string& input, const std::string& htype, const std::string& word,
                  const std::vector<float>& tof, const std::vector<float>& yo,
                  const std::vector<float>& yi, Units* units_in = nullptr,
                  const std::vector<std::string>& protect = {}) {
    Units local;
    // A test that needs files already open on units passes its own table; the others get a fresh
    // one.
    Units& units = units_in ? *units_in : local;
    std::istringstream in(input);
    std::ostringstream out;
    dialogue::Dialogue dlg(units, in, out);
    // nchan is the length of tof, so the tables below set the point count through that vector
    // alone.
    wrrawlst(dlg, htype, word, static_cast<int>(tof.size()), tof, yo, yi, protect);
    return out.str();
  }

  // Line ends are dropped, and an empty file gives an empty vector, which is what the
  // energy-dispersive case expects.
  static std::vector<std::string> lines(const std::string& file) {
    std::ifstream f(file);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }

  fs::path dir_;
};

// The A16 fields right-justify their text, trailing blanks included: "TOF,ms   " has 9 characters
// and gets 7 blanks in front, while "CHWDT,ns   " has 11 and gets 5.
const std::string kTofHeader = std::string(7, ' ') + "TOF,ms   " + std::string(4, ' ') +
                               "YO,counts   " + std::string(4, ' ') + "YI,counts   " +
                               std::string(5, ' ') + "CHWDT,ns   ";

// One row of the layout table: the arrays handed to the export and the complete file they must
// produce.
struct Case {
  const char* name;
  std::string htype;
  std::vector<float> tof, yo, yi;
  std::vector<std::string> expected;
};

// The inputs are binary fractions that a float holds exactly, so the printed digits can be
// compared as text.
TEST_F(ExportTest, LayoutsPerFamily) {
  // In the first case the last step, 2.25 to 2.0, gives w = -250, hence -2000 for yo 8 and -250000
  // in the integer column. In the second, 0.0078125 ms is 7812.5 ns, which rounds to 7813, and to
  // -7813 on the way back.
  const std::vector<Case> cases = {
      {"tof n points give n-1 lines",
       "PNTR",
       {1.0f, 1.5f, 2.25f, 2.0f},
       {2.0f, 4.0f, 8.0f, 16.0f},
       {0.5f, 0.25f, 1.0f, 1.0f},
       {kTofHeader,
        "  0.10000000E+01  0.10000000E+04  0.10000000E+04      500000",
        "  0.15000000E+01  0.30000000E+04  0.30000000E+04      750000",
        "  0.22500000E+01 -0.20000000E+04 -0.25000000E+03     -250000"}},
      {"tof halves round away from zero, widths as they come",
       "PNTR",
       {1.0f, 1.0078125f, 1.0f},
       {8.0f, 8.0f, 8.0f},
       {1.0f, 1.0f, 1.0f},
       {kTofHeader,
        "  0.10000000E+01  0.62500000E+02  0.78125000E+01        7813",
        "  0.10078125E+01 -0.62500000E+02 -0.78125000E+01       -7813"}},
      {"tof points without incident intensity are skipped",
       "PNTR",
       {1.0f, 1.5f, 2.0f, 2.5f},
       {2.0f, 2.0f, 2.0f, 2.0f},
       {1.0f, 0.0f, -1.0f, 1.0f},
       {kTofHeader,
        "  0.10000000E+01  0.10000000E+04  0.50000000E+03      500000"}},
      {"constant wavelength writes every point",
       "PXC ",
       {10.0f, 10.5f},
       {100.0f, -2.5f},
       {1.0f, 1.0f},
       {"     2-THETA,deg       YO,counts", "  0.10000000E+02  0.10000000E+03",
        "  0.10500000E+02 -0.25000000E+01"}},
      {"energy dispersive gives an empty file", "PXE ", {1.0f, 2.0f}, {1.0f, 1.0f},
       {1.0f, 1.0f}, {}},
      {"one tof point gives the header only",
       "PNTR", {1.0f}, {1.0f}, {1.0f},
       {kTofHeader}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("out.txt");
    std::string terminal = run(out + "\n", c.htype, "bank", c.tof, c.yo, c.yi);
    // An exact match proves that the question was asked once and that no error message followed.
    EXPECT_EQ(terminal, " Enter file name for text output of current bank data >");
    EXPECT_EQ(lines(out), c.expected);
  }
}

TEST_F(ExportTest, ExistingFileIsOverwrittenFromItsStart) {
  const std::string out = path("old.txt");
  {
    std::ofstream f(out);
    // Twenty old lines are longer than the two that the export writes, so any remainder would show
    // up in the comparison.
    for (int i = 0; i < 20; ++i) f << "old line that must disappear\n";
  }
  run(out + "\n", "PNC ", "scan", {1.0f}, {2.0f}, {1.0f});
  EXPECT_EQ(lines(out), (std::vector<std::string>{"     2-THETA,deg       YO,counts",
                                                  "  0.10000000E+01  0.20000000E+01"}));
}

TEST_F(ExportTest, InputFilesAreRefused) {
  const std::string raw = path("raw.dat"), inst = path("inst.prm"), out = path("good.txt");
  const std::string mac = path("being_written.mac");
  // The temporary stream closes at the end of each statement, so the text is on disk before the
  // export runs.
  for (const auto& p : {raw, inst}) std::ofstream(p) << "keep me\n";
  Units units;
  ASSERT_NE(units.open(raw, Units::Mode::kRead, 11), 0);
  // This unit stays open for writing during the export, which exercises the scan over units in
  // file_in_use rather than the check for files being read.
  const int mu = units.open(mac, Units::Mode::kWrite, 40);
  ASSERT_NE(mu, 0);
  std::fputs("keep me\n", units.file(mu));
  // The first three answers are refused in turn and the fourth is accepted. The blank entry in
  // protect stands for an unset padded name and must match nothing.
  std::string terminal = run(raw + "\n" + inst + "\n" + mac + "\n" + out + "\n", "PNC ", "scan",
                             {1.0f}, {2.0f}, {1.0f}, &units, {std::string(66, ' '), inst});
  // Closing writes out the buffered text, so the file can be read back below.
  units.close(mu);
  EXPECT_NE(terminal.find(" ERROR - " + mac + " is in use by this run"), std::string::npos)
      << terminal;
  EXPECT_EQ(lines(mac), std::vector<std::string>{"keep me"});
  EXPECT_NE(terminal.find(" ERROR - " + raw + " is in use by this run"), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(" ERROR - " + inst + " is in use by this run"), std::string::npos)
      << terminal;
  EXPECT_EQ(lines(raw), std::vector<std::string>{"keep me"});
  EXPECT_EQ(lines(inst), std::vector<std::string>{"keep me"});
  // Two lines are the header and the single point, which shows that the fourth answer was used.
  EXPECT_EQ(lines(out).size(), 2u);
}

TEST_F(ExportTest, UncreatableFileAsksAgain) {
  // The parent directories do not exist, so the open fails and the second answer is needed.
  const std::string bad = path("no/such/dir/x.txt"), out = path("ok.txt");
  std::string terminal = run(bad + "\n" + out + "\n", "PNC ", "scan", {1.0f}, {2.0f}, {1.0f});
  EXPECT_NE(terminal.find(" ERROR - Unable to create file " + bad), std::string::npos);
  EXPECT_EQ(lines(out).size(), 2u);
}

TEST_F(ExportTest, EndOfInputStopsInsteadOfLooping) {
  EXPECT_THROW(run("", "PNTR", "bank", {1.0f, 2.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}), pv::Stop);
  // Each empty line sends the question round again; the third read then meets the end of input and
  // throws.
  EXPECT_THROW(run("\n\n", "PNTR", "bank", {1.0f, 2.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}), pv::Stop);
}

}  // namespace
}  // namespace pv::mainloop
