#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/quic_ngtcp2_core.hpp"

namespace zarn::platform::quic {
namespace {

constexpr int SOCKET_BUFFER = 4 * 1024 * 1024;
// A full send buffer is waited for this long; after that the datagram counts as lost.
constexpr int SEND_WAIT_MS = 50;

bool wait_writable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return ::poll(&entry, 1, SEND_WAIT_MS) > 0;
}

// One sendmsg; with `segment` below `size` the kernel cuts the buffer into datagrams of that
// size, the last one possibly shorter.
ssize_t send_message(int fd, const sockaddr_in& to, const std::uint8_t* data, std::size_t size,
                     std::size_t segment) {
  iovec vec{const_cast<std::uint8_t*>(data), size};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof(to);
  message.msg_iov = &vec;
  message.msg_iovlen = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
  if (segment < size) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto value = static_cast<std::uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &value, sizeof(value));
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(fd, &message, 0);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) continue;
    return -1;
  }
}

std::size_t segment_size_of(msghdr& message, std::size_t size) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_UDP && header->cmsg_type == UDP_GRO) {
      int value = 0;
      std::memcpy(&value, CMSG_DATA(header), sizeof(value));
      if (value > 0) return static_cast<std::size_t>(value);
    }
  }
  return size;
}

}  // namespace

void UdpIo::configure(int socket_fd) {
  fd = socket_fd;
  const int buffer = SOCKET_BUFFER;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  const int on = 1;
  ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof(on));
}

// A kernel without segmentation offload refuses the first segmented send; from then on every
// datagram goes on its own.
void UdpIo::send(const sockaddr_in& to, const std::uint8_t* data, std::size_t size,
                 std::size_t segment) {
  if (fd < 0 || size == 0) return;
  segment = std::min(segment == 0 ? size : segment, size);
  if (segment < size && gso) {
    if (send_message(fd, to, data, size, segment) >= 0) return;
    if (errno != EIO && errno != EINVAL && errno != ENOPROTOOPT && errno != EOPNOTSUPP) return;
    gso = false;
  }
  for (std::size_t at = 0; at < size; at += segment) {
    const std::size_t length = std::min(segment, size - at);
    send_message(fd, to, data + at, length, length);
  }
}

std::size_t UdpIo::drain(std::span<std::uint8_t> buffer, std::size_t limit,
                         const std::function<void(const std::uint8_t*, std::size_t,
                                                  const sockaddr_in&)>& deliver) {
  std::size_t delivered = 0;
  while (delivered < limit) {
    sockaddr_in from{};
    iovec vec{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &vec;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto size = static_cast<std::size_t>(got);
    const std::size_t segment = segment_size_of(message, size);
    for (std::size_t at = 0; at < size; at += segment) {
      deliver(buffer.data() + at, std::min(segment, size - at), from);
      ++delivered;
    }
    if (size == 0) ++delivered;
  }
  return delivered;
}

}  // namespace zarn::platform::quic
