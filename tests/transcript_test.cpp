// End-to-end transcript tests: scripted standard input through the built powview, with the
// expected standard output, standard error, exit status and written files.
//
// Each case is a directory tests/transcripts/<name>/ holding
//   stdin            the input fed to the program
//   stdout, stderr   the expected streams (the banner's 24-character date masked as '#')
//   status           optional: the expected exit status (default 0)
//   argv0            optional: the first command-line word (default: the program's path)
//   expect/<file>    optional: files the run must leave in its working directory
//   absent           optional: names of files the run must not leave behind
//   positions        optional: refined peak positions to compare with the generated ones of
//                    examples/peaks.txt, one line per peak of a results file, in list order:
//                      <results file> <raw file> <bank> <d-spacing> <tolerance> <esds>
//                    the peak's " I" value of the last run written to the results file must lie
//                    within <tolerance> (plot units: ms, degrees, keV) and, when <esds> is above
//                    0, within <esds> times its position esd of the true position; the number
//                    of peaks written must equal the number of lines for that file ('#' starts
//                    a comment line)
//   contains/<file>  optional: lines that must each be a line of <file> after the run, in
//                    this order (other lines may come between them)
// The working directory is a fresh copy of tests/data/, with examples/ copied beside it. Every run is bounded by a timeout,
// so input that makes the program loop fails the test instead of hanging it.
// With POWVIEW_REGEN=1 in the environment the expected files are rewritten from the run
// (for review with git diff before committing).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = POWVIEW_SOURCE_DIR;
const fs::path kCases = kSource / "tests" / "transcripts";
const fs::path kData = kSource / "tests" / "data";

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Replaces the 24 characters after "Distributed on " with '#'.
std::string mask_date(std::string text) {
  const std::string tag = "Distributed on ";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    size_t from = at + tag.size();
    for (size_t i = from; i < std::min(text.size(), from + 24); ++i) text[i] = '#';
  }
  return text;
}

