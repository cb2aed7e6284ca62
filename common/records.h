// Process-wide records shared by several subsystems: histogram arrays, time map, limits.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pv {

// Limits of the program. Each is enforced with a message where data enter.
inline constexpr int kMaxPoints = 200000;      // points per bank
inline constexpr int kMaxTriples = 2048;       // time-map triples
inline constexpr int kMaxRecords = 50000;      // records of a keyed store
inline constexpr int kMaxPeaks = 75;           // peaks in the fitting list
inline constexpr int kMaxVariables = 530;      // refined variables
inline constexpr int kParms = 10;              // parameters per peak
inline constexpr float kPi = 3.1415927f;

// Histogram family from the 4-character type code ("PNT ", "PNC ", "PXC ", "PXE ").
// Character 3 (index 2) selects T, C or E behaviour; characters 2-3 select NT/NC/XC/XE.
inline char family(const std::string& htype) { return htype.size() > 2 ? htype[2] : ' '; }
inline bool is_tof(const std::string& h) { return family(h) == 'T'; }
inline bool is_nc(const std::string& h) { return h.size() > 2 && h[1] == 'N' && h[2] == 'C'; }
inline bool is_xc(const std::string& h) { return h.size() > 2 && h[1] == 'X' && h[2] == 'C'; }
inline bool is_xe(const std::string& h) { return h.size() > 2 && h[1] == 'X' && h[2] == 'E'; }
// Plot units times this factor give instrument units (us, centidegrees, keV).
inline float unit_factor(const std::string& h) {
  switch (family(h)) {
    case 'T': return 1000.0f;
    case 'C': return 100.0f;
    default: return 1.0f;
  }
}

// Histogram arrays of the current bank. Index 0 is channel 1. Sized to npts (at most
// kMaxPoints); tof holds the scan coordinate (us / centidegrees / keV as read, ms / degrees /
// keV after the main loop's conversion), yo the intensity, yw the variance.
struct Histogram {
  int npts = 0;
  std::vector<float> tof, yo, yw;
};

// Channel-to-scan conversion of the bank being read (rebuilt for every bank).
// A triple is (first channel of a segment, time of that channel in ticks, width in ticks);
// the last triple closes the map: its channel is one past the last channel covered.
struct TimeMapCom {
  float clock_width = 100.0f;  // ns per tick; ticks per microsecond = 1000 / clock_width
  int ntriples = 0;
  std::array<std::array<int, 3>, kMaxTriples> triples{};
  std::string scheme = "    ";  // first 4 characters of the binning scheme
  std::array<float, 4> bcoef{};
  int nchan = 0;               // channels of the bank (bounds for conversions)
};

}  // namespace pv
