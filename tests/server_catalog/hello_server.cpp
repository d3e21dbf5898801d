#include "hello_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zarn::server_catalog::test {

std::vector<std::uint8_t> hello_bytes(std::uint16_t length, std::uint16_t version,
                                      std::uint16_t text_length) {
  std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
                                 static_cast<std::uint8_t>(text_length),
                                 static_cast<std::uint8_t>(text_length >> 8)};
  // The declared length counts the bytes after the length field.
  while (b.size() < std::size_t{length} + 2) b.push_back('x');
  return b;
}

HelloServer::HelloServer(const std::string& address, std::uint16_t port, Answer answer)
    : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  thread_ = std::thread([this] { serve(); });
}

HelloServer::~HelloServer() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  for (int fd : held_) ::close(fd);
}

void HelloServer::send(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void HelloServer::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ++accepted_;
    std::size_t held = held_.size();
    answer_(*this, fd);
    if (held_.size() == held) ::close(fd);
  }
}

}  // namespace zarn::server_catalog::test
