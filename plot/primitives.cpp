// Drawing primitives: pen, style, text, markers and curves on the screen and, while hardcopy
// drawing is on, as HP-GL/2 or PostScript commands in the scratch plot file.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran.h"
#include "plot/device.h"
#include "plot/internal.h"
#include "plot/plot.h"

namespace pv::plot {

namespace {

// PGPLOT colour index of colour numbers 1..7, and the RGB values per index.
constexpr int kIcolor[7] = {1, 2, 4, 3, 7, 6, 5};
// Rows follow the PGPLOT index, not the colour number: colour 3 becomes index 4, row {0, 0, 1},
// blue. Row 1, used for colour 1, is black because it is drawn on paper.
constexpr float kRgb[8][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
                              {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.8f, 0.8f},
                              {0.8f, 0.0f, 0.8f}, {0.8f, 0.4f, 0.0f}};
// Both style tables are read at style - 1, and their first entry is the solid line. They must stay
// in step, entry by entry, so a style looks alike in the two formats.
const char* const kHpglStyle[5] = {"LT", "LT1,0.5,1", "LA1,1;LT2,2,1", "LA1,1;LT3,4,1",
                                   "LA1,1;LT4,4,1"};
const char* const kPsStyle[5] = {"[] 0 sd", "[8 8] 0 sd", "[32 8] 16 sd", "[16 8] 8 sd",
                                 "[32 8 8 8] 16 sd"};

// Turns a computed coordinate or size into an int that is printable in the plot file. NaN and the
// infinities give 0, and the limit is applied before the cast because converting an out-of-range
// double to int is undefined.
int clamp_dev(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -9999.0, 99999.0);  // always fits the I5 fields
  return static_cast<int>(v);           // truncation toward zero
}

float finite_or(float v, float dflt) { return std::isfinite(v) ? v : dflt; }

// Page coordinate of a data value v on an axis from lo to hi drawn from org over len,
// limited to the plot area.
float map_axis(float v, float lo, float hi, float org, float len) {
  // With lo 0, hi 10, org 1 and len 5, a value of 4 gives 1 + 4 * 5 / 10 = 3, and 12 is held at 10
  // and gives 6. A non-finite value lands on org.
  const float w = hi - lo;
  // Written as a negation so that a NaN width is caught along with empty and reversed ranges.
  if (!(w > 0)) return org;
  const float c = std::clamp(finite_or(v - lo, 0.0f), 0.0f, w);
  return org + c * len / w;
}
float map_x(const Graphics& g, float x) {
  const Plimits& p = g.plimits;
  return map_axis(x, p.xmin, p.xmax, p.pxorg, p.pxlen);
}
float map_y(const Graphics& g, float y) {
  const Plimits& p = g.plimits;
  return map_axis(y, p.ymin, p.ymax, p.pyorg, p.pylen);
}

// The PostScript form of one text: "(" ... ") s" for plain texts; texts with PGPLOT escapes
// become several show commands (glyphs by name for the Angstrom sign and mu, the Symbol
// font for theta, a smaller raised font for superscripts).
void ps_text(Graphics& g, const std::string& text, int isize) {
  // The limit counts raw bytes, escapes included, before ps_escape lengthens the text.
  std::string cut = text.substr(0, std::min<std::size_t>(text.size(), 128));
  // Decides between the one-line form and the split form. A doubled backslash alone does not ask
  // for the split form.
  auto has_escape = [&] {
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) {
      if (cut[i] != '\\') continue;
      char c = cut[i + 1];
      if (c == 'A' || c == 'u' || c == 'd' || c == 'g' || c == 'U' || c == 'D') return true;
    }
    return false;
  };
  if (!has_escape()) {
    detail::put(g, "(" + detail::ps_escape(cut) + ") s");
    return;
  }
  std::string run;
  int level = 0;  // superscript depth
  // Writes the characters gathered so far. It has to run before a glyph, font change or raise, or
  // those characters would be shown after it and in the wrong font.
  auto flush = [&] {
    if (!run.empty()) detail::put(g, "(" + detail::ps_escape(run) + ") s");
    run.clear();
  };
  auto font_line = [&](int size) { return "Cf" + fortran::fmt_i(std::max(size, 1), 4) + " sf"; };
  // Superscripts take seven tenths of the text size in integer arithmetic: 110 gives 77. The
  // result stays at least 1.
  int sup = std::max(isize * 7 / 10, 1);
  for (std::size_t i = 0; i < cut.size(); ++i) {
    char c = cut[i];
    if (c != '\\' || i + 1 >= cut.size()) {
      run.push_back(c);
      continue;
    }
    char e = cut[i + 1];
    if (e == 'A') {
      flush();
      detail::put(g, "/Aring glyphshow");
      ++i;
    } else if (e == 'g' && i + 2 < cut.size() &&
               (cut[i + 2] == 'H' || cut[i + 2] == 'h' || cut[i + 2] == 'm')) {
      flush();
      if (cut[i + 2] == 'm') {
        detail::put(g, "/mu glyphshow");
      } else {
        // In the Symbol font the letter q is theta. The text font is selected again right after
        // it, at the size of the current level, because the font change would otherwise last for
        // the rest of the text.
        detail::put(g,
                    "/Symbol findfont" + fortran::fmt_i(level > 0 ? sup : isize, 4) + " sf (q) s");
        detail::put(g, font_line(level > 0 ? sup : isize));
      }
      // Together with the loop's own increment this passes the backslash, the g and the letter.
      i += 2;
    } else if ((e == 'u' || e == 'U') && level < 1) {
      flush();
      // Raising by isize / 2 here and lowering by the same truncated amount below brings the text
      // back to its exact baseline: size 111 moves up 55 and down 55. A second raise inside a
      // superscript is not taken, since level stops at 1.
      detail::put(g, "0" + fortran::fmt_i(isize / 2, 4) + " rmoveto " + font_line(sup));
      ++level;
      ++i;
    } else if ((e == 'd' || e == 'D') && level > 0) {
      flush();
      detail::put(g, "0" + fortran::fmt_i(-(isize / 2), 4) + " rmoveto " + font_line(isize));
      --level;
      ++i;
    } else if (e == 'u' || e == 'U' || e == 'd' || e == 'D') {
      ++i;  // unbalanced raise or lower: ignored
    } else if (e == '\\') {
      run.push_back('\\');
      ++i;
    } else {
      // An unknown escape keeps its backslash as text, and the next pass handles the following
      // character as an ordinary one.
      run.push_back('\\');
    }
  }
  // The characters after the last escape are still waiting in run.
  flush();
}

}  // namespace