std::vector<std::string> case_names() {
  std::vector<std::string> v;
  if (!fs::exists(kCases)) return v;
  for (const auto& e : fs::directory_iterator(kCases))
    if (e.is_directory() && fs::exists(e.path() / "stdin")) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

struct RunResult {
  int status = -1;
  std::string out, err;
  fs::path dir;
};

// Runs powview in a fresh copy of the test data with `input` on standard input.
RunResult run_powview(const std::string& name, const fs::path& input, const std::string& argv0) {
  RunResult r;
  r.dir = fs::temp_directory_path() / ("pv_transcript_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(r.dir);
  fs::create_directories(r.dir);
  if (fs::exists(kData))
    fs::copy(kData, r.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (fs::exists(kSource / "examples")) fs::copy(kSource / "examples", r.dir / "examples");
  const std::string exe = POWVIEW_EXE;
  std::string cmd = "cd '" + r.dir.string() + "' && env -u LENPAGE -u DISPLAY timeout 60 bash -c " +
                    "'exec -a \"$0\" \"$1\"' '" + (argv0.empty() ? exe : argv0) + "' '" + exe +
                    "' < '" + input.string() + "' > out.txt.run 2> err.txt.run";
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(r.dir / "out.txt.run");
  r.err = slurp(r.dir / "err.txt.run");
  fs::remove(r.dir / "out.txt.run");
  fs::remove(r.dir / "err.txt.run");
  return r;
}

// A generated peak position of examples/peaks.txt in plot units (ms, degrees, keV): the Ka1
// line of `raw`, `bank` and the d-spacing written as `d`; NaN when there is none.
double true_position(const std::string& raw, int bank, const std::string& d) {
  std::istringstream lines(slurp(kSource / "examples" / "peaks.txt"));
  for (std::string l; std::getline(lines, l);) {
    if (l.empty() || l[0] == '#' || l.find("(Ka2)") != std::string::npos) continue;
    std::istringstream w(l);
    std::string file, tag, dtag, dval, kind, unit;
    int b = 0;
    double pos = 0.0;
    if (!(w >> file >> tag >> b >> dtag >> dval >> kind >> pos >> unit)) continue;
    if (file != raw || b != bank || dval != d) continue;
    if (unit == "us") return pos / 1000.0;
    if (unit == "cdeg") return pos / 100.0;
    if (unit == "keV") return pos;
  }
  return std::nan("");
}

// Peak positions and their esds from the last run written to a results file: the " I" lines
// of the " Input for POWVIEW:" block and the first field of each peak's " Esd" line.
struct WrittenPeaks {
  std::vector<double> pos, esd;
};

WrittenPeaks written_peaks(const std::string& text) {
  WrittenPeaks w;
  size_t at = text.rfind(" Peak fit results for ");
  if (at == std::string::npos) return w;
  std::istringstream lines(text.substr(at));
  bool in_list = false, after_peak = false;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind(" Peak no.", 0) == 0) after_peak = true;
    if (after_peak && l.rfind(" Esd ", 0) == 0 && l.size() >= 24) {
      w.esd.push_back(std::atof(l.substr(12, 12).c_str()));
      after_peak = false;
    }
    if (l == " Input for POWVIEW:") { in_list = true; continue; }
    if (l == " Input for CRYSFIRE:") break;
    if (in_list && l.rfind(" I", 0) == 0) w.pos.push_back(std::atof(l.c_str() + 2));
  }
  return w;
}

// Checks the `positions` file of a case against the results files of the run in `dir`.
void check_positions(const fs::path& table, const fs::path& dir) {
  std::istringstream lines(slurp(table));
  std::vector<std::string> files;
  std::vector<std::vector<std::vector<std::string>>> rows;  // per results file, its lines
  for (std::string l; std::getline(lines, l);) {
    std::istringstream w(l);
    std::vector<std::string> f;
    for (std::string t; w >> t;) f.push_back(t);
    if (f.empty() || f[0][0] == '#') continue;
    ASSERT_EQ(f.size(), 6u) << "bad positions line: " << l;
    auto it = std::find(files.begin(), files.end(), f[0]);
    if (it == files.end()) {
      files.push_back(f[0]);
      rows.emplace_back();
      it = files.end() - 1;
    }
    rows[size_t(it - files.begin())].push_back(f);
  }
  for (size_t n = 0; n < files.size(); ++n) {
    const fs::path got = dir / files[n];
    ASSERT_TRUE(fs::exists(got)) << got << " was not written";
    const WrittenPeaks w = written_peaks(slurp(got));
    ASSERT_EQ(w.pos.size(), rows[n].size()) << "peaks written to " << files[n];
    ASSERT_EQ(w.esd.size(), rows[n].size()) << "peak esd lines in " << files[n];
    for (size_t i = 0; i < rows[n].size(); ++i) {
      const auto& f = rows[n][i];
      const double truth = true_position(f[1], std::stoi(f[2]), f[3]);
      ASSERT_FALSE(std::isnan(truth)) << f[1] << " bank " << f[2] << " d " << f[3]
                                      << " is not in examples/peaks.txt";
      const double tol = std::stod(f[4]), k = std::stod(f[5]);
      const double dev = std::fabs(w.pos[i] - truth);
      EXPECT_LE(dev, tol) << files[n] << " peak " << i + 1 << ": refined " << w.pos[i]
                          << ", generated " << truth;
      if (k > 0.0) {
        EXPECT_GT(w.esd[i], 0.0) << files[n] << " peak " << i + 1 << ": no position esd";
        EXPECT_LE(dev, k * w.esd[i]) << files[n] << " peak " << i + 1 << ": refined "
                                     << w.pos[i] << " esd " << w.esd[i] << ", generated "
                                     << truth;
      }
    }
  }
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesExpected) {
  const std::string name = GetParam();
  const fs::path cdir = kCases / name;
  const std::string argv0 = fs::exists(cdir / "argv0") ? trim(slurp(cdir / "argv0")) : "";
  RunResult r = run_powview(name, cdir / "stdin", argv0);
  const std::string out = mask_date(r.out);
  const bool regen = std::getenv("POWVIEW_REGEN") != nullptr;
  if (regen) {
    spit(cdir / "stdout", out);
    spit(cdir / "stderr", r.err);
    if (fs::exists(cdir / "expect"))
      for (const auto& e : fs::directory_iterator(cdir / "expect"))
        spit(e.path(), fs::exists(r.dir / e.path().filename()) ? slurp(r.dir / e.path().filename())
                                                                : std::string());
  }
  int want_status = fs::exists(cdir / "status") ? std::stoi(slurp(cdir / "status")) : 0;
  EXPECT_EQ(r.status, want_status) << "exit status (124 = timed out)";
  EXPECT_EQ(out, slurp(cdir / "stdout"));
  EXPECT_EQ(r.err, slurp(cdir / "stderr"));
  if (fs::exists(cdir / "expect")) {
    for (const auto& e : fs::directory_iterator(cdir / "expect")) {
      const fs::path got = r.dir / e.path().filename();
      ASSERT_TRUE(fs::exists(got)) << got << " was not written";
      EXPECT_EQ(slurp(got), slurp(e.path())) << "file " << e.path().filename();
    }
  }
  if (fs::exists(cdir / "contains")) {
    for (const auto& e : fs::directory_iterator(cdir / "contains")) {
      std::istringstream want(slurp(e.path()));
      std::istringstream have(slurp(r.dir / e.path().filename()));
      std::string w, h;
      bool found = true;
      while (found && std::getline(want, w)) {
        if (w.empty()) continue;
        found = false;
        while (std::getline(have, h))
          if (h == w) { found = true; break; }
        EXPECT_TRUE(found) << "line \"" << w << "\" not in " << e.path().filename();
      }
    }
  }
  if (fs::exists(cdir / "positions")) check_positions(cdir / "positions", r.dir);
  if (fs::exists(cdir / "absent")) {
    std::istringstream names(slurp(cdir / "absent"));
    for (std::string f; names >> f;) EXPECT_FALSE(fs::exists(r.dir / f)) << f << " left behind";
  }
  if (!HasFailure()) fs::remove_all(r.dir);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcript, ::testing::ValuesIn(case_names()),
                         [](const auto& p) { return p.param; });

// The banner shows the program file's date, and blanks when the file cannot be examined.
TEST(Banner, DateFromProgramFileOrBlank) {
  const fs::path input = fs::temp_directory_path() / ("pv_banner_" + std::to_string(::getpid()));
  spit(input, "X\n");
  RunResult real = run_powview("banner_real", input, "");
  RunResult none = run_powview("banner_none", input, "no-such-program-file");
  fs::remove(input);
  fs::remove_all(real.dir);
  fs::remove_all(none.dir);
  const std::string tag = "Distributed on ";
  auto date_of = [&](const std::string& out) {
    size_t at = out.find(tag);
    return at == std::string::npos ? std::string("<missing>") : out.substr(at + tag.size(), 24);
  };
  EXPECT_EQ(date_of(none.out), std::string(24, ' '));
  std::string d = date_of(real.out);
  EXPECT_EQ(d.size(), 24u);
  EXPECT_NE(d, std::string(24, ' '));
  EXPECT_NE(d.find(':'), std::string::npos) << d;  // a time of day hh:mm:ss
}

// The example session of the README runs on the bundled example data: it ends with the stop
// line and status 0, writes the text export, a PostScript page and a results file whose peak
// lies where the example was generated (13437.262 us), and the README's session block is a
// verbatim excerpt of its transcript.
TEST(Readme, ExampleSessionRunsAndMatchesTheReadme) {
  const fs::path dir = fs::temp_directory_path() / ("pv_readme_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(kSource / "examples", dir, fs::copy_options::recursive);
  const std::string cmd = "cd '" + dir.string() + "' && printf '@R\\nsession.mac\\n' | env -u " +
                          "LENPAGE -u DISPLAY timeout 60 '" + POWVIEW_EXE + "' > out.run 2> err.run";
  int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "status " << rc;
  const std::string out = mask_date(slurp(dir / "out.run"));
  EXPECT_EQ(slurp(dir / "err.run"), "STOP POWVIEW terminated successfully statement executed\n");

  std::istringstream exported(slurp(dir / "tof-bank1.txt"));
  int nlines = 0;
  for (std::string l; std::getline(exported, l);) ++nlines;
  EXPECT_EQ(nlines, 3000);  // header + 2999 points of the 3000-point bank
  const std::string ps = slurp(dir / "POWVIEW.PS");
  EXPECT_NE(ps.find("%%Page:   1  1"), std::string::npos);
  EXPECT_NE(ps.find("%%Trailer"), std::string::npos);
  const std::string results = slurp(dir / "tof-fit.txt");
  size_t at = results.find("Input for POWVIEW:\n I ");
  ASSERT_NE(at, std::string::npos) << results;
  const float pos = std::stof(results.substr(at + std::string("Input for POWVIEW:\n I ").size()));
  EXPECT_NEAR(pos, 13.437262f, 0.0002f);  // generated position; the esd is 6.5e-5 ms
  EXPECT_FALSE(fs::exists(dir / "PLOTFL.TMP"));

  const fs::path readme = kSource / "README.md";
  const std::string text = slurp(readme);
  const std::string begin = "<!-- session:begin -->\n```\n", end = "```\n<!-- session:end -->";
  size_t b = text.find(begin), e = text.find(end);
  ASSERT_NE(b, std::string::npos) << "README has no session block";
  ASSERT_NE(e, std::string::npos);
  b += begin.size();
  ASSERT_LE(b, e);
  const std::string block = mask_date(text.substr(b, e - b));
  EXPECT_GE(std::count(block.begin(), block.end(), '\n'), 20) << "session block too short";
  EXPECT_NE(out.find(block), std::string::npos) << "README session block is not in the run:\n"
                                                << out;
  if (std::getenv("POWVIEW_REGEN")) spit(dir.string() + ".transcript", out);
  fs::remove_all(dir);
}

}  // namespace
