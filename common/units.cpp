// The registry of open file units.
#include "common/units.h"

#include <sys/stat.h>

namespace pv {

namespace {
// Hands out unit numbers and keeps each open FILE* in a map under its number, with path and mode.
// An open for writing is checked against the files being read before a number is picked, and an
// entry is stored only after fopen succeeds, so the close calls never meet a null pointer.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

Units::~Units() { close_all(); }

int Units::free_unit(int start) const {
  if (start < 11 || start > 90) start = 11;
  for (int u = start; u <= 99; ++u) {
    if (u == 5 || u == 6) continue;
    if (open_.find(u) == open_.end()) return u;
  }
  return 0;
}

int Units::open(const std::string& path, Mode mode, int start, bool* refused) {
  if (refused) *refused = false;
  // This check has to precede fopen, since "wb" truncates the file at once. A path that does not
  // exist yet fails stat, matches nothing and passes.
  if (mode != Mode::kRead && open_for_reading(path)) {
    if (refused) *refused = true;
    return 0;
  }
  int u = free_unit(start);
  if (u == 0) return 0;
  const char* m = "r";
  switch (mode) {
    case Mode::kRead: m = "rb"; break;
    case Mode::kWrite: m = "wb"; break;
    case Mode::kReadWrite: m = "r+b"; break;
    case Mode::kAppend: m = "ab"; break;
  }
  std::FILE* fp = std::fopen(path.c_str(), m);
  if (!fp) return 0;
  open_[u] = Entry{fp, path, mode};
  return u;
}

std::FILE* Units::file(int unit) const {
  auto it = open_.find(unit);
  return it == open_.end() ? nullptr : it->second.fp;
}

const std::string& Units::name(int unit) const {
  static const std::string kEmpty;
  auto it = open_.find(unit);
  return it == open_.end() ? kEmpty : it->second.name;
}

bool Units::open_for_reading(const std::string& path) const {
  for (const auto& [u, e] : open_) {
    if ((e.mode == Mode::kRead || e.mode == Mode::kReadWrite) && same_file(e.name, path))
      return true;
  }
  return false;
}

void Units::close(int unit) {
  auto it = open_.find(unit);
  if (it == open_.end()) return;
  std::fclose(it->second.fp);
  open_.erase(it);
}

// Clearing the map lets the destructor run after an explicit call without closing a stream twice.
void Units::close_all() {
  for (auto& [u, e] : open_) std::fclose(e.fp);
  open_.clear();
}

}  // namespace pv
