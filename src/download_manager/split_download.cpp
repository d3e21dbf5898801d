#include "download_manager/split_download.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <span>
#include <system_error>

#include "common/output.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/download_support.hpp"
#include "download_manager/manifest_path.hpp"
#include "download_manager/mirror_settings.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/staging.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/file_moves.hpp"
#include "platform/files.hpp"
#include "transfer/file_transfer.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PART_PAUSE_POLL = 250ms;
constexpr std::size_t ASSEMBLY_BLOCK = 8 * 1024;

// What became of one mirror's try at one part.
enum class PartOutcome { Done, Retry };

std::string unexpected_size(const std::string& base, const SplitPart& part) {
  return fmt::format("{}: part {} had an unexpected size", base, part.part_number);
}

// A failed part that the next mirror may still serve: its body broke off or was too long.
bool next_mirror_may_serve(const Error& why) {
  return why.is(ErrorKind::Http) || why.is(ErrorKind::Refused);
}

class SplitDownload {
 public:
  SplitDownload(const command::Services& services, const GameFolder& game_folder,
                const GameFile& file, const RunPosition& position, const http::Client& client,
                RunMirrors& mirrors, const CancellationToken& cancel)
      : services_(services),
        game_folder_(game_folder),
        file_(file),
        position_(position),
        client_(client),
        mirrors_(mirrors),
        cancel_(cancel),
        target_(*game_file_location(game_folder, file.path)),
        files_(staging_files(game_folder, file.path)) {}

  Status run() {
    std::error_code ec;
    auto staged = create_staging_folder(game_folder_);
    // Only a folder of our own holds parts: a file or a link of its name goes first.
    platform::remove_file_quietly(files_.parts_folder);
    if (staged) fs::create_directories(files_.parts_folder, ec);
    if (!staged || ec)
      return fail(fmt::format("Failed to create parts directory for {}: {}", file_.path,
                              staged ? platform::error_text(ec) : staged.error().text()));
    platform::remove_quietly(files_.assembled);

    for (const auto& part : *file_.split_parts) {
      if (transfer::stop_requested(download_interruption(cancel_, PART_PAUSE_POLL)))
        return cancelled();
      if (auto ok = fetch_part(part); !ok) return ok;
    }
    emit(fmt::format("{} (assembling)", file_.path), position_.bytes_before + file_.size);
    if (auto ok = assemble(); !ok) return ok;
    if (auto ok = install(); !ok) return ok;
    platform::remove_tree_quietly(files_.parts_folder);
    return {};
  }

 private:
  std::unexpected<Error> cancelled() {
    platform::remove_tree_quietly(files_.parts_folder);
    return fail(download_cancelled());
  }

  void emit(std::string label, std::uint64_t done) const {
    DownloadProgress p;
    p.file = std::move(label);
    p.progress = run_percent(done, position_.run_total);
    p.total_files = position_.file_count;
    p.current_file = position_.index + 1;
    p.bytes_downloaded = done;
    p.total_bytes = position_.run_total;
    p.state = DownloadStatus::Downloading;
    p.can_resume = false;
    // The player sees the speed and the time left while a file comes in parts as for any other.
    apply_measured_speed(p);
    (void)emit_download_progress(services_.events, p);
  }

  Status fetch_part(const SplitPart& part) {
    fs::path part_file = files_.parts_folder / part_file_name(part.part_number);
    std::string remote = fmt::format("{}.part{:03}", file_.path, part.part_number);
    std::vector<std::string> errors;
    const auto& mirrors = services_.mirrors;
    for (const auto& base : mirrors_.ordered({mirrors.primary, mirrors.fallback}).bases) {
      platform::remove_quietly(part_file);
      auto outcome = fetch_from(base, part, part_file, remote, errors);
      if (!outcome) return fail(outcome.error());
      if (*outcome == PartOutcome::Retry) continue;
      verified_ += part.size;
      if (base == mirrors.fallback)
        out::line(fmt::format("Split download recovered through {}: {} part {}", FALLBACK_LABEL,
                              file_.path, part.part_number));
      return {};
    }
    platform::remove_tree_quietly(files_.parts_folder);
    return fail(fmt::format("Failed to download part {} from all mirrors: {}", part.part_number,
                            fmt::join(errors, "; ")));
  }

  Result<PartOutcome> fetch_from(const std::string& base, const SplitPart& part,
                                 const fs::path& part_file, const std::string& remote,
                                 std::vector<std::string>& errors) {
    auto answer =
        download_from_mirrors(client_, mirrors_, MirrorOrder{{base}, services_.mirrors.fallback},
                              remote, part.sha1, std::nullopt, cancel_);
    if (!answer && answer.error().is(ErrorKind::Cancelled)) return cancelled();
    if (!answer) {
      errors.push_back(answer.error());
      return PartOutcome::Retry;
    }
    int status = answer->exchange.status();
    if (!http::is_success(status)) {
      errors.push_back(fmt::format("{}: HTTP {}", base, http::status_text(status)));
      return PartOutcome::Retry;
    }
    auto received = receive(*answer, part, part_file);
    if (!received) {
      if (!next_mirror_may_serve(received.error())) return fail(received.error());
      platform::remove_quietly(part_file);
      errors.push_back(std::move(received).error());
      return PartOutcome::Retry;
    }

    std::error_code ec;
    auto length = fs::file_size(part_file, ec);
    if (ec) return fail("Failed to inspect downloaded part: " + platform::error_text(ec));
    if (length != part.size) {
      platform::remove_quietly(part_file);
      errors.push_back(unexpected_size(base, part));
      return PartOutcome::Retry;
    }
    auto sha1 = ZARN_TRY(received->sha1(digest::CHECKED_HASHING));
    if (sha1 != part.sha1) {
      platform::remove_quietly(part_file);
      errors.push_back(fmt::format("{}: part {} failed hash verification", base, part.part_number));
      return PartOutcome::Retry;
    }
    return PartOutcome::Done;
  }

