#include "tunnel/fake_game_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {

std::vector<std::uint8_t> FakeGameServer::hello() {
  // Length 13 of what follows, version 83, an empty text, padding.
  std::vector<std::uint8_t> bytes = {13, 0, 83, 0, 0, 0};
  while (bytes.size() < 15) bytes.push_back('x');
  return bytes;
}

FakeGameServer::FakeGameServer(std::uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  ::listen(listener_, 128);
  socklen_t size = sizeof(at);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
  port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeGameServer::~FakeGameServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  std::lock_guard lock(mutex_);
  for (auto& client : clients_) client.join();
}

void FakeGameServer::serve() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    clients_.emplace_back([client] {
      const int yes = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
      const auto greeting = hello();
      ::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
      std::vector<std::uint8_t> buffer(65536);
      for (;;) {
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (::send(client, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    });
  }
}

}  // namespace zarn::test
