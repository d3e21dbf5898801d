#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/protocol/frame.hpp"
#include "tunnel/protocol/protocol_error.hpp"

namespace zarn::tunnel::protocol {

inline constexpr std::uint8_t PROTOCOL_VERSION = 2;
inline constexpr std::size_t MAX_GATEWAY_ID_LEN = 64;
inline constexpr std::size_t MAX_TICKET_LEN = 2048;
inline constexpr std::size_t CONTROL_FIXED_SIZE = 152;
inline constexpr std::size_t MAX_CONTROL_PAYLOAD =
    CONTROL_FIXED_SIZE + MAX_GATEWAY_ID_LEN + MAX_TICKET_LEN;
inline constexpr std::size_t TRANSCRIPT_FIXED_SIZE = 102;
inline constexpr std::size_t ACK_PAYLOAD_SIZE = 24;
inline constexpr std::size_t STREAM_HEADER_SIZE = 23;

// The login server's port first, then 7575 to 7581; listeners and endpoints follow this order.
inline constexpr std::array<std::uint16_t, 8> GAME_PORTS = {8484, 7575, 7576, 7577,
                                                            7578, 7579, 7580, 7581};

using Magic = std::array<std::uint8_t, 4>;
inline constexpr Magic CONTROL_MESSAGE_MAGIC = {'Z', 'N', 'T', 'C'};
inline constexpr Magic CONTROL_ACK_MAGIC = {'Z', 'N', 'C', 'A'};
inline constexpr Magic STREAM_HEADER_MAGIC = {'Z', 'N', 'T', 'S'};
inline constexpr Magic STREAM_ACK_MAGIC = {'Z', 'N', 'S', 'A'};

// Shared with the gateway byte for byte; it starts every signed control transcript.
inline constexpr std::string_view CONTROL_PROOF_LABEL = "zarn-tunnel-ctl/v2";
static_assert(CONTROL_PROOF_LABEL.size() == 18);

inline constexpr std::uint16_t CONTROL_ACK_MAX_REASON = 7;
inline constexpr std::uint16_t STREAM_ACK_MAX_REASON = 5;

using Nonce16 = std::array<std::uint8_t, 16>;
using Bytes32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

struct ControlMessage {
  std::string gateway_id;
  Bytes ticket;
  Nonce16 client_nonce{};
  Bytes32 lease_nonce{};
  Bytes32 launcher_public_key{};
  Signature signature{};
};

// ControlAck and StreamAck share one layout; only the magic and the reason range differ.
struct Ack {
  Nonce16 echo{};
  std::uint8_t status = 0;  // 0 accepted, 1 refused
  std::uint16_t reason_code = 0;
  friend bool operator==(const Ack&, const Ack&) = default;
};
struct ControlAck : Ack {};
struct StreamAck : Ack {};

struct StreamHeader {
  Nonce16 stream_nonce{};
  std::uint16_t port = 0;
};

// A read position over one decoded payload; a read past the end gives nothing.
class MessageReader {
 public:
  explicit MessageReader(ByteView payload) : payload_(payload) {}
  std::optional<ByteView> take(std::size_t count);
  std::size_t remaining() const { return payload_.size() - position_; }

 private:
  ByteView payload_;
  std::size_t position_ = 0;
};

[[nodiscard]] std::expected<void, ProtocolError> read_message_header(MessageReader& reader,
                                                                     const Magic& magic);
[[nodiscard]] std::expected<void, ProtocolError> validate_gateway_id(std::string_view gateway_id);
// The bytes the launcher signs; never sent.
[[nodiscard]] std::expected<Bytes, ProtocolError> control_transcript(std::string_view gateway_id,
                                                                     ByteView ticket,
                                                                     const Nonce16& client_nonce,
                                                                     const Bytes32& lease_nonce);
[[nodiscard]] std::expected<Bytes, ProtocolError> encode_control_message(
    const ControlMessage& message);
[[nodiscard]] std::expected<ControlAck, ProtocolError> decode_control_ack(ByteView payload);
[[nodiscard]] std::expected<StreamAck, ProtocolError> decode_stream_ack(ByteView payload);
[[nodiscard]] std::expected<Bytes, ProtocolError> encode_stream_header(const StreamHeader& header);

bool is_game_port(std::uint16_t port);

// SHA-256 of the ticket, as the transcript carries it.
Bytes32 ticket_digest(ByteView ticket);

}  // namespace zarn::tunnel::protocol
