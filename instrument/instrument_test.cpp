// Tests of the keyed record store, instrument-file opening and dialogue, listing, incident spectrum.
#include "instrument/instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/stop.h"

namespace pv::instrument {
namespace {

// The dialogue is built from the members above it, so those must be declared first: members are
// initialised in declaration order. Tests script the answers through in and read the messages from
// out.
struct Env {
  Units units;
  std::istringstream in;
  std::ostringstream out;
  Dialogue d{units, in, out};
  Isam isam;
};

std::string temp_path(const std::string& name) { return std::string(POWVIEW_BINARY_DIR) + "/instrument_test_" + name; }

// Binary mode keeps the line ends exactly as given, which the form check in opnda depends on. The
// unnamed stream closes at the end of its statement, so the file is complete before the path is
// returned.
std::string write_file(const std::string& name, const std::string& text) {
  std::string p = temp_path(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// Records in 82-byte form from (key, body) pairs.
std::string records(const std::vector<std::pair<std::string, std::string>>& recs) {
  // resize pads or cuts, so each record comes out at 82 bytes whatever the lengths of key and
  // body, and opnda can use the file directly.
  std::string s;
  for (const auto& [k, b] : recs) {
    std::string r = k;
    r.resize(12, ' ');
    r += b;
    r.resize(80, ' ');
    s += r + "\r\n";
  }
  return s;
}

TEST(Inskey, Prefixes) {
  EXPECT_EQ(inskey(1), "INS  1");
  EXPECT_EQ(inskey(12), "INS 12");
  EXPECT_EQ(inskey(0), "INS   ");
}

// The constructor only opens the file; the store is loaded by the first readexp, or by calling
// startisam directly. Each Store has a fresh Env, so its records land in slot 0.
struct Store {
  Env e;
  int unit = 0;
  explicit Store(const std::string& name, const std::string& text) {
    unit = opnda(e.d, e.isam, write_file(name, text));
  }
  // The loop ends on the return of 1 that also resets the browse position, so a second call starts
  // again from the first key.
  std::vector<std::string> browse_keys() {
    std::vector<std::string> keys;
    std::string out;
    while (readexp(e.d, e.isam, unit, std::string(12, ' '), out, 80) == 0) keys.push_back(out.substr(0, 12));
    return keys;
  }
};

// The two blank keys count as a repeated key, so this runs the diminishing-increment branch, with
// gaps 3 and 1 for ten records. A blank sorts before the digits, so "INS  2" comes before "INS
// 10", and "PRCF1 " before "PRCF11".
TEST(Store, SortOrderBlankKeysAndTrailingBlanks) {
  std::vector<std::pair<std::string, std::string>> recs = {
      {"INS  1PRCF1A", "a"}, {"INS  1PRCF11", "b"}, {"", "blank 1"},        {"INS  1PRCF1 ", "c"},
      {"INS   HTYPE ", "  PNTR"}, {"INS  2ICONS ", "d"}, {"INS  1ICONS ", "e"}, {"INS 10ICONS ", "f"},
      {"INS   BANK  ", "    2"}, {"", "blank 2"}};
  Store s("sort", records(recs));
  ASSERT_NE(s.unit, 0);
  std::vector<std::string> want = {"INS   BANK  ", "INS   HTYPE ", "INS  1ICONS ", "INS  1PRCF1 ", "INS  1PRCF11",
                                   "INS  1PRCF1A", "INS  2ICONS ", "INS 10ICONS "};
  EXPECT_EQ(s.browse_keys(), want);  // blank keys dropped, blank before any letter or digit
  EXPECT_EQ(s.e.isam.slot[0].count, 10);
  EXPECT_EQ(s.e.isam.slot[0].index.size(), 8u);
}

TEST(Store, SortMatchesOrderingForManyKeys) {
  // Pseudo-random keys, including duplicates of prefixes: the index must be in key order.
  std::vector<std::pair<std::string, std::string>> recs;
  uint32_t x = 7;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    char buf[16];
    // The pieces fill 3 + 3 + 1 + 5 = 12 characters, exactly one key.
    std::snprintf(buf, sizeof buf, "INS%3uK%05u", (x >> 8) % 100, (x >> 4) % 40000);
    recs.push_back({buf, std::to_string(i)});
  }
  Store s("many", records(recs));
  auto keys = s.browse_keys();
  ASSERT_EQ(keys.size(), recs.size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// The diminishing-increment insertion sort written plainly on strings: the reference order,
// which matters only for repeated keys (their record order depends on the algorithm).
std::vector<int> reference_order(const std::vector<std::string>& keys) {
  const int n = int(keys.size());
  std::vector<int> idx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) idx[size_t(i)] = i + 1;
  int g = n;
  do {
    g = g == 15 ? 7 : (g / 8) * 2 + 1;
    // Positions are 1-based here, so i = g + 1 is the same element as i = g in startisam. Swapping
    // neighbours down the chain gives the same order as shifting entries and putting the held one
    // in last.
    for (int i = g + 1; i <= n; ++i)
      for (int j = i; j > g && keys[size_t(idx[size_t(j - g - 1)] - 1)] > keys[size_t(idx[size_t(j - 1)] - 1)]; j -= g)
        std::swap(idx[size_t(j - g - 1)], idx[size_t(j - 1)]);
  } while (g > 1);
  return idx;
}

// 700 records share at most 4 * 6 = 24 different keys, so repeats are certain and startisam must
// take its own sort, with gaps 175, 43, 11, 3 and 1.
TEST(Store, RepeatedKeysKeepTheSortsOrder) {
  std::vector<std::pair<std::string, std::string>> recs;
  std::vector<std::string> keys;
  uint32_t x = 99;
  for (int i = 0; i < 700; ++i) {
    x = x * 1664525u + 1013904223u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "INS  %uKEY%02u", (x >> 20) % 4, (x >> 8) % 6);
    recs.push_back({buf, std::to_string(i)});
    std::string k = buf;
    // buf has 11 characters; the blank makes it equal to the 12-character key that startisam reads
    // back from the file.
    k.resize(12, ' ');
    keys.push_back(k);
  }
  Store s("repeat", records(recs));
  startisam(s.e.d, s.e.isam, s.unit);
  EXPECT_EQ(s.e.isam.slot[0].index, reference_order(keys));
}

TEST(Store, LookupByKeyAndPrefix) {
  Store s("lookup", records({{"INS  1ICONS ", "   7000.00     -1.50      2.00"},
                             {"INS  1BNKPAR", "     1.500   150.000"},
                             {"INS  2BNKPAR", "     2.500    90.000"}}));
  std::string out;
  ASSERT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1ICONS ", out, 68), 0);
  EXPECT_EQ(out.size(), 68u);
  EXPECT_EQ(out.substr(0, 30), "   7000.00     -1.50      2.00");
  // a 6-character key matches the lowest key with that prefix; columns 7 on are returned
  ASSERT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1", out, 10), 0);
  EXPECT_EQ(out, "BNKPAR    ");
  EXPECT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  3ICONS ", out, 68), 1);
  EXPECT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1ICONSX", out, 68), 1);
  // DELETE removes a found key
  out = "DELETE";
  // This call overwrites out with the first six body characters, "     1", so the last lookup of
  // the test no longer asks for a delete. With BNKPAR gone, ICONS is the lowest key under the
  // prefix.
  ASSERT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1BNKPAR", out, 6), 0);
  EXPECT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1BNKPAR", out, 68), 1);
  ASSERT_EQ(readexp(s.e.d, s.e.isam, s.unit, "INS  1", out, 6), 0);
  EXPECT_EQ(out, "ICONS ");
}

TEST(Store, TwoStoresThenHalt) {
  Env e;
  const std::string f = write_file("slots", records({{"INS   BANK  ", "    1"}}));
  // Each call opens the same file on a unit of its own; no slot is taken until startisam runs.
  int u1 = opnda(e.d, e.isam, f), u2 = opnda(e.d, e.isam, f), u3 = opnda(e.d, e.isam, f);
  startisam(e.d, e.isam, u1);
  startisam(e.d, e.isam, u2);
  EXPECT_TRUE(checkisam(e.isam, u1));
  EXPECT_TRUE(checkisam(e.isam, u2));
  try {
    startisam(e.d, e.isam, u3);
    ADD_FAILURE() << "third store loaded";
  } catch (const pv::Stop& s) {
    EXPECT_EQ(s.message, "Halt in STARTISAM");
  }
  EXPECT_EQ(e.out.str(), " *** ERROR *** No more ISAM style files can be opened\n");
  closeisam(e.d, e.isam, u1);
  EXPECT_FALSE(checkisam(e.isam, u1));
  EXPECT_FALSE(e.units.is_open(u1));
  startisam(e.d, e.isam, u3);  // the freed slot is used again
  EXPECT_TRUE(checkisam(e.isam, u3));
}

TEST(Store, MoreThanTheLimitLoadsTheLimit) {
  std::string text;
  text.reserve(size_t(kMaxRecords + 10) * 82);
  char key[16];
  for (int i = 0; i < kMaxRecords + 10; ++i) {
    // The numbers count down: record r has 50011 - r, so record 50000 holds 11 and record 50001
    // holds 10. The file is thus in reverse key order, which shows that the limit goes by position
    // in the file, not by key.
    std::snprintf(key, sizeof key, "K%011d", kMaxRecords + 10 - i);
    std::string r = key;
    r.resize(80, ' ');
    text += r + "\r\n";
  }
  Store s("limit", text);
  std::string out;
  EXPECT_EQ(readexp(s.e.d, s.e.isam, s.unit, "K00000000011", out, 68), 0);  // record 50000
  EXPECT_EQ(readexp(s.e.d, s.e.isam, s.unit, "K00000000010", out, 68), 1);  // record 50001
  EXPECT_EQ(s.e.isam.slot[0].count, kMaxRecords);
  EXPECT_NE(s.e.out.str().find("has 50010 records; only the first 50000 are loaded"), std::string::npos)
      << s.e.out.str();
}

// ---- opnda: direct use or scratch copy ----
struct FormCase {
  const char* name;
  std::string text;
  bool scratch;
};

class OpndaTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(OpndaTest, RecordsReadTheSame) {
  const FormCase& c = GetParam();
  Env e;
  int unit = opnda(e.d, e.isam, write_file(c.name, c.text));
  ASSERT_NE(unit, 0);
  EXPECT_EQ(e.isam.scratch.count(unit), c.scratch ? 1u : 0u);
  std::string out;
  ASSERT_EQ(readexp(e.d, e.isam, unit, "INS  1ICONS ", out, 68), 0);
  EXPECT_EQ(out.substr(0, 30), "   7000.00     -1.50      2.00");
  ASSERT_EQ(readexp(e.d, e.isam, unit, "INS   HTYPE ", out, 68), 0);
  EXPECT_EQ(out.substr(0, 6), "  PNTR");
  EXPECT_EQ(out.find_first_not_of(' ', 6), std::string::npos);  // line ends and overlong tails not in the body
  if (c.scratch) {
    // 82-byte records; the copy's name is gone while it is still being read
    std::FILE* fp = e.units.file(unit);
    ASSERT_EQ(std::fseek(fp, 0, SEEK_END), 0);
    // 164 bytes mean exactly two records: a final line end adds no empty record, and a missing one
    // loses no line.
    EXPECT_EQ(std::ftell(fp), 2 * 82);
    EXPECT_FALSE(std::filesystem::exists(e.isam.scratch[unit]));
  }
  closeisam(e.d, e.isam, unit);
  EXPECT_FALSE(e.units.is_open(unit));
  EXPECT_EQ(e.isam.scratch.count(unit), 0u);
}

// In the "long" case the first line has 18 + 62 = 80 characters before TAIL, so the tail starts in
// column 81 and must be cut. Its second line has no line end, which tests how opnda takes the last
// line.
INSTANTIATE_TEST_SUITE_P(
    Forms, OpndaTest,
    ::testing::Values(
        FormCase{"direct", records({{"INS   HTYPE ", "  PNTR"}, {"INS  1ICONS ", "   7000.00     -1.50      2.00"}}),
                 false},
        FormCase{"lf", "INS   HTYPE   PNTR\nINS  1ICONS    7000.00     -1.50      2.00\n", true},
        FormCase{"crlf", "INS   HTYPE   PNTR\r\nINS  1ICONS    7000.00     -1.50      2.00\r\n", true},
        FormCase{"long", "INS   HTYPE   PNTR" + std::string(62, ' ') + "TAIL BEYOND COLUMN 80\n" +
                             "INS  1ICONS    7000.00     -1.50      2.00",
                 true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Opnda, MissingEmptyAndBinaryFiles) {
  Env e;
  EXPECT_EQ(opnda(e.d, e.isam, temp_path("does_not_exist")), 0);
  int u = opnda(e.d, e.isam, write_file("empty", ""));
  ASSERT_NE(u, 0);
  std::string out;
  EXPECT_EQ(readexp(e.d, e.isam, u, "INS   HTYPE ", out, 68), 1);
  closeisam(e.d, e.isam, u);
  std::string bin;
  // 131 is odd, so the bytes run through all 256 values, line ends and zeros included. 100000
  // divided by 82 leaves 42 over, so the file is copied into records instead of being used
  // directly.
  for (int i = 0; i < 100000; ++i) bin.push_back(char((i * 131 + 7) & 0xFF));
  u = opnda(e.d, e.isam, write_file("binary", bin));
  ASSERT_NE(u, 0);
  EXPECT_EQ(readexp(e.d, e.isam, u, "INS   HTYPE ", out, 68), 1);
  while (readexp(e.d, e.isam, u, std::string(12, ' '), out, 80) == 0) EXPECT_EQ(out.size(), 80u);
  closeisam(e.d, e.isam, u);
}

// ---- opninst dialogue ----
TEST(Opninst, DialogueTexts) {
  Env e;
  const std::string good = write_file("good.prm", records({{"INS   HTYPE ", "  PNTR"}}));
  // The script walks through the loop: help, a refused .EXP name, a missing file, then "/" for the
  // default, which ends it.
  e.in.str("?\nfile.EXP\n" + temp_path("missing.prm") + "\n/\n");
  std::string name(66, ' ');
  int unit = opninst(e.d, e.isam, 0, name, good);
  ASSERT_NE(unit, 0);
  EXPECT_TRUE(checkisam(e.isam, unit));
  EXPECT_EQ(name.substr(0, good.size()), good);
  const std::string o = e.out.str();
  EXPECT_NE(o.find(" Default instrument file name: " + good + "\n Enter instrument parameter file name(<?>,$,/,QUIT) >"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find(" This file must be in standard NEXA format\n  $    - to run system command\n"
                   "  QUIT - to exit from program\n  /    - for default (if any)\n"),
            std::string::npos);
  EXPECT_NE(o.find(" ERROR - You cannot use an experiment file as an instrument parameter file - try again\n"),
            std::string::npos);
  EXPECT_NE(o.find(" ERROR - File not found: " + temp_path("missing.prm") + "\n"), std::string::npos);

  // A file in use: keep it
  e.out.str("");
  // clear drops any end-of-input state left by the first dialogue; setting a new string does not
  // reset it.
  e.in.clear();
  e.in.str("Y\n");
  EXPECT_EQ(opninst(e.d, e.isam, unit, name, good), unit);
  EXPECT_NE(e.out.str().find(" The current instrument parameter file is\n " + good + "\n Do you wish to use it (<Y>/N)? >"),
            std::string::npos)
      << e.out.str();

  // With no default name the prompt leaves out "/", and a fresh Env keeps this output apart from
  // the texts above.
  Env q;
  q.in.str("QUIT\n");
  std::string n2(66, ' ');
  try {
    opninst(q.d, q.isam, 0, n2, "");
    ADD_FAILURE() << "QUIT did not stop";
  } catch (const pv::Stop& s) {
    EXPECT_EQ(s.message, "Program stopped in OPNINST");
  }
  EXPECT_NE(q.out.str().find("Enter instrument parameter file name(<?>,$,QUIT) >"), std::string::npos);
}

TEST(Lstbank, ListsExampleSets) {
  Env e;
  int u = opnda(e.d, e.isam, std::string(POWVIEW_SOURCE_DIR) + "/examples/tof.prm");
  ASSERT_NE(u, 0);
  lstbank(e.d, e.isam, u, 6, "PNTR");
  const std::string o = e.out.str();
  EXPECT_EQ(o.rfind(" Available banks of data:\n", 0), 0u) << o;
  EXPECT_NE(o.find(" Bank  1: Bank1 150deg    7000.00     -1.50      2.00"), std::string::npos) << o;
  EXPECT_NE(o.find(" Bank  6: Bank6 45deg "), std::string::npos) << o;
  // One heading line and six sets give seven line ends, so none of the six was skipped.
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 7);
}

// ---- incident spectrum ----
TEST(Calincnt, TypeZeroAndUnknownTypeGiveOne) {
  Env e;
  std::vector<float> tof = {1, 2, 3}, yi;
  calincnt(e.d, 0, {}, 0, 0, 3, tof, yi);
  EXPECT_EQ(yi, std::vector<float>(3, 1.0f));
  EXPECT_EQ(e.out.str(), "");
  calincnt(e.d, 7, {1, 2, 3}, 0, 0, 3, tof, yi);
  EXPECT_EQ(yi, std::vector<float>(3, 1.0f));
  EXPECT_NE(e.out.str().find("Incident spectrum type 7 is not known"), std::string::npos);
}

TEST(Calincnt, FormsGiveTheReciprocalOfTheSpectrum) {
  Env e;
  std::vector<float> tof, yi;
  for (int i = 1; i <= 200; ++i) tof.push_back(0.1f * float(i));
  // A8 and A9 are zero, so the expected formula below leaves out the T^4 term. Passing 0 for both
  // tmin and tmax turns the clamping off.
  const std::array<float, 12> a1 = {0.5f, 3.0f, 0.25f, 1.0f, 0.1f, 0.5f, 0.01f, 0, 0, 0.2f, 1e-4f, 0};
  calincnt(e.d, 1, a1, 0, 0, int(tof.size()), tof, yi);
  for (size_t i = 0; i < tof.size(); ++i) {
    double t = tof[i];
    double io = 0.5 + 3 * std::exp(-0.25 * t) + std::exp(-0.1 * t * t) + 0.5 * std::exp(-0.01 * t * t * t) +
                0.2 * std::exp(-1e-4 * std::pow(t, 5));
    // Dividing by io makes the tolerance relative: 1e-5 of the expected value.
    ASSERT_NEAR(yi[i], 1 / io, 1e-5 / io) << t;
  }
  // A5 = 1 turns the tail into 2 / T, and A6 = 3 with A7 = 6 gives the cut-off. T runs from 0.1 to
  // 20, so both limits, 1 and 15, come into play.
  const std::array<float, 12> a2 = {0.2f, 5.0e4f, 40.0f, 2.0f, 1.0f, 3.0f, 6.0f, 0, 0, 0, 0, 0};
  calincnt(e.d, 2, a2, 1.0f, 15.0f, int(tof.size()), tof, yi);
  for (size_t i = 0; i < tof.size(); ++i) {
    double t = std::clamp(double(tof[i]), 1.0, 15.0);  // limits clamp the argument
    double io = 0.2 + 5e4 * std::pow(t, -5) * std::exp(-40 / (t * t)) + 2 / t / (1 + std::pow(t / 3, 6));
    ASSERT_NEAR(yi[i], 1 / io, 1e-4 / io) << t;
    ASSERT_GT(yi[i], 0);
  }
  EXPECT_EQ(e.out.str(), "");
}

TEST(Calincnt, NonPositiveSpectrumGivesOneWithMessage) {
  Env e;
  std::vector<float> tof = {1, 2, 3, 0}, yi;
  // Because A3 is 0 the exponential is 1 at every T, so the sum -1 + 0.5 does not vary, and the
  // zero coefficients add nothing.
  calincnt(e.d, 1, {-1.0f, 0.5f, 0.0f}, 0, 0, 4, tof, yi);  // Io = -0.5 everywhere
  EXPECT_EQ(yi, std::vector<float>(4, 1.0f));
  EXPECT_NE(e.out.str().find("not positive at 4 points"), std::string::npos);
  e.out.str("");
  // At T = 1 Io is exp(-1), about 0.37, so yi is about 2.72. Only the fourth point, T = 0, is
  // counted as bad. A6 = 0 switches the cut-off off, which avoids dividing by it.
  calincnt(e.d, 2, {0, 1, 1, 0, 0, 0, 0}, 0, 0, 4, tof, yi);  // T = 0 is outside the Maxwellian form
  EXPECT_EQ(yi[3], 1.0f);
  EXPECT_GT(yi[0], 0);
  EXPECT_NE(e.out.str().find("not positive at 1 points"), std::string::npos);
}

}  // namespace
}  // namespace pv::instrument
