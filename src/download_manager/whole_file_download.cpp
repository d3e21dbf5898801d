#include "download_manager/whole_file_download.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <system_error>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/download_support.hpp"
#include "download_manager/manifest_path.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/staging.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/files.hpp"
#include "transfer/file_transfer.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto RETRY_PAUSE = 2s;
constexpr std::uint64_t LARGE_FILE = 500'000'000;

// One attempt at one file, from its first request to the file in place.
class Attempt {
 public:
  Attempt(const command::Services& services, const GameFolder& game_folder, const GameFile& file,
          const RunPosition& position, RunMirrors& mirrors, const CancellationToken& cancel,
          int number)
      : services_(services),
        file_(file),
        position_(position),
        mirrors_(mirrors),
        cancel_(cancel),
        number_(number),
        game_folder_(game_folder),
        target_(*game_file_location(game_folder, file.path)),
        temporary_(staging_files(game_folder, file.path).download) {}

  Status run() {
    std::uint64_t offset = partial_length();
    auto client = create_download_client(services_.http);
    if (!client) return fail(client.error().with_context("Failed to create client: "));
    if (offset != 0) out::line(fmt::format("Resuming download from byte {}", offset));

    auto answer = request(*client, offset);
    if (!answer) return fail(answer.error());
    int status = answer->exchange.status();
    if (status == 206) ZARN_TRY_VOID(check_range(*answer, offset));
    if (offset != 0 && status != 206) {
      out::line(fmt::format(
          "Server ignored Range header for {} (responded {}) \u2014 re-downloading from start",
          file_.path, http::status_text(status)));
      offset = 0;
      platform::remove_quietly(temporary_);
    }
    auto received = ZARN_TRY(receive(answer->exchange, offset));
    ZARN_TRY_VOID(check(received));
    return install(received);
  }

 private:
  // Only a regular file is a partial download; anything else of its name is not ours and goes.
  std::uint64_t partial_length() const {
    std::error_code ec;
    auto status = fs::symlink_status(temporary_, ec);
    if (ec || !fs::exists(status)) return 0;
    if (!fs::is_regular_file(status)) {
      platform::remove_file_quietly(temporary_);
      return 0;
    }
    auto length = fs::file_size(temporary_, ec);
    if (ec) return 0;
    out::line(fmt::format("Found partial download: {} bytes already downloaded", length));
    return length;
  }

  std::string failed_status(int status) const {
    if (status == 404 && file_.size > LARGE_FILE)
      return fmt::format(
          "Failed to download {}: HTTP 404 - Large file not found. File size: {} bytes", file_.path,
          file_.size);
    return fmt::format("Failed to download {}: HTTP {}", file_.path, http::status_text(status));
  }

  // A request that no mirror answered: its text, or the cancel that cut it short.
  Error unanswered(const Error& why) const {
    if (why.is(ErrorKind::Cancelled)) return why;
    return why.with_context(fmt::format("Failed to download {}: ", file_.path));
  }

  // The answer to transfer, after a 416 has been asked again from byte 0.
  Result<MirrorAnswer> request(const http::Client& client, std::uint64_t& offset) {
    auto order = mirrors_.attempt_order(number_);
    auto answer =
        download_from_mirrors(client, mirrors_, order, file_.path, file_.sha1,
                              offset != 0 ? std::optional(offset) : std::nullopt, cancel_);
    if (!answer) return fail(unanswered(answer.error()));
    int status = answer->exchange.status();
    if (http::is_success(status)) return answer;
    if (status != 416) return fail(failed_status(status));

    out::line("Server says range not satisfiable, re-downloading from start");
    offset = 0;
    answer = download_from_mirrors(client, mirrors_, order, file_.path, file_.sha1, std::nullopt,
                                   cancel_);
    if (!answer) return fail(unanswered(answer.error()));
    if (!http::is_success(answer->exchange.status()))
      return fail(fmt::format("Failed to download {}: HTTP {}", file_.path,
                              http::status_text(answer->exchange.status())));
    return answer;
  }

