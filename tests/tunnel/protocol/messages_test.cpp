#include "tunnel/protocol/messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zarn::tunnel::protocol {
namespace {

using K = ProtocolErrorKind;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes hex(std::string_view digits) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> filled(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

template <std::size_t N>
Bytes as_bytes(const std::array<std::uint8_t, N>& array) {
  return Bytes(array.begin(), array.end());
}

TEST(MessageHeader, ReadsMagicThenVersion) {
  const struct {
    Bytes payload;
    std::optional<ProtocolError> expected;
  } cases[] = {
      {bytes_of("ZNCA\x02"), std::nullopt},
      {bytes_of("ZNC"), ProtocolError{K::UnexpectedEnd, 4}},
      {bytes_of("ZNCA"), ProtocolError{K::UnexpectedEnd, 1}},
      {bytes_of("ZNSA\x02"), ProtocolError{K::BadMagic}},
      {bytes_of("znca\x02"), ProtocolError{K::BadMagic}},
      {bytes_of("ZNCA\x01"), ProtocolError{K::UnsupportedVersion, 1}},
      {bytes_of("ZNCA\x03"), ProtocolError{K::UnsupportedVersion, 3}},
  };
  for (const auto& c : cases) {
    MessageReader reader(c.payload);
    auto header = read_message_header(reader, CONTROL_ACK_MAGIC);
    if (!c.expected) {
      EXPECT_TRUE(header);
      EXPECT_EQ(reader.remaining(), 0u);
    } else {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error(), *c.expected);
    }
  }
}

TEST(GatewayId, AllowsItsCharacterSetUpTo64Bytes) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"gw", true},
      {std::string(64, 'a'), true},
      {"a-b.c:d@e_f", true},
      {"AZaz09", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"gw 1", false},
      {"gw/1", false},
      {"gw\xC3\xA9", false},
      {std::string("gw\0", 3), false},
  };
  for (const auto& c : cases) {
    auto result = validate_gateway_id(c.id);
    EXPECT_EQ(result.has_value(), c.valid) << c.id;
    if (!result) {
      EXPECT_EQ(result.error(), (ProtocolError{K::InvalidField, 0, 0, "gateway_id"}));
    }
  }
}

TEST(ControlTranscript, IsLabelVersionNoncesIdAndTicketDigest) {
  const auto client = filled<16>(0x10);
  const auto lease = filled<32>(0x40);
  auto transcript = control_transcript("gw-1", bytes_of("abc"), client, lease);
  ASSERT_TRUE(transcript);
  const Bytes expected = concat({
      bytes_of("zarn-tunnel-ctl/v2"),
      {0x00, 0x02},
      as_bytes(client),
      as_bytes(lease),
      {0x00, 0x04},
      bytes_of("gw-1"),
      hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
  });
  EXPECT_EQ(*transcript, expected);
  EXPECT_EQ(transcript->size(), 102u + 4);
}

TEST(ControlTranscript, TicketEntersOnlyAsItsDigest) {
  const auto client = filled<16>(1);
  const auto lease = filled<32>(2);
  auto first = control_transcript("gateway", bytes_of("ticket-one"), client, lease);
  auto second = control_transcript("gateway", bytes_of("ticket-two-longer"), client, lease);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), second->size());
  const std::size_t tail = first->size() - 32;
  EXPECT_TRUE(std::equal(first->begin(), first->begin() + tail, second->begin()));
  for (std::size_t i = tail; i < first->size(); i += 8) {
    EXPECT_FALSE(std::equal(first->begin() + i, first->begin() + i + 8, second->begin() + i));
  }
}

ControlMessage message_with(std::string id, std::size_t ticket_size) {
  ControlMessage message;
  message.gateway_id = std::move(id);
  message.ticket = Bytes(ticket_size, 'T');
  message.client_nonce = filled<16>(0x01);
  message.lease_nonce = filled<32>(0x20);
  message.launcher_public_key = filled<32>(0x60);
  message.signature = filled<64>(0x80);
  return message;
}

TEST(ControlMessage, LaysOutEveryFieldAtItsOffset) {
  const ControlMessage message = message_with("gateway-01", 100);
  auto payload = encode_control_message(message);
  ASSERT_TRUE(payload);
  const Bytes expected = concat({
      bytes_of("ZNTC\x02"),
      as_bytes(message.client_nonce),
      as_bytes(message.lease_nonce),
      as_bytes(message.launcher_public_key),
      as_bytes(message.signature),
      {10, 0x00, 0x64},
      bytes_of("gateway-01"),
      Bytes(100, 'T'),
  });
  EXPECT_EQ(payload->size(), 262u);
  EXPECT_EQ(*payload, expected);
  EXPECT_EQ((*payload)[149], 10);
}

