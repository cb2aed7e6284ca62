// Screen device layer behind the drawing primitives: the PGPLOT calls the plot routines make,
// implemented by giza's X window, by the Tektronix 4010/4014 layer, or by a test double.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace pv::plot {

// One method per PGPLOT routine the plot routines use; the arguments are PGPLOT's.
class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;
  virtual void scr(int ci, float r, float g, float b) = 0;  // colour representation
  virtual void eras() = 0;
  virtual void ask(bool on) = 0;
  virtual void qvsz(float& x1, float& x2, float& y1, float& y2) = 0;  // view surface, inches
  virtual void vsiz(float x1, float x2, float y1, float y2) = 0;
  virtual void wnad(float x1, float x2, float y1, float y2) = 0;
  virtual void qwin(float& x1, float& x2, float& y1, float& y2) = 0;
  virtual void move(float x, float y) = 0;
  virtual void draw(float x, float y) = 0;  // a line from the last move/draw point
  virtual void pt1(float x, float y, int symbol) = 0;
  virtual void ptxt(float x, float y, float angle, float fjust, const std::string& text) = 0;
  virtual void sls(int style) = 0;
  virtual void sci(int index) = 0;
  virtual void slw(int width) = 0;
  virtual void scf(int font) = 0;
  virtual void sch(float height) = 0;
  // Cursor reads: return the position (world coordinates) and the character.
  virtual void band(int mode, int posn, float xref, float yref, float& x, float& y, char& ch) = 0;
  virtual void curs(float& x, float& y, char& ch) = 0;
  virtual void bbuf() {}
  virtual void ebuf() {}
  // The plot is finished and the dialogue takes the terminal again (Tektronix: back to text).
  virtual void leave_graphics() {}
  virtual void clos() = 0;
};

// giza's X window for "/XWIN" and "/XSER"; nullptr when it cannot be opened.
std::unique_ptr<ScreenDevice> open_giza_device(const std::string& screen);

// Tektronix 4010/4014 layer writing to `out` and reading GIN replies from the descriptor
// `in_fd` (terminal mode is switched only when it is a terminal). With out = nullptr it opens
// /dev/tty; nullptr when that fails. `own` closes the streams at clos().
std::unique_ptr<ScreenDevice> open_tek_device(std::FILE* out = nullptr, int in_fd = -1,
                                              bool own = false);

// Tektronix helpers (exposed for tests).
// 12-bit address of (x, y) in 0..4095 x 0..3119: HiY, Extra, LoY, HiX, LoX.
std::string tek_address(int x, int y);
// Decodes a GIN reply (key, HiX, LoX, HiY, LoY): the key with bit 7 masked and the mouse
// letters l, m, r (any case) mapped to 'A', 'D', 'X'; x, y in 10-bit units. False when fewer
// than 5 bytes were given.
bool tek_decode_gin(const unsigned char* reply, int n, char& key, int& x, int& y);

// Text made safe for giza 1.3.2: bytes from 0x80 up and control bytes become '?' (one such
// byte would blank the rest of the page), giza's markup characters _ ^ { } are escaped, the
// PGPLOT escapes \A \gX \u \d \\ pass, any other backslash is drawn as a backslash.
std::string giza_text(const std::string& text);

// Text escapes turned into plain text for devices without them (HP-GL/2 labels, Tektronix):
// "\A" -> "A", "\gH" -> "th", "\gm" -> "u", "\u" -> "^", "\d" dropped, "\\" -> "\"; control
// bytes and bytes from 0x7F up are dropped.
std::string plain_text(const std::string& text);

}  // namespace pv::plot