namespace detail {

// Numbers outside 1..7 take the nearest end, unlike in glstyle, which wraps them round before it
// calls this.
int icolor(int colour) { return kIcolor[std::clamp(colour, 1, 7) - 1]; }

// Scales a page coordinate to paper units: with hxorg 0, hxlen 10 and pwidth 8000, x = 2.5 gives
// 2000. It divides by hxlen, which gplstup sets to 1 when the page has no width.
int devx(const Graphics& g, float x) {
  return clamp_dev(static_cast<double>(g.paper.pwidth) * (x - g.hlimits.hxorg) / g.hlimits.hxlen);
}
int devy(const Graphics& g, float y) {
  return clamp_dev(static_cast<double>(g.paper.pheight) * (y - g.hlimits.hyorg) / g.hlimits.hylen);
}

// Makes the text fit between the parentheses of a PostScript string: a parenthesis or backslash
// gets a backslash in front, and bytes from 0x80 up are written in octal, so 0xC5 becomes \305.
std::string ps_escape(const std::string& text) {
  std::string r;
  r.reserve(text.size() + 8);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      r.push_back('\\');
      r.push_back(ch);
    } else if (c < 0x20 || c == 0x7f) {
      // control bytes are dropped
    } else if (c >= 0x80) {
      char oct[8];
      // The unsigned c gives exactly three octal digits here; a negative char would be
      // sign-extended to many more and be cut off by the buffer.
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      r += oct;
    } else {
      r.push_back(ch);
    }
  }
  return r;
}

}  // namespace detail

std::string plain_text(const std::string& text) {
  std::string r;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && i + 1 < text.size()) {
      char e = text[i + 1];
      if (e == 'A') {
        r += 'A';
        ++i;
        continue;
      }
      if (e == 'g' && i + 2 < text.size()) {
        char k = text[i + 2];
        if (k == 'H' || k == 'h') {
          r += "th";
          i += 2;
          continue;
        }
        if (k == 'm') {
          r += 'u';
          i += 2;
          continue;
        }
      }
      if (e == 'u' || e == 'U') {
        r += '^';
        ++i;
        continue;
      }
      if (e == 'd' || e == 'D') {
        ++i;
        continue;
      }
      if (e == '\\') {
        r += '\\';
        ++i;
        continue;
      }
    }
    // Dropping control bytes matters to the callers: an ETX in the text would end an HP-GL label
    // early, and an ESC would start a command on the terminal.
    if (c < 0x20 || c >= 0x7f) continue;
    r += static_cast<char>(c);
  }
  return r;
}

