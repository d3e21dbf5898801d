#include "common/output.hpp"

#include <cstdio>
#include <mutex>

namespace zarn::out {
namespace {

struct Sink {
  std::mutex mutex;
  std::vector<std::string>* captured = nullptr;
};

Sink& sink() {
  static Sink* s = new Sink();
  return *s;
}

}  // namespace

void line(std::string_view text) {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.captured != nullptr) {
    s.captured->emplace_back(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Capture::Capture() {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  s.captured = new std::vector<std::string>();
}

Capture::~Capture() {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  delete s.captured;
  s.captured = nullptr;
}

std::vector<std::string> Capture::lines() const {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  return s.captured ? *s.captured : std::vector<std::string>{};
}

bool Capture::contains(std::string_view fragment) const {
  for (const auto& l : lines())
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace zarn::out