TEST(ControlMessage, RefusesTicketsAndIdsOutsideTheirLimits) {
  const auto ticket_error = ProtocolError{K::InvalidLength, 0, 0, "ticket"};
  const auto id_error = ProtocolError{K::InvalidField, 0, 0, "gateway_id"};
  const struct {
    std::string id;
    std::size_t ticket;
    std::optional<ProtocolError> expected;
  } cases[] = {
      {"gw", 0, ticket_error},
      {"gw", 2049, ticket_error},
      {"", 0, id_error},  // the id is checked first
      {std::string(65, 'g'), 10, id_error},
      {"gw", 1, std::nullopt},
      {std::string(64, 'g'), 2048, std::nullopt},
  };
  for (const auto& c : cases) {
    const ControlMessage message = message_with(c.id, c.ticket);
    auto payload = encode_control_message(message);
    auto transcript =
        control_transcript(c.id, message.ticket, message.client_nonce, message.lease_nonce);
    if (c.expected) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error(), *c.expected);
      ASSERT_FALSE(transcript);
      EXPECT_EQ(transcript.error(), *c.expected);
    } else {
      ASSERT_TRUE(payload && transcript);
      EXPECT_EQ(payload->size(), 152 + c.id.size() + c.ticket);
      EXPECT_LE(payload->size(), MAX_CONTROL_PAYLOAD);
    }
  }
  EXPECT_EQ(MAX_CONTROL_PAYLOAD, 2264u);
}

Bytes ack_payload(std::string_view magic, std::uint8_t status, std::uint16_t reason) {
  return concat({bytes_of(magic), {0x02}, as_bytes(filled<16>(0xA0)),
                 {status, static_cast<std::uint8_t>(reason >> 8), static_cast<std::uint8_t>(reason)}});
}

TEST(Acknowledgement, DecodesOnlyAgreeingStatusAndReason) {
  const struct {
    std::uint8_t status;
    std::uint16_t reason;
    bool control_ok;
    bool stream_ok;
  } cases[] = {
      {0, 0, true, true},   {1, 1, true, true},   {1, 5, true, true},
      {1, 6, true, false},  {1, 7, true, false},  {1, 8, false, false},
      {0, 3, false, false}, {1, 0, false, false}, {2, 1, false, false},
      {1, 0x0100, false, false},
  };
  for (const auto& c : cases) {
    auto control = decode_control_ack(ack_payload("ZNCA", c.status, c.reason));
    auto stream = decode_stream_ack(ack_payload("ZNSA", c.status, c.reason));
    EXPECT_EQ(control.has_value(), c.control_ok) << int(c.status) << " " << c.reason;
    EXPECT_EQ(stream.has_value(), c.stream_ok) << int(c.status) << " " << c.reason;
    if (control) {
      EXPECT_EQ(control->echo, filled<16>(0xA0));
      EXPECT_EQ(control->status, c.status);
      EXPECT_EQ(control->reason_code, c.reason);
    }
  }
}

TEST(Acknowledgement, RefusesWrongMagicAndWrongSize) {
  EXPECT_EQ(decode_control_ack(ack_payload("ZNSA", 0, 0)).error().kind, K::BadMagic);
  EXPECT_EQ(decode_stream_ack(ack_payload("ZNCA", 0, 0)).error().kind, K::BadMagic);
  Bytes longer = ack_payload("ZNCA", 0, 0);
  longer.push_back(0);
  EXPECT_FALSE(decode_control_ack(longer));
  Bytes shorter = ack_payload("ZNCA", 0, 0);
  shorter.pop_back();
  EXPECT_FALSE(decode_control_ack(shorter));
  EXPECT_FALSE(decode_control_ack({}));
  // A whole acknowledgement frame with one extra byte is refused before the decoder sees it.
  EXPECT_EQ(decode_frame(encode_frame(longer)).error().kind, K::FrameTooLarge);
}

TEST(StreamHeader, EncodesOnlyGamePorts) {
  for (std::uint16_t port : {std::uint16_t{80}, std::uint16_t{7574}, std::uint16_t{7582},
                             std::uint16_t{8485}, std::uint16_t{0}}) {
    auto header = encode_stream_header({filled<16>(0), port});
    ASSERT_FALSE(header) << port;
    EXPECT_EQ(header.error(), (ProtocolError{K::InvalidField, 0, 0, "port"}));
  }
  for (std::uint16_t port : GAME_PORTS) EXPECT_TRUE(encode_stream_header({{}, port})) << port;

  auto header = encode_stream_header({filled<16>(0x30), 7581});
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, concat({bytes_of("ZNTS\x02"), as_bytes(filled<16>(0x30)), {0x1D, 0x9D}}));
  EXPECT_EQ(encode_frame(*header).size(), 27u);
}

TEST(GamePorts, LoginPortFirstThenTheSevenChannels) {
  EXPECT_EQ(GAME_PORTS, (std::array<std::uint16_t, 8>{8484, 7575, 7576, 7577, 7578, 7579, 7580,
                                                       7581}));
}

}  // namespace
}  // namespace zarn::tunnel::protocol
