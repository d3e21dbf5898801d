#include "self_update/apply_update.hpp"

#include <system_error>

#include "common/output.hpp"
#include "common/unicode_text.hpp"
#include "download_manager/download_state.hpp"
#include "platform/app_exit.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/environment.hpp"
#include "platform/file_moves.hpp"
#include "platform/files.hpp"
#include "platform/processes.hpp"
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

Status landed_check(const std::filesystem::path& executable, const std::string& target,
                    std::optional<std::uint64_t> size) {
  std::error_code ec;
  auto landed_size = std::filesystem::file_size(executable, ec);
  auto landed_sha1 = digest::sha1_file_hex(executable);
  if (ec || !landed_sha1) return fail("the new launcher disappeared after it was put in place");
  return check_launcher_hash_and_size(*landed_sha1, landed_size, target, size);
}

// The marker of a staged update that is there and is not the running launcher again; none
// when a stale copy was cleared away.
Result<std::optional<UpdateMarker>> staged_marker(const command::RunningLauncher& launcher,
                                                  const UpdateFiles& f) {
  std::error_code ec;
  if (!present(f.staged) || std::filesystem::is_directory(f.staged, ec)) {
    if (auto marker = read_update_marker(f.marker)) {
      platform::remove_file_quietly(f.marker);
      record_failed_update(launcher, marker->sha1, "", "the staged launcher update disappeared");
    }
    return fail("No launcher update file found");
  }
  if (ZARN_TRY(clear_stale_launcher_update(f.executable, f.staged, f.marker, f.batch)))
    return std::nullopt;
  auto marker = read_update_marker(f.marker);
  if (!marker) return fail("The staged launcher update has not been verified");
  return marker;
}

// One application of a staged update: checked twice, recorded in between, swapped in and
// started. From the recording on, every failure is marked in the ledger.
class Application {
 public:
  Application(const command::RunningLauncher& launcher, UpdateFiles files, UpdateMarker marker)
      : launcher_(launcher),
        f_(std::move(files)),
        marker_(std::move(marker)),
        running_sha1_(digest::sha1_file_hex(f_.executable).value_or("")),
        key_(normalize_exe_path(f_.executable)),
        ledger_(load_attempt_ledger()) {}

  Result<bool> run() {
    if (!due()) return false;
    ZARN_TRY_VOID(verify_and_record());
    ZARN_TRY_VOID(verify_again());
    auto aside = ZARN_TRY(swap_in());
    ZARN_TRY_VOID(start_updated(aside));
    out::line("Updated launcher started (" + target_ + "); exiting this one");
    platform::request_app_exit(0);
    return true;
  }

 private:
  bool due() {
    DecisionInputs in;
    in.exe_key = key_;
    in.running_sha1 = running_sha1_;
    in.running_build = embedded_build_marker(launcher_);
    in.target = UpdateTarget{marker_.sha1, marker_.build};
    in.entries = &ledger_.entries;
    auto decided = decide_launcher_update(in);
    if (auto* gave_up = std::get_if<decision::GaveUp>(&decided)) {
      out::line("Launcher update " + gave_up->target + " already tried " +
                std::to_string(gave_up->attempts) + " times; not applying it");
      set_self_update_notice(attempt_limit_notice());
      return false;
    }
    auto* update = std::get_if<decision::Update>(&decided);
    if (update == nullptr) {
      out::line("Not applying the staged launcher update: " +
                fmt_launcher_update_decision(decided));
      return false;
    }
    target_ = update->target;
    target_build_ = update->build;
    return true;
  }

