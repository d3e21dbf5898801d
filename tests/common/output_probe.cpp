// A process that writes through zarn::out the way the launcher does: one line, then, once told
// to on standard input, a burst of COUNT lines, and it ends as the launcher ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/output.hpp"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 0;
  zarn::out::line("waiting");
  char go[8];
  if (std::fgets(go, sizeof go, stdin) == nullptr) return 3;
  for (int i = 0; i < count; ++i) zarn::out::line("line " + std::to_string(i));
  std::fflush(stdout);
  std::_Exit(0);
}
