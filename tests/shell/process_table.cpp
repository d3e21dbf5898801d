#include "process_table.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace zarn::gui {
namespace {

struct StatLine {
  std::string name;
  std::vector<std::string> fields;  // from the state on
};

bool read_stat(const std::filesystem::path& file, StatLine& line) {
  std::ifstream in(file);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  line.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  line.fields.clear();
  for (std::string field; rest >> field;) line.fields.push_back(field);
  return !line.fields.empty();
}

}  // namespace

std::vector<ProcessFacts> all_processes() {
  std::vector<ProcessFacts> found;
  StatLine line;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!read_stat(entry.path() / "stat", line)) continue;
    if (line.fields.size() < 13)
      continue;  // state, ppid, ..., utime and stime are the 12th and 13th
    found.push_back({std::stoi(pid), std::stoi(line.fields[1]), line.name,
                     std::stol(line.fields[11]) + std::stol(line.fields[12])});
  }
  return found;
}

std::vector<ProcessFacts> processes_below(int ancestor, const std::string& name) {
  const auto all = all_processes();
  std::map<int, int> parents;
  for (const auto& p : all) parents[p.pid] = p.parent;
  std::vector<ProcessFacts> found;
  for (const auto& p : all) {
    if (!name.empty() && p.name != name) continue;
    for (int up = p.parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
      if (up == ancestor) {
        found.push_back(p);
        break;
      }
    }
  }
  return found;
}

bool process_runs(int pid) {
  StatLine line;
  return read_stat("/proc/" + std::to_string(pid) + "/stat", line) && line.fields[0] != "Z";
}

}  // namespace zarn::gui
