// Raw powder data files: bank headers, the five data-record formats, time maps and the
// channel-to-scan conversion of every binning scheme.
//
// Units: scan coordinates as stored in the file -- time of flight in microseconds, 2-theta in
// centidegrees, energy in keV; channel widths in the same unit. Intensities of a
// time-of-flight bank are returned per microsecond (divided by the channel width).
//
// Records are 80-character text lines (LF or CR-LF); longer lines are cut to 80 characters
// as a fixed-record reader would. Data records are read in order only; a record that is not
// a number of its field kind, or an end of file inside a bank, stops the program through
// Dialogue::flgchk (error 5010 for a bad value, -1 for the end of file) with the file's unit.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/records.h"
#include "dialogue/dialogue.h"

namespace pv::rawdata {

using pv::dialogue::Dialogue;

// Error codes given to flgchk for data-record faults.
inline constexpr int kErrBadValue = 5010;
inline constexpr int kErrEnd = -1;

// A decoded "BANK" or "TIME_MAP" header record (extrbnk).
struct BankHeader {
  int number = 0;                  // bank number, or the map number of a TIME_MAP record
  int nchan = 0;                   // channels (points); values for a TIME_MAP record
  int nrec = 0;                    // data records
  std::string scheme = std::string(8, ' ');  // binning scheme, 8 characters blank-padded
  std::array<float, 4> bcoef{};    // binning coefficients (clock width for TIME_MAP)
  int ncoef = 0;                   // coefficients present
  std::string format = "STD ";     // "STD ", "ESD ", "ALT ", "FXY ", "FXYE"
  int ierr = 1;                    // 0 when the record decoded
};

// Decodes a header record: keyword, number, nchan, nrec, scheme, up to 4 coefficients (one
// for "TIME_MAP" banks), data format. Unrecognised or absent format words give "STD ".
BankHeader extrbnk(std::string_view record);

// Prints the five-line block of an undecodable header record.
void header_error(Dialogue& d, std::string_view record);

// Sets up `tm` for a scheme: stores scheme and coefficients, clock width 100, no triples,
// then builds the map of "CONS" and "LOG6". Returns ierr: 1 for an unrecognised LOG6
// factor, a map needing more than kMaxTriples triples, CONS times beyond the tick range, or
// SLOG coefficients without a positive minimum time and step (message printed);
// an unrecognised scheme prints its message and returns 0 (its channels then fail to convert).
int timemap(Dialogue& d, TimeMapCom& tm, std::string_view scheme, const std::array<float, 4>& bcoef,
            int nchan);

// Reads stored time map `mapno` from the raw file on `unit` into `tm`; nchans receives the
// channels it covers. Returns 0, 2 when the map is not in the file, 1 for an undecodable
// header or a map that is not well formed (message printed). A map of more triples than
// kMaxTriples holds keeps its first kMaxTriples - 1, closed at the next one's channel, with a
// message (nchans then counts the channels before that one). Value records that do not read
// stop through flgchk. Leaves the file position unspecified (callers rewind).
int redtmap(Dialogue& d, TimeMapCom& tm, int unit, int mapno, int& nchans);

// Converts channel ich (1-based) with the current conversion. Returns ierr: 0, or 1 when the
// channel cannot be converted (outside the map, s >= 1 for CONQ/COND, beyond bcoef(2) for
// SLOG, RALF always); x and width are set as documented for each case.
int cntotof(const TimeMapCom& tm, int ich, float& x, float& width);

// Sequential record reader over an open raw file with one record of look-ahead; used by the
// histogram reader, the map reader and the listings. rewind() restarts at record 1.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* fp);
  void rewind();
  // Next record (cut to 80 characters, line end removed); false at end of file.
  bool next(std::string_view& rec);
  // Makes the record returned last be returned again by the next call.
  void back();
  long record_number() const { return recno_; }  // number of the record returned last

 private:
  bool fill();
  std::FILE* fp_;
  std::string buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool pushed_ = false;
  std::string_view last_;
  std::string long_rec_;  // a record longer than the buffer, cut to 80 characters
  long recno_ = 0;
};

