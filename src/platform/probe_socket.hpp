#pragma once

// A plain blocking TCP connection for short probes: a connect with a limit that tells a refusal
// from every other failure, and reads under a receive time-out the caller sets.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

namespace zarn::platform {

enum class ConnectFailure { Refused, Other };
enum class ReceiveFailure { Interrupted, Closed, Other };

class ProbeSocket {
 public:
  ProbeSocket(ProbeSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ProbeSocket& operator=(ProbeSocket&&) = delete;
  ~ProbeSocket();

  static std::expected<ProbeSocket, ConnectFailure> connect(std::array<std::uint8_t, 4> address,
                                                            std::uint16_t port,
                                                            std::chrono::milliseconds limit);
  bool set_receive_timeout(std::chrono::milliseconds timeout);
  // At least one byte; Closed when the peer ended its side.
  std::expected<std::size_t, ReceiveFailure> receive(std::span<std::uint8_t> buffer);

 private:
  explicit ProbeSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zarn::platform
