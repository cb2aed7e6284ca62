// Raw data files: header decoding, record reading, time maps, channel conversion, readhst.
#include "rawdata/rawdata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/fortran.h"
#include "common/text.h"
#include "common/stop.h"

namespace pv::rawdata {

namespace {

// Reads banks of counts from 80-column raw data files and turns channel numbers into times or
// angles. A RecordReader hands out lines, extrbnk decodes a header line, and timemap or redtmap
// fills a TimeMapCom that cntotof converts from. readhst ties these together: it finds the bank,
// settles the map, and only then builds a PointReader, whose constructor reads that map and whose
// lookahead supplies channel widths. Readers on one unit share a single FILE position, so a reader
// must be rewound before its first use and again after another reader has moved the file. opnraw,
// getinst and lsthst serve the dialogue and leave the file rewound when they have read from it and
// keep it open.
constexpr size_t kRecLen = 80;
constexpr size_t kBufSize = 1 << 16;
// The angle formulas in cntotof share this eight-digit value, so a more exact one would shift the
// converted angles slightly.
constexpr double kPiD = 3.1415927;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool is_header(std::string_view rec) { return starts_with(rec, "BANK") || starts_with(rec, "TIME_MAP"); }

constexpr int kNameMax = 255;

}  // namespace

// ---------------------------------------------------------------------------------------
// Record reader

RecordReader::RecordReader(std::FILE* fp) : fp_(fp) { buf_.resize(kBufSize); }

// Must be called before the first record is read. A null file is marked as ended here, so fill()
// returns before it can touch fp_ and next() simply reports no record.
void RecordReader::rewind() {
  if (fp_) std::rewind(fp_);
  pos_ = end_ = 0;
  eof_ = fp_ == nullptr;
  pushed_ = false;
  recno_ = 0;
}

// Moves the unread tail to the front and reads into the room behind it, which invalidates pointers
// and views into the buffer. The caller must not ask while a full buffer is unread from position
// 0: fread would be given no room, return 0, and the file would be taken as ended.
bool RecordReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, fp_);
  if (n == 0) eof_ = true;
  end_ += n;
  return n > 0;
}

// Delivers one line without its end mark, cut to 80 characters. The view points into the buffer or
// into long_rec_, so it holds only until a later call has to read more; callers that keep the text
// copy it.
bool RecordReader::next(std::string_view& rec) {
  if (pushed_) {
    pushed_ = false;
    ++recno_;
    rec = last_;
    return true;
  }
  std::string_view line;
  for (;;) {
    // Taken afresh on each pass, because fill() moves the data.
    const char* b = buf_.data() + pos_;
    const void* p = std::memchr(b, '\n', end_ - pos_);
    if (p) {
      size_t len = static_cast<const char*>(p) - b;
      line = std::string_view(b, len);
      pos_ += len + 1;
      break;
    }
    // Tested before fill(), since a buffer with no free room could not be refilled.
    if (end_ - pos_ == buf_.size()) {
      // A line longer than the buffer: keep its first 80 characters, skip the rest.
      long_rec_.assign(b, kRecLen);
      // The saved copy in long_rec_ lets the whole buffer be thrown away while the rest of the
      // line is skipped.
      pos_ = end_ = 0;
      for (;;) {
        if (!fill()) break;
        const void* q = std::memchr(buf_.data(), '\n', end_);
        if (q) {
          pos_ = static_cast<const char*>(q) - buf_.data() + 1;
          break;
        }
        pos_ = end_ = 0;
      }
      line = long_rec_;
      break;
    }
    if (!fill()) {
      // The last line of a file may lack its newline; what remains in the buffer is then delivered
      // as a record, and the next call returns false.
      if (pos_ < end_) {
        line = std::string_view(buf_.data() + pos_, end_ - pos_);
        pos_ = end_;
        break;
      }
      return false;
    }
  }
  // The carriage return goes before the cut to 80, so a full 80-column record from a file with CR
  // LF line ends keeps all its columns.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kRecLen) line = line.substr(0, kRecLen);
  last_ = line;
  rec = line;
  ++recno_;
  return true;
}

// Makes the next call to next() return the same record again. Only one record can be pushed back,
// and nothing may be read in between, as last_ is a view and not a copy. The record number steps
// back so that the second delivery does not count twice.
void RecordReader::back() {
  pushed_ = true;
  --recno_;
}

// ---------------------------------------------------------------------------------------
// Header records

BankHeader extrbnk(std::string_view record) {
  // ierr is set to 0 only at the end, once the keyword, three integers and the scheme have been
  // read; an earlier return hands back the header with ierr as it was constructed. For "BANK 1
  // 1000 100 CONS 500 10 0 0 FXYE" the result is number 1, nchan 1000, nrec 100, scheme CONS, four
  // coefficients and format FXYE.
  BankHeader h;
  std::string line(record.substr(0, kRecLen));
  std::string tok;
  int pos = 1;
  int len = dialogue::extract(line, pos, tok);  // keyword
  if (len <= 0) return h;
  int err = 0;
  int* ints[3] = {&h.number, &h.nchan, &h.nrec};
  for (int* v : ints) {
    len = dialogue::extract(line, pos, tok);
    if (len <= 0) return h;
    float f = dialogue::sgflotx(tok, len, err);
    // Written as a negated comparison so that NaN is refused too; the limit keeps the conversion
    // to int within range.
    if (err != 0 || !(std::fabs(f) < 2.0e9f)) return h;
    *v = static_cast<int>(f);
  }
  len = dialogue::extract(line, pos, tok);
  if (len <= 0) return h;
  h.scheme = pad(tok.substr(0, static_cast<size_t>(len)), 8);
  // A TIME_MAP scheme carries a single number, which is the map number in a BANK header and the
  // clock width in the header of the map itself.
  const int maxcoef = starts_with(h.scheme, "TIME_MAP") ? 1 : 4;
  std::string fmt;
  while (true) {
    len = dialogue::extract(line, pos, tok);
    if (len <= 0) break;
    std::string_view t(tok.data(), static_cast<size_t>(len));
    // Coefficients may be fewer than the maximum: the first token that is not a number is taken as
    // the format. Once the maximum is reached the next token is the format whatever it looks like,
    // and an unknown one falls back to STD.
    if (h.ncoef < maxcoef) {
      float f = dialogue::sgflotx(t, len, err);
      if (err == 0) {
        h.bcoef[h.ncoef++] = f;
        continue;
      }
    }
    fmt = upper(t);
    break;
  }
  if (starts_with(fmt, "FXY"))
    h.format = fmt.size() > 3 && fmt[3] == 'E' ? "FXYE" : "FXY ";
  else if (starts_with(fmt, "ESD"))
    h.format = "ESD ";
  else if (starts_with(fmt, "ALT"))
    h.format = "ALT ";
  else
    h.format = "STD ";
  h.ierr = 0;
  return h;
}