  // A part that starts elsewhere, or belongs to an object of another size, would be joined to
  // the partial file as if it went on from it: the length could still come out right with the
  // wrong bytes. Such an answer is the mirror's fault, and the next attempt starts afresh.
  Status check_range(const MirrorAnswer& answer, std::uint64_t offset) const {
    auto label = answer.exchange.head().header("Content-Range");
    auto range = label ? http::parse_content_range(*label) : std::nullopt;
    if (range && range->first == offset && range->total.value_or(file_.size) == file_.size)
      return {};
    platform::remove_quietly(temporary_);
    return fail(ErrorKind::Http,
                fmt::format("Failed to download {}: {} answered {} to a request from byte {}",
                            file_.path, answer.base,
                            label ? fmt::format("the range {}", *label)
                                  : std::string("206 Partial Content without its range"),
                            offset));
  }

  void report(std::uint64_t file_bytes) const {
    std::uint64_t done = position_.bytes_before + file_bytes;
    report_download_progress(services_.events, file_.path, run_percent(done, position_.run_total),
                             position_.file_count, position_.index + 1, done, position_.run_total);
  }

  Result<transfer::FileTransfer> receive(http::Exchange& exchange, std::uint64_t offset) {
    auto staged = create_staging_folder(game_folder_);
    auto check = is_size_only(file_) ? transfer::Check::Length : transfer::Check::Sha1;
    auto opened = staged ? transfer::FileTransfer::open(temporary_, offset, check)
                         : Result<transfer::FileTransfer>(std::unexpected(staged.error()));
    if (!opened)
      return fail(fmt::format(
          "{} for {}: {}",
          offset != 0 ? "Failed to open temp file for append" : "Failed to create temp file",
          file_.path, opened.error().text()));
    transfer::ReceiveHooks hooks;
    hooks.interruption = download_interruption(cancel_, PAUSE_POLL);
    hooks.limit = file_.size;
    hooks.least_rate = LEAST_DOWNLOAD_RATE;
    hooks.while_paused = [this](std::uint64_t length) { report(length); };
    hooks.on_chunk = [](std::uint64_t bytes) { record_downloaded_bytes(bytes); };
    hooks.on_progress = [this](std::uint64_t length) { report(length); };
    auto received = opened->receive(exchange, hooks);
    if (!received) return fail(receive_failure(received.error()));
    return std::move(*opened);
  }

  Error receive_failure(const Error& why) const {
    switch (why.kind()) {
      case ErrorKind::Cancelled:
        return download_cancelled();
      case ErrorKind::Refused:
        platform::remove_quietly(temporary_);
        return Error(fmt::format("Download error: the mirror sent more than the {} bytes of {}",
                                 file_.size, file_.path),
                     ErrorKind::Refused);
      case ErrorKind::Io:
        return Error(fmt::format("Failed to write file {}: {}", file_.path, why.text()),
                     ErrorKind::Io);
      default:
        return Error("Download error: " + why, ErrorKind::Http);
    }
  }

  Status check(const transfer::FileTransfer& received) const {
    if (is_size_only(file_)) {
      std::error_code ec;
      auto length = fs::file_size(temporary_, ec);
      if (ec) return fail("Failed to read downloaded file metadata: " + platform::error_text(ec));
      if (length != file_.size) {
        platform::remove_quietly(temporary_);
        return fail(fmt::format("File {} failed size verification (expected: {}, got: {})",
                                file_.path, file_.size, length));
      }
      out::line(fmt::format("Size verification OK for: {} ({} bytes)", file_.path, length));
      return {};
    }
    out::line("Verifying downloaded file hash for: " + file_.path);
    auto sha1 = ZARN_TRY(received.sha1(
        {digest::LARGE_BLOCK,
         "Failed to open downloaded file for verification: ", "Failed to read downloaded file: "}));
    if (sha1 != file_.sha1) {
      platform::remove_quietly(temporary_);
      return fail(fmt::format("File {} failed hash verification (expected: {}, got: {})",
                              file_.path, file_.sha1, sha1));
    }
    return {};
  }

