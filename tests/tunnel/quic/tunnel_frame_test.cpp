#include "tunnel/quic/tunnel_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarn::tunnel {
namespace {

using protocol::Bytes;

// Bytes that arrive, then the end of the stream (or the caller's time limit).
class ScriptedStream : public FrameSource {
 public:
  ScriptedStream(Bytes bytes, ReadOutcome after) : bytes_(std::move(bytes)), after_(after) {}
  ReadOutcome read_exact(std::span<std::uint8_t> buffer) override {
    requested_ += buffer.size();
    const std::size_t left = bytes_.size() - position_;
    const std::size_t n = std::min(left, buffer.size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    return n == buffer.size() ? ReadOutcome::Complete : after_;
  }
  std::size_t requested_ = 0;
  std::size_t position_ = 0;

 private:
  Bytes bytes_;
  ReadOutcome after_;
};

Bytes prefix(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

Bytes with_payload(std::uint32_t declared, std::size_t present) {
  Bytes out = prefix(declared);
  out.resize(4 + present, 0x42);
  return out;
}

std::string message_of(const std::expected<Bytes, FrameFailure>& result) {
  if (result) return "";
  if (std::holds_alternative<FrameTimedOut>(result.error())) return "<timed out>";
  const auto& error = std::get<TunnelError>(result.error());
  EXPECT_EQ(error.code(), 5);
  return error.message();
}

TEST(ReadTunnelFrame, ReportsWhereTheStreamEnded) {
  const struct {
    Bytes bytes;
    std::size_t limit;
    ReadOutcome after;
    std::string expected;
  } cases[] = {
      {{}, 24, ReadOutcome::Ended, "QUIC protocol frame ended before its length prefix"},
      {{0, 0}, 24, ReadOutcome::Ended, "QUIC protocol frame ended before its length prefix"},
      {prefix(0), 24, ReadOutcome::Ended, "QUIC protocol frame length was invalid"},
      {with_payload(25, 25), 24, ReadOutcome::Ended, "QUIC protocol frame length was invalid"},
      {prefix(3000), 2264, ReadOutcome::Ended, "QUIC protocol frame length was invalid"},
      {prefix(0xFFFFFFFF), 2264, ReadOutcome::Ended, "QUIC protocol frame length was invalid"},
      {with_payload(24, 12), 24, ReadOutcome::Ended, "QUIC protocol frame was truncated"},
      {with_payload(24, 12), 24, ReadOutcome::TimedOut, "<timed out>"},
      {{0}, 24, ReadOutcome::TimedOut, "<timed out>"},
      {with_payload(24, 24), 24, ReadOutcome::Ended, ""},
      {with_payload(100, 100), 2264, ReadOutcome::Ended, ""},
  };
  for (const auto& c : cases) {
    ScriptedStream stream(c.bytes, c.after);
    auto frame = read_tunnel_frame(stream, c.limit);
    EXPECT_EQ(message_of(frame), c.expected) << c.bytes.size();
    if (frame) {
      EXPECT_EQ(*frame, c.bytes);
    }
  }
}

TEST(ReadTunnelFrame, RefusesALengthAboveTheLimitBeforeReadingOn) {
  ScriptedStream stream(with_payload(25, 25), ReadOutcome::Ended);
  EXPECT_FALSE(read_tunnel_frame(stream, 24));
  EXPECT_EQ(stream.requested_, 4u);
}

TEST(ReadTunnelFrame, LeavesBytesAfterTheFrameInTheStream) {
  Bytes two = with_payload(5, 5);
  const Bytes second = with_payload(6, 6);
  two.insert(two.end(), second.begin(), second.end());
  ScriptedStream stream(two, ReadOutcome::Ended);
  auto first = read_tunnel_frame(stream, 24);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 9u);
  EXPECT_EQ(stream.position_, 9u);
  auto next = read_tunnel_frame(stream, 24);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, second);
}

}  // namespace
}  // namespace zarn::tunnel
