#include "tunnel/quic/tunnel_frame.hpp"

#include <algorithm>
#include <array>

namespace zarn::tunnel {
namespace {

std::unexpected<FrameFailure> failure(ReadOutcome outcome, std::string_view message) {
  if (outcome == ReadOutcome::TimedOut) return std::unexpected(FrameFailure{FrameTimedOut{}});
  return std::unexpected(FrameFailure{new_tunnel_error(tunnel_code::PROTOCOL, message)});
}

}  // namespace

std::expected<protocol::Bytes, FrameFailure> read_tunnel_frame(FrameSource& stream,
                                                                std::size_t payload_limit) {
  std::array<std::uint8_t, protocol::FRAME_PREFIX_SIZE> prefix{};
  if (auto got = stream.read_exact(prefix); got != ReadOutcome::Complete) {
    return failure(got, "QUIC protocol frame ended before its length prefix");
  }
  const std::uint32_t declared = protocol::frame_length(prefix);
  if (declared == 0 || declared > payload_limit) {
    return failure(ReadOutcome::Ended, "QUIC protocol frame length was invalid");
  }
  protocol::Bytes frame(protocol::FRAME_PREFIX_SIZE + declared, 0);
  std::ranges::copy(prefix, frame.begin());
  if (auto got = stream.read_exact(std::span(frame).subspan(protocol::FRAME_PREFIX_SIZE));
      got != ReadOutcome::Complete) {
    return failure(got, "QUIC protocol frame was truncated");
  }
  return frame;
}

}  // namespace zarn::tunnel
