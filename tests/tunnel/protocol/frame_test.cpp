#include "tunnel/protocol/frame.hpp"

#include <gtest/gtest.h>

namespace zarn::tunnel::protocol {
namespace {

Bytes frame_of(std::uint32_t declared, std::size_t following) {
  Bytes frame = {static_cast<std::uint8_t>(declared >> 24), static_cast<std::uint8_t>(declared >> 16),
                 static_cast<std::uint8_t>(declared >> 8), static_cast<std::uint8_t>(declared)};
  frame.resize(4 + following, 0xAB);
  return frame;
}

TEST(Frame, EncodesTheLengthBigEndianBeforeThePayload) {
  const Bytes payload(23, 0x5A);
  const Bytes frame = encode_frame(payload);
  ASSERT_EQ(frame.size(), 27u);
  EXPECT_EQ((Bytes{frame.begin(), frame.begin() + 4}), (Bytes{0x00, 0x00, 0x00, 0x17}));
  EXPECT_EQ((Bytes{frame.begin() + 4, frame.end()}), payload);

  EXPECT_EQ(encode_frame(Bytes(2264, 1)).size(), 2268u);
  EXPECT_EQ(frame_length(encode_frame(Bytes(0x0102, 0))), 0x0102u);
  EXPECT_EQ(frame_length(Bytes{0xFF, 0xFE, 0xFD, 0xFC}), 0xFFFEFDFCu);
}

TEST(Frame, DecodingChecksPrefixBoundAndLengthInThatOrder) {
  using K = ProtocolErrorKind;
  const struct {
    Bytes frame;
    ProtocolError expected;
  } cases[] = {
      {{}, {K::FrameTooShort, 4}},
      {{0x00, 0x00, 0x18}, {K::FrameTooShort, 4}},
      {frame_of(0, 0), {K::EmptyFrame, 0, 24}},
      {frame_of(0, 5), {K::EmptyFrame, 0, 24}},
      {frame_of(25, 25), {K::FrameTooLarge, 25, 24}},
      {frame_of(0xFFFFFFFF, 0), {K::FrameTooLarge, 0xFFFFFFFF, 24}},
      {frame_of(24, 23), {K::LengthMismatch, 24, 23}},
      {frame_of(24, 25), {K::LengthMismatch, 24, 25}},
      {frame_of(3, 0), {K::LengthMismatch, 3, 0}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_frame(c.frame);
    ASSERT_FALSE(decoded) << c.frame.size();
    EXPECT_EQ(decoded.error(), c.expected) << c.frame.size();
  }
}

TEST(Frame, DecodedPayloadIsAViewIntoTheFrame) {
  for (std::uint32_t size : {1u, 23u, 24u}) {
    const Bytes frame = frame_of(size, size);
    auto payload = decode_frame(frame);
    ASSERT_TRUE(payload) << size;
    EXPECT_EQ(payload->size(), size);
    EXPECT_EQ(payload->data(), frame.data() + 4);
  }
}

}  // namespace
}  // namespace zarn::tunnel::protocol
