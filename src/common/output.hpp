#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::out {

// Writes one whole line to standard output; concurrent callers never interleave. Control
// characters in `text` are written as escapes ("\n", "\x1b"), so it stays one line.
void line(std::string_view text);

// Collects the lines written while it lives, instead of (and in order with) standard output.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
};

}  // namespace zarn::out
