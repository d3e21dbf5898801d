#include "self_update/staged_update.hpp"

#include <charconv>
#include <vector>

#include "common/output.hpp"
#include "common/unicode_text.hpp"
#include "download_manager/mirrors.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/files.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "self_update/notice.hpp"
#include "self_update/running_launcher.hpp"

namespace zarn::self_update {
namespace {

bool exists_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  return !ec && std::filesystem::exists(status);
}

// The manifest's word on the staged update; none when it must not be applied now.
std::optional<UpdateTarget> verify_online(const command::Services& services, const UpdateFiles& f,
                                          const std::string& staged_sha1,
                                          std::uint64_t staged_size) {
  auto manifest = download_manager::fetch_game_manifest(services.mirrors, services.http);
  if (!manifest) {
    out::line("Could not fetch manifest to verify launcher update (" + manifest.error() +
              "); will retry later");
    return std::nullopt;
  }
  const auto* entry = find_launcher_manifest_entry(manifest->files);
  if (entry == nullptr || entry->build.value_or(0) == 0) {
    remove_staged_update_files(f.staged, f.marker, f.batch);
    return std::nullopt;
  }
  if (auto match = check_launcher_hash_and_size(staged_sha1, staged_size, entry->sha1, entry->size);
      !match) {
    out::line("Launcher update file does not match the manifest: " + match.error() + " — deleting");
    remove_staged_update_files(f.staged, f.marker, f.batch);
    return std::nullopt;
  }
  if (auto build = check_downloaded_build(f.staged, *entry->build); !build) {
    out::line("Launcher update file has the wrong build number: " + build.error() + " — deleting");
    remove_staged_update_files(f.staged, f.marker, f.batch);
    record_failed_update(services.running_launcher, entry->sha1, "", build.error());
    return std::nullopt;
  }
  auto written =
      write_update_marker(f.marker, format_update_marker(entry->sha1, entry->size, *entry->build));
  if (!written) {
    std::string reason = "failed to write the launcher update marker: " + written.error();
    out::line(reason + " — not applying the staged update");
    remove_staged_update_files(f.staged, f.marker, f.batch);
    record_failed_update(services.running_launcher, entry->sha1, "", reason);
    return std::nullopt;
  }
  out::line("Launcher update file verified (SHA1, size and build match the manifest)");
  return UpdateTarget{entry->sha1, entry->build};
}

// What the staged update is by its marker, or else by the manifest; none when it must not be
// applied now.
std::optional<UpdateTarget> staged_target(const command::Services& services, const UpdateFiles& f,
                                          const std::string& staged_sha1,
                                          std::uint64_t staged_size) {
  auto marker_text = read_update_marker_text(f.marker);
  if (marker_text && *marker_text && text::is_valid_utf8(**marker_text)) {
    if (auto marker = parse_update_marker(**marker_text)) {
      auto match =
          check_launcher_hash_and_size(staged_sha1, staged_size, marker->sha1, marker->size);
      if (!match) {
        out::line("Launcher update file offline check failed: " + match.error() + " — deleting");
        remove_staged_update_files(f.staged, f.marker, f.batch);
        record_failed_update(services.running_launcher, marker->sha1, "", match.error());
        return std::nullopt;
      }
      out::line("Launcher update file verified offline (marker matches)");
      return UpdateTarget{marker->sha1, marker->build};
    }
    out::line("Launcher update marker has invalid content, falling back to online check");
  }
  return verify_online(services, f, staged_sha1, staged_size);
}

// Whether the ledger lets the staged update be applied now. One that can never be is removed;
// one that gave up stays, with the notice set again.
bool staged_update_due(const command::RunningLauncher& launcher, const UpdateFiles& f,
                       UpdateTarget target) {
  auto ledger = load_attempt_ledger();
  DecisionInputs in;
  in.exe_key = normalize_exe_path(f.executable);
  in.running_sha1 = digest::sha1_file_hex(f.executable).value_or("");
  in.running_build = embedded_build_marker(launcher);
  in.target = std::move(target);
  in.entries = &ledger.entries;
  auto decided = decide_launcher_update(in);
  if (std::holds_alternative<decision::Update>(decided)) return true;
  if (auto* gave_up = std::get_if<decision::GaveUp>(&decided)) {
    out::line("Staged launcher update " + gave_up->target + " already tried " +
              std::to_string(gave_up->attempts) + " times; not applying it");
    set_self_update_notice(attempt_limit_notice());
    return false;
  }
  out::line("Removing the staged launcher update: " + fmt_launcher_update_decision(decided));
  remove_staged_update_files(f.staged, f.marker, f.batch);
  return false;
}

}  // namespace

