#include "tunnel/protocol/messages.hpp"

#include <algorithm>

namespace zarn::tunnel::protocol {
namespace {

constexpr std::string_view TICKET_FIELD = "ticket";
constexpr std::string_view GATEWAY_ID_FIELD = "gateway_id";
constexpr std::string_view PORT_FIELD = "port";

std::unexpected<ProtocolError> refuse(ProtocolErrorKind kind, std::uint64_t value = 0,
                                      std::uint64_t bound = 0) {
  return std::unexpected(ProtocolError{kind, value, bound});
}

std::unexpected<ProtocolError> refuse_field(ProtocolErrorKind kind, std::string_view field) {
  return std::unexpected(ProtocolError{kind, 0, 0, field});
}

bool gateway_id_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == ':' || c == '@' || c == '_';
}

std::expected<void, ProtocolError> check_ticket(ByteView ticket) {
  if (ticket.empty() || ticket.size() > MAX_TICKET_LEN) {
    return refuse_field(ProtocolErrorKind::InvalidLength, TICKET_FIELD);
  }
  return {};
}

// Appends to a buffer reserved at its final size.
class Writer {
 public:
  explicit Writer(std::size_t size) { bytes_.reserve(size); }
  template <class Range>
  void put(const Range& range) {
    bytes_.insert(bytes_.end(), std::begin(range), std::end(range));
  }
  void put_u8(std::uint8_t value) { bytes_.push_back(value); }
  void put_u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

template <class AckType>
std::expected<AckType, ProtocolError> decode_ack(ByteView payload, const Magic& magic,
                                                 std::uint16_t max_reason) {
  MessageReader reader(payload);
  if (auto header = read_message_header(reader, magic); !header) {
    return std::unexpected(header.error());
  }
  if (reader.remaining() != ACK_PAYLOAD_SIZE - magic.size() - 1) {
    return refuse(ProtocolErrorKind::UnexpectedEnd, ACK_PAYLOAD_SIZE - magic.size() - 1);
  }
  AckType ack;
  const ByteView echo = *reader.take(ack.echo.size());
  std::copy(echo.begin(), echo.end(), ack.echo.begin());
  ack.status = (*reader.take(1))[0];
  const ByteView reason = *reader.take(2);
  ack.reason_code = static_cast<std::uint16_t>(reason[0] << 8 | reason[1]);
  const bool agree = (ack.status == 0 && ack.reason_code == 0) ||
                     (ack.status == 1 && ack.reason_code != 0 && ack.reason_code <= max_reason);
  if (!agree) return refuse_field(ProtocolErrorKind::InvalidField, "status");
  return ack;
}

}  // namespace

std::optional<ByteView> MessageReader::take(std::size_t count) {
  if (remaining() < count) return std::nullopt;
  ByteView taken = payload_.subspan(position_, count);
  position_ += count;
  return taken;
}

std::expected<void, ProtocolError> read_message_header(MessageReader& reader, const Magic& magic) {
  auto read_magic = reader.take(magic.size());
  if (!read_magic) return refuse(ProtocolErrorKind::UnexpectedEnd, magic.size());
  if (!std::equal(read_magic->begin(), read_magic->end(), magic.begin())) {
    return refuse(ProtocolErrorKind::BadMagic);
  }
  auto version = reader.take(1);
  if (!version) return refuse(ProtocolErrorKind::UnexpectedEnd, 1);
  if ((*version)[0] != PROTOCOL_VERSION) {
    return refuse(ProtocolErrorKind::UnsupportedVersion, (*version)[0]);
  }
  return {};
}

std::expected<void, ProtocolError> validate_gateway_id(std::string_view gateway_id) {
  const bool fits = !gateway_id.empty() && gateway_id.size() <= MAX_GATEWAY_ID_LEN &&
                    std::ranges::all_of(gateway_id, [](char c) {
                      return gateway_id_byte(static_cast<unsigned char>(c));
                    });
  if (!fits) return refuse_field(ProtocolErrorKind::InvalidField, GATEWAY_ID_FIELD);
  return {};
}

std::expected<Bytes, ProtocolError> control_transcript(std::string_view gateway_id,
                                                       ByteView ticket,
                                                       const Nonce16& client_nonce,
                                                       const Bytes32& lease_nonce) {
  if (auto id = validate_gateway_id(gateway_id); !id) return std::unexpected(id.error());
  if (auto checked = check_ticket(ticket); !checked) return std::unexpected(checked.error());
  const Bytes32 digest = ticket_digest(ticket);
  Writer out(TRANSCRIPT_FIXED_SIZE + gateway_id.size());
  out.put(CONTROL_PROOF_LABEL);
  out.put_u8(0);
  out.put_u8(PROTOCOL_VERSION);
  out.put(client_nonce);
  out.put(lease_nonce);
  out.put_u16(static_cast<std::uint16_t>(gateway_id.size()));
  out.put(gateway_id);
  out.put(digest);
  return out.take();
}

std::expected<Bytes, ProtocolError> encode_control_message(const ControlMessage& message) {
  if (auto id = validate_gateway_id(message.gateway_id); !id) return std::unexpected(id.error());
  if (auto ticket = check_ticket(message.ticket); !ticket) return std::unexpected(ticket.error());
  Writer out(CONTROL_FIXED_SIZE + message.gateway_id.size() + message.ticket.size());
  out.put(CONTROL_MESSAGE_MAGIC);
  out.put_u8(PROTOCOL_VERSION);
  out.put(message.client_nonce);
  out.put(message.lease_nonce);
  out.put(message.launcher_public_key);
  out.put(message.signature);
  out.put_u8(static_cast<std::uint8_t>(message.gateway_id.size()));
  out.put_u16(static_cast<std::uint16_t>(message.ticket.size()));
  out.put(message.gateway_id);
  out.put(message.ticket);
  return out.take();
}

std::expected<ControlAck, ProtocolError> decode_control_ack(ByteView payload) {
  return decode_ack<ControlAck>(payload, CONTROL_ACK_MAGIC, CONTROL_ACK_MAX_REASON);
}

std::expected<StreamAck, ProtocolError> decode_stream_ack(ByteView payload) {
  return decode_ack<StreamAck>(payload, STREAM_ACK_MAGIC, STREAM_ACK_MAX_REASON);
}

bool is_game_port(std::uint16_t port) { return std::ranges::find(GAME_PORTS, port) != GAME_PORTS.end(); }

std::expected<Bytes, ProtocolError> encode_stream_header(const StreamHeader& header) {
  if (!is_game_port(header.port)) return refuse_field(ProtocolErrorKind::InvalidField, PORT_FIELD);
  Writer out(STREAM_HEADER_SIZE);
  out.put(STREAM_HEADER_MAGIC);
  out.put_u8(PROTOCOL_VERSION);
  out.put(header.stream_nonce);
  out.put_u16(header.port);
  return out.take();
}

}  // namespace zarn::tunnel::protocol
