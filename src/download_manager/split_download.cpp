#include "download_manager/split_download.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/download_support.hpp"
#include "download_manager/file_hash.hpp"
#include "download_manager/manifest_path.hpp"
#include "download_manager/mirror_settings.hpp"
#include "download_manager/mirrors.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PAUSE_POLL = 250ms;
constexpr std::size_t ASSEMBLY_BLOCK = 8 * 1024;

// What became of one mirror's try at one part.
enum class PartOutcome { Done, Retry };

class SplitDownload {
 public:
  SplitDownload(const command::Services& services, const GameFolder& game_folder,
                const GameFile& file, const RunPosition& position, const http::Client& client)
      : services_(services),
        file_(file),
        position_(position),
        client_(client),
        target_(*game_file_location(game_folder, file.path)),
        files_(split_files(target_)) {}

  Status run() {
    std::error_code ec;
    fs::create_directories(files_.parts_folder, ec);
    if (ec) return fail("Failed to create parts directory: " + error_text(ec));
    remove_quietly(files_.assembled);

    for (const auto& part : *file_.split_parts) {
      if (cancelled_while_paused()) return cancelled();
      if (auto ok = fetch_part(part); !ok) return ok;
    }
    emit(fmt::format("{} (assembling)", file_.path), position_.bytes_before + file_.size);
    if (auto ok = assemble(); !ok) return ok;
    if (auto ok = install(); !ok) return ok;
    remove_tree_quietly(files_.parts_folder);
    return {};
  }

 private:
  std::unexpected<Error> cancelled() {
    remove_tree_quietly(files_.parts_folder);
    return fail(std::string(DOWNLOAD_CANCELLED));
  }

  // Holds the download while it is paused; true when a cancel ends it.
  static bool cancelled_while_paused() {
    if (cancel_requested()) return true;
    while (pause_requested()) {
      clock().sleep_for(PAUSE_POLL);
      if (cancel_requested()) return true;
    }
    return false;
  }

  void emit(std::string label, std::uint64_t done) const {
    DownloadProgress p;
    p.file = std::move(label);
    p.progress = run_percent(done, position_.run_total);
    p.total_files = position_.file_count;
    p.current_file = position_.index + 1;
    p.bytes_downloaded = done;
    p.total_bytes = position_.run_total;
    p.state = "downloading";
    p.can_resume = false;
    (void)emit_download_progress(services_.events, p);
  }

  Status fetch_part(const SplitPart& part) {
    fs::path part_file = files_.parts_folder / part_file_name(part.part_number);
    std::string remote = fmt::format("{}.part{:03}", file_.path, part.part_number);
    std::vector<std::string> errors;
    const auto& mirrors = services_.mirrors;
    for (const auto& base : {mirrors.primary, mirrors.fallback}) {
      remove_quietly(part_file);
      auto outcome = fetch_from(base, part, part_file, remote, errors);
      if (!outcome) return fail(outcome.error());
      if (*outcome == PartOutcome::Retry) continue;
      verified_ += part.size;
      record_downloaded_bytes(part.size);
      if (base == mirrors.fallback)
        out::line(fmt::format("Split download recovered through {}: {} part {}", FALLBACK_LABEL,
                              file_.path, part.part_number));
      return {};
    }
    remove_tree_quietly(files_.parts_folder);
    return fail(fmt::format("Failed to download part {} from all mirrors: {}", part.part_number,
                            fmt::join(errors, "; ")));
  }

  Result<PartOutcome> fetch_from(const std::string& base, const SplitPart& part,
                                 const fs::path& part_file, const std::string& remote,
                                 std::vector<std::string>& errors) {
    auto answer = download_from_mirrors(client_, MirrorOrder{{base}, services_.mirrors.fallback},
                                        remote, part.sha1, std::nullopt);
    if (!answer) {
      errors.push_back(answer.error());
      return PartOutcome::Retry;
    }
    int status = answer->exchange.status();
    if (!http::is_success(status)) {
      errors.push_back(fmt::format("{}: HTTP {}", base, http::status_text(status)));
      return PartOutcome::Retry;
    }
    auto streamed = stream(*answer, part, part_file);
    if (!streamed) return fail(streamed.error());
    if (!streamed->empty()) {
      remove_quietly(part_file);
      errors.push_back(std::move(*streamed));
      return PartOutcome::Retry;
    }

    std::error_code ec;
    auto length = fs::file_size(part_file, ec);
    if (ec) return fail("Failed to inspect downloaded part: " + error_text(ec));
    if (length != part.size) {
      remove_quietly(part_file);
      errors.push_back(fmt::format("{}: part {} had an unexpected size", base, part.part_number));
      return PartOutcome::Retry;
    }
    auto digest = hash_file_checked(part_file);
    if (!digest) return fail(digest.error());
    if (*digest != part.sha1) {
      remove_quietly(part_file);
      errors.push_back(fmt::format("{}: part {} failed hash verification", base, part.part_number));
      return PartOutcome::Retry;
    }
    return PartOutcome::Done;
  }

