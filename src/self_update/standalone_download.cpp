#include "self_update/standalone_download.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/events.hpp"
#include "common/json.hpp"
#include "common/output.hpp"
#include "download_manager/file_hash.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/whole_file_download.hpp"
#include "platform/file_moves.hpp"
#include "platform/http.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "self_update/notice.hpp"
#include "self_update/staged_update.hpp"

namespace zarn::self_update {
namespace {

using namespace std::chrono_literals;

constexpr auto RETRY_PAUSE = 2s;
constexpr auto TIME_BUDGET_SECONDS = 239;
constexpr auto PROGRESS_INTERVAL = 100ms;
const char* const CANCELLED = "Download cancelled";

std::atomic<bool> g_cancel{false};

bool cancelled() { return g_cancel.load(); }

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

Json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  return std::stod(fmt::format("{}", value));
}

void emit_progress(const events::Sink& events, int attempt, std::uint64_t done,
                   std::uint64_t total) {
  float progress =
      total == 0
          ? 0.0f
          : static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  Json payload = Json::object();
  payload["attempt"] = attempt;
  payload["bytes_downloaded"] = done;
  payload["progress"] = f32_json(progress);
  payload["total_bytes"] = total;
  events(LAUNCHER_UPDATE_PROGRESS_EVENT, payload);
}

enum class AttemptEnd { Staged, Retry, Cancelled };

struct Download {
  const command::Services& services;
  UpdateFiles files;
  download_manager::GameFile entry;
  std::string running_sha1;
  std::uint64_t target_build = 0;
  http::Client client;
  std::string last_error;
  bool non_network = false;
  std::string final_error;  // set when the call ends in an error other than giving up

  void attempt_failed(int n, std::string_view kind, std::string error, bool local) {
    last_error = std::move(error);
    if (local) non_network = true;
    out::line(fmt::format("Launcher update attempt {} {}: {}", n, kind, last_error));
  }

  AttemptEnd run_attempt(int n) {
    remove_file_quietly(files.download);
    auto mirrored = download_manager::download_from_mirrors(
        client, download_manager::mirror_order(services.mirrors, n), entry.path, entry.sha1,
        std::nullopt);
    if (!mirrored) {
      attempt_failed(n, "failed", "Failed to connect: " + mirrored.error(), false);
      return AttemptEnd::Retry;
    }
    http::Exchange& answer = mirrored->exchange;
    if (!http::is_success(answer.status())) {
      attempt_failed(n, "failed", "Server returned status: " + http::status_text(answer.status()),
                     false);
      return AttemptEnd::Retry;
    }
    File out(std::fopen(files.download.c_str(), "wb"));
    if (!out) {
      attempt_failed(n, "failed",
                     "Failed to create update temp file: " + std::string(std::strerror(errno)),
                     true);
      return AttemptEnd::Retry;
    }

    std::uint64_t written = 0;
    auto last_event = clock().now();
    std::optional<std::string> stream_error;
    bool local_error = false;
    for (;;) {
      auto chunk = answer.next_chunk();
      if (!chunk) {
        stream_error = "Download stream error: " + chunk.error();
        break;
      }
      if (!*chunk) break;
      if (cancelled()) {
        out.reset();
        remove_file_quietly(files.download);
        return AttemptEnd::Cancelled;
      }
      const auto& data = **chunk;
      if (std::fwrite(data.data(), 1, data.size(), out.get()) != data.size()) {
        stream_error = "Failed to write update temp file: " + std::string(std::strerror(errno));
        local_error = true;
        break;
      }
      written += data.size();
      if (clock().now() - last_event >= PROGRESS_INTERVAL) {
        emit_progress(services.events, n, written, entry.size);
        last_event = clock().now();
      }
    }
    if (!stream_error && std::fflush(out.get()) != 0) {
      stream_error = "Failed to write update temp file: " + std::string(std::strerror(errno));
      local_error = true;
    }
    if (stream_error) {
      attempt_failed(n, "stream error", std::move(*stream_error), local_error);
      out.reset();
      remove_file_quietly(files.download);
      return AttemptEnd::Retry;
    }
    out.reset();
    if (cancelled()) {
      remove_file_quietly(files.download);
      return AttemptEnd::Cancelled;
    }

    auto sha1 = download_manager::sha1_file_hex(files.download);
    if (!sha1) {
      attempt_failed(n, "hash error", "Failed to hash downloaded file: " + sha1.error(), true);
      remove_file_quietly(files.download);
      return AttemptEnd::Retry;
    }
    Status proven = check_launcher_hash_and_size(*sha1, written, entry.sha1, entry.size);
    if (proven) proven = check_downloaded_build(files.download, target_build);
    if (!proven) {
      attempt_failed(n, "hash mismatch", proven.error(), true);
      remove_file_quietly(files.download);
      return AttemptEnd::Retry;
    }
    return stage(n);
  }

