#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::test {

// A game server on 127.0.0.1 and a port of the system's choosing (or the one given): every
// connection first gets the game hello, then each byte it sends comes back to it, until it
// ends its side.
class FakeGameServer {
 public:
  explicit FakeGameServer(std::uint16_t port = 0);
  ~FakeGameServer();
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  static std::vector<std::uint8_t> hello();

 private:
  void serve();
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> clients_;
  std::thread thread_;
};

}  // namespace zarn::test
