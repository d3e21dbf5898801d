#include "self_update/version_check.hpp"

#include "common/output.hpp"
#include "download_manager/mirrors.hpp"
#include "platform/crypto/digest_file.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "self_update/notice.hpp"
#include "self_update/running_launcher.hpp"
#include "self_update/staged_update.hpp"

namespace zarn::self_update {
namespace {

std::optional<UpdateTarget> target_of(const download_manager::GameFile* entry) {
  if (entry == nullptr) return std::nullopt;
  return UpdateTarget{entry->sha1, entry->build};
}

}  // namespace

Result<std::string> check_launcher_update_available(const command::Services& services) {
  const auto& launcher = services.running_launcher;
  if (!has_embedded_build_marker(launcher) || launcher.restarted_by_updater) return std::string();
  auto executable = ZARN_TRY(running_executable_path(launcher));
  auto manifest = ZARN_TRY(download_manager::fetch_game_manifest(services.mirrors, services.http));
  const auto* entry = find_launcher_manifest_entry(manifest.files);

  auto ledger = load_attempt_ledger();
  DecisionInputs in;
  in.running_sha1 = digest::sha1_file_hex(executable).value_or("");
  in.exe_key = normalize_exe_path(executable);
  in.running_build = embedded_build_marker(launcher);
  in.target = target_of(entry);
  in.entries = &ledger.entries;
  auto decided = decide_launcher_update(in);
  if (auto* update = std::get_if<decision::Update>(&decided)) {
    out::line("Launcher build " + std::to_string(update->build) + " (" + update->target +
              ") is newer than this one (" + std::to_string(in.running_build) + ")");
    return update->target;
  }
  if (auto* gave_up = std::get_if<decision::GaveUp>(&decided)) {
    out::line("Launcher update " + gave_up->target + " already tried " +
              std::to_string(gave_up->attempts) + " times; not trying again");
    set_self_update_notice(attempt_limit_notice());
    return std::string();
  }
  out::line("No launcher update: " + fmt_launcher_update_decision(decided));
  return std::string();
}

Result<Json> get_launcher_version_info(const command::Services& services) {
  const auto& launcher = services.running_launcher;
  auto executable = ZARN_TRY(running_executable_path(launcher));
  std::string current = digest::sha1_file_hex(executable).value_or("");
  auto manifest = ZARN_TRY(download_manager::fetch_game_manifest(services.mirrors, services.http));
  const auto* entry = find_launcher_manifest_entry(manifest.files);

  bool update_available = false;
  if (entry != nullptr) {
    auto ledger = load_attempt_ledger();
    DecisionInputs in;
    in.self_update = has_embedded_build_marker(launcher) ? SelfUpdate::On : SelfUpdate::Off;
    in.launch = launcher.restarted_by_updater ? Launch::RestartedByUpdater : Launch::Normal;
    in.exe_key = normalize_exe_path(executable);
    in.running_sha1 = current;
    in.running_build = embedded_build_marker(launcher);
    in.target = target_of(entry);
    in.entries = &ledger.entries;
    update_available = std::holds_alternative<decision::Update>(decide_launcher_update(in));
  }
  return json::write_record(LauncherVersionInfo{
      std::move(current), entry != nullptr ? entry->sha1 : std::string(), update_available});
}

Json launcher_self_update_check(const command::Services& services) {
  bool enabled = has_embedded_build_marker(services.running_launcher);
  SelfUpdateAction action = SelfUpdateAction::None;
  if (enabled && !services.running_launcher.restarted_by_updater) {
    auto staged = check_staged_launcher_update(services);
    if (staged && *staged) {
      action = SelfUpdateAction::ApplyStaged;
    } else {
      auto due = check_launcher_update_available(services);
      if (due && !due->empty()) action = SelfUpdateAction::Download;
    }
  }
  return json::write_record(LauncherSelfUpdateCheck{enabled, action, self_update_notice()});
}

}  // namespace zarn::self_update
