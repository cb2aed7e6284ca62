// Graphics devices and plot files: the device dialogue, plot start and end, the scratch plot
// file and the HP-GL/2, PostScript and EPS files built from it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "common/stop.h"
#include "plot/device.h"
#include "plot/internal.h"
#include "plot/plot.h"

namespace pv::plot {

namespace {

// A relative name, so the file lies in the working directory. bgnplot creates it for a plot and
// close_scratch removes it.
const char* const kScratch = "PLOTFL.TMP";

// Prolog lines 4 to 29 of the PostScript file (shared by the PS and EPS layouts).
const char* const kProlog[] = {
    "%%DocumentSuppliedResources: procset NEXA_plots",
    "%%EndComments",
    "%%BeginProlog",
    "%%BeginResource: procset NEXA_plots",
    "/CBf {/Courier-Bold findfont} bind def",
    "/Cf {/Courier findfont} bind def",
    "/ABf {/Arial-Bold findfont} bind def",
    "/Af {/Arial findfont} bind def",
    "/TBf {/TimesNewRoman-Bold findfont} bind def",
    "/Tf {/TimesNewRoman findfont} bind def",
    "/sf {scalefont setfont} bind def",
    "/r {rotate} bind def",
    "/gct {gsave currentpoint transform} bind def",
    "/gr {grestore} bind def",
    "/s {show} bind def",
    "/ms {moveto show} bind def",
    "/m {moveto} bind def",
    "/n {newpath} bind def",
    "/l {lineto} bind def",
    "/st {gsave stroke grestore} bind def",
    "/sd {setdash} bind def",
    "/slw {setlinewidth} bind def",
    "/srgb {setrgbcolor} bind def",
    "/t {translate} bind def",
    "%%EndResource",
    "%%EndProlog",
};

// Strips blanks only; a string of nothing but blanks becomes empty, which the dialogues use as the
// test for no answer.
std::string trim_right(const std::string& s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Also cuts: a string longer than n loses its tail.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

void line_to(std::FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fputc('\n', f);
}

// Yes/no question with default N: true only for an answer beginning Y.
bool ask_yes(Dialogue& dlg, const char* prompt, int flag) {
  std::string ans = "N";
  dlg.redtrmc(prompt, flag, ans, 1);
  pv::dialogue::upcase(ans);
  return !ans.empty() && ans[0] == 'Y';
}

// tmp_fp is a cached stream of the unit closed here, so it is cleared along with it. With tmpunit
// and hrdon at 0, both put and put_always ignore further lines until bgnplot opens a new scratch
// file.
void close_scratch(Graphics& g) {
  g.tmp_fp = nullptr;
  if (g.paper.tmpunit != 0 && g.units != nullptr) g.units->close(g.paper.tmpunit);
  g.paper.tmpunit = 0;
  g.paper.hrdon = 0;
  std::remove(kScratch);
}

// Opens the final file named in hrdfile on the first free unit from 50; on failure asks for
// another name (blank = give up). Returns false when the plot is given up.
bool open_final(Dialogue& dlg, Graphics& g) {
  while (true) {
    int u = g.units->open(g.hrdfile.name, Units::Mode::kWrite, 50);
    if (u != 0) {
      g.paper.hrdunit = u;
      g.trailer_written = false;
      return true;
    }
    dlg.out() << " Unable to create hardcopy file " << g.hrdfile.name << ": "
              << std::strerror(errno) << '\n';
    std::string ans(255, ' ');
    ans.assign(255, ' ');
    dlg.redtrmc("Enter another hardcopy file name (<CR> to discard this plot)", 0, ans, 255);
    ans = trim_right(ans);
    if (ans.empty()) return false;
    g.hrdfile.name = ans;
  }
}

// The EPS title and file-name dialogue; opens the file. False when the user gives up (end of
// input stops the program inside the dialogue instead).
void eps_dialogue(Dialogue& dlg, Graphics& g) {
  std::string title = dlg.redtrml("Enter title: ", 80);
  // A control character such as a line feed would split the %%Title comment in the file header, so
  // each becomes a blank.
  for (char& c : title)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  g.eps_title = pad(title, 80);
  // Every EPS file holds a single plot, so the page count restarts whatever endplot had counted.
  g.npage = 1;
  while (true) {
    g.hrdfl.assign(8, ' ');
    // hrdfl stays blank until a name is accepted, so each continue below asks again: for a name
    // with a dot, one that starts with a blank, or a refused overwrite. Only the part before the
    // first blank is used, so "AB CD" gives AB.EPS.
    while (trim_right(g.hrdfl).empty()) {
      std::string ans(8, ' ');
      dlg.redtrmc("Enter file name for EPS file (1-8chars. no extension) ", 0, ans, 8);
      ans = pad(ans, 8);
      if (ans.find('.') != std::string::npos) continue;
      std::size_t b = ans.find(' ');
      std::string base = ans.substr(0, b == std::string::npos ? 8 : b);
      if (base.empty()) continue;
      g.hrdfile.name = base + ".EPS";
      // With an error code, exists reports failure as false instead of throwing; the open below
      // then decides.
      std::error_code ec;
      if (std::filesystem::exists(g.hrdfile.name, ec) &&
          !ask_yes(dlg, "File exists, overwrite? (Y,<N>)", 0))
        continue;
      g.hrdfl = ans;
    }
    int u = g.units->open(g.hrdfile.name, Units::Mode::kWrite, 50);
    if (u != 0) {
      g.paper.hrdunit = u;
      return;
    }
    dlg.out() << " Unable to create EPS file " << g.hrdfile.name << ": " << std::strerror(errno)
              << " - give another name" << '\n';
  }
}

// Must run before copy_scratch, since the plot body uses the short names defined in the prolog and
// the scale set here. npage has to be up to date already, because the B and D layouts write the
// file header on page 1 only.
void page_header(Graphics& g, std::FILE* f) {
  switch (g.hrdfile.option) {
    case 'A':
      line_to(f, " IN;PS10364,7961");
      break;
    case 'B':
    case 'D':
      if (g.npage == 1) {
        line_to(f, "%!PS-Adobe-3.0");
        line_to(f, "%%Creator: NEXA");
        line_to(f, "%%Pages: (atend)");
        for (const char* l : kProlog) line_to(f, l);
      }
      line_to(f, "%%Page: " + fortran::fmt_i(g.npage, 3) + fortran::fmt_i(g.npage, 3));
      // Landscape page: the origin moves right and the axes turn 90 degrees, so the plot's x runs
      // up the sheet. The 3299 by 2549 units set in bgnplot become about 739 by 571 points.
      line_to(f, "0.224 0.224 scale");
      line_to(f, "2550 0 t 90 r 75 -75 t");
      break;
    default:  // C, E
      line_to(f, "%!PS-Adobe-3.0 EPSF-3.0");
      line_to(f, "%%Creator: NEXA");
      line_to(f, "%%Title: " + g.eps_title);
      // Follows from the 0.1 scale below: 3299 by 2549 units come to about 330 by 255 points. A
      // change of scale or page size must change this box too.
      line_to(f, "%%BoundingBox: -1 -1 330 255");
      line_to(f, "%%Pages: 1 1");
      for (const char* l : kProlog) line_to(f, l);
      line_to(f, "%%Page: 1 1");
      line_to(f, "0.1 0.1 scale");
      break;
  }
}

// Copies the scratch file into the final file, each line without its trailing blanks (at
// least one character stays). Lines of any length are copied whole.
void copy_scratch(std::FILE* from, std::FILE* to) {
  // The stream stands at its end after the plot was written, so reading has to start from the top.
  std::rewind(from);
  std::string line;  // a line that spans two reads
  std::vector<char> buf(1 << 16);
  // A line of blanks only is written as one blank.
  auto emit = [&](const char* b, std::size_t n) {
    while (n > 0 && b[n - 1] == ' ') --n;
    if (n == 0) {
      std::fputs(" \n", to);
    } else {
      std::fwrite(b, 1, n, to);
      std::fputc('\n', to);
    }
  };
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), from)) > 0) {
    const char* p = buf.data();
    const char* end = p + got;
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // No line end in the rest of this block: the piece is kept in line and joined to the start
      // of the next read. Lines that lie whole in the buffer go out directly, without this copy.
      if (nl == nullptr) {
        line.append(p, end);
        break;
      }
      if (line.empty()) {
        emit(p, static_cast<std::size_t>(nl - p));
      } else {
        line.append(p, nl);
        emit(line.data(), line.size());
        line.clear();
      }
      p = nl + 1;
    }
  }
  // A last line without a line end is still written, and gets one.
  if (!line.empty()) emit(line.data(), line.size());
}

}  // namespace

