// The X-window screen device through giza's PGPLOT C interface, with the workarounds giza
// 1.3.2 needs (one segment per draw, buffered drawing, no bytes >= 0x80 in texts, markup
// characters escaped, a font with the Angstrom sign).
#include <cpgplot.h>
#ifdef POWVIEW_HAVE_GIZA_H
extern "C" {  // giza.h declares its functions without C linkage for C++
#include <giza.h>
}
#endif

#include <memory>
#include <string>

#include "plot/device.h"

namespace pv::plot {

namespace {

// Colours of PGPLOT indices 2..7 as the colour hardcopy draws them.
constexpr float kRgb[6][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                              {0.0f, 0.8f, 0.8f}, {0.8f, 0.0f, 0.8f}, {0.8f, 0.4f, 0.0f}};

}  // namespace

std::string giza_text(const std::string& t) {
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80 || c < 0x20 || c == 0x7f) {
      r += '?';
    } else if (c == '_' || c == '^' || c == '{' || c == '}') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c == '\\') {
      char e = i + 1 < t.size() ? t[i + 1] : '\0';
      if (e == 'A' || e == 'u' || e == 'd' || e == 'U' || e == 'D' || e == '\\') {
        r += '\\';
        r += e;
        ++i;
      } else if (e == 'g' && i + 2 < t.size() &&
                 ((t[i + 2] >= 'a' && t[i + 2] <= 'z') || (t[i + 2] >= 'A' && t[i + 2] <= 'Z'))) {
        r += "\\g";
        r += t[i + 2];
        i += 2;
      } else {
        r += "\\\\";
      }
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

namespace {

class GizaDevice final : public ScreenDevice {
 public:
  explicit GizaDevice(int id) : id_(id) {}
  ~GizaDevice() override { clos(); }

  void scr(int ci, float r, float g, float b) override { cpgscr(ci, r, g, b); }
  void eras() override { cpgeras(); }
  void ask(bool on) override { cpgask(on ? 1 : 0); }
  void qvsz(float& x1, float& x2, float& y1, float& y2) override { cpgqvsz(1, &x1, &x2, &y1, &y2); }
  void vsiz(float x1, float x2, float y1, float y2) override { cpgvsiz(x1, x2, y1, y2); }
  void wnad(float x1, float x2, float y1, float y2) override { cpgwnad(x1, x2, y1, y2); }
  void qwin(float& x1, float& x2, float& y1, float& y2) override { cpgqwin(&x1, &x2, &y1, &y2); }
  void move(float x, float y) override {
    cpgmove(x, y);
    lx_ = x;
    ly_ = y;
  }
  void draw(float x, float y) override {
    cpgmove(lx_, ly_);
    cpgdraw(x, y);
    lx_ = x;
    ly_ = y;
  }
  void pt1(float x, float y, int symbol) override { cpgpt1(x, y, symbol); }
  void ptxt(float x, float y, float angle, float fjust, const std::string& text) override {
    std::string t = giza_text(text);
    cpgptxt(x, y, angle, fjust, t.c_str());
  }
  void sls(int style) override { cpgsls(style); }
  void sci(int index) override { cpgsci(index); }
  void slw(int width) override { cpgslw(width); }
  void scf(int font) override {
    cpgscf(font);
#ifdef POWVIEW_HAVE_GIZA_H
    giza_set_font("DejaVu Serif");  // the default serif font has no Angstrom sign
#endif
  }
  void sch(float height) override { cpgsch(height); }
  void band(int mode, int posn, float xref, float yref, float& x, float& y, char& ch) override {
    ebuf();
    x = xref;
    y = yref;
    ch = ' ';
    cpgband(mode, posn, xref, yref, &x, &y, &ch);
  }
  void curs(float& x, float& y, char& ch) override {
    ebuf();
    // giza leaves the character alone when the device gives no cursor event; that ends the
    // cursor mode instead of asking again for ever.
    ch = '\0';
    cpgcurs(&x, &y, &ch);
    if (ch == '\0') ch = 'X';
  }
  void bbuf() override {
    if (!buffered_) cpgbbuf();
    buffered_ = true;
  }
  void ebuf() override {
    if (buffered_) cpgebuf();
    buffered_ = false;
  }
  void clos() override {
    if (id_ <= 0) return;
    ebuf();
    cpgclos();
    id_ = 0;
  }

 private:
  int id_;
  float lx_ = 0, ly_ = 0;
  bool buffered_ = false;
};

}  // namespace

std::unique_ptr<ScreenDevice> open_giza_device(const std::string& screen) {
  // giza knows "/XWIN"; the persistent window "/XSER" is its "/XSERVE".
  std::string name = screen == "/XSER" ? "/XSERVE" : screen;
  int id = cpgopen(name.c_str());
  if (id <= 0) return nullptr;  // giza returns -1 on failure
  cpgask(0);
  for (int i = 0; i < 6; ++i) cpgscr(i + 2, kRgb[i][0], kRgb[i][1], kRgb[i][2]);
  return std::make_unique<GizaDevice>(id);
}

}  // namespace pv::plot
