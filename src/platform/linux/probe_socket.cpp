#include "platform/probe_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarn::platform {
namespace {

ConnectFailure connect_failure(int error) {
  return error == ECONNREFUSED ? ConnectFailure::Refused : ConnectFailure::Other;
}

int wait_connected(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace

ProbeSocket::~ProbeSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ProbeSocket, ConnectFailure> ProbeSocket::connect(std::array<std::uint8_t, 4> address,
                                                                std::uint16_t port,
                                                                std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ConnectFailure::Other);
  ProbeSocket socket(fd);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr, address.data(), 4);
  int error = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    error = errno == EINPROGRESS ? wait_connected(fd, limit) : errno;
  }
  if (error != 0) return std::unexpected(connect_failure(error));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(ConnectFailure::Other);
  return socket;
}

bool ProbeSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

std::expected<std::size_t, ReceiveFailure> ProbeSocket::receive(std::span<std::uint8_t> buffer) {
  ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) return std::unexpected(ReceiveFailure::Closed);
  return std::unexpected(errno == EINTR ? ReceiveFailure::Interrupted : ReceiveFailure::Other);
}

}  // namespace zarn::platform