  Status install(const transfer::FileTransfer& received) const {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target_, ec))) {
      fs::remove(target_, ec);
      if (ec)
        return fail(fmt::format("Failed to remove existing file {}: {}", file_.path,
                                platform::error_text(ec)));
    }
    auto renamed = received.commit(target_);
    if (renamed) return {};
    const std::string& first = renamed.error();
    out::line(fmt::format("Rename failed for {}, trying copy: {}", file_.path, first));
    std::error_code copy_ec;
    fs::copy_file(temporary_, target_, fs::copy_options::overwrite_existing, copy_ec);
    if (!copy_ec) fs::remove(temporary_, copy_ec);
    if (copy_ec)
      return fail(fmt::format("Failed to move file {} (rename: {}, copy: {})", file_.path, first,
                              platform::error_text(copy_ec)));
    return {};
  }

  const command::Services& services_;
  const GameFile& file_;
  const RunPosition& position_;
  RunMirrors& mirrors_;
  const CancellationToken& cancel_;
  int number_;
  const GameFolder& game_folder_;
  fs::path target_;
  fs::path temporary_;
};

}  // namespace

Result<MirrorAnswer> download_from_mirrors(const http::Client& client, RunMirrors& run,
                                           const MirrorOrder& order, std::string_view path,
                                           std::string_view sha1,
                                           std::optional<std::uint64_t> offset,
                                           const std::optional<CancellationToken>& cancel) {
  if (order.bases.empty()) return fail(std::string(NO_MIRROR));
  std::vector<std::string> errors;
  std::optional<MirrorAnswer> kept;
  for (const auto& base : order.bases) {
    auto url = object_address(base, sha1, path);
    if (!url) return fail(refused_entry(path, *path_refusal(path)));
    auto request = http::Request::get(*url);
    request.secret_reply = false;
    if (cancel) request.interrupted = [token = *cancel] { return token.cancelled(); };
    if (offset) request.header("Range", fmt::format("bytes={}-", *offset));
    auto exchange = client.start(request);
    // A cancelled run asks no other mirror: the request it abandoned was its last.
    if (cancel && cancel->cancelled()) return fail(download_cancelled());
    if (!exchange) {
      run.request_failed(base, exchange.error());
      errors.push_back(fmt::format("{}: {}", base, exchange.error().text));
      continue;
    }
    int status = exchange->status();
    if (http::is_success(status) || status == 416) {
      if (base == order.fallback)
        out::line(fmt::format("Download recovered through {}: {}", FALLBACK_LABEL, path));
      return MirrorAnswer{std::move(*exchange), base};
    }
    errors.push_back(fmt::format("{}: HTTP {}", base, http::status_text(status)));
    kept.reset();
    kept.emplace(MirrorAnswer{std::move(*exchange), base});
  }
  if (kept) return std::move(*kept);
  return fail(
      fmt::format("All Zarn download mirrors failed for {}: {}", path, fmt::join(errors, "; ")));
}

Result<std::uint64_t> download_game_file(const command::Services& services,
                                         const GameFolder& game_folder, const GameFile& file,
                                         const RunPosition& position) {
  RunMirrors mirrors(services.mirrors);
  return download_game_file(services, game_folder, file, position, mirrors,
                            download_state().run_cancellation());
}

Result<std::uint64_t> download_game_file(const command::Services& services,
                                         const GameFolder& game_folder, const GameFile& file,
                                         const RunPosition& position, RunMirrors& mirrors,
                                         const CancellationToken& cancel) {
  if (auto refusal = path_refusal(file.path))
    return fail(fmt::format("Failed after {} attempts: {}", DOWNLOAD_ATTEMPTS,
                            refused_entry(file.path, *refusal)));
  for (int n = 1;; ++n) {
    if (cancel.cancelled()) return fail(download_cancelled());
    out::line(fmt::format("Download attempt {}/{} for: {}", n, DOWNLOAD_ATTEMPTS, file.path));
    auto done = Attempt(services, game_folder, file, position, mirrors, cancel, n).run();
    if (done) return file.size;
    out::line(fmt::format("Attempt {} failed: {}", n, done.error()));
    if (cancel.cancelled()) return fail(download_cancelled());
    if (n == DOWNLOAD_ATTEMPTS)
      return fail(
          done.error().with_context(fmt::format("Failed after {} attempts: ", DOWNLOAD_ATTEMPTS)));
    out::line(fmt::format("Retrying in {} seconds...", RETRY_PAUSE.count()));
    clock().sleep_for(RETRY_PAUSE);
  }
}

}  // namespace zarn::download_manager
