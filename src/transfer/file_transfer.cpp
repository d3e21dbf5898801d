#include "transfer/file_transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <system_error>

#include "common/clock.hpp"
#include "platform/file_moves.hpp"

namespace zarn::transfer {
namespace {

using namespace std::chrono_literals;

// Lets one progress event through per interval of the injectable clock.
class ProgressThrottle {
 public:
  static constexpr auto INTERVAL = std::chrono::milliseconds(100);
  ProgressThrottle() : last_(clock().now()) {}
  bool due() {
    auto now = clock().now();
    if (now - last_ < INTERVAL) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::Instant last_;
};

// Tells whether the bytes of the last window came slower than the least rate. It keeps at
// most one reading a second, and the newest one at least a window old is what the bytes since
// are measured from.
class RateWatch {
 public:
  RateWatch(std::optional<LeastRate> least, std::uint64_t length) : least_(least) {
    restart(length);
  }

  // Forgets the time before now: a pause is no slow transfer.
  void restart(std::uint64_t length) {
    readings_.clear();
    readings_.push_back({clock().now(), length});
  }

  bool stalled(std::uint64_t length) {
    if (!least_) return false;
    auto now = clock().now();
    auto window_start = now - least_->window;
    while (readings_.size() >= 2 && readings_[1].at <= window_start) readings_.pop_front();
    const Reading& from = readings_.front();
    if (from.at <= window_start) {
      double seconds = std::chrono::duration<double>(now - from.at).count();
      if (static_cast<double>(length - from.length) <
          static_cast<double>(least_->bytes_per_second) * seconds)
        return true;
    }
    if (now - readings_.back().at >= 1s) readings_.push_back({now, length});
    return false;
  }

  std::string text() const {
    return fmt::format(
        "timed out: slower than {} bytes per second for {} s", least_->bytes_per_second,
        std::chrono::duration_cast<std::chrono::seconds>(least_->window).count());
  }

 private:
  struct Reading {
    Clock::Instant at;
    std::uint64_t length;
  };
  std::optional<LeastRate> least_;
  std::deque<Reading> readings_;
};

}  // namespace

Result<FileTransfer> FileTransfer::open(std::filesystem::path temporary, std::uint64_t offset,
                                        Check check) {
  auto mode =
      offset != 0 ? platform::OutputFile::Mode::Append : platform::OutputFile::Mode::Truncate;
  auto out = ZARN_TRY(platform::OutputFile::open(temporary, mode));
  std::optional<digest::StreamedSha1> digest;
  if (check == Check::Sha1) digest = digest::StreamedSha1::start(temporary, offset);
  return FileTransfer(std::move(temporary), std::move(out), offset, std::move(digest));
}

Result<std::uint64_t> FileTransfer::receive(http::Exchange& exchange, const ReceiveHooks& hooks) {
  // The hash takes the bytes as they are read off the connection, so the hashing thread
  // works while the rest arrives and is written, not only once a piece is handed here.
  if (digest_) exchange.observe_body([this](std::string_view bytes) { digest_->add(bytes); });
  auto streamed = stream(exchange, hooks);
  exchange.observe_body({});
  auto closed = out_.close();
  if (streamed && closed && digest_) sha1_ = digest_->finish();
  digest_.reset();
  if (!streamed) return fail(std::move(streamed).error());
  if (!closed) return fail(std::move(closed).error());
  return length_;
}

Status FileTransfer::stream(http::Exchange& exchange, const ReceiveHooks& hooks) {
  ProgressThrottle throttle;
  RateWatch rate(hooks.least_rate, length_);
  bool held = false;
  auto waiting = [&] {
    held = true;
    if (hooks.while_paused) hooks.while_paused(length_);
  };
  for (;;) {
    auto chunk = exchange.next_chunk();
    // The body's end brings no chunk to hold or drop: the file is whole.
    if (chunk && !*chunk) return {};
    if (stop_requested(hooks.interruption, waiting)) {
      // A cancel abandons the wait for the body's end too; when every byte the file may hold
      // is in by then, that end was all that was missing, and the file is whole all the same.
      if (!chunk && hooks.limit && length_ == *hooks.limit) return {};
      return fail(ErrorKind::Cancelled, "cancelled");
    }
    if (held) {
      rate.restart(length_);
      held = false;
    }
    if (!chunk) return fail(ErrorKind::Http, std::move(chunk).error());
    std::string_view bytes = **chunk;
    if (hooks.limit && bytes.size() > *hooks.limit - std::min(length_, *hooks.limit))
      return fail(ErrorKind::Refused,
                  fmt::format("the body is longer than {} bytes", *hooks.limit));
    ZARN_TRY_VOID(out_.write(bytes));
    length_ += bytes.size();
    if (hooks.on_chunk) hooks.on_chunk(bytes.size());
    if (hooks.on_progress && throttle.due()) hooks.on_progress(length_);
    if (rate.stalled(length_)) return fail(ErrorKind::Http, rate.text());
  }
}

Result<std::string> FileTransfer::sha1(const digest::FileHashing& how) const {
  std::error_code ec;
  // A file that is not as long as what was written is not what was hashed.
  if (sha1_ && std::filesystem::file_size(path_, ec) == length_ && !ec) return *sha1_;
  return digest::sha1_of_file(path_, how);
}

Status FileTransfer::commit(const std::filesystem::path& target) const {
  return platform::rename_replacing(path_, target);
}

}  // namespace zarn::transfer