namespace detail {

// Writes even while grhcoff has switched output off, for lines the page needs in any case, such as
// showpage. The stream is looked up on first use and kept in tmp_fp, so whoever closes or replaces
// the scratch unit must clear tmp_fp.
void put_always(Graphics& g, const std::string& line) {
  if (g.paper.tmpunit == 0 || g.units == nullptr) return;
  if (g.tmp_fp == nullptr) g.tmp_fp = g.units->file(g.paper.tmpunit);
  if (g.tmp_fp != nullptr) line_to(g.tmp_fp, line);
}

// The normal way for plot output into the scratch file: lines are dropped while hrdon is 0.
void put(Graphics& g, const std::string& line) {
  if (g.paper.hrdon == 1) put_always(g, line);
}

// The device name is stored padded to 8 characters; comparisons need it without the blanks.
std::string screen_name(const Graphics& g) { return trim_right(g.screen.device); }

}  // namespace detail

Graphics::Graphics() = default;
Graphics::~Graphics() {
  // Leaves no scratch file and no open screen behind, whatever happened.
  try {
    // An exception leaving a destructor would end the program, hence the catch-all. After an
    // earlier endgrf the device is gone and both units are 0, so this call does nothing.
    endgrf(*this);
  } catch (...) {
  }
}

// Settles screen and hardcopy choice once; strtgr_done turns later calls into no-ops. Screen
// letters A to C are replaced by device names, which bgnplot and endplot compare against, while Z
// stays as it is.
void strtgr(Dialogue& dlg, Graphics& g, const std::string& program) {
  if (g.strtgr_done) return;
  // Borrowed from the dialogue, not owned. It must outlive g as long as a unit is open, because
  // the destructor closes units through it.
  g.units = &dlg.units();
  g.screen.device.assign(8, ' ');
  auto accepted = [&] {
    std::string s = detail::screen_name(g);
    return s == "A" || s == "B" || s == "C" || s == "Z";
  };
  while (!accepted()) {
    g.devices.id = 0;
    std::string ans(8, ' ');
    dlg.redtrmc("Enter graphic screen option (<?>,A,B,C,Z)", 1, ans, 8);
    pv::dialogue::upcase(ans);
    g.screen.device = pad(ans, 8);
    std::string s = detail::screen_name(g);
    if (s != "A" && s != "B" && s != "C") {
      dlg.out() << " Graphics screen option:\n"
                << "  A    X-window display\n"
                << "  B    Persistent X-window display\n"
                << "  C    Tektronix 4100 terminal\n"
                << "  Z    No screen graphics; only hardcopy\n";
    }
  }
  std::string s = detail::screen_name(g);
  if (s == "A") g.screen.device = pad("/XWIN", 8);
  if (s == "B") g.screen.device = pad("/XSER", 8);
  if (s == "C") g.screen.device = pad("/TK41", 8);

  // Without a screen the hardcopy is the only output, so Z skips the question.
  bool hard = s == "Z" || ask_yes(dlg, "Do you want to save graphics output (Y,<N>)?", 1);
  g.hrdfile.option = ' ';
  if (hard) {
    // The blank set above sorts below 'A', so the loop runs at least once and repeats until the
    // letter is in A..E.
    while (g.hrdfile.option < 'A' || g.hrdfile.option > 'E') {
      std::string ans = " ";
      dlg.redtrmc("Enter hardcopy option (<?>,A,B,C,D,E)", 1, ans, 1);
      pv::dialogue::upcase(ans);
      g.hrdfile.option = ans.empty() ? ' ' : ans[0];
      if (g.hrdfile.option < 'A' || g.hrdfile.option > 'E') {
        g.hrdfile.option = ' ';
        dlg.out() << " High resolution hardcopy device:\n"
                  << "  A    HP Laserjet printer\n"
                  << "  B    PostScript printer\n"
                  << "  C    EPS PostScript file\n"
                  << "  D    Color PostScript printer\n"
                  << "  E    Color EPS PostScript file\n";
      }
    }
    // Program name PLOT with option B gives PLOT.PS. For C and E this name is only a placeholder,
    // as eps_dialogue sets a new one for each plot.
    g.extn = g.hrdfile.option == 'A' ? ".HGL" : ".PS ";
    g.hrdfile.name = trim_right(program) + trim_right(g.extn);
  }
  g.strtgr_done = true;
}

