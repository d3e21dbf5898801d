#include "self_update/standalone_download.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "common/cancellation.hpp"
#include "common/clock.hpp"
#include "common/events.hpp"
#include "common/json.hpp"
#include "common/output.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/whole_file_download.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/file_moves.hpp"
#include "platform/files.hpp"
#include "platform/http/http.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "self_update/notice.hpp"
#include "self_update/staged_update.hpp"
#include "transfer/file_transfer.hpp"

namespace zarn::self_update {
namespace {

using namespace std::chrono_literals;

constexpr auto RETRY_PAUSE = 2s;
constexpr auto TIME_BUDGET_SECONDS = 239;
constexpr std::string_view CANCELLED = "Download cancelled";

// LAUNCHER_UPDATE_CANCEL: created on first use and never destroyed, like every process-wide
// record a task may still reach while the process ends.
const CancellationToken& launcher_update_cancel() {
  static const auto* token = new CancellationToken();
  return *token;
}

std::unexpected<Error> cancelled() { return fail(ErrorKind::Cancelled, std::string(CANCELLED)); }

void emit_progress(const events::Sink& events, int attempt, std::uint64_t done,
                   std::uint64_t total) {
  float progress =
      total == 0
          ? 0.0f
          : static_cast<float>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  events(LAUNCHER_UPDATE_PROGRESS_EVENT,
         json::write_record(LauncherUpdateProgress{attempt, done, progress, total}));
}

enum class AttemptEnd { Staged, Retry };

struct Download {
  const command::Services& services;
  UpdateFiles files;
  download_manager::GameFile entry;
  std::string running_sha1;
  std::uint64_t target_build = 0;
  http::Client client;
  download_manager::RunMirrors mirrors;
  std::string last_error;
  bool non_network = false;  // some attempt failed on this PC, not on the way to it

  Status run() {
    auto started = clock().now();
    for (int n = 1; n <= MAX_DOWNLOAD_ATTEMPTS; ++n) {
      if (launcher_update_cancel().cancelled()) return cancelled_here();
      if (n >= 2) {
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock().now() - started);
        if (elapsed.count() > TIME_BUDGET_SECONDS) {
          out::line("Launcher update download is out of time; trying again on the next start");
          break;
        }
        out::line(fmt::format("Launcher update download attempt {}/{} (retrying after error: {})",
                              n, MAX_DOWNLOAD_ATTEMPTS, last_error));
        clock().sleep_for(RETRY_PAUSE);
        if (launcher_update_cancel().cancelled()) return cancelled_here();
      }
      if (ZARN_TRY(run_attempt(n)) == AttemptEnd::Staged) return {};
    }
    if (non_network)
      record_failed_update(services.running_launcher, entry.sha1, running_sha1, last_error);
    return fail(fmt::format("Launcher update failed after {} attempts: {}", MAX_DOWNLOAD_ATTEMPTS,
                            last_error));
  }

 private:
  std::unexpected<Error> cancelled_here() {
    platform::remove_file_quietly(files.download);
    return cancelled();
  }

  // Staged, or Retry after a failure noted for the next attempt. The error ends the download:
  // a cancel, or a proven update that could not be staged.
  Result<AttemptEnd> run_attempt(int n) {
    platform::remove_file_quietly(files.download);
    auto proven = download_and_prove(n);
    if (proven) return stage(*proven, n);
    platform::remove_file_quietly(files.download);
    if (proven.error().is(ErrorKind::Cancelled)) return fail(std::move(proven).error());
    return AttemptEnd::Retry;
  }

  // Notes why an attempt failed. Only a failure on this PC counts against the update: a network
  // that lets the download down says nothing about the update itself.
  std::unexpected<Error> attempt_failed(int n, std::string_view label, Error why) {
    if (!why.is(ErrorKind::Http)) non_network = true;
    last_error = why.text();
    out::line(fmt::format("Launcher update attempt {} {}: {}", n, label, last_error));
    return fail(std::move(why));
  }

  Result<transfer::FileTransfer> download_and_prove(int n) {
    auto mirrored = download_manager::download_from_mirrors(
        client, mirrors, mirrors.attempt_order(n), entry.path, entry.sha1, std::nullopt);
    if (!mirrored)
      return attempt_failed(n, "failed",
                            Error("Failed to connect: " + mirrored.error(), ErrorKind::Http));
    http::Exchange& answer = mirrored->exchange;
    if (!http::is_success(answer.status()))
      return attempt_failed(
          n, "failed",
          Error("Server returned status: " + http::status_text(answer.status()), ErrorKind::Http));
    auto received = ZARN_TRY(receive(n, answer));
    ZARN_TRY_VOID(prove(n, received));
    return received;
  }

