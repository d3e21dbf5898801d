#include "common/output.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zarn::out {
namespace {

// Lines go into stdout's buffer at once; a writer thread flushes it, at once after a quiet spell
// and then at most once per GATHER, so a burst of lines (a check of many thousand files) costs a
// few writes instead of one per line. Every way out of the process flushes stdout, which writes
// whatever is still gathered.
constexpr auto GATHER = std::chrono::milliseconds(2);

struct Sink {
  std::mutex mutex;
  std::condition_variable flush_due_changed;
  std::vector<std::string>* captured = nullptr;
  bool flush_due = false;
  bool writer_started = false;
};

// Room for a burst of lines between two flushes: stdout's own buffer is a few KiB when it is
// a file or a pipe, and filling it wrote on the line writer's thread every few dozen lines.
constexpr std::size_t STDOUT_BUFFER = 64 * 1024;

Sink& sink() {
  static Sink* s = [] {
    // Given no buffer of its own, the C library keeps the size it chose.
    static char* buffer = new char[STDOUT_BUFFER];
    std::setvbuf(stdout, buffer, _IOFBF, STDOUT_BUFFER);
    return new Sink();
  }();
  return *s;
}

// A steady pause of its own, not the injectable clock: it paces writes to a stream, and a test
// clock that stands still must not hold the output back.
[[noreturn]] void write_gathered_lines(Sink& s) {
  for (;;) {
    {
      std::unique_lock lock(s.mutex);
      s.flush_due_changed.wait(lock, [&] { return s.flush_due; });
      s.flush_due = false;
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(GATHER);
  }
}

// With the lock held. Without a writer thread each line is flushed as it is written.
void flush_soon(Sink& s) {
  if (!s.writer_started) {
    try {
      std::thread([&s] { write_gathered_lines(s); }).detach();
      s.writer_started = true;
    } catch (const std::system_error&) {
      std::fflush(stdout);
      return;
    }
  }
  if (s.flush_due) return;
  s.flush_due = true;
  s.flush_due_changed.notify_one();
}

bool is_control(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

// Control characters as escapes, so a name from outside that holds a line break or a
// terminal sequence stays on its one line and shows what it holds.
std::string escaped(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!is_control(ch)) {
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
  // Most lines hold nothing to escape and are written as they are.
  std::string escapes;
  std::string_view text = raw;
  if (std::any_of(raw.begin(), raw.end(), is_control)) text = escapes = escaped(raw);
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.captured != nullptr) {
    s.captured->emplace_back(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  flush_soon(s);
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
