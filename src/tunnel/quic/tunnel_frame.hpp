#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "tunnel/manager/tunnel_error.hpp"
#include "tunnel/protocol/frame.hpp"

namespace zarn::tunnel {

enum class ReadOutcome { Complete, Ended, TimedOut };

// The receive side of a QUIC stream. A read fills the whole buffer, or reports that the stream
// ended, failed or was reset first (Ended), or that the caller's time limit passed (TimedOut).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual ReadOutcome read_exact(std::span<std::uint8_t> buffer) = 0;
};

struct FrameTimedOut {};
using FrameFailure = std::variant<FrameTimedOut, TunnelError>;

// One whole frame, prefix included, ready for decode_frame. A declared length of 0 or above
// `payload_limit` is refused before anything is allocated or read for it.
[[nodiscard]] std::expected<protocol::Bytes, FrameFailure> read_tunnel_frame(
    FrameSource& stream, std::size_t payload_limit);

}  // namespace zarn::tunnel