void bgnplot(Dialogue& dlg, Graphics& g) {
  g.units = &dlg.units();
  std::string s = detail::screen_name(g);
  if (s != "Z" && !s.empty()) {
    // The device is opened for the first plot and kept until endgrf; later plots only erase it.
    if (g.first_plot) {
      // A caller-supplied open_device takes the place of the built-in devices, and its null result
      // is final: no built-in device is tried after it.
      g.device = g.open_device ? g.open_device(s) : nullptr;
      if (!g.open_device) {
        if (s == "/TK41")
          g.device = open_tek_device();
        else
          g.device = open_giza_device(s);
      }
      if (!g.device) pv::stop("Error: cannot set graphics mode");
      g.devices.id = 1;
      g.first_plot = false;
      // Matches /XWIN and /XSER. Colour 0 is the background and 1 the default pen, so X windows
      // show black on white.
      if (s.rfind("/X", 0) == 0) {
        g.device->scr(0, 1.0f, 1.0f, 1.0f);
        g.device->scr(1, 0.0f, 0.0f, 0.0f);
      }
    }
    if (g.device) {
      // With prompting off, the erase does not wait for a key. The buffering begun here is ended
      // by ebuf in endplot or endgrf.
      g.device->ask(false);
      g.device->eras();
      g.device->bbuf();
    }
  }
  g.paper.hrdon = 0;
  if (detail::hardcopy(g)) {
    if (!g.hrdini) {
      if (g.hrdfile.option == 'A') {
        g.paper.pwidth = 10364;
        g.paper.pheight = 7961;
      } else {
        g.paper.pwidth = 3299;
        g.paper.pheight = 2549;
      }
      g.hrdini = true;
    }
    // A scratch file is still open when the last plot never reached endplot; its content is
    // dropped.
    if (g.paper.tmpunit != 0) close_scratch(g);
    // Created empty, then opened for update so that endplot can read it back.
    int u = g.units->open(kScratch, Units::Mode::kWrite, 10);
    if (u != 0) {
      g.units->close(u);
      u = g.units->open(kScratch, Units::Mode::kReadWrite, 10);
    }
    g.tmp_fp = nullptr;
    // On failure tmpunit and hrdon stay 0, so the drawing calls write no hardcopy lines and
    // endplot returns before its hardcopy questions.
    if (u == 0) {
      dlg.out() << " Unable to create the scratch plot file " << kScratch << ": "
                << std::strerror(errno) << " - this plot goes to the screen only\n";
    } else {
      g.paper.tmpunit = u;
      g.paper.hrdon = 1;
      // hrdon must be 1 before this, or put would drop the line.
      if (g.hrdfile.option == 'A') detail::put(g, " IP;SP1;VS;PA;WU0");
    }
  }
  glstyle(g, 1, 1, 1);
}

