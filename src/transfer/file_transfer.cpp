#include "transfer/file_transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "common/clock.hpp"
#include "platform/file_moves.hpp"

namespace zarn::transfer {
namespace {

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

}  // namespace

Result<FileTransfer> FileTransfer::open(std::filesystem::path temporary, std::uint64_t offset) {
  auto mode =
      offset != 0 ? platform::OutputFile::Mode::Append : platform::OutputFile::Mode::Truncate;
  auto out = ZARN_TRY(platform::OutputFile::open(temporary, mode));
  return FileTransfer(std::move(temporary), std::move(out), offset);
}

Result<std::uint64_t> FileTransfer::receive(http::Exchange& exchange, const ReceiveHooks& hooks) {
  auto streamed = stream(exchange, hooks);
  auto closed = out_.close();
  if (!streamed) return fail(std::move(streamed).error());
  if (!closed) return fail(std::move(closed).error());
  return length_;
}

Status FileTransfer::stream(http::Exchange& exchange, const ReceiveHooks& hooks) {
  ProgressThrottle throttle;
  auto waiting = [&] {
    if (hooks.while_paused) hooks.while_paused(length_);
  };
  for (;;) {
    auto chunk = exchange.next_chunk();
    // A cancel also ends a wait inside the client with an error; the cancel is what happened.
    if (stop_requested(hooks.interruption, waiting)) return fail(ErrorKind::Cancelled, "cancelled");
    if (!chunk) return fail(ErrorKind::Http, std::move(chunk).error());
    if (!*chunk) return {};
    std::string_view bytes = **chunk;
    if (hooks.limit && bytes.size() > *hooks.limit - std::min(length_, *hooks.limit))
      return fail(ErrorKind::Refused,
                  fmt::format("the body is longer than {} bytes", *hooks.limit));
    ZARN_TRY_VOID(out_.write(bytes));
    length_ += bytes.size();
    if (hooks.on_chunk) hooks.on_chunk(bytes.size());
    if (hooks.on_progress && throttle.due()) hooks.on_progress(length_);
  }
}

Result<std::string> FileTransfer::sha1(const digest::FileHashing& how) const {
  return digest::sha1_of_file(path_, how);
}

Status FileTransfer::commit(const std::filesystem::path& target) const {
  return platform::rename_replacing(path_, target);
}

}  // namespace zarn::transfer
