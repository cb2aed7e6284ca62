// profile-eval: evaluates profile functions for cases read from standard input, one a line.
#include <iostream>
#include <string>

#include "profile/eval_line.h"

int main() {
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << pv::profile::eval_line(line, std::cerr) << '\n';
  }
  return 0;
}
