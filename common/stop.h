// The orderly stop: unwinds to the program object, which closes every file and writes the
// stop line "STOP <message> statement executed" on standard error (nothing for an empty message).
#pragma once

#include <string>
#include <utility>

namespace pv {

struct Stop {
  std::string message;
};

[[noreturn]] inline void stop(std::string message) { throw Stop{std::move(message)}; }

}  // namespace pv
