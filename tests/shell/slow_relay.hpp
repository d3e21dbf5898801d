#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

// A loopback relay in front of one server that passes the server's bytes on slowly, so a
// download lasts long enough to be watched and steered from the window.
namespace zarn::gui {

class SlowRelay {
 public:
  SlowRelay(int target_port, std::size_t bytes_per_second);
  ~SlowRelay();
  SlowRelay(const SlowRelay&) = delete;
  SlowRelay& operator=(const SlowRelay&) = delete;
  int port() const { return port_; }
  // From now on nothing passes: the connections under way break off and new ones are refused,
  // as when the server behind the relay goes down.
  void cut();

 private:
  void accept_loop();
  // Copies `from` to `to`; with a rate, in small pieces spaced to keep to it.
  void pump(int from, int to, std::size_t rate);

  int listener_ = -1;
  int port_ = 0;
  int target_;
  std::size_t rate_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

// The port of a loopback https address, and the address with another port.
int port_of(const std::string& url);
std::string with_port(const std::string& url, int port);

}  // namespace zarn::gui
