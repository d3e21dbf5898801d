#include "slow_relay.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <stdexcept>

namespace zarn::gui {

SlowRelay::SlowRelay(int target_port, std::size_t bytes_per_second)
    : target_(target_port), rate_(bytes_per_second) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the relay cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

SlowRelay::~SlowRelay() {
  cut();
  acceptor_.join();
  for (auto& t : pumps_) t.join();
}

void SlowRelay::cut() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
}

void SlowRelay::accept_loop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(client);
      ::close(server);
      continue;
    }
    pumps_.emplace_back([this, client, server] { pump(client, server, 0); });
    pumps_.emplace_back([this, client, server] {
      pump(server, client, rate_);
      ::close(client);
      ::close(server);
    });
  }
}

void SlowRelay::pump(int from, int to, std::size_t rate) {
  constexpr std::size_t PIECE = 8 * 1024;
  char buffer[PIECE];
  for (;;) {
    if (stopping_) break;
    timeval wait{0, 200'000};
    ::setsockopt(from, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const ssize_t got = ::recv(from, buffer, PIECE, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::send(to, buffer + sent, got - sent, MSG_NOSIGNAL);
      if (n <= 0) goto done;
      sent += n;
    }
    if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(got * 1'000'000 / rate));
  }
done:
  ::shutdown(to, SHUT_WR);
}

int port_of(const std::string& url) {
  std::smatch m;
  if (!std::regex_search(url, m, std::regex(R"(^https://127\.0\.0\.1:(\d+))")))
    throw std::runtime_error("not a loopback address: " + url);
  return std::stoi(m[1].str());
}

std::string with_port(const std::string& url, int port) {
  return std::regex_replace(url, std::regex(R"(^https://127\.0\.0\.1:\d+)"),
                            "https://127.0.0.1:" + std::to_string(port));
}

}  // namespace zarn::gui
