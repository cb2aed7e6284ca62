// Fortran-style file unit numbers: one registry of the files the program has open.
// Unit 5 is standard input and 6 standard output; other units are found by the free-unit
// search (first number from `start` upwards that no open file uses; start outside 11-90 -> 11).
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace pv {

class Units {
 public:
  enum class Mode { kRead, kWrite, kReadWrite, kAppend };

  Units() = default;
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;
  ~Units();

  // First free unit number from `start` (Fortran convention above); 0 when none is free.
  int free_unit(int start) const;

  // Opens `path` on the first free unit from `start`. kWrite creates or truncates,
  // kReadWrite opens an existing file for update, kAppend appends. Returns the unit, or 0 on
  // failure (errno is kept). A file open for reading cannot be opened for writing: returns 0
  // and sets *refused when given.
  int open(const std::string& path, Mode mode, int start, bool* refused = nullptr);

  std::FILE* file(int unit) const;            // nullptr when the unit is not open
  const std::string& name(int unit) const;     // empty when not open
  bool is_open(int unit) const { return file(unit) != nullptr; }

  // True when `path` names (same device and inode) a file open on some unit for reading.
  bool open_for_reading(const std::string& path) const;

  void close(int unit);
  void close_all();  // flushes and closes every file (the orderly stop)

 private:
  struct Entry {
    std::FILE* fp;
    std::string name;
    Mode mode;
  };
  std::map<int, Entry> open_;
};

}  // namespace pv
