#pragma once

// A TCP connection whose connect and reads each end by a deadline on the process clock. The
// waits are asynchronous operations on runtime::io() under one deadline timer, so many
// connections at once cost no thread of their own while they wait; the calling thread only
// waits for the outcome.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/clock.hpp"

namespace zarn::platform {

struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
};

class TimedTcpConnection {
 public:
  // Nothing when the connection was not set up before `deadline`.
  static std::optional<TimedTcpConnection> connect(const Ipv4Endpoint& endpoint,
                                                   Clock::Instant deadline);

  // True when `buffer` was filled completely before `deadline`; end of stream, any error or
  // reaching the deadline give false.
  bool read_exact(std::span<std::uint8_t> buffer, Clock::Instant deadline);

  TimedTcpConnection(TimedTcpConnection&&) noexcept = default;
  TimedTcpConnection& operator=(TimedTcpConnection&&) noexcept;
  ~TimedTcpConnection();  // closes the connection

  struct State;

 private:
  explicit TimedTcpConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void close();
  std::shared_ptr<State> state_;
};

}  // namespace zarn::platform