// Point reader of the bank being read (getrawpt). Points are requested in order 1, 2, 3, ...;
// reset() (the call with ich 0) makes the next call read a fresh record.
struct PointReader {
  PointReader(Dialogue& d, int unit, RecordReader& rr, const TimeMapCom& tm, std::string_view format,
              int npts);
  void reset();
  // Point ich: coordinate x, raw intensity y, variance var, channel width, counter count mult.
  void getrawpt(int ich, float& x, float& y, float& var, float& width, float& mult);
  // The same for a reader of record format K (0 STD, 1 ESD, 2 ALT, 3 FXY, 4 FXYE; kind()),
  // for loops that know the format; ich >= 1.
  template <int K>
  void point(int ich, float& x, float& y, float& var, float& width, float& mult);
  int kind() const { return kind_; }

 private:
  void read_record();          // next data record, decoded into the slots, or the flgchk stop
  bool next_data(std::string_view& rec);   // next record when it is a data record of the bank
  bool decode_free(std::string_view rec, float& x, float& y, float& e);
  int convert(int ich, float& x, float& width);
  int convert_segment(int ich, float& x, float& width);  // cntotof, remembering the segment
  Dialogue& d_;
  int unit_;
  RecordReader& rr_;
  const TimeMapCom& tm_;
  std::string format_;
  int npts_;
  int kind_ = 0;         // 0 STD, 1 ESD, 2 ALT, 3 FXY, 4 FXYE
  bool fresh_ = true;
  float prev_width_ = 0.0f;
  std::array<float, 10> a_{}, b_{}, c_{};  // decoded fields of the current record
  bool have_next_ = false;                 // FXY / FXYE / ALT: next record already decoded
  std::array<float, 10> na_{}, nb_{}, nc_{};  // ALT: the next record's fields
  bool is_map_ = false;                    // time-map conversion: segment of the last channel
  int seg_lo_ = 0, seg_hi_ = 0, seg_c_ = 0;
  double seg_t_ = 0, seg_w_ = 0, ticks_ = 1;
  float seg_width_ = 0;
  int slot_ = 0;                           // point of the current record (STD, ESD, ALT)
  float nx_ = 0, ny_ = 0, ne_ = 0;
};

// Reads bank `bank` of the raw file on `unit` into `h` (npts points; tof, yo filled; yw filled
// when `wanted`, else zero) and returns its title (first 66 characters of record 1).
// htype's third character 'T' divides intensities and variances by the channel width
// (by its square for variances). Returns ierr: 0 on success; nonzero (h untouched) when the
// header does not decode, the bank is not in the file, nchan <= 0, or the time map cannot be
// set up. A read error in the data records stops through flgchk with the arrays partly
// filled. A bank of more than kMaxPoints points is read up to the limit with a message
// saying how many points were dropped.
int readhst(Dialogue& d, int unit, int bank, const std::string& htype, std::string& title, Histogram& h,
            TimeMapCom& tm, bool wanted);

// The raw-file dialogue. `name` holds the default (blank: none) and returns the file's name
// (blank-padded to 66 characters; a longer path is kept whole, never cut). Returns the unit of the opened file, 0 when the user gave up
// with Q at the confirmation question. QUIT stops with "Program stopped in OPNRAW".
int opnraw(Dialogue& d, std::string& name);

// The instrument parameter file named in the raw file on `unit` (blank-padded to 66
// characters, blank when none). Accepted: a record after the title and before the first "BANK" record whose first
// 20 characters are "Instrument parameter" (any case), then optionally the word "file",
// then optionally ':' or '='; the name is the next blank-delimited word. A relative name
// that does not exist from the current directory but does beside the raw file is returned
// with the raw file's directory in front.
std::string getinst(Dialogue& d, int unit);

// Lists the banks of the raw file on `unit` under " Banks present on this raw data file are:".
void lsthst(Dialogue& d, int unit);

}  // namespace pv::rawdata