  // Writes the body into the part file; the text of a failed stream for the next mirror, or
  // empty when the body ended.
  Result<std::string> stream(MirrorAnswer& answer, const SplitPart& part,
                             const fs::path& part_file) {
    auto opened = OutputFile::open(part_file, OutputFile::Mode::Truncate);
    if (!opened) return fail("Failed to create part file: " + opened.error());
    OutputFile out = std::move(*opened);
    std::string label = fmt::format("{} (part {})", file_.path, part.part_number);
    ProgressThrottle throttle;
    std::uint64_t part_bytes = 0;
    for (;;) {
      auto chunk = answer.exchange.next_chunk();
      if (cancelled_while_paused()) {
        (void)out.close();
        return cancelled();
      }
      if (!chunk) return fmt::format("{}: download stream error: {}", answer.base, chunk.error());
      if (!*chunk) break;
      std::string_view bytes = **chunk;
      // More bytes than the part has: the answer is wrong, whatever else it would send.
      if (bytes.size() > part.size - std::min(part_bytes, part.size))
        return fmt::format("{}: part {} had an unexpected size", answer.base, part.part_number);
      if (auto written = out.write(bytes); !written) {
        (void)out.close();
        remove_tree_quietly(files_.parts_folder);
        return fail("Failed to write part: " + written.error());
      }
      part_bytes += bytes.size();
      if (throttle.due()) emit(label, position_.bytes_before + verified_ + part_bytes);
    }
    if (auto closed = out.close(); !closed) {
      remove_tree_quietly(files_.parts_folder);
      return fail("Failed to write part: " + closed.error());
    }
    return std::string();
  }

  Status assemble() {
    auto opened = OutputFile::open(files_.assembled, OutputFile::Mode::Truncate);
    if (!opened) return fail("Failed to create output file: " + opened.error());
    OutputFile out = std::move(*opened);
    std::string buffer(ASSEMBLY_BLOCK, '\0');
    for (std::size_t k = 1; k <= file_.split_parts->size(); ++k) {
      fs::path part_file = files_.parts_folder / part_file_name(static_cast<std::uint32_t>(k));
      errno = 0;
      std::FILE* in = std::fopen(part_file.c_str(), "rb");
      if (in == nullptr) return fail(fmt::format("Failed to open part {}: {}", k, errno_text()));
      for (;;) {
        errno = 0;
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0) {
          if (auto written = out.write(std::string_view(buffer.data(), n)); !written) {
            std::fclose(in);
            return fail(fmt::format("Failed to stream part {}: {}", k, written.error()));
          }
        }
        if (n < buffer.size()) {
          if (std::ferror(in) != 0) {
            if (errno == EINTR) {
              std::clearerr(in);
              continue;
            }
            std::string why = errno_text();
            std::fclose(in);
            return fail(fmt::format("Failed to stream part {}: {}", k, why));
          }
          break;
        }
      }
      std::fclose(in);
    }
    if (auto closed = out.close(); !closed)
      return fail("Failed to create output file: " + closed.error());
    auto digest = hash_file_checked(files_.assembled);
    if (!digest) return fail(digest.error());
    if (*digest != file_.sha1) {
      remove_quietly(files_.assembled);
      remove_tree_quietly(files_.parts_folder);
      return fail(fmt::format("Assembled file {} failed hash verification", file_.path));
    }
    return {};
  }

  // A rename replaces an existing target in one step: readers see the old file or the new.
  Status install() {
    std::error_code ec;
    bool replacing = fs::exists(fs::symlink_status(target_, ec));
    fs::rename(files_.assembled, target_, ec);
    if (!ec) return {};
    remove_quietly(files_.assembled);
    remove_tree_quietly(files_.parts_folder);
    return fail((replacing ? "Failed to atomically install verified file: "
                           : "Failed to install verified file: ") +
                error_text(ec));
  }

  const command::Services& services_;
  const GameFile& file_;
  const RunPosition& position_;
  const http::Client& client_;
  fs::path target_;
  SplitFiles files_;
  std::uint64_t verified_ = 0;
};

}  // namespace

SplitFiles split_files(const fs::path& target) {
  fs::path parts = target;
  parts += ".zarn-parts";
  fs::path assembled = target;
  assembled += ".zarn-assembly";
  return {parts, assembled};
}

std::string part_file_name(std::uint32_t number) { return fmt::format("part{:03}", number); }

Status download_split_file(const command::Services& services, const GameFolder& game_folder,
                           const GameFile& file, const RunPosition& position) {
  auto client = create_download_client(services.http);
  if (!client) return fail("Failed to create split download client: " + client.error());
  if (!game_file_location(game_folder, file.path) || !file.split_parts)
    return fail(fmt::format("{} names no file of the game folder", file.path));
  return SplitDownload(services, game_folder, file, position, *client).run();
}

}  // namespace zarn::download_manager
