// Test fixture: a Dialogue driven by a scripted terminal, with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/units.h"
#include "dialogue/dialogue.h"

namespace pv::dialogue {

// Feeds a Dialogue from a string and collects what it prints in another. script() must run before
// d(), and each call builds a new Dialogue: line, macro and end-of-file state start afresh, while
// open units and captured output carry over.
class DialogueTest : public ::testing::Test {
 protected:
  void script(const std::string& input) {
    in_ = std::make_unique<std::istringstream>(input);
    d_ = std::make_unique<Dialogue>(units_, *in_, out_);
  }
  Dialogue& d() { return *d_; }
  std::string out() const { return out_.str(); }
  static size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // Stepping by one character counts overlapping matches, so "aa" occurs twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }
  std::string temp(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("pv_dialogue_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Repeated calls push the same directory; removing it again in TearDown does nothing.
    dirs_.push_back(dir);
    return (dir / name).string();
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void TearDown() override {
    // Files are closed before their directories are deleted.
    units_.close_all();
    for (const auto& d : dirs_) std::filesystem::remove_all(d);
  }

  Units units_;
  std::unique_ptr<std::istringstream> in_;
  std::ostringstream out_;
  std::unique_ptr<Dialogue> d_;
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace pv::dialogue
