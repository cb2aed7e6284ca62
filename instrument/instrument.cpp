// Keyed record store, instrument-file opening and dialogue, set listing, incident spectrum.
#include "instrument/instrument.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/fortran.h"
#include "common/text.h"
#include "common/stop.h"

namespace pv::instrument {

namespace {

// '~' is above every other printable ASCII character, so a record given this key sorts to the end
// of the index, where startisam can drop it.
constexpr Key kTildes = {'~', '~', '~', '~', '~', '~', '~', '~', '~', '~', '~', '~'};

constexpr int kNameMax = 255;

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Unit 0 marks a free slot, so it is refused here; otherwise a search for 0 would return an unused
// slot as if it were a loaded store.
IsamSlot* find_slot(Isam& isam, int unit) {
  if (unit == 0) return nullptr;
  for (auto& s : isam.slot)
    if (s.unit == unit) return &s;
  return nullptr;
}

long file_size(std::FILE* fp) {
  if (std::fseek(fp, 0, SEEK_END) != 0) return -1;
  long n = std::ftell(fp);
  std::rewind(fp);
  return n;
}

// Reads record r (1-based) of the file into rec (80 characters); false when it cannot.
bool read_record(std::FILE* fp, int r, std::string& rec) {
  rec.assign(80, ' ');
  // Record 3 starts at byte 2 * 82 = 164. Only 80 bytes are then read, so the CR LF never reaches
  // the caller.
  if (std::fseek(fp, long(r - 1) * kRecordLength, SEEK_SET) != 0) return false;
  size_t n = std::fread(rec.data(), 1, 80, fp);
  return n == 80;
}

}  // namespace

std::string inskey(int n) {
  if (n == 0) return "INS   ";
  return fortran::write("(A,I2)", {"INS ", n});
}

bool checkisam(const Isam& isam, int unit) {
  if (unit == 0) return false;
  for (const auto& s : isam.slot)
    if (s.unit == unit) return true;
  return false;
}

// Loading a unit again reuses its slot and rebuilds it from the file, which resets the browse
// position and brings back keys removed by DELETE.
void startisam(Dialogue& d, Isam& isam, int unit) {
  IsamSlot* slot = find_slot(isam, unit);
  if (!slot) {
    for (auto& s : isam.slot)
      if (s.unit == 0) {
        slot = &s;
        break;
      }
  }
  if (!slot) {
    d.out() << " *** ERROR *** No more ISAM style files can be opened\n";
    pv::stop("Halt in STARTISAM");
  }
  *slot = IsamSlot{};
  // The slot is claimed before the file is looked up, so a unit with no open file still counts as
  // loaded, with no keys, and readexp does not try to load it again.
  slot->unit = unit;
  std::FILE* fp = d.units().file(unit);
  if (!fp) return;
  long size = file_size(fp);
  long nrec = size > 0 ? size / kRecordLength : 0;
  if (nrec > kMaxRecords) {
    d.out() << " *** WARNING *** The instrument file has " << nrec << " records; only the first " << kMaxRecords
            << " are loaded\n";
    nrec = kMaxRecords;
  }
  // Read the records in large blocks; only the keys are kept in memory.
  slot->keys.reserve(size_t(nrec));
  constexpr long kBlock = 4096;
  std::vector<char> buf(size_t(kBlock * kRecordLength));
  long done = 0;
  while (done < nrec) {
    long want = std::min(kBlock, nrec - done);
    size_t got = std::fread(buf.data(), 1, size_t(want * kRecordLength), fp);
    // A short read may end inside a record. Only the full ones are used and the loop then stops,
    // so nrec is an upper limit and the final count is the number of keys really read.
    long full = long(got) / kRecordLength;
    for (long i = 0; i < full; ++i) {
      Key k;
      std::memcpy(k.data(), buf.data() + i * kRecordLength, kKeyLength);
      if (std::all_of(k.begin(), k.end(), [](char c) { return c == ' '; })) k = kTildes;
      // A record with a blank key still takes its place here, because keys[r - 1] must belong to
      // record r.
      slot->keys.push_back(k);
    }
    done += full;
    if (full < want) break;
  }
  std::rewind(fp);
  const int n = int(slot->keys.size());
  slot->count = n;
  // Diminishing-increment insertion sort of the index by key. The entries carry their key
  // packed big-endian into two integers, so a comparison is two integer compares in the same
  // cache line (the same order as comparing the 12 characters); on the 50000-record file of
  // bench/read_bench this is about three times faster than comparing through the index.
  struct Entry {
    uint64_t hi;
    uint32_t lo;
    int rec;
  };
  auto pack = [](const Key& k) {
    Entry e{0, 0, 0};
    // The first character ends up in the highest byte, so "INS  1PRCF11" packs as "INS  1PR" and
    // "CF11". The unsigned cast matters: a negative char would sign-extend and overwrite the bytes
    // already shifted in.
    for (int i = 0; i < 8; ++i) e.hi = (e.hi << 8) | static_cast<unsigned char>(k[size_t(i)]);
    for (int i = 8; i < 12; ++i) e.lo = (e.lo << 8) | static_cast<unsigned char>(k[size_t(i)]);
    return e;
  };
  std::vector<Entry> ent(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ent[size_t(i)] = pack(slot->keys[size_t(i)]);
    ent[size_t(i)].rec = i + 1;
  }
  auto greater = [](const Entry& a, const Entry& b) { return a.hi != b.hi ? a.hi > b.hi : a.lo > b.lo; };
  auto less = [&](const Entry& a, const Entry& b) { return greater(b, a); };
  auto same = [](const Entry& a, const Entry& b) { return a.hi == b.hi && a.lo == b.lo; };
  // With all keys distinct every correct sort gives the same order, so a library sort is
  // used; only when keys repeat does the order of equal keys depend on the algorithm, and then
  // the diminishing-increment sort itself runs (on the original order).
  std::vector<Entry> sorted = ent;
  // The sort works on a copy, because ent must still be in file order if repeated keys turn up
  // below. Two or more blank-key records count as a repeat too, since each carries the tilde key.
  std::sort(sorted.begin(), sorted.end(), less);
  if (std::adjacent_find(sorted.begin(), sorted.end(), same) == sorted.end()) {
    ent.swap(sorted);
  } else {
    int g = n;
    do {
      // The gaps shrink from n to 1: 700 records give 175, 43, 11, 3, 1. A gap of 15 is followed
      // by 7, where the formula would give 3. The last pass has gap 1, which completes the sort.
      // Changing the sequence can change the order of equal keys.
      g = (g == 15) ? 7 : (g / 8) * 2 + 1;
      for (int i = g; i < n; ++i) {
        const Entry v = ent[size_t(i)];
        int j = i;
        while (j >= g && greater(ent[size_t(j - g)], v)) {
          ent[size_t(j)] = ent[size_t(j - g)];
          j -= g;
        }
        ent[size_t(j)] = v;
      }
    } while (g > 1);
  }
  std::vector<int>& idx = slot->index;
  idx.resize(size_t(n));
  for (int i = 0; i < n; ++i) idx[size_t(i)] = ent[size_t(i)].rec;
  // Only trailing tilde keys are cut. A key with a byte above '~' sorts after them and would leave
  // them inside the index, so readisam skips tilde keys as well.
  const auto& keys = slot->keys;
  while (!idx.empty() && keys[size_t(idx.back() - 1)] == kTildes) idx.pop_back();
}

int readisam(Dialogue& d, Isam& isam, int unit, std::string_view key, std::string& out, int outlen) {
  IsamSlot* slot = find_slot(isam, unit);
  if (!slot) return 1;
  std::FILE* fp = d.units().file(unit);
  if (!fp) return 1;
  const int keylen = int(std::min<size_t>(key.size(), kKeyLength));
  const bool browse = keylen == kKeyLength && key.find_first_not_of(' ') == std::string_view::npos;
  std::string rec;
  // The request must be noted now, because out is overwritten with the record's text before the
  // index entry is removed.
  const bool del = outlen == 6 && out == "DELETE";
  if (browse) {
    const int n = int(slot->index.size());
    while (slot->browse < n) {
      int r = slot->index[size_t(slot->browse++)];
      if (slot->keys[size_t(r - 1)] == kTildes) continue;
      if (!read_record(fp, r, rec)) return 1;
      out = pad(rec, size_t(std::max(outlen, 0)));
      return 0;
    }
    // Reaching the end resets the position, so after a loop that runs until 1 is returned the next
    // browse starts at the first record.
    slot->browse = 0;
    return 1;
  }
  // The index is sorted, so the first entry with the prefix is its lower bound.
  auto& idx = slot->index;
  const auto& keys = slot->keys;
  // Compares just the characters of k, so all keys with that prefix count as equal and lower_bound
  // stops at the first of them. memcmp compares unsigned bytes, which is the same order as the
  // packed integers in startisam.
  auto cmp = [&](int r, std::string_view k) {
    return std::memcmp(keys[size_t(r - 1)].data(), k.data(), k.size()) < 0;
  };
  std::string_view k = key.substr(0, size_t(keylen));
  auto it = std::lower_bound(idx.begin(), idx.end(), k, cmp);
  for (; it != idx.end(); ++it) {
    const Key& kk = keys[size_t(*it - 1)];
    if (std::memcmp(kk.data(), k.data(), k.size()) != 0) return 1;
    if (kk != kTildes) break;
  }
  if (it == idx.end()) return 1;
  if (!read_record(fp, *it, rec)) return 1;
  // The text starts after the searched prefix, not after column 12: key "INS  1" on a BNKPAR
  // record returns "BNKPAR" and then the body.
  std::string body = rec.substr(size_t(keylen));
  out = pad(body, size_t(std::max(outlen, 0)));
  if (del) idx.erase(it);
  return 0;
}

int readexp(Dialogue& d, Isam& isam, int unit, std::string_view key, std::string& out, int outlen) {
  if (!checkisam(isam, unit)) startisam(d, isam, unit);
  return readisam(d, isam, unit, key, out, outlen);
}

void closeisam(Dialogue& d, Isam& isam, int unit, std::string_view disposition) {
  (void)disposition;  // the file is only read: it is always kept
  if (IsamSlot* s = find_slot(isam, unit)) *s = IsamSlot{};
  if (unit != 0) d.units().close(unit);
  auto it = isam.scratch.find(unit);
  if (it != isam.scratch.end()) {
    std::remove(it->second.c_str());
    isam.scratch.erase(it);
  }
}

int opnda(Dialogue& d, Isam& isam, const std::string& name, int start) {
  std::FILE* fp = std::fopen(name.c_str(), "rb");
  if (!fp) return 0;
  // Already in record form: every 82-byte record is 80 characters without line ends, then CR LF.
  long size = file_size(fp);
  // An empty file passes, 0 being a multiple of 82, and is used directly as a store without
  // records.
  bool form = size >= 0 && size % kRecordLength == 0;
  {
    std::vector<char> buf(size_t(4096) * kRecordLength);
    size_t n;
    // The buffer holds a whole number of records, so each block starts on a record boundary and
    // p[80] and p[81] are the line-end bytes. The size alone would not do: plain text can have a
    // multiple of 82 bytes by chance.
    while (form && (n = std::fread(buf.data(), 1, buf.size(), fp)) > 0) {
      if (n % kRecordLength != 0) form = false;
      for (size_t r = 0; form && r + kRecordLength <= n; r += kRecordLength) {
        const char* p = buf.data() + r;
        form = p[80] == '\r' && p[81] == '\n' && std::memchr(p, '\n', 80) == nullptr &&
               std::memchr(p, '\r', 80) == nullptr;
      }
    }
  }
  if (form) {
    std::fclose(fp);
    return d.units().open(name, Units::Mode::kRead, start);
  }
  std::rewind(fp);
  std::string data;
  {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) data.append(buf, n);
  }
  std::fclose(fp);
  // Copy line by line into a scratch file of 82-byte records.
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "powview_inst_XXXXXX").string();
  if (ec) tmpl = "/tmp/powview_inst_XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    d.out() << " *** Cannot create a scratch copy of " << name << '\n';
    return 0;
  }
  std::string outbuf;
  outbuf.reserve(data.size() + data.size() / 40 + 82);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t e = data.find('\n', pos);
    // The last line may have no line end. pos then becomes data.size() + 1, which ends the loop.
    if (e == std::string::npos) e = data.size();
    std::string_view line(data.data() + pos, e - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string rec = pad(line, 80);
    // A CR left inside a line becomes a blank, one for one, so the record keeps its 80 characters
    // and its only line end is the one added next.
    std::replace(rec.begin(), rec.end(), '\r', ' ');
    outbuf += rec;
    outbuf += "\r\n";
    pos = e + 1;
  }
  size_t off = 0;
  bool ok = true;
  while (off < outbuf.size()) {
    ssize_t w = ::write(fd, outbuf.data() + off, outbuf.size() - off);
    if (w <= 0) {
      ok = false;
      break;
    }
    off += size_t(w);
  }
  ::close(fd);
  if (!ok) {
    std::remove(tmpl.c_str());
    d.out() << " *** Cannot write a scratch copy of " << name << '\n';
    return 0;
  }
  int unit = d.units().open(tmpl, Units::Mode::kRead, start);
  // The open file stays readable after its name is removed, so no scratch copy is left
  // behind whatever way the program ends.
  std::remove(tmpl.c_str());
  if (unit == 0) return 0;
  isam.scratch[unit] = tmpl;
  return unit;
}

