// Feeds arbitrary bytes to the tunnel stream's readers as the gateway's side of a stream: the
// frames read off it (the first byte says whether it is the control stream or a game stream,
// and whether the stream ends or times out after the bytes), their payloads read as the
// acknowledgement that stream waits for. The rest of the bytes name a stream header, which reads
// back as written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <variant>

#include "tunnel/protocol/frame.hpp"
#include "tunnel/protocol/messages.hpp"
#include "tunnel/quic/tunnel_frame.hpp"

namespace {

using namespace zarn::tunnel;
namespace proto = zarn::tunnel::protocol;

void require(bool condition) {
  if (!condition) std::abort();
}

// Hands the bytes out in the pieces asked for; past their end the stream ends or times out.
class BytesSource : public FrameSource {
 public:
  BytesSource(std::span<const std::uint8_t> bytes, ReadOutcome at_end)
      : bytes_(bytes), at_end_(at_end) {}
  ReadOutcome read_exact(std::span<std::uint8_t> buffer) override {
    if (buffer.size() > bytes_.size()) {
      bytes_ = {};
      return at_end_;
    }
    std::copy_n(bytes_.begin(), buffer.size(), buffer.begin());
    bytes_ = bytes_.subspan(buffer.size());
    return ReadOutcome::Complete;
  }
  std::size_t left() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  ReadOutcome at_end_;
};

void read_frames(std::span<const std::uint8_t> bytes, bool control, ReadOutcome at_end) {
  const std::size_t limit = control ? proto::MAX_CONTROL_PAYLOAD : proto::MAX_ACK_PAYLOAD;
  BytesSource source(bytes, at_end);
  for (;;) {
    const std::size_t before = source.left();
    auto frame = read_tunnel_frame(source, limit);
    if (!frame) {
      if (std::holds_alternative<FrameTimedOut>(frame.error()))
        require(at_end == ReadOutcome::TimedOut);
      return;
    }
    require(frame->size() > proto::FRAME_PREFIX_SIZE &&
            frame->size() <= proto::FRAME_PREFIX_SIZE + limit);
    require(before - source.left() == frame->size());
    require(proto::frame_length(*frame) + proto::FRAME_PREFIX_SIZE == frame->size());
    auto payload = proto::decode_frame(*frame);
    if (!payload) continue;
    std::optional<proto::Ack> ack;
    if (control) {
      if (auto read = proto::decode_control_ack(*payload)) ack = *read;
    } else {
      if (auto read = proto::decode_stream_ack(*payload)) ack = *read;
    }
    if (ack) require(payload->size() == proto::ACK_PAYLOAD_SIZE && ack->status <= 1);
  }
}

// A stream header is written only for a game port and reads back field by field.
void check_stream_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18) return;
  proto::StreamHeader header;
  std::copy_n(bytes.begin(), header.stream_nonce.size(), header.stream_nonce.begin());
  header.port = static_cast<std::uint16_t>(bytes[16] << 8 | bytes[17]);
  auto encoded = proto::encode_stream_header(header);
  require(encoded.has_value() == proto::is_game_port(header.port));
  if (!encoded) return;
  require(encoded->size() == proto::STREAM_HEADER_SIZE);
  proto::MessageReader reader(*encoded);
  require(proto::read_message_header(reader, proto::STREAM_HEADER_MAGIC).has_value());
  auto nonce = reader.take(16);
  auto port = reader.take(2);
  require(nonce && std::equal(nonce->begin(), nonce->end(), header.stream_nonce.begin()));
  require(port && ((*port)[0] << 8 | (*port)[1]) == header.port && reader.remaining() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const bool control = (data[0] & 1) != 0;
  const ReadOutcome at_end = (data[0] & 2) != 0 ? ReadOutcome::TimedOut : ReadOutcome::Ended;
  read_frames(bytes, control, at_end);
  check_stream_header(bytes);
  return 0;
}