  Result<transfer::FileTransfer> receive(int n, http::Exchange& answer) {
    auto opened = transfer::FileTransfer::open(files.download, 0);
    if (!opened)
      return attempt_failed(
          n, "failed",
          Error("Failed to create update temp file: " + opened.error(), ErrorKind::Io));
    transfer::ReceiveHooks hooks;
    hooks.interruption.cancel = launcher_update_cancel();
    hooks.on_progress = [&](std::uint64_t length) {
      emit_progress(services.events, n, length, entry.size);
    };
    auto received = opened->receive(answer, hooks);
    if (received) return std::move(*opened);
    const Error& why = received.error();
    if (why.is(ErrorKind::Cancelled)) return cancelled();
    if (why.is(ErrorKind::Io))
      return attempt_failed(n, "stream error",
                            Error("Failed to write update temp file: " + why, ErrorKind::Io));
    return attempt_failed(n, "stream error",
                          Error("Download stream error: " + why, ErrorKind::Http));
  }

  Status prove(int n, const transfer::FileTransfer& received) {
    auto sha1 = received.sha1(digest::FILE_HASHING);
    if (!sha1)
      return attempt_failed(
          n, "hash error", Error("Failed to hash downloaded file: " + sha1.error(), ErrorKind::Io));
    Status proven = check_launcher_hash_and_size(*sha1, received.length(), entry.sha1, entry.size);
    if (proven) proven = check_downloaded_build(received.path(), target_build);
    if (!proven)
      return attempt_failed(n, "hash mismatch", Error(proven.error(), ErrorKind::Refused));
    return {};
  }

  Result<AttemptEnd> stage(const transfer::FileTransfer& proven, int n) {
    // The new launcher must be able to start where the old one could.
    (void)platform::copy_permission_bits(files.executable, files.download);
    platform::remove_file_quietly(files.staged);
    platform::remove_file_quietly(files.marker);
    if (auto moved = proven.commit(files.staged); !moved) {
      platform::remove_file_quietly(files.download);
      return staging_failed(moved.error().with_context("Failed to promote update file: "));
    }
    auto marker = write_update_marker(files.marker,
                                      format_update_marker(entry.sha1, entry.size, target_build));
    if (!marker) {
      // A staged update never stays without its marker.
      platform::remove_file_quietly(files.staged);
      platform::remove_file_quietly(files.marker);
      return staging_failed(
          marker.error().with_context("Failed to write the launcher update marker: "));
    }
    out::line(fmt::format("Standalone launcher update verified and ready (attempt {}): {}", n,
                          files.staged.string()));
    return AttemptEnd::Staged;
  }

  std::unexpected<Error> staging_failed(Error reason) {
    record_failed_update(services.running_launcher, entry.sha1, running_sha1, reason);
    return fail(std::move(reason));
  }
};

// Everything a download needs, once the update is known to be due.
Result<Download> prepare_download(const command::Services& services) {
  auto files = ZARN_TRY(locate_update_files(services.running_launcher));
  auto manifest = ZARN_TRY(download_manager::fetch_game_manifest(services.mirrors, services.http));
  const auto* entry = find_launcher_manifest_entry(manifest.files);
  if (entry == nullptr) return fail("zarn-launcher.exe not found in manifest");

  auto ledger = load_attempt_ledger();
  DecisionInputs in;
  in.running_sha1 = digest::sha1_file_hex(files.executable).value_or("");
  in.exe_key = normalize_exe_path(files.executable);
  in.running_build = embedded_build_marker(services.running_launcher);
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
  if (!client) return fail(client.error().with_context("Failed to create client: "));
  return Download{.services = services,
                  .files = std::move(files),
                  .entry = *entry,
                  .running_sha1 = in.running_sha1,
                  .target_build = update->build,
                  .client = std::move(*client),
                  .mirrors = download_manager::RunMirrors(services.mirrors)};
}

}  // namespace

Status download_launcher_update_standalone(const command::Services& services) {
  const auto& launcher = services.running_launcher;
  if (!has_embedded_build_marker(launcher))
    return fail("Launcher self-update is turned off in this build");
  if (launcher.restarted_by_updater)
    return fail("The launcher was just updated; no second update in this launch");
  launcher_update_cancel().clear();
  auto download = ZARN_TRY(prepare_download(services));
  return download.run();
}

void cancel_launcher_update() { launcher_update_cancel().cancel(); }

}  // namespace zarn::self_update
