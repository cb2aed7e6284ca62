// Helpers shared by the plot routines (not part of the public interface).
#pragma once

#include <string>

#include "plot/plot.h"

namespace pv::plot::detail {

// Writes one line to the scratch plot file while hardcopy drawing is on.
void put(Graphics& g, const std::string& line);
// Writes one line to the scratch plot file when it is open (ignores hrdon).
void put_always(Graphics& g, const std::string& line);
inline bool hardcopy(const Graphics& g) { return g.hrdfile.option != ' '; }
inline bool postscript(const Graphics& g) {
  return g.hrdfile.option >= 'B' && g.hrdfile.option <= 'E';
}
inline bool screen_on(const Graphics& g) { return g.device != nullptr; }
// Screen option without its trailing blanks.
std::string screen_name(const Graphics& g);
// PGPLOT colour index of colour number 1..7.
int icolor(int colour);
// Hardcopy device coordinate (truncated toward zero, kept inside -9999..99999).
int devx(const Graphics& g, float x);
int devy(const Graphics& g, float y);
// A PostScript string literal body for `text` (see plot.h for the escapes).
std::string ps_escape(const std::string& text);

}  // namespace pv::plot::detail
