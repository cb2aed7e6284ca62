// Plotting: graphics devices and hardcopy files, drawing primitives, axes, the histogram plot
// and the main loop's P command. All plot state lives in one Graphics record.
//
// Contract
// - Page coordinates: the plot page is the frame x -1..13, y -1.7..8.3; the plot area is
//   0..12.5 by 0..7.5. Curves map data values through `plimits` (set by xyaxes).
// - Screen devices: "/XWIN" and "/XSER" open giza's X window ("/XWIN" waits for a key or
//   button at the end of every plot), "/TK41" is a Tektronix 4010/4014 vector layer on the
//   terminal (/dev/tty) with GIN cursor reads, "Z" draws nothing on a screen.
// - Hardcopy files are written in the current directory: the scratch file PLOTFL.TMP exists
//   only during a plot with hardcopy; POWVIEW.HGL (option A), POWVIEW.PS (B, D: one page per
//   kept plot, "%%Trailer" written by endgrf), <name>.EPS per kept plot (C, E).
// - Every PostScript string is escaped ("(", ")" and "\" get a backslash, control bytes are
//   dropped, bytes from 0x80 up become octal escapes), so any title gives one valid string.
//   Control bytes are dropped from HP-GL/2 labels (a byte 3 would end the label early).
//   A rotated PostScript text ends with "gr" and "pop pop": the prolog's "gct" leaves the
//   transformed current point on the operand stack, which would otherwise grow per text.
// - Text escapes on paper: "\A" -> Courier's Aring glyph, "\gH" -> theta of the Symbol font,
//   "\gm" -> Courier's mu glyph, "\u" ... "\d" -> raised smaller text; texts without escapes
//   give the plain "(" text ") s" line. HP-GL/2 and the Tektronix screen print "\A" as "A",
//   "\gH" as "th", "\gm" as "u", "\u" as "^" and drop "\d". On giza, bytes from 0x80 up
//   become "?" and giza's markup characters are escaped (device.h: giza_text).
// - The P command: intensities optionally multiplied by the incident array (it holds 1/Io),
//   then the signed square root sign(y)*sqrt(|y|) (never NaN), then the scale-range multiplier
//   of the highest range position the point lies beyond; points without a d-spacing are left
//   out of D and Q plots. Compression (cmprspc) takes the mean x and mean y of each group of
//   `ratio` consecutive points. Title line 3 shows four ranges; a fifth is marked " +".
// - Failure: a screen that cannot be opened stops the program ("Error: cannot set graphics
//   mode"); a hardcopy or EPS file that cannot be created prints a message and asks again
//   (another name, blank = drop this plot); a final file closed by a stop is continued in
//   append mode. Degenerate, empty, huge or non-finite ranges give finite axes (an empty
//   selection: y 0 to 1).
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"

namespace pv::plot {

class ScreenDevice;  // plot/device.h: giza, Tektronix or a test double

// The three 66-character title lines of a plot page.
using Titles = std::array<std::string, 3>;

// Device choice and hardcopy files.
struct Screen {
  std::string device = std::string(8, ' ');  // "/XWIN", "/XSER", "/TK41" or "Z", blank-padded
};
struct Hrdfile {
  std::string name;   // final hardcopy file name (no trailing blanks)
  char option = ' ';  // 'A'..'E'; blank = no hardcopy
};
struct Paper {
  int pwidth = 0, pheight = 0;  // hardcopy page in device units
  int tmpunit = 0;              // unit of PLOTFL.TMP (0 when not open)
  int hrdunit = 0;              // unit of the final file; 0 while none is open
  int hrdon = 0;                // 1 while drawing commands go to the scratch file
};
struct Devices {
  int id = 0;  // what opening the screen returned; 0 at every prompt and plot end
};
// Data window and plot area (page units).
struct Plimits {
  float xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  float pxlen = 1, pylen = 1, pxorg = 0, pyorg = 0;
};
// Page frame for the hardcopy device coordinates.
struct Hlimits {
  float hxorg = 0, hyorg = 0, hxlen = 1, hylen = 1;
};
struct Marker {
  int mtype = 0;       // 0 dot, 1 bar, 2 plus, 3 cross, 4 square, 5 diamond
  float msize = 0.1f;  // page units
};

// Saved state of the histogram plot between calls.
struct Plothst {
  char scltyp = 'A';           // 'A' automatic, 'R' typed ranges, 'S' same as last
  float ymin = 0, ymax = 1;    // current y range
  float yminl = 0, ymaxl = 1;  // last automatic y range
  float ymark = 0, deltay = 0, yzero = 0;
  float oymark = 0, oyzero = 0, odeltay = 0;
  bool have_last = false;  // a plot has set the values above
};

// Work arrays of the plot routines, kept for the run and reused by every plot.
struct PlotWork {
  std::vector<int> sel, csel, thinned, col;
  std::vector<float> px, py, ex, ey, dy;
  std::vector<float> bx, by, cx, cy;  // the P command's converted and compressed points
};

// All plotting state of the run; owned by the program object and passed by reference. The
// Units given to strtgr must outlive it unless endgrf has run (the destructor calls endgrf).
struct Graphics {
  Screen screen;
  Hrdfile hrdfile;
  Paper paper;
  Devices devices;
  Plimits plimits;
  Hlimits hlimits;
  Marker marker;
  Plothst plothst;
  PlotWork work;

