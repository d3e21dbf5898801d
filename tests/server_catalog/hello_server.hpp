#pragma once

// A game server stand-in: listens on one address and port and answers each connection with
// a script of steps (send bytes, move the test clock on, stay silent, close).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zarn::server_catalog::test {

std::vector<std::uint8_t> hello_bytes(std::uint16_t length, std::uint16_t version,
                                      std::uint16_t text_length);

class HelloServer {
 public:
  // `answer` runs for each accepted connection on the server's thread; the connection closes
  // after it unless it called keep_open().
  using Answer = std::function<void(HelloServer&, int fd)>;
  HelloServer(const std::string& address, std::uint16_t port, Answer answer);
  ~HelloServer();

  void send(int fd, const std::vector<std::uint8_t>& bytes);
  void keep_open(int fd) { held_.push_back(fd); }
  int accepted() const { return accepted_.load(); }

 private:
  void serve();
  int listener_ = -1;
  Answer answer_;
  std::vector<int> held_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace zarn::server_catalog::test
