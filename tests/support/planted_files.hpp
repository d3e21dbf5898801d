#pragma once

// What another program can leave where the launcher reads a file of its own: a link to
// another file of the player's, a link to an endless device, a FIFO nobody writes, a second
// name of another file. Each test puts one of them in place and checks that the reader
// refuses it at once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace zarn::test {

enum class Plant { LinkToAFile, LinkToDevZero, Fifo, SecondName };

struct PlantCase {
  const char* name;
  Plant plant;
};

inline const std::vector<PlantCase>& every_plant() {
  static const std::vector<PlantCase> cases = {
      {"a link to another file of the player", Plant::LinkToAFile},
      {"a link to /dev/zero", Plant::LinkToDevZero},
      {"a FIFO", Plant::Fifo},
      {"a second name of another file of the player", Plant::SecondName},
  };
  return cases;
}

// Puts `plant` at `at`; `players_file` is the file of the player's that the links reach.
inline void plant_at(Plant plant, const std::filesystem::path& at,
                     const std::filesystem::path& players_file) {
  switch (plant) {
    case Plant::LinkToAFile:
      std::filesystem::create_symlink(players_file, at);
      break;
    case Plant::LinkToDevZero:
      std::filesystem::create_symlink("/dev/zero", at);
      break;
    case Plant::Fifo:
      if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      break;
    case Plant::SecondName:
      std::filesystem::create_hard_link(players_file, at);
      break;
  }
}

// The account that owns what "another user account" planted: nobody's.
inline constexpr uid_t OTHER_ACCOUNT = 65534;

// Gives what is at `path` (a link itself, not what it reaches) to another account. Only root
// may; false when this run may not.
inline bool give_to_other_account(const std::filesystem::path& path) {
  return ::lchown(path.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT) == 0;
}

// A link at `at` to `target` that another account made; false when this run may not make one.
inline bool plant_foreign_link(const std::filesystem::path& target,
                               const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
  return give_to_other_account(at);
}

// Whether this run may give files to another account (it runs as root).
inline bool may_plant_for_other_account() {
  static const bool allowed = [] {
    char name[] = "/tmp/zarn-lchown-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return false;
    ::close(fd);
    bool given = give_to_other_account(name);
    ::unlink(name);
    return given;
  }();
  return allowed;
}

#define ZARN_SKIP_WITHOUT_OTHER_ACCOUNT()                                             \
  if (!::zarn::test::may_plant_for_other_account())                                   \
  GTEST_SKIP() << "only root may give a link or a file to another user account, and " \
                  "this run is not root"

// Runs `read` and tells whether it waited on the FIFO `fifo` for a writer. A reader that
// waits is let go after `patience` by opening the FIFO's other end and closing it again, so a
// test of a reader that must never wait fails instead of hanging.
inline bool waits_on_fifo(const std::filesystem::path& fifo, const std::function<void()>& read,
                          std::chrono::seconds patience = std::chrono::seconds(10)) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread reader([&] {
    read();
    done.set_value();
  });
  bool waited = finished.wait_for(patience) == std::future_status::timeout;
  while (finished.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return waited;
}

}  // namespace zarn::test