// Starts a page whose coordinates run over x1..x2 and y1..y2, and uses the same numbers as data
// limits. The plot origin pxorg, pyorg is not touched here; pltarea sets it.
void gplstup(Graphics& g, float x1, float x2, float y1, float y2) {
  Plimits& p = g.plimits;
  p.xmin = x1;
  p.xmax = x2;
  p.ymin = y1;
  p.ymax = y2;
  p.pxlen = x2 - x1;
  p.pylen = y2 - y1;
  if (g.device) {
    float vx1, vx2, vy1, vy2;
    // The viewport is first set to the full view surface, because wnad then fits the window into
    // the current viewport with equal scales on both axes.
    g.device->qvsz(vx1, vx2, vy1, vy2);
    g.device->vsiz(vx1, vx2, vy1, vy2);
    g.device->wnad(x1, x2, y1, y2);
  }
  if (detail::hardcopy(g)) {
    g.hlimits.hxorg = x1;
    g.hlimits.hyorg = y1;
    // A zero width or height is replaced by 1 because devx, devy and gltext divide by these
    // values.
    g.hlimits.hxlen = (x2 - x1) != 0 ? x2 - x1 : 1.0f;
    g.hlimits.hylen = (y2 - y1) != 0 ? y2 - y1 : 1.0f;
  }
}

// Chooses the rectangle of the page that map_x and map_y fill. The data limits stay as they are,
// so this belongs after gplstup, which overwrites both lengths.
void pltarea(Graphics& g, float x1, float x2, float y1, float y2) {
  g.plimits.pxorg = x1;
  g.plimits.pxlen = x2 - x1;
  g.plimits.pyorg = y1;
  g.plimits.pylen = y2 - y1;
}

namespace {
// Records the pen position and, while hardcopy drawing is on, writes the pen command to the
// scratch file: HP-GL/2 `hpgl` x,y; or PostScript `ps_pre` x y `ps_post` (coordinates I5).
void pen_to(Graphics& g, float x, float y, const char* hpgl, const char* ps_pre,
            const char* ps_post) {
  // The position is kept even with hardcopy off, since glina2 starts its screen stroke from it.
  g.penx = x;
  g.peny = y;
  if (g.paper.hrdon != 1) return;
  const int ix = detail::devx(g, x), iy = detail::devy(g, y);
  if (g.hrdfile.option == 'A')
    detail::put(g, hpgl + fortran::fmt_i(ix, 5) + "," + fortran::fmt_i(iy, 5) + ";");
  else
    detail::put(g, ps_pre + fortran::fmt_i(ix, 5) + fortran::fmt_i(iy, 5) + ps_post);
}
}  // namespace

// For device point 120, 45 the file gets " PU  120,   45;" in HP-GL/2 or "n   120   45 m" in
// PostScript.
void gmova2(Graphics& g, float x, float y) {
  if (g.device) g.device->move(x, y);
  pen_to(g, x, y, " PU", "n ", " m");
}

// The screen part must come before pen_to, which overwrites penx and peny; the other way round the
// stroke would start and end at x, y.
void glina2(Graphics& g, float x, float y) {
  if (g.device) {
    g.device->move(g.penx, g.peny);  // giza 1.3.2 strokes only the first of chained draws
    g.device->draw(x, y);
  }
  pen_to(g, x, y, " PD", "", " l");
}

// Sets line style, width and colour on the screen and in the plot file. Numbers beyond the tables
// wrap round: colour 9 becomes 2, colour 0 becomes 7 and style 6 becomes 1.
void glstyle(Graphics& g, int istyle, int ibold, int icol) {
  int colour = ((icol - 1) % 7) + 1;
  int style = ((istyle - 1) % 5) + 1;
  if (colour < 1) colour += 7;  // remainders of a truncating division of values below 1
  if (style < 1) style += 5;
  int bold = ibold != 0 ? 1 : 0;
  g.ibold = bold;
  if (g.device) {
    g.device->sls(style);
    g.device->sci(detail::icolor(colour));
    g.device->slw(bold ? 4 : 2);
  }
  if (g.paper.hrdon != 1) return;
  char opt = g.hrdfile.option;
  // The jcol, jbold and jstyle fields hold what was last written to the file, so a command goes
  // out just when the value changes. Colour is written for options D and E alone.
  if ((opt == 'D' || opt == 'E') && colour != g.jcol) {
    const float* rgb = kRgb[detail::icolor(colour)];
    detail::put(g, fortran::fmt_f(rgb[0], 4, 1) + fortran::fmt_f(rgb[1], 4, 1) +
                       fortran::fmt_f(rgb[2], 4, 1) + " srgb");
    g.jcol = colour;
  }
  if (bold != g.jbold) {
    if (opt == 'A')
      detail::put(g, bold ? "WU1;PW0.50,1" : "WU1;PW0.25,1");
    else
      detail::put(g, bold ? "6 slw" : "3 slw");
    g.jbold = bold;
  }
  if (style != g.jstyle) {
    detail::put(g, opt == 'A' ? kHpglStyle[style - 1] : kPsStyle[style - 1]);
    g.jstyle = style;
  }
}

