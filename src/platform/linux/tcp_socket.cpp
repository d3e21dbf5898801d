#include "platform/tcp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zarn::platform {

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<TcpConnection> TcpConnection::connect(std::array<std::uint8_t, 4> address,
                                                    std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  TcpConnection connection(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr, address.data(), 4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return std::nullopt;
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  return connection;
}

std::optional<std::size_t> TcpConnection::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

bool TcpConnection::write_all(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void TcpConnection::shutdown_send() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void TcpConnection::interrupt() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool TcpConnection::peer_is_loopback() const {
  sockaddr_storage peer{};
  socklen_t size = sizeof(peer);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wake_(std::exchange(other.wake_, {-1, -1})) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    TcpListener dropped(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    wake_ = std::exchange(other.wake_, {-1, -1});
  }
  return *this;
}

TcpListener::~TcpListener() {
  for (int fd : {fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::expected<TcpListener, BindFailure> TcpListener::bind_loopback(std::uint16_t port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(BindFailure::Bind);
  TcpListener listener(fd);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(fd, backlog) != 0) {
    return std::unexpected(BindFailure::Bind);
  }
  sockaddr_in bound{};
  socklen_t size = sizeof(bound);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    return std::unexpected(BindFailure::LocalAddress);
  }
  if (bound.sin_family != AF_INET || bound.sin_addr.s_addr != htonl(INADDR_LOOPBACK) ||
      ntohs(bound.sin_port) != port) {
    return std::unexpected(BindFailure::WrongAddress);
  }
  if (::pipe2(listener.wake_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(BindFailure::LocalAddress);
  }
  return listener;
}

std::expected<TcpConnection, AcceptFailure> TcpListener::accept() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(AcceptFailure::Fatal);
    }
    if (fds[1].revents != 0) return std::unexpected(AcceptFailure::Interrupted);
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
      return TcpConnection(fd);
    }
    switch (errno) {
      case EAGAIN:
      case EINTR:
        continue;  // the connection went before we took it, or a signal
      // A connection reset before accept, or a short run out of descriptors or memory: the
      // listener itself is fine.
      case ECONNABORTED:
      case EPROTO:
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
      case EPERM:
        return std::unexpected(AcceptFailure::Transient);
      default:
        return std::unexpected(AcceptFailure::Fatal);
    }
  }
}

void TcpListener::interrupt() {
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }
}

std::uint16_t TcpListener::port() const {
  sockaddr_in bound{};
  socklen_t size = sizeof(bound);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
  return ntohs(bound.sin_port);
}

}  // namespace zarn::platform
