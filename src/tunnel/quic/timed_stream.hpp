#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "platform/quic/quic.hpp"
#include "tunnel/quic/tunnel_frame.hpp"

namespace zarn::tunnel {

inline platform::quic::Deadline deadline_after(std::chrono::nanoseconds limit) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
}

// A stream's receive side under one time limit, for read_tunnel_frame.
class TimedSource : public FrameSource {
 public:
  TimedSource(platform::quic::Stream& stream, platform::quic::Deadline deadline)
      : stream_(stream), deadline_(deadline) {}
  ReadOutcome read_exact(std::span<std::uint8_t> buffer) override {
    switch (stream_.read_exact(buffer, deadline_)) {
      case platform::quic::IoOutcome::Complete:
        return ReadOutcome::Complete;
      case platform::quic::IoOutcome::TimedOut:
        return ReadOutcome::TimedOut;
      case platform::quic::IoOutcome::Ended:
        break;
    }
    return ReadOutcome::Ended;
  }

 private:
  platform::quic::Stream& stream_;
  platform::quic::Deadline deadline_;
};

}  // namespace zarn::tunnel
