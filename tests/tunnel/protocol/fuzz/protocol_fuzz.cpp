// Feeds arbitrary bytes to the tunnel's frame and message readers, as the gateway's bytes would
// arrive: a frame's length prefix, the frame, and its payload read as each acknowledgement.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tunnel/protocol/frame.hpp"
#include "tunnel/protocol/messages.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn::tunnel::protocol;
  ByteView bytes(data, size);
  if (size >= FRAME_PREFIX_SIZE) (void)frame_length(bytes);
  (void)decode_control_ack(bytes);
  (void)decode_stream_ack(bytes);
  (void)validate_gateway_id(std::string_view(reinterpret_cast<const char*>(data), size));
  if (auto payload = decode_frame(bytes)) {
    require(payload->size() <= size);
    (void)decode_control_ack(*payload);
    (void)decode_stream_ack(*payload);
    // What we frame, we read back unchanged.
    Bytes framed = encode_frame(*payload);
    auto again = decode_frame(framed);
    require(again && std::equal(again->begin(), again->end(), payload->begin(), payload->end()));
  }
  return 0;
}