// Ends the screen plot first, then asks whether to keep the scratch file. If so, it goes into the
// final file behind a page header. Each path that passes the hardcopy test removes the scratch
// file.
void endplot(Dialogue& dlg, Graphics& g) {
  std::string s = detail::screen_name(g);
  if (g.device) {
    g.device->ebuf();
    // This window waits for a key or click so that the plot can be looked at; position and
    // character are not used. The persistent /XSER window needs no wait.
    if (s == "/XWIN") {
      float x = 0, y = 0;
      char ch = ' ';
      g.device->band(0, 0, 0.0f, 0.0f, x, y, ch);
    }
    // Has to come before the questions below, which need the terminal back in text mode.
    g.device->leave_graphics();
  }
  g.devices.id = 0;
  if (!detail::hardcopy(g) || g.paper.tmpunit == 0) return;
  // Goes through put_always because the page must be ended even if grhcoff is still in force.
  detail::put_always(g, g.hrdfile.option == 'A' ? " PU 1000,1000;SP0;PG;" : "showpage");
  g.paper.hrdon = 0;

  bool keep = s == "Z" || ask_yes(dlg, "Do you want hardcopy of this plot (Y,<N>)", 0);
  if (!keep) {
    close_scratch(g);
    return;
  }
  // Counted before the file is opened, as page_header prints this number. The paths that give the
  // plot up take it back, so page numbers have no gaps.
  g.npage += 1;
  bool eps = g.hrdfile.option == 'C' || g.hrdfile.option == 'E';
  if (eps) {
    eps_dialogue(dlg, g);
  } else if (g.paper.hrdunit != 0 && !g.units->is_open(g.paper.hrdunit)) {
    // The file was closed behind our back: continue it, never truncate its pages.
    g.paper.hrdunit = g.units->open(g.hrdfile.name, Units::Mode::kAppend, 50);
    if (g.paper.hrdunit == 0) {
      dlg.out() << " Unable to reopen hardcopy file " << g.hrdfile.name << ": "
                << std::strerror(errno) << " - this plot is not kept\n";
      g.npage -= 1;
      close_scratch(g);
      return;
    }
  } else if (g.paper.hrdunit == 0) {
    // First kept plot of a PS or HP-GL file. The unit stays open afterwards and later plots are
    // added behind it.
    if (!open_final(dlg, g)) {
      g.npage -= 1;
      close_scratch(g);
      return;
    }
  }
  std::FILE* out = g.units->file(g.paper.hrdunit);
  std::FILE* tmp = g.units->file(g.paper.tmpunit);
  if (out != nullptr && tmp != nullptr) {
    std::fflush(tmp);
    page_header(g, out);
    copy_scratch(tmp, out);
    // Leaves HP-GL/2 and resets the printer after each page. The string is split before E because
    // E is a hex digit and would otherwise become part of the \x1b escape.
    if (g.hrdfile.option == 'A')
      line_to(out,
              "\x1b%0A\x1b"
              "E");
    std::fflush(out);
  }
  close_scratch(g);
  // An EPS file is complete after its one plot. Setting the unit to 0 lets endgrf skip it, whereas
  // PS files get their trailer only there.
  if (eps) {
    if (out != nullptr) line_to(out, "%%Trailer");
    g.units->close(g.paper.hrdunit);
    g.paper.hrdunit = 0;
  }
}

