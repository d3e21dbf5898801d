#pragma once

#include <string>
#include <vector>

// The processes of this machine as /proc shows them.
namespace zarn::gui {

struct ProcessFacts {
  int pid = 0;
  int parent = 0;
  std::string name;  // as the kernel keeps it, cut to 15 bytes
  long cpu_ticks = 0;
};

std::vector<ProcessFacts> all_processes();
// The processes that descend from `ancestor`; only those called `name` when one is given.
std::vector<ProcessFacts> processes_below(int ancestor, const std::string& name = {});
// Whether the process runs: it exists and is not a zombie waiting to be reaped.
bool process_runs(int pid);

}  // namespace zarn::gui