// Draws one text at x, y, turned by angle degrees. The screen device gets the text with its
// escapes; HP-GL/2 gets the plain form, and PostScript the form made by ps_text.
void gltext(Graphics& g, float x, float y, float size, float angle, const std::string& text) {
  if (g.device) {
    float wx1, wx2, wy1, wy2;
    g.device->qwin(wx1, wx2, wy1, wy2);
    // Character height in units of 1/72 of the window height: size 0.25 in a window 9 high gives
    // 2. A window without height gives 1.
    float h = (wy2 - wy1) != 0 ? 72.0f * size / (wy2 - wy1) : 1.0f;
    g.device->slw(1);
    g.device->scf(2);
    g.device->sch(h);
    g.device->ptxt(x, y, angle, 0.0f, text);
  }
  // Both hardcopy formats start the text at the current point, so this move has to precede their
  // text commands.
  gmova2(g, x, y);
  if (g.paper.hrdon != 1) return;
  if (g.hrdfile.option == 'A') {
    double rad = angle * 3.14159265358979 / 180.0;
    detail::put(g,
                "DI" + fortran::fmt_f(std::cos(rad), 8, 5) + fortran::fmt_f(std::sin(rad), 8, 5));
    // Width and height scale with the page: size 0.2 on a page 10 wide gives 0.34 and 0.5032.
    float w = 17.0f * size / g.hlimits.hxlen;
    detail::put(g, "SI" + fortran::fmt_f(w, 8, 5) + fortran::fmt_f(1.48f * w, 8, 5));
    detail::put(g, "LB" + plain_text(text) + '\x03');
    return;
  }
  // The same text in PostScript gives 110.6, truncated to 110.
  int isize = clamp_dev(5530.0 * size / g.hlimits.hxlen);
  detail::put(g, "Cf" + fortran::fmt_i(isize, 4) + " sf");
  float fa = finite_or(angle, 0.0f);
  // The angle is rounded to whole degrees, so 89.6 is written as 90, and 0.4 becomes 0 and needs
  // no rotation commands at all.
  long iang = std::lround(std::clamp(fa, -3600.0f, 3600.0f));  // halves away from zero
  if (iang != 0) detail::put(g, "gct" + fortran::fmt_i(iang, 4) + " r");
  ps_text(g, text, isize);
  if (iang != 0) {
    detail::put(g, "gr");
    // "gct" leaves the transformed current point (two numbers) on the operand stack; drop
    // them, or every rotated text of a multi-page file piles up there until a printer's
    // operand stack overflows and an EPS file leaves the stack changed.
    detail::put(g, "pop pop");
  }
}

// Unknown types fall back to the dot, type 0. A negative or NaN size fails the comparison and
// becomes 0.01.
void setmrk(Graphics& g, int itype, float size) {
  g.marker.mtype = (itype >= 0 && itype <= 5) ? itype : 0;
  g.marker.msize = size >= 0 ? size : 0.01f;
}

// Draws the current marker centred on x, y, reaching msize / 2 to each side: size 0.2 at (5, 5)
// with type 1 is a line from (5, 4.9) to (5, 5.1).
void gmrker(Graphics& g, float x, float y) {
  float h = g.marker.msize / 2;
  auto seg = [&](float x1, float y1, float x2, float y2) {
    gmova2(g, x1, y1);
    glina2(g, x2, y2);
  };
  switch (g.marker.mtype) {
    case 0:
      gmova2(g, x, y);
      if (g.device) g.device->pt1(x, y, 1);
      if (g.paper.hrdon == 1) detail::put(g, g.hrdfile.option == 'A' ? "PD;PU;" : " 1 1 rlineto");
      break;
    case 1:
      seg(x, y - h, x, y + h);
      break;
    case 2:
      seg(x, y - h, x, y + h);
      // The two separate strokes of a cross each get their own psflush. The outlines of types 4
      // and 5 are one chain of lines and get by with the call at the end.
      psflush(g);
      seg(x - h, y, x + h, y);
      break;
    case 3:
      seg(x - h, y - h, x + h, y + h);
      psflush(g);
      seg(x + h, y - h, x - h, y + h);
      break;
    case 4:
      gmova2(g, x - h, y - h);
      glina2(g, x + h, y - h);
      glina2(g, x + h, y + h);
      glina2(g, x - h, y + h);
      glina2(g, x - h, y - h);
      break;
    case 5:
      gmova2(g, x - h, y);
      glina2(g, x, y - h);
      glina2(g, x + h, y);
      glina2(g, x, y + h);
      glina2(g, x - h, y);
      break;
    default:
      break;
  }
  psflush(g);
  // Leaves the pen at the centre whatever the shape, so a following line starts from the marked
  // point.
  gmova2(g, x, y);
}