  // The first check comes before anything is recorded, so a damaged file costs no attempt.
  Status verify_and_record() {
    staged_size_ = size_or_zero(f_.staged);
    auto staged_sha1 = ZARN_TRY(digest::sha1_file_hex(f_.staged));
    if (auto match = check_launcher_hash_and_size(staged_sha1, staged_size_, target_, marker_.size);
        !match) {
      platform::remove_file_quietly(f_.staged);
      platform::remove_file_quietly(f_.marker);
      record_failed_update(launcher_, target_, running_sha1_, match.error());
      return fail(match.error());
    }
    record_update_attempt(ledger_, key_, target_, running_sha1_, unix_seconds_now());
    if (auto saved = save_attempt_ledger(ledger_); !saved)
      return fail(saved.error().with_context(
          "Launcher update skipped: the attempt could not be recorded (", ")"));
    return {};
  }

  std::unexpected<Error> failed(std::string reason) {
    return fail(mark_update_failed(ledger_, key_, target_, std::move(reason)));
  }

  // The second check, right before the swap.
  Status verify_again() {
    std::error_code ec;
    auto size_now = std::filesystem::file_size(f_.staged, ec);
    if (ec) return failed("The staged launcher update is missing: " + ec.message());
    auto sha1_now = digest::sha1_file_hex(f_.staged);
    if (!sha1_now) return failed(sha1_now.error());
    if (auto match = check_launcher_hash_and_size(*sha1_now, size_now, target_, marker_.size);
        !match)
      return failed(match.error());
    return {};
  }

  // Puts the update at the launcher's path: where the running launcher went.
  Result<std::filesystem::path> swap_in() {
    auto name = f_.executable.filename().string();
    if (name.empty() || !text::is_valid_utf8(name))
      return failed("The launcher path has no usable file name");
    auto aside = aside_path(f_.executable, name);
    auto set_aside = platform::set_aside(f_.executable, aside);
    if (!set_aside)
      return failed("Could not move the running launcher aside: " + set_aside.error());
    if (auto placed = platform::rename_replacing(f_.staged, f_.executable); !placed) {
      bool restored = false;
      if (*set_aside == platform::SetAside::Linked) {
        platform::remove_file_quietly(aside);
        restored = true;
      } else {
        restored = static_cast<bool>(platform::rename_replacing(aside, f_.executable));
      }
      return failed("Could not put the update in place (" + placed.error() + "); original " +
                    (restored ? "restored" : "NOT restored"));
    }
    if (auto landed = landed_check(f_.executable, target_, marker_.size); !landed) {
      swap_into_place(f_.executable, f_.staged, aside);
      return failed("The launcher update did not land intact: " + landed.error());
    }
    return aside;
  }

  Status start_updated(const std::filesystem::path& aside) {
    platform::remove_file_quietly(f_.marker);
    platform::remove_file_quietly(f_.batch);
    platform::DetachedProcess next;
    next.program = f_.executable;
    next.working_folder = f_.folder;
    next.added_environment.push_back(
        {std::string(SELF_UPDATED_VARIABLE), normalize_sha1(target_).value_or("") + ":" +
                                                 std::to_string(platform::current_process_id())});
    if (auto started = platform::start_detached_process(next); !started) {
      swap_into_place(f_.executable, f_.staged, aside);
      (void)write_update_marker(f_.marker,
                                format_update_marker(target_, staged_size_, target_build_));
      return failed("Could not start the updated launcher: " + started.error());
    }
    return {};
  }

  const command::RunningLauncher& launcher_;
  UpdateFiles f_;
  UpdateMarker marker_;
  std::string running_sha1_;
  std::string key_;
  AttemptLedger ledger_;
  std::string target_;
  std::uint64_t target_build_ = 0;
  std::uint64_t staged_size_ = 0;
};

}  // namespace

void swap_into_place(const std::filesystem::path& destination, const std::filesystem::path& aside,
                     const std::filesystem::path& source) {
  // With a second name the destination is replaced in one step below, so it is never missing.
  if (present(destination) && !platform::set_aside(destination, aside))
    platform::remove_file_quietly(destination);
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
  auto marker = ZARN_TRY(staged_marker(launcher, f));
  if (!marker) return false;
  return Application(launcher, std::move(f), std::move(*marker)).run();
}

}  // namespace zarn::self_update
