#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/quic/quic_ngtcp2_core.hpp"

namespace zarn::platform::quic {
namespace {

constexpr int SOCKET_BUFFER = 4 * 1024 * 1024;
// A full send buffer is waited for this long; after that the datagram counts as lost.
constexpr int SEND_WAIT_MS = 50;
// A receive slice holds the largest datagram or run of coalesced ones the kernel hands over.
constexpr std::size_t RECEIVE_SLICE = 65536;
constexpr std::size_t MAX_SLICES = 8;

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
  send_each(to, data, size, segment);
}

// Without segmentation offload the datagrams still go out in as few calls as sendmmsg takes.
void UdpIo::send_each(const sockaddr_in& to, const std::uint8_t* data, std::size_t size,
                      std::size_t segment) {
  std::array<iovec, MAX_SLICES * 8> vecs{};
  std::array<mmsghdr, MAX_SLICES * 8> messages{};
  std::size_t at = 0;
  while (at < size) {
    std::size_t count = 0;
    for (; count < messages.size() && at < size; ++count, at += segment) {
      vecs[count] = {const_cast<std::uint8_t*>(data + at), std::min(segment, size - at)};
      messages[count] = {};
      messages[count].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
      messages[count].msg_hdr.msg_namelen = sizeof(to);
      messages[count].msg_hdr.msg_iov = &vecs[count];
      messages[count].msg_hdr.msg_iovlen = 1;
    }
    for (std::size_t sent = 0; sent < count;) {
      const int n = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(count - sent), 0);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) {
        continue;
      } else {
        break;  // the rest counts as lost, as a full send buffer past its wait does
      }
    }
  }
}

// One recvmmsg takes up to a buffer's worth of messages, each slice of RECEIVE_SLICE bytes
// holding one datagram or several the kernel coalesced.
std::size_t UdpIo::drain(
    std::span<std::uint8_t> buffer, std::size_t limit,
    const std::function<void(const std::uint8_t*, std::size_t, const sockaddr_in&)>& deliver) {
  const std::size_t slices = std::clamp<std::size_t>(buffer.size() / RECEIVE_SLICE, 1, MAX_SLICES);
  const std::size_t slice = std::min(buffer.size(), RECEIVE_SLICE);
  std::array<sockaddr_in, MAX_SLICES> from{};
  std::array<iovec, MAX_SLICES> vecs{};
  std::array<mmsghdr, MAX_SLICES> messages{};
  alignas(cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(int))>, MAX_SLICES> control{};
  std::size_t delivered = 0;
  while (delivered < limit) {
    for (std::size_t i = 0; i < slices; ++i) {
      vecs[i] = {buffer.data() + i * slice, slice};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof(from[i]);
      messages[i].msg_hdr.msg_iov = &vecs[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_control = control[i].data();
      messages[i].msg_hdr.msg_controllen = control[i].size();
    }
    const int got =
        ::recvmmsg(fd, messages.data(), static_cast<unsigned>(slices), MSG_DONTWAIT, nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < got; ++i) {
      const auto index = static_cast<std::size_t>(i);
      const std::size_t size = messages[index].msg_len;
      const std::uint8_t* data = buffer.data() + index * slice;
      const std::size_t segment = segment_size_of(messages[index].msg_hdr, size);
      for (std::size_t at = 0; at < size; at += segment) {
        deliver(data + at, std::min(segment, size - at), from[index]);
        ++delivered;
      }
      if (size == 0) ++delivered;
    }
    if (static_cast<std::size_t>(got) < slices) break;  // the socket is empty
  }
  return delivered;
}

}  // namespace zarn::platform::quic
