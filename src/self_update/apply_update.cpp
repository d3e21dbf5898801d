#include "self_update/apply_update.hpp"

#include <system_error>

#include "common/output.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/file_hash.hpp"
#include "platform/app_exit.hpp"
#include "platform/environment.hpp"
#include "platform/file_moves.hpp"
#include "platform/processes.hpp"
#include "common/unicode_text.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "self_update/notice.hpp"
#include "self_update/staged_update.hpp"

namespace zarn::self_update {
namespace {

bool present(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(file, ec);
  return !ec && std::filesystem::exists(status);
}

bool download_running() {
  auto status = download_manager::read_download_status();
  return status == static_cast<std::uint8_t>(download_manager::DownloadStatus::Downloading) ||
         status == static_cast<std::uint8_t>(download_manager::DownloadStatus::Paused);
}

// The name the running executable is moved to: "<name>.old", or "<name>.old-<pid>" when an
// older leftover of that name cannot be removed.
std::filesystem::path aside_path(const std::filesystem::path& executable, const std::string& name) {
  auto aside = executable.parent_path() / (name + ".old");
  if (present(aside)) {
    std::error_code ec;
    std::filesystem::remove(aside, ec);
    if (ec || present(aside))
      aside = executable.parent_path() /
              (name + ".old-" + std::to_string(platform::current_process_id()));
  }
  return aside;
}

Result<std::string> landed_check(const std::filesystem::path& executable, const std::string& target,
                                 std::optional<std::uint64_t> size) {
  std::error_code ec;
  auto landed_size = std::filesystem::file_size(executable, ec);
  auto landed_sha1 = sha1_of_path(executable);
  if (ec || !landed_sha1) return fail("the new launcher disappeared after it was put in place");
  if (auto match = check_launcher_hash_and_size(*landed_sha1, landed_size, target, size); !match)
    return fail(match.error());
  return std::string();
}

}  // namespace

void swap_into_place(const std::filesystem::path& destination, const std::filesystem::path& aside,
                     const std::filesystem::path& source) {
  // With a second name the destination is replaced in one step below, so it is never missing.
  if (present(destination) && !platform::set_aside(destination, aside))
    remove_file_quietly(destination);
  (void)platform::rename_replacing(source, destination);
}

Result<bool> apply_launcher_update(const command::RunningLauncher& launcher) {
  if (!has_embedded_build_marker(launcher))
    return fail("Launcher self-update is turned off in this build");
  if (launcher.restarted_by_updater) {
    out::line("Launcher was started by the updater; not applying another update in this launch");
    return false;
  }
  if (download_running())
    return fail(
        "A game file download is currently in progress. Please cancel or wait for it to finish "
        "before applying the launcher update.");

  auto f = ZARN_TRY(locate_update_files(launcher));
  std::error_code ec;
  if (!present(f.staged) || std::filesystem::is_directory(f.staged, ec)) {
    if (auto marker = read_update_marker(f.marker)) {
      remove_file_quietly(f.marker);
      record_failed_update(launcher, marker->sha1, "", "the staged launcher update disappeared");
    }
    return fail("No launcher update file found");
  }
  if (ZARN_TRY(clear_stale_launcher_update(f.executable, f.staged, f.marker, f.batch)))
    return false;
  auto marker = read_update_marker(f.marker);
  if (!marker) return fail("The staged launcher update has not been verified");

  std::string running_sha1 = download_manager::sha1_file_hex(f.executable).value_or("");
  std::string key = normalize_exe_path(f.executable);
  auto ledger = load_attempt_ledger();
  DecisionInputs in;
  in.exe_key = key;
  in.running_sha1 = running_sha1;
  in.running_build = embedded_build_marker(launcher);
  in.target = UpdateTarget{marker->sha1, marker->build};
  in.entries = &ledger.entries;
  auto decided = decide_launcher_update(in);
  if (auto* gave_up = std::get_if<decision::GaveUp>(&decided)) {
    out::line("Launcher update " + gave_up->target + " already tried " +
              std::to_string(gave_up->attempts) + " times; not applying it");
    set_self_update_notice(attempt_limit_notice());
    return false;
  }
  auto* update = std::get_if<decision::Update>(&decided);
  if (update == nullptr) {
    out::line("Not applying the staged launcher update: " + fmt_launcher_update_decision(decided));
    return false;
  }
  const std::string target = update->target;
  const std::uint64_t target_build = update->build;

  // First verification, before anything is recorded.
  std::uint64_t staged_size = size_or_zero(f.staged);
  auto staged_sha1 = ZARN_TRY(download_manager::sha1_file_hex(f.staged));
  if (auto match = check_launcher_hash_and_size(staged_sha1, staged_size, target, marker->size);
      !match) {
    remove_file_quietly(f.staged);
    remove_file_quietly(f.marker);
    record_failed_update(launcher, target, running_sha1, match.error());
    return fail(match.error());
  }

  record_update_attempt(ledger, key, target, running_sha1, unix_seconds_now());
  if (auto saved = save_attempt_ledger(ledger); !saved)
    return fail("Launcher update skipped: the attempt could not be recorded (" + saved.error() +
                ")");
  auto failed = [&](std::string reason) {
    return fail(mark_update_failed(ledger, key, target, std::move(reason)));
  };

  // Second verification, right before the swap.
  auto size_now = std::filesystem::file_size(f.staged, ec);
  if (ec) return failed("The staged launcher update is missing: " + ec.message());
  auto sha1_now = sha1_of_path(f.staged);
  if (!sha1_now) return failed(sha1_now.error());
  if (auto match = check_launcher_hash_and_size(*sha1_now, size_now, target, marker->size); !match)
    return failed(match.error());

  auto name = f.executable.filename().string();
  if (name.empty() || !text::is_valid_utf8(name))
    return failed("The launcher path has no usable file name");
  auto aside = aside_path(f.executable, name);

  auto set_aside = platform::set_aside(f.executable, aside);
  if (!set_aside) return failed("Could not move the running launcher aside: " + set_aside.error());
  if (auto placed = platform::rename_replacing(f.staged, f.executable); !placed) {
    bool restored = false;
    if (*set_aside == platform::SetAside::Linked) {
      remove_file_quietly(aside);
      restored = true;
    } else {
      restored = static_cast<bool>(platform::rename_replacing(aside, f.executable));
    }
    return failed("Could not put the update in place (" + placed.error() + "); original " +
                  (restored ? "restored" : "NOT restored"));
  }
  if (auto landed = landed_check(f.executable, target, marker->size); !landed) {
    swap_into_place(f.executable, f.staged, aside);
    return failed("The launcher update did not land intact: " + landed.error());
  }

  remove_file_quietly(f.marker);
  remove_file_quietly(f.batch);
  platform::DetachedProcess next;
  next.program = f.executable;
  next.working_folder = f.folder;
  next.added_environment.push_back(
      {std::string(SELF_UPDATED_VARIABLE),
       normalize_sha1(target).value_or("") + ":" + std::to_string(platform::current_process_id())});
  if (auto started = platform::start_detached_process(next); !started) {
    swap_into_place(f.executable, f.staged, aside);
    (void)write_update_marker(f.marker, format_update_marker(target, staged_size, target_build));
    return failed("Could not start the updated launcher: " + started.error());
  }

  out::line("Updated launcher started (" + target + "); exiting this one");
  platform::request_app_exit(0);
  return true;
}

}  // namespace zarn::self_update
