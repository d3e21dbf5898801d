#include "tunnel/protocol/frame.hpp"

namespace zarn::tunnel::protocol {

Bytes encode_frame(ByteView payload) {
  Bytes frame;
  frame.reserve(FRAME_PREFIX_SIZE + payload.size());
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::uint32_t frame_length(ByteView prefix) {
  return static_cast<std::uint32_t>(prefix[0]) << 24 | static_cast<std::uint32_t>(prefix[1]) << 16 |
         static_cast<std::uint32_t>(prefix[2]) << 8 | prefix[3];
}

std::expected<ByteView, ProtocolError> decode_frame(ByteView frame) {
  if (frame.size() < FRAME_PREFIX_SIZE) {
    return std::unexpected(ProtocolError{ProtocolErrorKind::FrameTooShort, FRAME_PREFIX_SIZE});
  }
  const std::uint32_t declared = frame_length(frame);
  if (declared == 0) {
    return std::unexpected(ProtocolError{ProtocolErrorKind::EmptyFrame, 0, MAX_ACK_PAYLOAD});
  }
  if (declared > MAX_ACK_PAYLOAD) {
    return std::unexpected(
        ProtocolError{ProtocolErrorKind::FrameTooLarge, declared, MAX_ACK_PAYLOAD});
  }
  const std::size_t following = frame.size() - FRAME_PREFIX_SIZE;
  if (following != declared) {
    return std::unexpected(ProtocolError{ProtocolErrorKind::LengthMismatch, declared, following});
  }
  return frame.subspan(FRAME_PREFIX_SIZE);
}

}  // namespace zarn::tunnel::protocol
