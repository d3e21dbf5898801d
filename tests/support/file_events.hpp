#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::test {

// What the kernel says was done to the files of one folder while this watch lives: which names
// were opened and read, in the order of the events.
class FileEvents {
 public:
  struct Event {
    std::string name;
    std::uint32_t mask;
  };

  explicit FileEvents(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  bool watching() const { return fd_ >= 0; }

  // The events since the last call. Repeated reads of one file may come as one event.
  std::vector<Event> take() {
    std::vector<Event> events;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return events;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0) events.push_back({event->name, event->mask});
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
};

}  // namespace zarn::test