  // Saved locals of the device routines.
  bool strtgr_done = false;
  std::string extn = "    ";
  bool first_plot = true;  // bgnplot: screen device not opened yet
  bool hrdini = false;     // bgnplot: page sizes set
  int npage = 0;           // pages written to the current final file
  std::string eps_title = std::string(80, ' ');
  std::string hrdfl = std::string(8, ' ');
  bool trailer_written = false;  // endgrf already finished the PostScript file

  // glstyle memory: last colour, weight, style written to hardcopy (-1 = none yet), and the
  // current weight.
  int jcol = -1, jbold = -1, jstyle = -1, ibold = 0;

  // Screen pen position (giza strokes one segment per draw, so every draw starts with a move).
  float penx = 0, peny = 0;

  // File units of the run (set by strtgr); hardcopy files are opened through it.
  Units* units = nullptr;
  std::FILE* tmp_fp = nullptr;  // the scratch file's stream while it is open (a cache)

  // The open screen device (nullptr for "Z" or before the first plot).
  std::unique_ptr<ScreenDevice> device;
  // Opens the device for a screen option; empty = the built-in giza / Tektronix devices.
  // Tests put a recording or scripted device here.
  std::function<std::unique_ptr<ScreenDevice>(const std::string& screen)> open_device;

  Graphics();
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
};

using pv::dialogue::Dialogue;

// ---- Devices and plot files ----
// Device dialogue (screen and hardcopy questions); once per run, later calls return at once.
// `program` is the base name of the hardcopy file ("POWVIEW"). The screen itself is opened
// at the first plot (bgnplot), which stops with "Error: cannot set graphics mode" when it
// cannot be opened (no X display, no terminal); it then stays open to the end.
void strtgr(Dialogue& dlg, Graphics& g, const std::string& program);
// Starts a plot: opens the screen at the first plot, clears it, opens PLOTFL.TMP with hardcopy.
void bgnplot(Dialogue& dlg, Graphics& g);
// Ends a plot: the "/XWIN" wait, the keep question, the page (or EPS file) of the final file.
void endplot(Dialogue& dlg, Graphics& g);
// Program end: closes the screen and writes "%%Trailer" to an open PostScript file. Safe to
// call more than once and after a stop at any point (the orderly stop calls it).
void endgrf(Graphics& g);
void grhcoff(Graphics& g);
void grhcon(Graphics& g);
void psflush(Graphics& g);

// ---- Drawing primitives (page coordinates) ----
void gplstup(Graphics& g, float x1, float x2, float y1, float y2);
void pltarea(Graphics& g, float x1, float x2, float y1, float y2);
void gmova2(Graphics& g, float x, float y);
void glina2(Graphics& g, float x, float y);
void glstyle(Graphics& g, int istyle, int ibold, int icol);
void gltext(Graphics& g, float x, float y, float size, float angle, const std::string& text);
void setmrk(Graphics& g, int itype, float size);
void gmrker(Graphics& g, float x, float y);
void gemrker(Graphics& g, float x, float y, float ex, float ey);
// Curves in data units; istep 0 joins the points, -1 draws markers.
void gcurve(Graphics& g, const float* x, const float* y, int n, int istep);
void gccurve(Graphics& g, const float* x, const float* y, const int* icol, int n, int istep);
void gecurve(Graphics& g, const float* x, const float* y, const float* ex, const float* ey, int n,
             int istep);

// ---- Axes and labels ----
void lablplt(Graphics& g, const Titles& titles, const std::string& xlabel,
             const std::string& ylabel);
void xyaxes(Graphics& g, float x1, float x2, float y1, float y2);

// Tick rules of one axis (pure; exposed for tests). `yaxis` selects the y-axis constants.
struct AxisTicks {
  float lo = 0, hi = 1;  // widened window
  float step = 0.1f;
  float first = 0, last = 0;
  int p = 0;  // power of ten of the range
  int e = 0;  // power of ten of the labels (0 = no power-of-ten label)
  int decimals = 1;
  int nticks = 0;
  std::vector<std::string> labels;  // 8-character label fields
};
AxisTicks axis_ticks(float a, float b, bool yaxis);

// ---- Histogram plot ----
// Draws the bank and repeats with new scales until the scale dialogue asks for no plot.
//   n, x, y: observed points (x ascending or descending); tmin >= tmax = whole pattern;
//   nc: calculated points (0 none, < 0 also the difference curve of |nc| points), xc, yc
//   their positions and intensities (the x and y standard deviations of the observed points
//   when error crosses are asked); icntl bits: 1 observed joined by lines, 2 ask scale first,
//   4 plus markers, 8 cursor mode, 16 x error crosses, 32 y error crosses; phases: bit k+1
//   = reflection markers of phase k (1..9); codes: per observed point (nullptr = none);
//   hires: nonzero = up to 200000 points per curve (else 5000); nq: in = positions that
//   may be saved with P (capacity of xq), out = positions saved.
void plothst(Dialogue& dlg, Graphics& g, int n, const float* x, const float* y, float tmin,
             float tmax, int nc, const float* xc, const float* yc, int icntl, const Titles& titles,
             const std::string& xlabel, const std::string& ylabel, int phases, const int* codes,
             int hires, int& nq, float* xq);

// Scale dialogue between plots. Returns with tmin == tmax for no further plot.
void plotscal(Dialogue& dlg, Graphics& g, float t0, float t1, char& scltyp, float& tmin,
              float& tmax, float ymin, float ymax, float& yminn, float& ymaxn);
// One cursor event: page coordinates and the key ('W', 'H', 'X', 'P', ... upper case).
void gdcursr(Graphics& g, float& px, float& py, char& key);
void cnvcurs(const Graphics& g, float px, float py, float& tx, float& ty);

// ---- The main loop's P command ----
struct PlotRequest {
  std::string htype = "    ";  // 4-character histogram type
  char ifdsp = 'T';            // 'T' native unit, 'D' d-spacing, 'Q' Q
  int ifsqrt = 0;              // 1: signed square root (sign(y) * sqrt(|y|))
  int inorm = 0;               // 1: multiply by the incident array (it holds 1/Io)
  int iscal = 5;               // passed to plothst as icntl (bit 2: ask scale; bit 8: cursor)
  int hires = 0;               // resolution flag
  int ratio = 1;               // compression ratio 1..99 (mean of each group of points)
  int nranges = 0;             // scale ranges: y multiplied by mult[i] beyond pos[i]
  std::array<float, 5> pos{}, mult{1, 1, 1, 1, 1};
  // Instrument constants as the main loop holds them: time of flight DIFC, DIFA, ZERO
  // divided by 1000 (ms); constant wavelength ZERO in degrees; `twotheta` of time-of-flight
  // and energy-dispersive banks in degrees, `lambda` the (first) wavelength.
  float difc = 0, difa = 0, zero = 0, twotheta = 0, lambda = 0;
  int npts = 0;
  const float* tof = nullptr;  // ms / degrees / keV
  const float* yo = nullptr;
  const float* yi = nullptr;  // incident array (1/Io per point), needed when inorm = 1
};

// The P command: plot processing, labels, compression, title lines 2 and 3, plothst.
// `titles` line 2 gets " Observed Profile" in columns 41-66; line 3 is blanked on return.
void plot_command(Dialogue& dlg, Graphics& g, const PlotRequest& req, Titles& titles);

// Pieces of the P command (exposed for tests).
// Converts x to the plot unit and y to the intensity form, with scale ranges applied.
void plot_processing(const PlotRequest& req, std::vector<float>& px, std::vector<float>& py);
// Mean of each group of `ratio` consecutive points (the last group may be shorter); returns
// the compressed count (npts - 1) / ratio + 1.
int cmprspc(const std::string& htype, int npts, const float* x, const float* y, int ratio,
            std::vector<float>& xc, std::vector<float>& yc);
// Axis labels of the P command (25 characters each).
std::string plot_xlabel(const std::string& htype, char ifdsp);
std::string plot_ylabel(const std::string& htype, int inorm, int ifsqrt);

}  // namespace pv::plot