Result<UpdateFiles> locate_update_files(const command::RunningLauncher& launcher) {
  UpdateFiles f;
  f.executable = ZARN_TRY(running_executable_path(launcher));
  f.folder = f.executable.parent_path();
  if (f.folder.empty() || !f.executable.has_filename())
    return fail("Failed to get launcher directory");
  f.staged = f.folder / STAGED_UPDATE_FILE;
  f.marker = f.folder / UPDATE_MARKER_FILE;
  f.download = f.folder / DOWNLOAD_FILE;
  f.batch = f.folder / UPDATER_BATCH_FILE;
  return f;
}

Status check_launcher_hash_and_size(std::string_view actual_sha1, std::uint64_t actual_size,
                                    std::string_view expected_sha1,
                                    std::optional<std::uint64_t> expected_size) {
  if (expected_size && *expected_size != actual_size)
    return fail("The downloaded launcher has " + std::to_string(actual_size) +
                " bytes, the manifest says " + std::to_string(*expected_size));
  if (!sha1_matches(actual_sha1, expected_sha1))
    return fail("The downloaded launcher hash " + std::string(actual_sha1) +
                " does not match the manifest (" + std::string(expected_sha1) + ")");
  return {};
}

void remove_staged_update_files(const std::filesystem::path& staged,
                                const std::filesystem::path& marker,
                                const std::filesystem::path& batch) {
  platform::remove_file_quietly(staged);
  platform::remove_file_quietly(marker);
  platform::remove_file_quietly(batch);
}

Result<bool> clear_stale_launcher_update(const std::filesystem::path& executable,
                                         const std::filesystem::path& staged,
                                         const std::filesystem::path& marker,
                                         const std::filesystem::path& batch) {
  if (!exists_quietly(staged)) return false;
  auto running = ZARN_TRY(digest::sha1_file_hex(executable));
  auto candidate = ZARN_TRY(digest::sha1_file_hex(staged));
  if (running != candidate) return false;
  out::line("Stale launcher update matches the current executable; clearing staged updater files");
  remove_staged_update_files(staged, marker, batch);
  return true;
}

std::uint64_t size_or_zero(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string mark_update_failed(AttemptLedger& ledger, std::string_view exe_key,
                               std::string_view target_sha1, std::string reason) {
  set_attempt_outcome(ledger, exe_key, target_sha1, "failed: " + reason);
  (void)save_attempt_ledger(ledger);
  return reason;
}

Result<bool> check_staged_launcher_update(const command::Services& services) {
  const auto& launcher = services.running_launcher;
  if (!has_embedded_build_marker(launcher) || launcher.restarted_by_updater) return false;
  auto f = ZARN_TRY(locate_update_files(launcher));
  platform::remove_file_quietly(f.download);

  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(f.staged, ec)) || ec) {
    platform::remove_file_quietly(f.marker);
    platform::remove_file_quietly(f.batch);
    return false;
  }
  auto stale = clear_stale_launcher_update(f.executable, f.staged, f.marker, f.batch);
  if (!stale)
    out::line("Failed to compare staged launcher update against current executable: " +
              stale.error());
  else if (*stale)
    return false;

  std::uint64_t staged_size = size_or_zero(f.staged);
  auto staged_sha1 = digest::sha1_file_hex(f.staged);
  if (!staged_sha1) {
    out::line("Failed to hash launcher update file: " + staged_sha1.error() + " — deleting");
    remove_staged_update_files(f.staged, f.marker, f.batch);
    return false;
  }
  auto target = staged_target(services, f, *staged_sha1, staged_size);
  if (!target) return false;
  return staged_update_due(launcher, f, std::move(*target));
}

}  // namespace zarn::self_update