int opninst(Dialogue& d, Isam& isam, int unit, std::string& name, const std::string& dflt_in,
            std::string_view ftype) {
  (void)ftype;
  auto& o = d.out();
  if (unit != 0 && d.units().is_open(unit)) {
    o << " The current instrument parameter file is\n " << rtrim(name) << '\n';
    std::string yn = "Y";
    d.redtrmc("Do you wish to use it (<Y>/N)?", 0, yn, 1);
    // Any answer not starting with N or n keeps the file and its loaded store as they are. A
    // refusal closes the unit, which also frees its slot for the file chosen next.
    if (upper(yn.substr(0, 1)) != "N") return unit;
    closeisam(d, isam, unit);
  }
  const std::string dflt = rtrim(dflt_in);
  for (;;) {
    std::string ans = dflt;
    if (!dflt.empty()) {
      o << " Default instrument file name: " << dflt << '\n';
      d.redtrmc("Enter instrument parameter file name(<?>,$,/,QUIT)", 0, ans, kNameMax);
    } else {
      d.redtrmc("Enter instrument parameter file name(<?>,$,QUIT)", 0, ans, kNameMax);
    }
    ans = rtrim(ans);
    while (!ans.empty() && ans.front() == ' ') ans.erase(0, 1);
    if (ans == "/") ans = dflt;
    if (ans.empty()) continue;
    const std::string up = upper(ans);
    if (up == "?") {
      o << " This file must be in standard NEXA format\n"
        << "  $    - to run system command\n"
        << "  QUIT - to exit from program\n";
      if (!dflt.empty()) o << "  /    - for default (if any)\n";
      continue;
    }
    if (up == "$") {
      d.vmsdcl();
      continue;
    }
    if (up == "QUIT") pv::stop("Program stopped in OPNINST");
    if (up.size() >= 4 && up.substr(up.size() - 4) == ".EXP") {
      o << " ERROR - You cannot use an experiment file as an instrument parameter file - try again\n";
      continue;
    }
    int u = opnda(d, isam, ans);
    if (u == 0) {
      o << " ERROR - File not found: " << ans << '\n';
      continue;
    }
    name = pad_name(ans);
    startisam(d, isam, u);
    return u;
  }
}

