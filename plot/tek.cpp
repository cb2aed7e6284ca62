// Tektronix 4010/4014 screen layer: 12-bit vector graphics and alpha text written to the
// terminal, GIN (crosshair) cursor reads decoded from the terminal's replies.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plot/device.h"

namespace pv::plot {

namespace {

// GS switches the terminal to vector mode and US back to text. After ESC, FF erases the screen and
// SUB turns on the crosshair.
constexpr char ESC = 0x1b, GS = 0x1d, US = 0x1f, FF = 0x0c, SUB = 0x1a, ETX = 0x03;
constexpr int kTekW = 4095, kTekH = 3099;  // stays clear of the top rows (3100..3119)

// Character sizes of the 4014: selector, cell width and line height in 12-bit units.
struct CharSize {
  char sel;
  int w, h;
};
// Ordered from largest to smallest; ptxt picks by line height and sends the selector after an ESC.
constexpr CharSize kSizes[4] = {{'8', 55, 89}, {'9', 50, 82}, {':', 34, 54}, {';', 31, 49}};

// Maps window coordinates to 12-bit screen addresses and writes them through a buffered stream. It
// tracks the terminal's mode, line style and character size, so methods that send control codes
// must keep graph_, style_ and size_ true to what the terminal was told.
class TekDevice final : public ScreenDevice {
 public:
  TekDevice(std::FILE* out, int in_fd, bool own) : out_(out), in_(in_fd), own_(own) {}
  ~TekDevice() override { clos(); }