  AttemptEnd stage(int n) {
    // The new launcher must be able to start where the old one could.
    (void)platform::copy_permission_bits(files.executable, files.download);
    remove_file_quietly(files.staged);
    remove_file_quietly(files.marker);
    if (auto moved = platform::rename_replacing(files.download, files.staged); !moved) {
      remove_file_quietly(files.download);
      final_error = "Failed to promote update file: " + moved.error();
      record_failed_update(services.running_launcher, entry.sha1, running_sha1, final_error);
      return AttemptEnd::Staged;
    }
    auto marker = write_update_marker(files.marker,
                                      format_update_marker(entry.sha1, entry.size, target_build));
    if (!marker) {
      // A staged update never stays without its marker.
      remove_file_quietly(files.staged);
      remove_file_quietly(files.marker);
      final_error = "Failed to write the launcher update marker: " + marker.error();
      record_failed_update(services.running_launcher, entry.sha1, running_sha1, final_error);
      return AttemptEnd::Staged;
    }
    out::line(fmt::format("Standalone launcher update verified and ready (attempt {}): {}", n,
                          files.staged.string()));
    return AttemptEnd::Staged;
  }
};

}  // namespace

Status download_launcher_update_standalone(const command::Services& services) {
  const auto& launcher = services.running_launcher;
  if (!has_embedded_build_marker(launcher))
    return fail("Launcher self-update is turned off in this build");
  if (launcher.restarted_by_updater)
    return fail("The launcher was just updated; no second update in this launch");
  g_cancel.store(false);
  auto files = ZARN_TRY(locate_update_files(launcher));
  auto manifest = ZARN_TRY(download_manager::fetch_game_manifest(services.mirrors, services.http));
  const auto* entry = find_launcher_manifest_entry(manifest.files);
  if (entry == nullptr) return fail("zarn-launcher.exe not found in manifest");

  auto ledger = load_attempt_ledger();
  DecisionInputs in;
  in.running_sha1 = download_manager::sha1_file_hex(files.executable).value_or("");
  in.exe_key = normalize_exe_path(files.executable);
  in.running_build = embedded_build_marker(launcher);
  in.target = UpdateTarget{entry->sha1, entry->build};
  in.entries = &ledger.entries;
  auto decided = decide_launcher_update(in);
  if (std::holds_alternative<decision::GaveUp>(decided)) {
    set_self_update_notice(attempt_limit_notice());
    return fail("This launcher update already failed on this PC; not downloading it again");
  }
  auto* update = std::get_if<decision::Update>(&decided);
  if (update == nullptr)
    return fail("No launcher update to download (" + fmt_launcher_update_decision(decided) + ")");

  http::ClientOptions options;
  options.connect_timeout = 10s;
  options.total_timeout = 120s;
  auto client = services.http.create(options);
  if (!client) return fail("Failed to create client: " + client.error());

  Download d{.services = services,
             .files = std::move(files),
             .entry = *entry,
             .running_sha1 = in.running_sha1,
             .target_build = update->build,
             .client = std::move(*client)};
  auto started = clock().now();
  for (int n = 1; n <= MAX_DOWNLOAD_ATTEMPTS; ++n) {
    if (cancelled()) {
      remove_file_quietly(d.files.download);
      return fail(CANCELLED);
    }
    if (n >= 2) {
      auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock().now() - started);
      if (elapsed.count() > TIME_BUDGET_SECONDS) {
        out::line("Launcher update download is out of time; trying again on the next start");
        break;
      }
      out::line(fmt::format("Launcher update download attempt {}/{} (retrying after error: {})", n,
                            MAX_DOWNLOAD_ATTEMPTS, d.last_error));
      clock().sleep_for(RETRY_PAUSE);
      if (cancelled()) {
        remove_file_quietly(d.files.download);
        return fail(CANCELLED);
      }
    }
    switch (d.run_attempt(n)) {
      case AttemptEnd::Cancelled:
        return fail(CANCELLED);
      case AttemptEnd::Staged:
        if (!d.final_error.empty()) return fail(d.final_error);
        return {};
      case AttemptEnd::Retry:
        break;
    }
  }
  if (d.non_network) record_failed_update(launcher, d.entry.sha1, d.running_sha1, d.last_error);
  return fail(fmt::format("Launcher update failed after {} attempts: {}", MAX_DOWNLOAD_ATTEMPTS,
                          d.last_error));
}

void cancel_launcher_update() { g_cancel.store(true); }

}  // namespace zarn::self_update
