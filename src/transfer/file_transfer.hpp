#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/files.hpp"
#include "platform/http/http.hpp"
#include "transfer/interruption.hpp"

namespace zarn::transfer {

// The slowest a body may come: fewer bytes than `bytes_per_second` over the last `window` of
// the injectable clock and the transfer counts as stalled, although bytes still trickle in.
struct LeastRate {
  std::uint64_t bytes_per_second;
  Clock::Duration window;
};

// What a transfer asks and tells its caller while the body streams.
struct ReceiveHooks {
  Interruption interruption;  // looked at before each chunk is written
  // The most bytes the file may hold, those there before included. A body that would pass it
  // is wrong whatever follows, so the transfer stops there rather than fill the disk.
  std::optional<std::uint64_t> limit;
  std::optional<LeastRate> least_rate;                     // none: any pace will do
  std::function<void(std::uint64_t length)> while_paused;  // before each wait of a pause
  std::function<void(std::uint64_t bytes)> on_chunk;       // each chunk's size, once written
  // The file's length so far, at most once per 100 ms of the injectable clock.
  std::function<void(std::uint64_t length)> on_progress;
};

// What the caller checks once the body is in: its digest, taken on the way, or its length.
enum class Check { Sha1, Length };

// One HTTP body on its way into a temporary file, which takes its final name only once the
// caller has checked it.
class FileTransfer {
 public:
  // Opens `temporary` to go on after the `offset` bytes an earlier attempt left there, or
  // empty when `offset` is 0. The error is the system's cause.
  [[nodiscard]] static Result<FileTransfer> open(std::filesystem::path temporary,
                                                 std::uint64_t offset, Check check = Check::Sha1);

  // Writes the body into the file and closes it: the file's length. The error's kind tells
  // what ended the body, its text is the cause alone, for the caller's own words:
  //   Cancelled  the interruption's token
  //   Http       the body could not be read, or came slower than the least rate
  //   Refused    the body would pass the limit; the file stays as far as it got
  //   Io         the file could not be written; the system's text
  [[nodiscard]] Result<std::uint64_t> receive(http::Exchange& exchange, const ReceiveHooks& hooks);

  // The digest of the file the rename would publish, the earlier attempt's bytes included.
  // It is taken while the body arrives; when the file on disk is not what was written, or the
  // transfer was opened to check its length, the file is read back instead.
  [[nodiscard]] Result<std::string> sha1(const digest::FileHashing& how) const;

  // Gives the file the name `target` in one step, replacing a file of that name. The error is
  // the system's cause.
  [[nodiscard]] Status commit(const std::filesystem::path& target) const;

  const std::filesystem::path& path() const { return path_; }
  // The bytes the file holds: those there before and those received.
  std::uint64_t length() const { return length_; }

 private:
  FileTransfer(std::filesystem::path path, platform::OutputFile out, std::uint64_t length,
               std::optional<digest::StreamedSha1> digest)
      : path_(std::move(path)), out_(std::move(out)), length_(length), digest_(std::move(digest)) {}
  Status stream(http::Exchange& exchange, const ReceiveHooks& hooks);

  std::filesystem::path path_;
  platform::OutputFile out_;
  std::uint64_t length_;
  std::optional<digest::StreamedSha1> digest_;  // running while the body arrives
  std::optional<std::string> sha1_;             // of the bytes written, once they are all in
};

}  // namespace zarn::transfer