  void scr(int, float, float, float) override {}
  void eras() override {
    put(std::string{ESC} + "[?38h");  // xterm: to the Tek window (ignored by a terminal)
    put(std::string{ESC, FF});
    // After an erase the mode, style and size count as unknown, so the next sls and ptxt send
    // their selectors again.
    graph_ = false;
    style_ = -1;
    size_ = -1;
  }
  void ask(bool) override {}
  void qvsz(float& x1, float& x2, float& y1, float& y2) override {
    x1 = 0;
    y1 = 0;
    // 4096 addresses / 400 = 10.24 inches, and 3120 / 400 = 7.8.
    x2 = 10.24f;  // 400 addresses per inch
    y2 = 7.8f;
  }
  void vsiz(float, float, float, float) override {}
  void wnad(float x1, float x2, float y1, float y2) override {
    wx1_ = x1;
    wx2_ = x2;
    wy1_ = y1;
    wy2_ = y2;
    float w = x2 - x1, h = y2 - y1;
    if (!(w > 0) || !(h > 0)) {
      scale_ = 1;
      ox_ = oy_ = 0;
      return;
    }
    // The smaller scale serves both axes so circles stay round, and the offsets centre the window.
    // A window 10 by 7.5 gives min(409.5, 413.2) = 409.5, with ox_ 0 and oy_ about 13.9.
    scale_ = std::min(kTekW / w, kTekH / h);
    ox_ = (kTekW - scale_ * w) / 2;
    oy_ = (kTekH - scale_ * h) / 2;
  }
  void qwin(float& x1, float& x2, float& y1, float& y2) override {
    x1 = wx1_;
    x2 = wx2_;
    y1 = wy1_;
    y2 = wy2_;
  }
  void move(float x, float y) override {
    cx_ = tx(x);
    cy_ = ty(y);
    // The first address after GS moves the beam without drawing; the ones after it draw.
    put(std::string{GS} + tek_address(cx_, cy_));
    graph_ = true;
  }
  void draw(float x, float y) override {
    int nx = tx(x), ny = ty(y);
    // Text or a style change has ended vector mode, so the line must enter it again at the old
    // point; otherwise the new address would be taken as the dark move.
    if (!graph_) put(std::string{GS} + tek_address(cx_, cy_));
    put(tek_address(nx, ny));
    graph_ = true;
    cx_ = nx;
    cy_ = ny;
  }
  void pt1(float x, float y, int) override {
    int nx = tx(x), ny = ty(y);
    // A dark move followed by a draw to the same address lights a single dot.
    put(std::string{GS} + tek_address(nx, ny) + tek_address(nx, ny));
    graph_ = true;
    cx_ = nx;
    cy_ = ny;
  }
  void ptxt(float x, float y, float angle, float, const std::string& text) override {
    std::string t = plain_text(text);
    std::size_t e = t.find_last_not_of(' ');
    t = e == std::string::npos ? std::string() : t.substr(0, e + 1);
    if (t.empty()) return;
    // Nearest hardware size to the requested height.
    float want = height_ * (wy2_ - wy1_) / 72.0f * scale_;
    // With a height of 2, a window 9 high and a scale of 344.33, want is about 86, and the 89-unit
    // size wins over the 82-unit one.
    int best = 0;
    for (int i = 1; i < 4; ++i)
      if (std::fabs(kSizes[i].h - want) < std::fabs(kSizes[best].h - want)) best = i;
    if (best != size_) {
      put(std::string{ESC, kSizes[best].sel});
      size_ = best;
    }
    int px = tx(x), py = ty(y);
    // True for angles between 45 and 135 degrees after whole turns are removed, so 450 counts as
    // 90. Other angles are written horizontally.
    bool vertical = std::fabs(std::remainder(angle, 360.0f) - 90.0f) < 45.0f;
    if (!vertical) {
      put(std::string{GS} + tek_address(px, py) + std::string{US} + t);
    } else {
      // No rotated characters on the terminal: a column of upright characters.
      for (std::size_t i = 0; i < t.size(); ++i) {
        // The column climbs from py, first character lowest, and lies one cell left of px.
        // Characters past the top limit share the last position.
        int yy = std::min(py + static_cast<int>(i) * kSizes[best].h, kTekH);
        put(std::string{GS} + tek_address(std::max(px - kSizes[best].w, 0), yy) + std::string{US} +
            t[i]);
      }
    }
    graph_ = false;
  }
  void sls(int style) override {
    static const char sel[5] = {'`', 'c', 'b', 'a', 'd'};
    int s = std::clamp(style, 1, 5);
    // A repeated style sends nothing and leaves vector mode intact, which spares draw the extra
    // move.
    if (s == style_) return;
    put(std::string{ESC, sel[s - 1]});
    style_ = s;
    graph_ = false;
  }
  void sci(int) override {}
  void slw(int) override {}
  void scf(int) override {}
  void sch(float h) override { height_ = h; }
  // No rubber band is drawn; the reference point is just the answer that remains if no reply
  // arrives.
  void band(int, int, float xref, float yref, float& x, float& y, char& ch) override {
    x = xref;
    y = yref;
    curs(x, y, ch);
  }
  // Turns on the crosshair and waits for a key and a position. Without a full reply x and y keep
  // their values and ch is X.
  void curs(float& x, float& y, char& ch) override {
    put(std::string{ESC, SUB});
    // The request must leave the stream's buffer before the read, or the terminal would not show
    // the crosshair and the wait would run out.
    flush();
    unsigned char buf[8];
    int n = read_reply(buf, 5);
    char key = 'X';
    int gx = 0, gy = 0;
    if (n >= 5 && tek_decode_gin(buf, n, key, gx, gy)) {
      // The reply has 10-bit coordinates, so 512 becomes 2048 on the 12-bit scale.
      x = wx(gx * 4);
      y = wy(gy * 4);
    } else {
      key = 'X';  // no reply (end of input): leave cursor mode
    }
    ch = key;
    put(std::string{US});  // ends the bypass state
    graph_ = false;
    flush();
  }
  void ebuf() override { flush(); }
  void leave_graphics() override {
    put(std::string{US} + std::string{ESC, ETX});  // alpha mode; xterm: back to the text window
    graph_ = false;
    flush();
  }
  // The mode codes go out while the stream is still open. Clearing out_ makes a second call, such
  // as the destructor's after an explicit close, do nothing.
  void clos() override {
    if (out_ == nullptr) return;
    leave_graphics();
    if (own_) {
      std::fclose(out_);
      if (in_ >= 0) ::close(in_);
    }
    out_ = nullptr;
    in_ = -1;
  }