  // Writes the body into the part file. A body that broke off or ran too long fails with the
  // text recorded for the next mirror.
  Result<transfer::FileTransfer> receive(MirrorAnswer& answer, const SplitPart& part,
                                         const fs::path& part_file) {
    auto opened = transfer::FileTransfer::open(part_file, 0);
    if (!opened)
      return fail(ErrorKind::Io, fmt::format("Failed to create part file for {}: {}", file_.path,
                                             opened.error().text()));
    std::string label = fmt::format("{} (part {})", file_.path, part.part_number);
    transfer::ReceiveHooks hooks;
    hooks.interruption = download_interruption(cancel_, PART_PAUSE_POLL);
    hooks.limit = part.size;
    hooks.least_rate = LEAST_DOWNLOAD_RATE;
    // Counted as they arrive, like a whole file's: a part's bytes counted only once it is
    // verified leave a slow download without a speed for the whole of a part.
    hooks.on_chunk = [](std::uint64_t bytes) { record_downloaded_bytes(bytes); };
    hooks.on_progress = [&](std::uint64_t part_bytes) {
      emit(label, position_.bytes_before + verified_ + part_bytes);
    };
    auto received = opened->receive(answer.exchange, hooks);
    if (received) return std::move(*opened);
    const Error& why = received.error();
    switch (why.kind()) {
      case ErrorKind::Cancelled:
        return cancelled();
      case ErrorKind::Refused:
        return fail(ErrorKind::Refused, unexpected_size(answer.base, part));
      case ErrorKind::Http:
        return fail(ErrorKind::Http,
                    fmt::format("{}: download stream error: {}", answer.base, why.text()));
      default:
        platform::remove_tree_quietly(files_.parts_folder);
        return fail(ErrorKind::Io,
                    fmt::format("Failed to write part of {}: {}", file_.path, why.text()));
    }
  }

  // Copies one part's bytes to the end of the assembled file.
  static Status append_part(platform::OutputFile& out, const fs::path& part_file, std::size_t k,
                            std::span<char> buffer) {
    auto in = platform::InputFile::open(part_file);
    if (!in) return fail(ErrorKind::Io, fmt::format("Failed to open part {}: {}", k, in.error()));
    for (;;) {
      auto n = in->read(buffer);
      if (!n) return fail(ErrorKind::Io, fmt::format("Failed to stream part {}: {}", k, n.error()));
      if (*n == 0) return {};
      if (auto written = out.write(std::string_view(buffer.data(), *n)); !written)
        return fail(ErrorKind::Io, fmt::format("Failed to stream part {}: {}", k, written.error()));
    }
  }

  Status assemble() {
    auto opened =
        platform::OutputFile::open(files_.assembled, platform::OutputFile::Mode::Truncate);
    if (!opened)
      return fail(ErrorKind::Io, fmt::format("Failed to create output file for {}: {}", file_.path,
                                             opened.error().text()));
    platform::OutputFile out = std::move(*opened);
    std::string buffer(ASSEMBLY_BLOCK, '\0');
    for (std::size_t k = 1; k <= file_.split_parts->size(); ++k) {
      fs::path part_file = files_.parts_folder / part_file_name(static_cast<std::uint32_t>(k));
      ZARN_TRY_VOID(append_part(out, part_file, k, buffer));
    }
    if (auto closed = out.close(); !closed)
      return fail(ErrorKind::Io, fmt::format("Failed to create output file for {}: {}", file_.path,
                                             closed.error().text()));
    auto sha1 = ZARN_TRY(digest::hash_file_checked(files_.assembled));
    if (sha1 != file_.sha1) {
      platform::remove_quietly(files_.assembled);
      platform::remove_tree_quietly(files_.parts_folder);
      return fail(fmt::format("Assembled file {} failed hash verification", file_.path));
    }
    return {};
  }

  // A rename replaces an existing target in one step: readers see the old file or the new.
  Status install() {
    std::error_code ec;
    bool replacing = fs::exists(fs::symlink_status(target_, ec));
    auto renamed = platform::rename_replacing(files_.assembled, target_);
    if (renamed) return {};
    platform::remove_quietly(files_.assembled);
    platform::remove_tree_quietly(files_.parts_folder);
    return fail(ErrorKind::Io, (replacing ? "Failed to atomically install verified file: "
                                          : "Failed to install verified file: ") +
                                   renamed.error());
  }

  const command::Services& services_;
  const GameFolder& game_folder_;
  const GameFile& file_;
  const RunPosition& position_;
  const http::Client& client_;
  RunMirrors& mirrors_;
  const CancellationToken& cancel_;
  fs::path target_;
  StagingFiles files_;
  std::uint64_t verified_ = 0;
};

}  // namespace

std::string part_file_name(std::uint32_t number) { return fmt::format("part{:03}", number); }

Status download_split_file(const command::Services& services, const GameFolder& game_folder,
                           const GameFile& file, const RunPosition& position, RunMirrors& mirrors,
                           const CancellationToken& cancel) {
  auto client = create_download_client(services.http);
  if (!client) return fail(client.error().with_context("Failed to create split download client: "));
  if (auto refusal = path_refusal(file.path)) return fail(refused_entry(file.path, *refusal));
  if (!file.split_parts) return fail(fmt::format("{} is not published in parts", file.path));
  return SplitDownload(services, game_folder, file, position, *client, mirrors, cancel).run();
}

}  // namespace zarn::download_manager