// Here ex and ey are full bar lengths in page units, and the marker size is the least length: with
// msize 0.1, ey 0.6 reaches 0.3 up and down, while ex 0 still draws 0.05 to each side.
void gemrker(Graphics& g, float x, float y, float ex, float ey) {
  float hy = std::max(g.marker.msize, ey) / 2;
  float hx = std::max(g.marker.msize, ex) / 2;
  gmova2(g, x, y - hy);
  glina2(g, x, y + hy);
  psflush(g);
  gmova2(g, x - hx, y);
  glina2(g, x + hx, y);
  psflush(g);
  gmova2(g, x, y);
}

namespace {

// Indices used by the curve primitives: 0, then 1, 1 + step, ... (0-based).
template <class F>
void for_points(int n, int istep, F f) {
  if (n <= 0) return;
  // The sign of istep selects the drawing mode in the callers, so just its size counts here. With
  // n = 10 and a step of 3 the points are 0, 1, 4 and 7.
  int step = istep == 0 ? 1 : std::abs(istep);
  f(0, true);
  for (long i = 1; i < n; i += step) f(static_cast<int>(i), false);
}

}  // namespace

// A negative istep draws markers without a line; zero joins all points and ends with psflush; a
// positive one joins the selected points and leaves the psflush to the caller.
void gcurve(Graphics& g, const float* x, const float* y, int n, int istep) {
  for_points(n, istep, [&](int i, bool first) {
    float px = map_x(g, x[i]), py = map_y(g, y[i]);
    if (istep < 0)
      gmrker(g, px, py);
    else if (first)
      gmova2(g, px, py);
    else
      glina2(g, px, py);
  });
  if (istep == 0) psflush(g);
}

// Works like gcurve, but icol is read for markers alone. Lines keep the current style, and after a
// run of markers the style of the last one stays set.
void gccurve(Graphics& g, const float* x, const float* y, const int* icol, int n, int istep) {
  for_points(n, istep, [&](int i, bool first) {
    float px = map_x(g, x[i]), py = map_y(g, y[i]);
    if (istep < 0) {
      glstyle(g, 1, 0, icol[i]);
      gmrker(g, px, py);
    } else if (first) {
      gmova2(g, px, py);
    } else {
      glina2(g, px, py);
    }
  });
  if (istep == 0) psflush(g);
}

void gecurve(Graphics& g, const float* x, const float* y, const float* ex, const float* ey, int n,
             int istep) {
  const Plimits& p = g.plimits;
  // Page units per data unit, to turn errors into bar lengths: a length of 8 over a range of 40
  // gives 0.2, so an error of 5 becomes a bar 1 long. An empty range gives 0, and the bars shrink
  // to the marker size.
  float sx = (p.xmax - p.xmin) != 0 ? p.pxlen / (p.xmax - p.xmin) : 0.0f;
  float sy = (p.ymax - p.ymin) != 0 ? p.pylen / (p.ymax - p.ymin) : 0.0f;
  bool have_prev = false;
  float lx = 0, ly = 0;
  for_points(n, istep, [&](int i, bool first) {
    float px = map_x(g, x[i]), py = map_y(g, y[i]);
    if (istep >= 0) {
      // The error bars drawn at each point break the chain of lines, so every connecting piece
      // starts afresh from the stored previous point. A negative istep draws the bars without
      // connecting lines.
      if (have_prev) {
        gmova2(g, lx, ly);
        glina2(g, px, py);
        psflush(g);
      }
      (void)first;
    }
    gemrker(g, px, py, finite_or(std::fabs(ex[i] * sx), 0.0f),
            finite_or(std::fabs(ey[i] * sy), 0.0f));
    have_prev = true;
    lx = px;
    ly = py;
  });
  if (istep == 0) psflush(g);
}

}  // namespace pv::plot