 private:
  // Points outside the screen are moved to its edge, and non-finite ones to address 0, before
  // rounding; lround on a NaN has no defined result.
  int tx(float x) const {
    float v = ox_ + (x - wx1_) * scale_;
    if (!std::isfinite(v)) v = 0;
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, static_cast<float>(kTekW))));
  }
  int ty(float y) const {
    float v = oy_ + (y - wy1_) * scale_;
    if (!std::isfinite(v)) v = 0;
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, static_cast<float>(kTekH))));
  }
  // The inverse of tx, used for cursor replies, without its limits.
  float wx(int t) const { return wx1_ + (t - ox_) / scale_; }
  float wy(int t) const { return wy1_ + (t - oy_) / scale_; }
  void put(const std::string& s) {
    if (out_ != nullptr) std::fwrite(s.data(), 1, s.size(), out_);
  }
  void flush() {
    if (out_ != nullptr) std::fflush(out_);
  }
  // Reads the GIN reply: `want` bytes, then a short drain of an optional CR / EOT.
  int read_reply(unsigned char* buf, int want) {
    if (in_ < 0) return 0;
    bool tty = ::isatty(in_) != 0;
    termios saved{};
    if (tty && ::tcgetattr(in_, &saved) == 0) {
      termios raw = saved;
      // Without line mode the bytes arrive before any newline, and without echo the reply is not
      // printed over the plot. The input flags are cleared so the bytes arrive unchanged.
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | ICRNL);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(in_, TCSANOW, &raw);
    } else {
      // Also covers a failed tcgetattr, so the zeroed saved settings are not written back at the
      // end.
      tty = false;
    }
    int n = 0;
    // Bytes held back by the previous read begin this reply, so they go first.
    while (n < want && !pending_.empty()) {
      buf[n++] = pending_.front();
      pending_.erase(pending_.begin());
    }
    // One read may return part of the reply, so it repeats until want bytes are in. A timeout,
    // error or end of input stops it with a short count, which curs turns into X.
    while (n < want) {
      pollfd p{in_, POLLIN, 0};
      int r = ::poll(&p, 1, 600000);  // ten minutes for a person at the crosshair
      if (r <= 0) break;
      ssize_t k = ::read(in_, buf + n, static_cast<std::size_t>(want - n));
      if (k <= 0) break;
      n += static_cast<int>(k);
    }
    if (n == want) {  // optional terminator
      // Up to two terminator bytes are taken, waiting at most 50 ms for each, so they do not
      // become the start of the next reply.
      for (int i = 0; i < 2; ++i) {
        pollfd p{in_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) break;
        unsigned char c;
        if (::read(in_, &c, 1) != 1) break;
        if (c != '\r' && c != 0x04) {
          pending_.push_back(c);  // the start of the next reply, kept for the next read
          break;
        }
      }
    }
    if (tty) ::tcsetattr(in_, TCSANOW, &saved);
    return n;
  }

  std::FILE* out_;
  int in_;
  std::vector<unsigned char> pending_;
  bool own_;
  // True while the terminal is in vector mode with its beam at cx_, cy_.
  bool graph_ = false;
  int cx_ = 0, cy_ = 0;
  int style_ = -1, size_ = -1;
  float height_ = 1;
  float wx1_ = 0, wx2_ = 1, wy1_ = 0, wy2_ = 1;
  float scale_ = 1, ox_ = 0, oy_ = 0;
};

}  // namespace

// Packs a 12-bit point into five bytes: high Y, the two lowest bits of both, low Y, high X, low X.
// The differing high bits tell the terminal which part it has. For x 2048, y 1000 the bytes are 27
// 60 7A 30 40 in hex.
std::string tek_address(int x, int y) {
  x = std::clamp(x, 0, 4095);
  y = std::clamp(y, 0, 3119);
  std::string r(5, ' ');
  r[0] = static_cast<char>(0x20 | ((y >> 7) & 31));
  r[1] = static_cast<char>(0x60 | ((y & 3) << 2) | (x & 3));
  r[2] = static_cast<char>(0x60 | ((y >> 2) & 31));
  r[3] = static_cast<char>(0x20 | ((x >> 7) & 31));
  r[4] = static_cast<char>(0x40 | ((x >> 2) & 31));
  return r;
}

// Each coordinate comes as two bytes with five useful bits, high part first: 0x30 0x20 gives 16 *
// 32 + 0 = 512. The letters l, m and r, in either case, are turned into A, D and X. A short reply
// leaves the outputs unchanged.
bool tek_decode_gin(const unsigned char* reply, int n, char& key, int& x, int& y) {
  if (reply == nullptr || n < 5) return false;
  char k = static_cast<char>(reply[0] & 0x7f);
  if (k == 'l' || k == 'L') k = 'A';
  if (k == 'm' || k == 'M') k = 'D';
  if (k == 'r' || k == 'R') k = 'X';
  key = k;
  x = ((reply[1] & 31) << 5) | (reply[2] & 31);
  y = ((reply[3] & 31) << 5) | (reply[4] & 31);
  return true;
}

// With no stream given it opens the controlling terminal, and returns null if that fails.
// Otherwise own decides whether the device closes the caller's stream and descriptor.
std::unique_ptr<ScreenDevice> open_tek_device(std::FILE* out, int in_fd, bool own) {
  if (out == nullptr) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The stream gets its own descriptor, so clos can close the output stream and the input
    // descriptor separately without closing one twice.
    int fd2 = ::dup(fd);
    std::FILE* f = fd2 >= 0 ? ::fdopen(fd2, "w") : nullptr;
    if (f == nullptr) {
      ::close(fd);
      if (fd2 >= 0) ::close(fd2);
      return nullptr;
    }
    return std::make_unique<TekDevice>(f, fd, true);
  }
  return std::make_unique<TekDevice>(out, in_fd, own);
}

}  // namespace pv::plot
