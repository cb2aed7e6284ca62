// The Tektronix layer: addresses, GIN reply decoding, and the byte stream of a small plot
// with one cursor read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plot/device.h"
#include "plot/tests/plot_fixture.h"

namespace {

TEST(Tek, Addresses) {
  // The bytes are high y, an extra byte with the two lowest bits of y and x, low y, high x and low
  // x. Each has a fixed tag, which is what remains at the origin.
  EXPECT_EQ(pv::plot::tek_address(0, 0), std::string("\x20\x60\x60\x20\x40", 5));
  EXPECT_EQ(pv::plot::tek_address(4095, 3119), std::string("\x38\x6f\x6b\x3f\x5f", 5));
  // (400, 400): HiY 3, extra 0, LoY 100/4... checked field by field.
  std::string a = pv::plot::tek_address(401, 402);
  // 401 and 402 differ in their lowest two bits, so swapped coordinates would show in the extra
  // byte: (2 << 2) | 1 = 9, giving 0x69.
  EXPECT_EQ(a[0], 0x20 | (402 >> 7));
  EXPECT_EQ(a[1], 0x60 | ((402 & 3) << 2) | (401 & 3));
  EXPECT_EQ(a[2], 0x60 | ((402 >> 2) & 31));
  EXPECT_EQ(a[3], 0x20 | (401 >> 7));
  EXPECT_EQ(a[4], 0x40 | ((401 >> 2) & 31));
  // Each coordinate is limited by itself: -5 becomes 0 and 99999 becomes 3119, the top row.
  EXPECT_EQ(pv::plot::tek_address(-5, 99999), pv::plot::tek_address(0, 3119)) << "clamped";
}

TEST(Tek, GinReplies) {
  struct Case {
    std::vector<unsigned char> bytes;
    char key;
    int x, y;
  } cases[] = {
      {{0x77, 0x30, 0x27, 0x2c, 0x20}, 'w', 519, 384},  // key w
      {{0xec, 0x23, 0x26, 0x23, 0x24}, 'A', 102, 100},  // left button
      {{0xed, 0x23, 0x26, 0x23, 0x24}, 'D', 102, 100},  // middle button
      {{0xf2, 0x3c, 0x25, 0x35, 0x3a}, 'X', 901, 698},  // right button
      {{0xcc, 0x20, 0x20, 0x20, 0x20}, 'A', 0, 0},      // shift + left
  };
  // A reply is the key, then high x, low x, high y and low y with five bits each: 0x30 and 0x27
  // give 16 * 32 + 7 = 519. Button bytes have the top bit set; without it they read l, m, r or L
  // and become A, D, X and A.
  for (const Case& c : cases) {
    char key = 0;
    int x = -1, y = -1;
    ASSERT_TRUE(pv::plot::tek_decode_gin(c.bytes.data(), 5, key, x, y));
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  // Three bytes hold the key and x but no y, so the reply must be refused.
  unsigned char short_reply[3] = {0x77, 0x30, 0x27};
  char key;
  int x, y;
  EXPECT_FALSE(pv::plot::tek_decode_gin(short_reply, 3, key, x, y));
}

class TekPlot : public pvtest::PlotTest {};

TEST_F(TekPlot, ByteStreamOfSmallPlotWithCursor) {
  char* buf = nullptr;
  std::size_t len = 0;
  // Collects the device output in memory, while a pipe stands in for the terminal's answers.
  std::FILE* mem = open_memstream(&buf, &len);
  ASSERT_NE(mem, nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Key h at 10-bit (519, 384) with a CR terminator, then the right button (exit).
  const unsigned char replies[] = {0x68, 0x30, 0x27, 0x2c, 0x20, '\r',
                                   0xf2, 0x3c, 0x25, 0x35, 0x3a};
  ASSERT_EQ(write(fds[1], replies, sizeof replies), static_cast<ssize_t>(sizeof replies));
  // With the write end closed, a read beyond the two replies meets end of file instead of blocking
  // the test.
  close(fds[1]);
  start("C\nN\n\n");
  // Replaces the opening of the screen device, so the dialogue answer C leads to the memory stream
  // and the pipe.
  g->open_device = [&](const std::string& name) {
    EXPECT_EQ(name, "/TK41");
    return pv::plot::open_tek_device(mem, fds[0], false);
  };
  pv::plot::strtgr(*dlg, *g, "POWVIEW");
  float x[3] = {1.0f, 2.0f, 3.0f}, y[3] = {10.0f, 20.0f, 15.0f};
  pv::plot::Titles t{"Tek title" + std::string(57, ' '), std::string(66, ' '),
                     std::string(66, ' ')};
  int nq = 2;
  float xq[2] = {0, 0};
  pv::plot::plothst(*dlg, *g, 3, x, y, 0, 0, 0, nullptr, nullptr, 8 | 1, t, "TOF, msec",
                    "Counts/\\gmsec.", 0, nullptr, 0, nq, xq);
  pv::plot::endgrf(*g);
  // buf and len are valid only after a flush or close of the stream. The bytes are copied before
  // buf, which the caller must free, is released.
  std::fflush(mem);
  std::string s(buf, len);
  std::fclose(mem);
  std::free(buf);
  close(fds[0]);
  // Page -1..13 x -1.7..8.3 on 4095 x 3099: 292.5 addresses per unit, 87 rows below.
  const std::string GS = "\x1d", US = "\x1f";
  // Switches the terminal to Tektronix mode and clears the page before anything is drawn.
  ASSERT_EQ(s.substr(0, 8), "\x1b[?38h\x1b\x0c");
  // Data area x 0 to 12.5 starts one unit from the left: 292.5 rounds to 293, 13.5 * 292.5 to
  // 3949, and y is 87 + 1.7 * 292.5 = 584.
  EXPECT_NE(s.find(GS + pv::plot::tek_address(293, 584) + pv::plot::tek_address(3949, 584)),
            std::string::npos)
      << "bottom frame line";
  EXPECT_NE(s.find(US + "Tek title"), std::string::npos);
  EXPECT_NE(s.find(US + "TOF, msec"), std::string::npos);
  EXPECT_NE(s.find(US + "C"), std::string::npos) << "vertical y title, one character a cell";
  EXPECT_EQ(pv::plot::plain_text("Counts/\\gmsec."), "Counts/usec.");
  EXPECT_EQ(count(s, "\x1b\x1a"), 2) << "two GIN reads";
  // The height readout of the key h: page y = -1.7 + (4*384 - 87)/292.5 -> data y.
  float py = -1.7f + (4 * 384 - 87) / 292.5f;
  const auto& p = g->plimits;
  // The cursor's 384 is a 10-bit value, hence the factor 4 to reach plot addresses; py comes to
  // about 3.25 of the 7.5 units.
  float ty = p.ymin + py * (p.ymax - p.ymin) / 7.5f;
  char want[32];
  std::snprintf(want, sizeof want, "%11.4f", ty);
  std::string digits(want);
  // Compares just the first five characters after the blanks, so rounding in the last decimals
  // does not matter.
  EXPECT_NE(s.find(digits.substr(digits.find_first_not_of(' '), 5)), std::string::npos)
      << "readout " << want;
  EXPECT_EQ(s.substr(s.size() - 3), US + "\x1b\x03") << "back to text mode";
  EXPECT_EQ(nq, 0) << "H shows, only P saves";
}

}  // namespace

namespace {

// What each device makes of the text escapes and of hostile bytes.
TEST(TextForDevices, EscapesAndHostileBytes) {
  struct Case {
    std::string in, plain, giza;
  } cases[] = {
      {"D-spacing, \\A", "D-spacing, A", "D-spacing, \\A"},
      {"Q-spacing, \\A\\u-1", "Q-spacing, A^-1", "Q-spacing, \\A\\u-1"},
      {"2\\gH, deg", "2th, deg", "2\\gH, deg"},
      {"Counts/\\gmsec.", "Counts/usec.", "Counts/\\gmsec."},
      {"X10\\u 3\\d", "X10^ 3", "X10\\u 3\\d"},
      {"a_b^c{d}", "a_b^c{d}", "a\\_b\\^c\\{d\\}"},
      {"x\\y \\\\ end\\", "x\\y \\ end\\", "x\\\\y \\\\ end\\\\"},
      {"\x01\x03"
       "ok\x1b\x7f\xc3\x85",
       "ok", "??ok????"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pv::plot::plain_text(c.in), c.plain) << c.in;
    EXPECT_EQ(pv::plot::giza_text(c.in), c.giza) << c.in;
  }
}

}  // namespace
