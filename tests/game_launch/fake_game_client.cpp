// A stand-in for the game client: records how it was started in fake_client_record.txt of its
// working folder, waits for a release file when its plan names one, and exits with the plan's
// code. The plan is fake_client_plan.txt in the working folder: lines "exit=<code>" and
// "wait_for=<file name>".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

int main(int, char** argv) {
  namespace fs = std::filesystem;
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
  }
  fs::rename("fake_client_record.txt.tmp", "fake_client_record.txt");
  // Bounded, so a test that fails before releasing the client leaves no process behind.
  for (int i = 0; !wait_for.empty() && !fs::exists(wait_for) && i < 3000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return code;
}