void lstbank(Dialogue& d, Isam& isam, int handle, int nsets, const std::string& htype) {
  auto& o = d.out();
  o << " Available banks of data:\n";
  int shown = 0;
  for (int n = 1; n <= std::min(nsets, 99); ++n) {
    std::string body;
    // The ICONS record decides whether set n exists, so gaps in the numbering are skipped. A
    // missing name does not hide the set; it is printed as blanks.
    if (readexp(d, isam, handle, inskey(n) + "ICONS ", body, kBodyLength) != 0) continue;
    std::string nm;
    if (readexp(d, isam, handle, inskey(n) + "BNKNAM", nm, kBodyLength) != 0) nm.assign(kBodyLength, ' ');
    std::string label = is_tof(htype) ? " Bank" : " Set ";
    // Both labels have five characters, so the columns line up. The name is taken from the second
    // body column on. The rtrim result is a temporary that lives to the end of this statement,
    // long enough for the view made of it.
    o << fortran::write("(A,I3,': ',A12,' ',A)",
                        {std::string_view(label), n, std::string_view(nm).substr(1, 12),
                         std::string_view(rtrim(body.substr(0, 50)))})
      << '\n';
    ++shown;
  }
  if (shown == 0) o << " No parameter sets found in the instrument file\n";
}