void header_error(Dialogue& d, std::string_view record) {
  auto& o = d.out();
  o << " **** ERROR *****\n"
    << " Translation of the header record failed." << " Record read was\n"
    << ' ' << record.substr(0, 79) << '\n'
    << " **** ERROR *****\n\n";
}

namespace {

// Searches from the reader's position for a header starting with `word` numbered `number`.
// Returns 0 found (hdr set), 1 undecodable header (block printed), 2 end of file.
int find_header(Dialogue& d, RecordReader& rr, std::string_view word, int number, BankHeader& hdr) {
  // On success the reader stands just after the header, so the next record is the first data
  // record. A header that starts with the word but cannot be decoded ends the search, even when
  // the wanted one lies further on.
  std::string_view rec;
  while (rr.next(rec)) {
    if (!starts_with(rec, word)) continue;
    hdr = extrbnk(rec);
    if (hdr.ierr != 0) {
      header_error(d, rec);
      return 1;
    }
    if (hdr.number == number) return 0;
  }
  return 2;
}

// The comparison is false for NaN and infinities, so these are refused along with values too large
// to convert to int.
bool fits_int(double v) { return std::fabs(v) < 2147483647.0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Time maps

int timemap(Dialogue& d, TimeMapCom& tm, std::string_view scheme, const std::array<float, 4>& bcoef,
            int nchan) {
  // Clearing the triples first keeps a map from an earlier bank from being used. CONS and LOG6
  // fill the triples {first channel, time in ticks, width in ticks}; the formula schemes leave
  // ntriples at 0 and are converted by cntotof straight from bcoef.
  tm.scheme = pad(scheme, 4);
  tm.bcoef = bcoef;
  tm.clock_width = 100.0f;
  tm.ntriples = 0;
  for (auto& t : tm.triples) t = {0, 0, 0};
  tm.nchan = nchan;
  const std::string s = tm.scheme;
  if (s == "CONS") {
    tm.clock_width = 0.1f;
    // The width's product is formed in single precision, as the header's numbers are: a width
    // read as 0.7 (0.699999988 as a float) then gives 7000 ticks, where the double product
    // 6999.99988 would truncate to 6999 and every later channel would lie a tick further off.
    // The start is truncated from the exact product, so a start read a few units in the last
    // place high (1000.000 gives 1000.00006) stays on its own tick.
    double t0 = std::trunc(double(bcoef[0]) * 10000.0);
    double w = std::trunc(double(bcoef[1] * 10000.0f));
    double t1 = std::trunc((double(bcoef[0]) + double(bcoef[1]) * (double(nchan) + 1)) * 10000.0);
    if (!fits_int(t0) || !fits_int(w) || !fits_int(t1)) {
      d.out() << " *** CONS binning times are beyond the range of the 0.1 ns clock ***\n";
      return 1;
    }
    // With a start of 1000 and a step of 10 this gives {1, 10000000, 100000}. Channel 3 then lies
    // at 10200000 ticks of 0.1 ns, which is 1020 microseconds. The second triple closes the map at
    // channel nchan + 1.
    tm.triples[0] = {1, int(t0), int(w)};
    tm.triples[1] = {nchan + 1, int(t1), int(w)};
    tm.ntriples = 2;
    return 0;
  }
  if (s == "LOG6") {
    long stride = 0;
    // Within a few parts in a million: the header's free-format numbers are read in single
    // precision and can miss the nearest float by some units in the last place.
    auto near = [&](float f) { return std::fabs(bcoef[1] - f) <= 2.0e-6f * f; };
    if (near(102.4f)) stride = 1024;
    else if (near(409.6f)) stride = 4096;
    if (stride == 0) {
      d.out() << fortran::write("(A,A,1PE9.2,A)", {"  ***  Unrecognized lograthimic factor for ",
                                                    "Model 6 clock: ", bcoef[1], "  ***"})
              << '\n';
      return 1;
    }
    // LOG6 keeps the 100 ns clock set above, so a start in microseconds is multiplied by 10 to
    // give ticks.
    double tstart = std::trunc(10.0 * double(bcoef[0]));
    if (tstart < 0 || !fits_int(tstart)) {
      d.out() << " *** LOG6 start time out of range ***\n";
      return 1;
    }
    // Width of a channel = (its time div stride) + 1 ticks; a new segment starts whenever
    // that width changes, so the map covers channels 1..nchan with widths growing with time.
    int64_t t = int64_t(tstart);
    // With a start of 1000 and stride 1024, t is 10000 and the width is 10000 / 1024 + 1 = 10.
    // After 24 channels t reaches 10240, the width becomes 11, and the second triple is {25,
    // 10240, 11}.
    int64_t w = t / stride + 1;
    int n = 0;
    tm.triples[n++] = {1, int(t), int(w)};
    // Runs one past the last channel so that a closing triple is written at nchan + 1 even if the
    // width does not change there.
    for (int c = 2; c <= nchan + 1; ++c) {
      t += w;
      // t is kept in 64 bits and checked before it is stored in an int triple.
      if (t > std::numeric_limits<int>::max()) {
        d.out() << " *** LOG6 times exceed the clock range ***\n";
        tm.ntriples = 0;
        return 1;
      }
      int64_t nw = t / stride + 1;
      if (nw != w || c == nchan + 1) {
        if (n >= kMaxTriples) {
          d.out() << " *** LOG6 time map needs more than " << kMaxTriples << " triples ***\n";
          tm.ntriples = 0;
          return 1;
        }
        w = nw;
        tm.triples[n++] = {c, int(t), int(w)};
      }
    }
    tm.ntriples = n;
    return 0;
  }
  if (s == "SLOG") {
    // cntotof takes the logarithm of the minimum time and scales the width by the step, so both
    // must be above zero. The negated tests refuse NaN as well.
    if (!(bcoef[0] > 0.0f) || !(bcoef[2] > 0.0f)) {
      d.out() << " *** SLOG binning needs a positive minimum time and step ***\n";
      return 1;
    }
    return 0;
  }
  if (s == "RALF" || s == "LPSD" || s == "EDS " || s == "CONQ" || s == "COND") return 0;
  // Reported but not refused: ntriples stays 0, so cntotof answers 1 with a zero position for
  // these channels, while ALT, FXY and FXYE records still supply their own.
  d.out() << " *** Unrecognized binning scheme: " << s << "  ***\n";
  return 0;
}

int redtmap(Dialogue& d, TimeMapCom& tm, int unit, int mapno, int& nchans) {
  // Uses its own reader on the same FILE, which moves the file under any reader the caller holds.
  // Returns 0 with the map stored, 1 for a map that cannot be used and 2 when no map has this
  // number.
  nchans = 0;
  RecordReader rr(d.units().file(unit));
  rr.rewind();
  BankHeader hdr;
  int r = find_header(d, rr, "TIME_MAP", mapno, hdr);
  if (r == 1) return 1;
  if (r == 2) return 2;
  const int v = hdr.nchan;
  const float clock = hdr.bcoef[0];
  if (v < 4 || v % 3 == 0) {
    d.out() << " *** Time map " << mapno << " has " << v << " values; it needs 3n+1 (n >= 1) ***\n";
    return 1;
  }
  if (!(clock > 0.0f)) {
    d.out() << " *** Time map " << mapno << " has no valid clock width ***\n";
    return 1;
  }
  // A map of more triples than the store holds is cut: the first kMaxTriples - 1 triples are
  // kept and the next one's channel and time close the map, so the channels before it
  // convert exactly and the bank reader drops the rest with its smaller-map warning.
  const int total = v / 3;
  // The closing triple needs a slot of its own, hence the one added to the count.
  const bool cut = total + 1 > kMaxTriples;
  const int n = cut ? kMaxTriples - 1 : total;
  const int need = cut ? 3 * n + 2 : v;  // values read: the kept triples and the closing one
  // The size is bounded by the store and not by the count in the header, because a longer map has
  // already been cut.
  std::vector<int> vals(static_cast<size_t>(need), 0);
  // The values stand ten to a record in fields of eight columns, so the count is rounded up: 10
  // values take one record and 13 take two. The record count given in the header is not consulted.
  const int nrecs = (need + 9) / 10;
  std::string_view rec;
  int k = 0;
  for (int i = 0; i < nrecs; ++i) {
    if (!rr.next(rec)) d.flgchk(kErrEnd, unit);
    for (int j = 0; j < 10 && k < need; ++j, ++k)
      if (!fortran::read_i(rec, 8 * j + 1, 8, vals[size_t(k)])) d.flgchk(kErrBadValue, unit);
  }
  for (int i = 0; i < n; ++i) {
    tm.triples[size_t(i)] = {vals[size_t(3 * i)], vals[size_t(3 * i + 1)], vals[size_t(3 * i + 2)]};
    // The width is a divisor below, and cntotof finds a segment by binary search, so widths must
    // be positive and first channels strictly increasing.
    bool ok = vals[size_t(3 * i + 2)] > 0 && (i == 0 || vals[size_t(3 * i)] > vals[size_t(3 * i - 3)]);
    if (!ok) {
      d.out() << " *** Time map " << mapno << " is not well formed (triple " << i + 1 << ") ***\n";
      tm.ntriples = 0;
      return 1;
    }
  }
  const auto& last = tm.triples[size_t(n - 1)];
  // 64-bit arithmetic keeps the difference of two int times from overflowing before the range
  // check.
  int64_t nc;
  int64_t tmax;
  if (cut) {
    nc = int64_t(vals[size_t(3 * n)]) - 1;  // the channel before the first triple left out
    tmax = vals[size_t(3 * n + 1)];
  } else {
    tmax = vals[size_t(3 * n)];
    nc = (tmax - last[1] + last[2] - 1) / last[2] + last[0];
  }
  // INT_MAX itself is refused because nchans + 1 is stored in the closing triple.
  if (nc < last[0] || nc >= std::numeric_limits<int>::max()) {
    d.out() << " *** Time map " << mapno << " is not well formed (maximum time) ***\n";
    tm.ntriples = 0;
    return 1;
  }
  if (cut)
    d.out() << " *** Time map " << mapno << " has " << total << " triples; only the first " << n
            << " are used, covering channels up to " << nc << " ***\n";
  nchans = int(nc);
  // The closing triple has width 0: it only marks where the channels end, and cntotof does not
  // convert from it.
  tm.triples[size_t(n)] = {nchans + 1, int(tmax), 0};
  tm.ntriples = n + 1;
  tm.clock_width = clock;
  tm.scheme = pad(hdr.scheme, 4);
  tm.nchan = nchans;
  return 0;
}

namespace {

// kMap covers whatever is not one of the named formula schemes, so CONS, LOG6 and maps read from
// the file all convert through the triples.
enum class Scheme { kMap, kSlog, kConq, kCond, kLpsd, kEds, kRalf };

// Compares the first four characters as one integer. Both sides are loaded by memcpy in the same
// way, so the byte order of the machine does not matter.
Scheme scheme_of(const std::string& s) {
  if (s.size() < 4) return Scheme::kMap;
  uint32_t v;
  std::memcpy(&v, s.data(), 4);
  auto code = [](const char* t) {
    uint32_t c;
    std::memcpy(&c, t, 4);
    return c;
  };
  static const uint32_t slog = code("SLOG"), conq = code("CONQ"), cond = code("COND"), lpsd = code("LPSD"),
                        eds = code("EDS "), ralf = code("RALF");
  if (v == slog) return Scheme::kSlog;
  if (v == conq) return Scheme::kConq;
  if (v == cond) return Scheme::kCond;
  if (v == lpsd) return Scheme::kLpsd;
  if (v == eds) return Scheme::kEds;
  if (v == ralf) return Scheme::kRalf;
  return Scheme::kMap;
}

}  // namespace

// Converts one channel to its position and width: times in microseconds or angles in centidegrees,
// depending on the scheme. Returns 1 if the channel has no valid conversion; x and width are set
// in that case too, so callers must look at the result and not at the values.
int cntotof(const TimeMapCom& tm, int ich, float& x, float& width) {
  const Scheme sc = scheme_of(tm.scheme);
  const double c = ich;
  const auto& b = tm.bcoef;
  if (sc == Scheme::kSlog) {
    // The centre is b[0] * exp(c * b[2]) and x is the lower edge. With b[0] = 1000 and b[2] =
    // 0.001, channel 1 has its centre near 1001.0, a width near 1.001 and its edge near 1000.5.
    double centre = std::exp(std::log(double(b[0])) + c * b[2]);
    double w = centre * b[2];
    x = float(centre - w / 2);
    width = float(w);
    return x > b[1] ? 1 : 0;
  }
  if (sc == Scheme::kConq || sc == Scheme::kCond) {
    // Both schemes reduce to the sine of half the scattering angle: wavelength * Q / 4 pi for
    // steps in Q, wavelength / 2d for steps in d, where d falls as the channel rises. A d of zero
    // or less is given the sine 2.0 so that the next test refuses it.
    double sn, dd = 0;
    if (sc == Scheme::kConq) {
      double q = (c - 1) * b[1] + b[0];
      sn = b[2] * q / (4 * kPiD);
    } else {
      dd = double(b[0]) - (c - 1) * b[1];
      sn = dd > 0 ? b[2] / (2 * dd) : 2.0;
    }
    // Refuses a sine of exactly 1 as well, where the cosine dividing the width would be 0, and
    // NaN. The fixed position is 170 degrees.
    if (!(sn < 1.0) || sn < 0.0) {
      x = 17000.0f;
      width = 1.0f;
      return 1;
    }
    double cost = std::sqrt(1 - sn * sn);
    // Twice the arcsine in hundredths of a degree: a sine of 0.5 gives 30 degrees, doubled to 60,
    // so x is 6000.
    x = float(36000.0 / kPiD * std::asin(sn));
    if (sc == Scheme::kConq)
      width = float(b[2] * 36000.0 * b[1] / (kPiD * 4 * kPiD * cost));
    else  // d(2-theta)/dc = 18000 lambda step / (pi d^2 cos theta) centidegrees
      width = float(18000.0 * b[2] * b[1] / (kPiD * dd * dd * cost));
    return 0;
  }
  if (sc == Scheme::kLpsd) {
    // a is the tangent of the angle away from channel b[1]. At that channel a is 0, x equals b[0]
    // and the width equals b[2]; further out the width shrinks by 1 + a * a.
    double a = kPiD * b[2] * (c - b[1]) / 18000.0;
    x = float(100.0 * std::atan(a) * 180.0 / kPiD + b[0]);
    width = float(b[2] / (a * a + 1));
    return 0;
  }
  if (sc == Scheme::kEds) {
    x = float(b[0] + c * (b[1] + c * (b[2] + c * double(b[3]))));
    // The exact difference x(c + 1) - x(c) of the cubic, not its derivative. With coefficients 0,
    // 1, 0.5, 0 and c = 2, x goes from 4 to 7.5 and the width is 1 + 5 * 0.5 = 3.5.
    width = float(b[1] + (2 * c + 1) * b[2] + (3 * c * (c + 1) + 1) * double(b[3]));
    return 0;
  }
  if (sc == Scheme::kRalf || tm.ntriples < 2) {
    x = 0.0f;
    width = 0.0f;
    return 1;
  }
  const int n = tm.ntriples;
  // The closing triple's channel is still accepted, so the upper edge of the last channel can be
  // asked for; it is worked out from the last real segment.
  if (ich < tm.triples[0][0] || ich > tm.triples[size_t(n - 1)][0]) {
    x = 0.0f;
    width = 0.0f;
    return 1;
  }
  // Last segment among the first n-1 whose first channel is <= ich.
  auto first = tm.triples.begin(), lastseg = tm.triples.begin() + (n - 1);
  // Stepping back one is valid because the range test above puts ich at or past the first segment.
  // With segments {1, 10000, 10} and {25, 10240, 11} on a 100 ns clock, channel 30 gives 10240 + 5
  // * 11 = 10295 ticks, or 1029.5 microseconds.
  auto it = std::upper_bound(first, lastseg, ich, [](int v, const std::array<int, 3>& t) { return v < t[0]; });
  const auto& t = *(it - 1);
  const double us_per_tick = double(tm.clock_width) / 1000.0;
  x = float((double(t[1]) + double(ich - t[0]) * t[2]) * us_per_tick);
  width = float(t[2] * us_per_tick);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Point reader

// cntotof with the segment of the previous channel remembered: channels come in order, so
// a time-map conversion rarely needs the search (same results as cntotof).
// The test for the remembered segment is inlined in the point loops; a new segment takes
// the out-of-line call.
[[gnu::always_inline]] inline int PointReader::convert(int ich, float& x, float& width) {
  // The product must keep the same form as in cntotof, in double and with the same tick, or
  // results would differ between the two paths.
  if (is_map_ && ich >= seg_lo_ && ich < seg_hi_) {
    x = float((seg_t_ + double(ich - seg_c_) * seg_w_) * ticks_);
    width = seg_width_;
    return 0;
  }
  return convert_segment(ich, x, width);
}

// Lets cntotof do the conversion, then repeats its search to remember the segment. A failed
// conversion leaves the remembered segment as it was.
int PointReader::convert_segment(int ich, float& x, float& width) {
  int r = cntotof(tm_, ich, x, width);
  if (r == 0 && is_map_) {
    const int n = tm_.ntriples;
    auto last = tm_.triples.begin() + (n - 1);
    auto it = std::upper_bound(tm_.triples.begin(), last, ich,
                               [](int v, const std::array<int, 3>& t) { return v < t[0]; });
    const auto& t = *(it - 1);
    seg_c_ = seg_lo_ = t[0];
    // In the last segment the bound is one past the closing channel, because cntotof accepts that
    // channel too.
    seg_hi_ = it == last ? tm_.triples[size_t(n - 1)][0] + 1 : (*it)[0];
    seg_t_ = t[1];
    seg_w_ = t[2];
    seg_width_ = width;
  }
  return r;
}

PointReader::PointReader(Dialogue& d, int unit, RecordReader& rr, const TimeMapCom& tm, std::string_view format,
                         int npts)
    : d_(d), unit_(unit), rr_(rr), tm_(tm), format_(pad(format, 4)), npts_(npts) {
  const std::string& s = tm.scheme;
  // Must agree with scheme_of: a formula scheme added there but not here could be converted from
  // the triples by the remembered segment.
  is_map_ = tm.ntriples >= 2 && s != "SLOG" && s != "CONQ" && s != "COND" && s != "LPSD" && s != "EDS " &&
            s != "RALF";
  ticks_ = double(tm.clock_width) / 1000.0;  // microseconds per tick
  // These numbers are the template argument K of point and fill_points, so the switches there and
  // in getrawpt must follow them.
  if (format_ == "ESD ") kind_ = 1;
  else if (format_ == "ALT ") kind_ = 2;
  else if (format_ == "FXY ") kind_ = 3;
  else if (format_ == "FXYE") kind_ = 4;
}

// Forgets the lookahead and makes the next point read a record. It does not move the file, so the
// reader must already stand just after the bank's header.
void PointReader::reset() {
  fresh_ = true;
  have_next_ = false;
  prev_width_ = 0.0f;
}

// Pushes a header back instead of consuming it, so looking ahead from the last record of a bank
// does not swallow the next bank's header.
bool PointReader::next_data(std::string_view& rec) {
  if (!rr_.next(rec)) return false;
  if (is_header(rec)) {
    rr_.back();
    return false;
  }
  return true;
}

bool PointReader::decode_free(std::string_view rec, float& x, float& y, float& e) {
  float* v[3] = {&x, &y, &e};
  const int nf = kind_ == 4 ? 3 : 2;
  e = 0.0f;
  size_t p = 0;
  const size_t n = rec.size();
  for (int i = 0; i < nf; ++i) {
    // The header tokenizer's rule: skip blanks and tabs, the field ends at a blank, tab or
    // comma, and the next field starts past that delimiter. Scanning the record in place
    // (instead of copying each token) halves the time of the benchmark's FXY bank.
    while (p < n && (rec[p] == ' ' || rec[p] == '\t')) ++p;
    size_t start = p;
    while (p < n && rec[p] != ' ' && rec[p] != '\t' && rec[p] != ',') ++p;
    const int len = int(p - start);
    // An empty field rejects the record: "1.5,20" yields two fields, but two commas in a row, or a
    // blank followed by a comma, leave nothing between the delimiters.
    if (len <= 0) return false;
    ++p;  // past the delimiter
    // Plain numbers take the correctly rounded fixed-field conversion; anything else
    // (fractions and the prompt parser's other forms) goes through sgflotx.
    std::string_view tok = rec.substr(start, size_t(len));
    if (!fortran::read_f(tok, 1, len, 0, *v[i])) {
      int err = 0;
      *v[i] = dialogue::sgflotx(tok, len, err);
      if (err != 0) return false;
    }
  }
  return true;
}

namespace {

// An ALT data record: 4(F8.0,F7.4,F5.4).
bool decode_alt(std::string_view rec, float* a, float* b, float* c) {
  // Each point takes 20 columns (8 + 7 + 5), with fields starting at columns 1, 9 and 16, and four
  // points fill the record. Digits without a decimal point take the implied four decimals in the
  // last two fields.
  return fortran::read_repeat_f(rec, 1, 8, 0, 4, 20, a) && fortran::read_repeat_f(rec, 9, 7, 4, 4, 20, b) &&
         fortran::read_repeat_f(rec, 16, 5, 4, 4, 20, c);
}

}  // namespace

void PointReader::read_record() {
  std::string_view rec;
  if (!rr_.next(rec)) {
    // The failed read was not counted, hence the added 1; the message for a bad value below needs
    // none, as that record was counted.
    if (kind_ == 1)  // ESD names the record it could not read, at the end of the file as well
      d_.out() << " The record requested was" << fortran::fmt_i(rr_.record_number() + 1, 5) << '\n';
    d_.flgchk(kErrEnd, unit_);
  }
  bool ok = true;
  switch (kind_) {
    case 0: {
      // Ten pairs of a two-column count and a six-column value, 8 columns apart.
      int cnt[10];
      ok = fortran::read_repeat_i(rec, 1, 2, 10, 8, cnt) && fortran::read_repeat_f(rec, 3, 6, 0, 10, 8, b_.data());
      for (int j = 0; j < 10; ++j) a_[size_t(j)] = float(cnt[j]);
      break;
    }
    case 1:
      ok = fortran::read_repeat_f(rec, 1, 8, 0, 5, 16, a_.data()) && fortran::read_repeat_f(rec, 9, 8, 0, 5, 16, b_.data());
      if (!ok) {
        d_.out() << " The record requested was" << fortran::fmt_i(rr_.record_number(), 5) << '\n';
      }
      break;
    case 2:
      ok = decode_alt(rec, a_.data(), b_.data(), c_.data());
      break;
    default:
      // A header here means that the bank holds fewer points than promised, so it counts as bad
      // data.
      ok = !is_header(rec) && decode_free(rec, a_[0], b_[0], c_[0]);
      break;
  }
  if (!ok) d_.flgchk(kErrBadValue, unit_);
}

template <int K>
[[gnu::always_inline]] inline void PointReader::point(int ich, float& x, float& y, float& var, float& width,
                                                   float& mult) {
  // Points must be asked for in order from 1: the slot in the record advances by one per call and
  // is not worked out from ich. K is fixed at compile time, so just one branch remains in each
  // reading loop.
  mult = 1.0f;
  switch (K) {
    case 0:
    case 1: {
      const int per = K == 0 ? 10 : 5;
      // fresh_ is tested first so that the first point does not advance the slot. With ten points
      // to a record, point 11 brings the slot to 10 and reads the next record.
      if (fresh_ || ++slot_ == per) {
        read_record();
        slot_ = 0;
      }
      fresh_ = false;
      const int slot = slot_;
      if (K == 0) {
        // A blank or zero count stands for 1. The variance is that of the summed counts: a count
        // of 4 and a value of 25 give y = 100 and var = 100, which fill_points divides by 4 and 16
        // to get 25 and 6.25.
        mult = std::max(a_[size_t(slot)], 1.0f);
        y = mult * b_[size_t(slot)];
        var = y;
      } else {
        y = a_[size_t(slot)];
        const float sd = b_[size_t(slot)];
        // Without a positive deviation the variance falls back to the size of y, or to 1 for an
        // empty channel, so it does not become zero.
        var = sd > 0 ? sd * sd : (y != 0 ? std::fabs(y) : 1.0f);
      }
      // A width of 1 keeps the later division from changing the counts of a channel that could not
      // be converted.
      if (convert(ich, x, width) != 0) width = 1.0f;
      return;
    }
    case 2: {
      if (fresh_ || ++slot_ == 4) {
        if (!fresh_ && have_next_) {  // decoded when the last point's width was taken
          a_ = na_;
          b_ = nb_;
          c_ = nc_;
          have_next_ = false;
        } else {
          read_record();
        }
        slot_ = 0;
      }
      fresh_ = false;
      const int slot = slot_;
      x = a_[size_t(slot)] * 0.03125f;
      y = b_[size_t(slot)];
      const float sd = c_[size_t(slot)];
      var = sd > 0 ? sd * sd : 1.0f;
      // The width is the distance to the next point. The last point has none and repeats the width
      // before it; in a bank of one point that is 0, and fill_points then leaves the counts
      // undivided.
      width = prev_width_;
      if (ich < npts_) {
        if (slot < 3) {
          width = a_[size_t(slot + 1)] * 0.03125f - x;
        } else {
          // The next data record is decoded whole here and kept for the next point (saves
          // reading it twice); one that does not decode is left for read_record to stop on,
          // its first field still giving the width when it reads.
          std::string_view rec;
          if (next_data(rec)) {
            if (decode_alt(rec, na_.data(), nb_.data(), nc_.data())) {
              have_next_ = true;
              width = na_[0] * 0.03125f - x;
            } else {
              float nx = 0;
              if (fortran::read_f(rec, 1, 8, 0, nx)) width = nx * 0.03125f - x;
              rr_.back();
            }
          }
        }
      }
      prev_width_ = width;
      return;
    }
    default: {
      // Each later point comes from the record decoded ahead for the previous point's width, so a
      // record is decoded only once.
      if (fresh_) {
        read_record();
        fresh_ = false;
      } else if (have_next_) {
        a_[0] = nx_;
        b_[0] = ny_;
        c_[0] = ne_;
      } else {
        read_record();  // the bank ended early: stops through flgchk
      }
      have_next_ = false;
      x = a_[0];
      y = b_[0];
      const float sd = c_[0];
      if (K == 4) var = sd > 0 ? sd * sd : 1.0f;
      else var = y > 0 ? y : 1.0f;
      width = prev_width_;
      if (ich < npts_) {
        std::string_view rec;
        if (next_data(rec)) {
          // A bad record stops the reading already here, while the point before it is being built.
          if (!decode_free(rec, nx_, ny_, ne_)) d_.flgchk(kErrBadValue, unit_);
          have_next_ = true;
          width = nx_ - x;
        }
      }
      prev_width_ = width;
      return;
    }
  }
}

// A channel of 0 or less resets the reader and leaves the outputs untouched; otherwise the format
// is chosen per call. fill_points calls point directly and chooses it once per bank.
void PointReader::getrawpt(int ich, float& x, float& y, float& var, float& width, float& mult) {
  if (ich <= 0) {
    reset();
    return;
  }
  switch (kind_) {
    case 0: point<0>(ich, x, y, var, width, mult); break;
    case 1: point<1>(ich, x, y, var, width, mult); break;
    case 2: point<2>(ich, x, y, var, width, mult); break;
    case 3: point<3>(ich, x, y, var, width, mult); break;
    default: point<4>(ich, x, y, var, width, mult); break;
  }
}

namespace {

// The reading loop of one record format (the format's point reader inlined in it).
template <int K>
void fill_points(PointReader& pr, Histogram& out, int npts, bool tof, bool wanted) {
  // The three arrays must already hold npts elements. If variances are not wanted, yw keeps the
  // zeros that readhst put there.
  float* xs = out.tof.data();
  float* yo = out.yo.data();
  float* yw = out.yw.data();
  for (int i = 1; i <= npts; ++i) {
    float x = 0, y = 0, var = 0, width = 0, mult = 1;
    pr.point<K>(i, x, y, var, width, mult);
    const size_t k = size_t(i - 1);
    xs[k] = x;
    if (mult != 1.0f) {  // dividing by 1 would change nothing
      y /= mult;
      var /= mult * mult;
    }
    // Counts per microsecond; a channel without a positive width (a repeated coordinate)
    // keeps its counts.
    if (tof && width > 0) {
      y /= width;
      var /= width * width;
    }
    yo[k] = y;
    if (wanted) yw[k] = var;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bank reading

int readhst(Dialogue& d, int unit, int bank, const std::string& htype, std::string& title, Histogram& h,
            TimeMapCom& tm, bool wanted) {
  // Returns 0 when the bank is read, 1 for a header that cannot be decoded, 2 for a missing bank,
  // 3 with no open file, 4 for a bank without points, 5 for an unusable time map or binning, and 6
  // for a RALF bank whose records are not ALT. Bad or missing data records do not return a code
  // but stop through flgchk.
  std::FILE* fp = d.units().file(unit);
  if (!fp) {
    d.out() << " *** No raw data file is open on unit " << unit << '\n';
    return 3;
  }
  RecordReader rr(fp);
  rr.rewind();
  std::string_view rec;
  title = std::string(66, ' ');
  if (rr.next(rec)) title = pad(rec, 66);
  BankHeader hdr;
  int r = find_header(d, rr, "BANK", bank, hdr);
  if (r != 0) return r;
  if (hdr.nchan <= 0) {
    d.out() << " *** Bank " << bank << " has no points (" << hdr.nchan << " channels) ***\n";
    return 4;
  }
  int nchan = hdr.nchan;
  if (starts_with(hdr.scheme, "TIME")) {
    int n = 0;
    const float m = hdr.bcoef[0];
    // The limit keeps the conversion to int in range and turns NaN into map 0.
    const int mapno = std::fabs(m) < 1e9f ? int(m) : 0;
    r = redtmap(d, tm, unit, mapno, n);
    if (r != 0) {
      if (r == 2) d.out() << " *** Time map " << mapno << " is not in this file ***\n";
      return 5;
    }
    // redtmap does not store coefficients, so those of the bank header are kept with the map here.
    tm.bcoef = hdr.bcoef;
    if (n < nchan) {
      auto& o = d.out();
      const std::string warn = " ******     WARNING       ******";
      o << warn << '\a' << '\n'
        << " This time map is smaller than the data set\n"
        << " There are " << fortran::fmt_i(nchan, 5) << " data points\n"
        << " The time map can handle only " << fortran::fmt_i(n, 5) << " data points" << '\a' << '\n'
        << " The last " << fortran::fmt_i(nchan - n, 4) << " points will be ignored" << '\a' << '\n'
        << warn << '\a' << '\n';
      nchan = n;
    }
    // redtmap has moved the shared file, so what this reader has buffered no longer matches it.
    // The search starts again from the top to stand at the bank's first data record.
    rr.rewind();
    // Skips the title, which might itself begin with the word BANK.
    rr.next(rec);
    if (find_header(d, rr, "BANK", bank, hdr) != 0) return 1;
  } else {
    if (starts_with(hdr.scheme, "RALF") && hdr.format != "ALT ") {
      d.out() << " *** RALF binning carries no channel conversion; only ALT records can be read ***\n";
      return 6;
    }
    if (timemap(d, tm, std::string_view(hdr.scheme).substr(0, 4), hdr.bcoef, nchan) != 0) return 5;
  }
  tm.nchan = nchan;
  int npts = nchan;
  if (npts > kMaxPoints) {
    d.out() << " *** Bank " << bank << " has " << nchan << " points; only the first " << kMaxPoints
            << " are read and " << nchan - kMaxPoints << " points are dropped ***\n";
    npts = kMaxPoints;
  }
  // Every refusal happens above, so the caller's arrays are filled in place (their storage is
  // reused from bank to bank).
  Histogram& out = h;
  out.npts = npts;
  out.tof.resize(size_t(npts));
  out.yo.resize(size_t(npts));
  // Assigned rather than resized, so that variances of an earlier bank do not survive when none
  // are wanted.
  out.yw.assign(size_t(npts), 0.0f);
  // Built only now, because the constructor takes the scheme, the triple count and the clock width
  // from tm.
  PointReader pr(d, unit, rr, tm, hdr.format, npts);
  pr.reset();
  const bool tof = is_tof(htype);
  switch (pr.kind()) {
    case 0: fill_points<0>(pr, out, npts, tof, wanted); break;
    case 1: fill_points<1>(pr, out, npts, tof, wanted); break;
    case 2: fill_points<2>(pr, out, npts, tof, wanted); break;
    case 3: fill_points<3>(pr, out, npts, tof, wanted); break;
    default: fill_points<4>(pr, out, npts, tof, wanted); break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// File dialogue, instrument-file name, bank listing

int opnraw(Dialogue& d, std::string& name) {
  // Offers the incoming name as the default and returns the open unit with the name replaced.
  // Answering Q at the confirmation returns 0 and a blank name.
  std::string dflt = name;
  while (!dflt.empty() && dflt.back() == ' ') dflt.pop_back();
  auto& o = d.out();
  for (;;) {
    std::string ans = dflt;
    if (!dflt.empty()) {
      o << " Default filename: " << dflt << '\n';
      d.redtrmc("Enter raw histogram input file name (<?>,$,/,QUIT)", 0, ans, kNameMax);
    } else {
      d.redtrmc("Enter raw histogram input file name (<?>,$,QUIT)", 0, ans, kNameMax);
    }
    while (!ans.empty() && ans.back() == ' ') ans.pop_back();
    // Without a default this leaves the answer empty, and the question is asked again.
    if (ans == "/") ans = dflt;
    const std::string up = upper(ans);
    if (ans.empty()) continue;
    if (up == "?") {
      o << " This file must be in standard NEXA powder data format\n"
        << "  $    - to enter DCL command\n"
        << "  /    - for default (if any)\n"
        << "  QUIT - to quit program\n";
      continue;
    }
    if (up == "$") {
      d.vmsdcl();
      continue;
    }
    if (up == "QUIT") pv::stop("Program stopped in OPNRAW");
    int unit = d.units().open(ans, Units::Mode::kRead, 11);
    if (unit == 0) {
      o << " ERROR - File not found: " << ans << '\n';
      continue;
    }
    RecordReader rr(d.units().file(unit));
    rr.rewind();
    std::string_view rec;
    std::string head = rr.next(rec) ? std::string(rec) : std::string();
    o << " File exists. The header on this file is:\n" << ' ' << head << '\n';
    std::string yn = "Y";
    d.redtrmc("Is this the correct file (<Y>/N/Q)?", 0, yn, 1);
    // An empty answer means yes, and so does anything not starting with N or Q. The cast is needed
    // because toupper is undefined for negative char values.
    const char c = yn.empty() ? 'Y' : static_cast<char>(std::toupper(static_cast<unsigned char>(yn[0])));
    if (c == 'N') {
      d.units().close(unit);
      continue;
    }
    if (c == 'Q') {
      d.units().close(unit);
      name = std::string(66, ' ');
      return 0;
    }
    name = pad_name(ans);
    // Showing the header has read a whole buffer from the file, so it is put back to the start for
    // the next reader.
    std::rewind(d.units().file(unit));
    return unit;
  }
}

// Looks for the name only between the title and the first BANK header, and returns 66 blanks when
// there is none. "Instrument parameter file: inst.prm" gives inst.prm; the word FILE and the colon
// or equals sign are optional.
std::string getinst(Dialogue& d, int unit) {
  std::string result(66, ' ');
  std::FILE* fp = d.units().file(unit);
  if (!fp) return result;
  RecordReader rr(fp);
  rr.rewind();
  std::string_view rec;
  if (!rr.next(rec)) return result;  // title
  std::string found;
  while (rr.next(rec)) {
    if (starts_with(rec, "BANK")) break;
    if (upper(rec.substr(0, 20)) != "INSTRUMENT PARAMETER") continue;
    std::string_view rest = rec.substr(20);
    // The keyword must end here, so that a longer word such as PARAMETERS does not match.
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t' && rest[0] != ':' && rest[0] != '=') continue;
    auto skip_blanks = [&] {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    };
    skip_blanks();
    // FILE is dropped only as a whole word, so a name like FILE1.prm stays complete.
    if (upper(rest.substr(0, 4)) == "FILE" && (rest.size() == 4 || rest[4] == ' ' || rest[4] == ':' ||
                                               rest[4] == '=' || rest[4] == '\t'))
      rest.remove_prefix(4);
    skip_blanks();
    if (!rest.empty() && (rest.front() == ':' || rest.front() == '=')) rest.remove_prefix(1);
    skip_blanks();
    size_t e = 0;
    while (e < rest.size() && rest[e] != ' ' && rest[e] != '\t') ++e;
    found = std::string(rest.substr(0, e));
    // A line with the keyword but no name does not end the search.
    if (!found.empty()) break;
  }
  std::rewind(fp);
  if (found.empty()) return result;
  // A relative name is tried as written first, then beside the raw file: inst.prm with
  // /data/run1.raw becomes /data/inst.prm. If neither opens, the name is returned as it was found.
  if (found[0] != '/') {
    std::FILE* t = std::fopen(found.c_str(), "rb");
    if (t) {
      std::fclose(t);
    } else {
      const std::string& raw = d.units().name(unit);
      size_t slash = raw.find_last_of('/');
      if (slash != std::string::npos) {
        std::string alt = raw.substr(0, slash + 1) + found;
        std::FILE* t2 = std::fopen(alt.c_str(), "rb");
        if (t2) {
          std::fclose(t2);
          found = alt;
        }
      }
    }
  }
  return pad_name(found);
}

// Unlike find_header, reports a header that cannot be decoded and carries on, so one damaged
// header does not hide the banks after it.
void lsthst(Dialogue& d, int unit) {
  auto& o = d.out();
  o << " Banks present on this raw data file are:\n";
  std::FILE* fp = d.units().file(unit);
  if (!fp) return;
  RecordReader rr(fp);
  rr.rewind();
  std::string_view rec;
  // The title is passed over, so one that begins with BANK is not listed.
  rr.next(rec);
  int n = 0;
  while (rr.next(rec)) {
    if (!starts_with(rec, "BANK")) continue;
    BankHeader h = extrbnk(rec);
    if (h.ierr != 0) {
      header_error(d, rec);
      continue;
    }
    ++n;
    o << fortran::write("(' Bank',I4,':',I7,' points, binning ',A8,', format ',A4)",
                        {h.number, h.nchan, std::string_view(h.scheme), std::string_view(h.format)})
      << '\n';
  }
  if (n == 0) o << " No banks found on this file\n";
  std::rewind(fp);
}

}  // namespace pv::rawdata
