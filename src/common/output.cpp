#include "common/output.hpp"

#include <cstdio>
#include <mutex>
#include <string>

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

// Control characters as escapes, so a name from outside that holds a line break or a
// terminal sequence stays on its one line and shows what it holds.
std::string escaped(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out.push_back(ch);
      continue;
    }
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out.push_back(DIGITS[c >> 4]);
        out.push_back(DIGITS[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

void line(std::string_view raw) {
  std::string text = escaped(raw);
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.captured != nullptr) {
    s.captured->push_back(std::move(text));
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