// Closes the screen, drops an unfinished plot and completes the final file. It resets what it
// closes, so a second call finds nothing left to do.
void endgrf(Graphics& g) {
  if (g.device) {
    g.device->ebuf();
    g.device->clos();
    g.device.reset();
  }
  if (g.paper.tmpunit != 0) close_scratch(g);  // a stop inside a plot
  if (g.units == nullptr || g.paper.hrdunit == 0) return;
  bool ps = g.hrdfile.option == 'B' || g.hrdfile.option == 'D';
  std::FILE* f = g.units->file(g.paper.hrdunit);
  if (ps && !g.trailer_written) {
    // The unit may have lost its stream already. The trailer is then appended by name, and only a
    // stream opened here is closed below.
    if (f == nullptr) f = std::fopen(g.hrdfile.name.c_str(), "a");  // closed by the stop
    if (f != nullptr) {
      line_to(f, "%%Trailer");
      if (f != g.units->file(g.paper.hrdunit)) std::fclose(f);
    }
    g.trailer_written = true;
  }
  g.units->close(g.paper.hrdunit);
  g.paper.hrdunit = 0;
}

// Suspends put while the scratch file stays open, so drawing can go to the screen alone until
// grhcon. Lines sent through put_always still arrive.
void grhcoff(Graphics& g) {
  if (detail::hardcopy(g)) g.paper.hrdon = 0;
}
// Without the tmpunit test, output would be switched on for a plot that has no scratch file.
void grhcon(Graphics& g) {
  if (detail::hardcopy(g) && g.paper.tmpunit != 0) g.paper.hrdon = 1;
}
// The prolog defines st as a stroke between gsave and grestore, so the current path and point
// survive it and drawing can go on from there.
void psflush(Graphics& g) {
  if (detail::postscript(g)) detail::put_always(g, "st");
}

}  // namespace pv::plot
