#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace zarn::test {

// The threads of this process, as the system counts them.
inline std::size_t process_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

}  // namespace zarn::test
