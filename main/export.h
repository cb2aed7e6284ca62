// Text export of the current bank (the O command): one header line and one line per point.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"

namespace pv::mainloop {

// Asks "Enter file name for text output of current <word> data", opens the named file for
// writing (an existing file is overwritten) and writes the bank:
// - time of flight (htype character 3 'T'): header "(4A16)" TOF,ms / YO,counts / YI,counts /
//   CHWDT,ns, then for ich = 1 .. nchan-1 with yi(ich) > 0 one line "(3E16.8,I12)":
//   tof(ich), w*yo(ich), w/yi(ich), nint(w*1000) with w = (tof(ich+1) - tof(ich))*1000 us.
//   yo is counts per microsecond and yi is 1/Io, so w*yo is the channel's counts and w/yi its
//   incident count;
// - constant wavelength ('C'): header "(2A16)" 2-THETA,deg / YO,counts, then every point
//   "(2E16.8)";
// - any other family: an empty file.
// A name that is open on a file unit (the raw file, a macro or hardcopy file being written)
// or listed in `protect` (the instrument file) is refused with a message and the question is asked again, as is a file
// that cannot be created. tof, yo, yi hold at least nchan values.
void wrrawlst(dialogue::Dialogue& dlg, const std::string& htype, const std::string& word,
              int nchan, std::span<const float> tof, std::span<const float> yo,
              std::span<const float> yi, const std::vector<std::string>& protect = {});

// True when `path` is a file the run uses: open on some unit, or the same file (device and
// inode) as one of `protect`. Output files are refused when this holds.
bool file_in_use(const Units& units, const std::string& path,
                   const std::vector<std::string>& protect);

}  // namespace pv::mainloop