void calincnt(Dialogue& d, int type, const std::array<float, 12>& coef, float tmin, float tmax, int npts,
              const std::vector<float>& tof, std::vector<float>& yi) {
  const size_t n = size_t(std::max(0, std::min(npts, int(tof.size()))));
  yi.assign(size_t(std::max(npts, 0)), 1.0f);
  if (type == 0) return;
  if (type != 1 && type != 2) {
    d.out() << " *** Incident spectrum type " << type
            << " is not known - intensities are not normalised (1/Io = 1) ***\n";
    return;
  }
  std::array<double, 12> a{};
  for (size_t i = 0; i < 12; ++i) a[i] = coef[i];
  const bool clamp = tmax > tmin && tmin > 0;
  int bad = 0;
  for (size_t i = 0; i < n; ++i) {
    double t = tof[i];
    if (clamp) t = std::clamp(t, double(tmin), double(tmax));
    double io;
    if (type == 1) {
      io = a[0] + a[1] * std::exp(-a[2] * t) + a[3] * std::exp(-a[4] * t * t) +
           a[5] * std::exp(-a[6] * t * t * t) + a[7] * std::exp(-a[8] * t * t * t * t) +
           a[9] * std::exp(-a[10] * t * t * t * t * t);
    } else {
      // T = 0 would divide by zero in the Maxwellian term, so such a point gets Io = 0 and is
      // counted as bad below.
      if (t > 0) {
        double maxw = a[1] * std::pow(t, -5.0) * std::exp(-a[2] / (t * t));
        double cut = a[5] > 0 ? 1.0 / (1.0 + std::pow(t / a[5], a[6])) : 1.0;
        io = a[0] + maxw + a[3] * std::pow(t, -a[4]) * cut;
      } else {
        io = 0;
      }
    }
    const double v = 1.0 / io;
    // A NaN fails io > 0 and is rejected with the rest. The bounds on v keep it inside the range
    // of float, whose largest value is about 3.4e38, so the cast neither overflows nor falls to
    // zero. Rejected points keep the 1 that yi was filled with.
    if (io > 0 && std::isfinite(v) && v > 1.0e-37 && v < 3.0e38) {
      yi[i] = float(v);
    } else {
      ++bad;
    }
  }
  if (bad > 0)
    d.out() << " *** The incident spectrum is not positive at " << bad << " points; 1/Io = 1 is used there\n";
}

}  // namespace pv::instrument
