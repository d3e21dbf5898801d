// A stand-in for the game client: records how it was started (arguments, folder, environment and
// the descriptors it inherited) in fake_client_record.txt of its working folder, waits for a
// release file when its plan names one, and exits with the plan's code. The plan is
// fake_client_plan.txt in the working folder: lines "exit=<code>" and "wait_for=<file name>".
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

// "fd=<number> <what it is>" for each open descriptor, but the listing's own.
std::string inherited_descriptors() {
  std::string lines;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return "fd-listing-failed\n";
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || std::stoi(name) == ::dirfd(listing)) continue;
    char target[4096] = {};
    ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    lines += "fd=" + name + " " + std::string(target, n > 0 ? n : 0) + "\n";
  }
  ::closedir(listing);
  return lines;
}

}  // namespace

int main(int, char** argv) {
  namespace fs = std::filesystem;
  // Before this program opens anything of its own.
  const std::string descriptors = inherited_descriptors();
  int code = 0;
  std::string wait_for;
  std::ifstream plan("fake_client_plan.txt");
  for (std::string line; std::getline(plan, line);) {
    if (line.starts_with("exit=")) code = std::stoi(line.substr(5));
    if (line.starts_with("wait_for=")) wait_for = line.substr(9);
  }
  {
    std::ofstream record("fake_client_record.txt.tmp");
    record << "argv0=" << argv[0] << "\n";
    record << "cwd=" << fs::current_path().string() << "\n";
    for (char** e = environ; *e != nullptr; ++e) record << "env=" << *e << "\n";
    record << descriptors;
  }
  fs::rename("fake_client_record.txt.tmp", "fake_client_record.txt");
  // Bounded, so a test that fails before releasing the client leaves no process behind.
  for (int i = 0; !wait_for.empty() && !fs::exists(wait_for) && i < 3000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return code;
}
