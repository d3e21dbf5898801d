#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tunnel/protocol/protocol_error.hpp"

namespace zarn::tunnel::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t FRAME_PREFIX_SIZE = 4;
// Largest frame payload decode_frame accepts: exactly the size of an acknowledgement.
inline constexpr std::size_t MAX_ACK_PAYLOAD = 24;

// The payload behind its length as unsigned 32-bit big-endian. The length is not checked;
// callers pass at most MAX_CONTROL_PAYLOAD bytes.
Bytes encode_frame(ByteView payload);

// The payload of one complete frame, as a view into `frame`.
[[nodiscard]] std::expected<ByteView, ProtocolError> decode_frame(ByteView frame);

// The length prefix at the start of `prefix` (at least 4 bytes).
std::uint32_t frame_length(ByteView prefix);

}  // namespace zarn::tunnel::protocol
