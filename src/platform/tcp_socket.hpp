#pragma once

// Blocking TCP listeners and connections for the tunnel's loopback side. Every wait can be
// cut short from another thread with interrupt(), so a stop never waits on a quiet peer.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

namespace zarn::platform {

class TcpConnection {
 public:
  TcpConnection() = default;
  explicit TcpConnection(int fd) : fd_(fd) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  ~TcpConnection();

  static std::optional<TcpConnection> connect(std::array<std::uint8_t, 4> address,
                                              std::uint16_t port);
  // At least one byte, 0 at the peer's end of data, nothing on an error or an interrupt.
  std::optional<std::size_t> read_some(std::span<std::uint8_t> buffer);
  bool write_all(std::span<const std::uint8_t> data);
  void shutdown_send();
  // Ends every wait on this connection, now and later.
  void interrupt();
  bool valid() const { return fd_ >= 0; }
  // Hands the socket over to whoever relays it from now on.
  int release() { return std::exchange(fd_, -1); }
  // 127.0.0.0/8 or ::1.
  bool peer_is_loopback() const;

 private:
  int fd_ = -1;
};

enum class BindFailure { Bind, LocalAddress, WrongAddress };
enum class AcceptFailure { Transient, Fatal, Interrupted };

class TcpListener {
 public:
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  ~TcpListener();

  // 127.0.0.1 and `port`, checked after binding.
  static std::expected<TcpListener, BindFailure> bind_loopback(std::uint16_t port, int backlog);
  std::expected<TcpConnection, AcceptFailure> accept();
  void interrupt();
  std::uint16_t port() const;

 private:
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::array<int, 2> wake_{-1, -1};  // a pipe that interrupt() writes to
};

}  // namespace zarn::platform
