#include "crash_upload/upload_run.hpp"

#include <atomic>
#include <system_error>

#include "common/runtime.hpp"
#include "crash_upload/report_paths.hpp"
#include "crash_upload/report_scan.hpp"
#include "game_folder/game_client.hpp"
#include "web_api/web_settings.hpp"

namespace zarn::crash_upload {
namespace {

std::atomic<bool>& crash_upload_running() {
  static auto* flag = new std::atomic<bool>(false);
  return *flag;
}

// Clears the flag on every way out of a run, an exception included, so one failed run never
// keeps uploads off for the rest of the process.
class RunningFlag {
 public:
  RunningFlag() : taken_(!crash_upload_running().exchange(true)) {}
  ~RunningFlag() {
    if (taken_) crash_upload_running().store(false);
  }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

std::optional<fs::path> choose_game_folder(const command::Services& services) {
  if (auto stored = game_folder::launcher_game_directory();
      stored && game_client_installed(*stored))
    return stored;
  if (!services.running_launcher.executable_path) return std::nullopt;
  auto exe = services.running_launcher.executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  auto folder = exe->parent_path();
  if (game_client_installed(folder)) return folder;
  return std::nullopt;
}

}  // namespace

bool game_client_installed(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && game_folder::any_client_exe_exists(folder);
}

Result<CrashUploadSummary> run_crash_upload(const command::Services& services,
                                            std::optional<SecretText> token,
                                            std::optional<std::int64_t> user_id,
                                            std::optional<std::string> /*game_path*/) {
  RunningFlag running;
  if (!running.taken()) return CrashUploadSummary{};
  auto game_folder = choose_game_folder(services);
  if (!game_folder) return CrashUploadSummary{};
  RunParameters params{user_id, *game_folder, std::move(token), SETTLE_TIME,
                       web_api::api_url(services.web, "/crash-reports")};
  return scan_and_upload_crash_reports(services, params);
}

void upload_crash_reports_at_startup(std::shared_ptr<const command::Services> services) {
  runtime::spawn([services = std::move(services)] {
    (void)run_crash_upload(*services, std::nullopt, std::nullopt, std::nullopt);
  });
}

Result<Json> upload_pending_crash_reports_command(const command::CommandContext& ctx,
                                                  const UploadPendingCrashReportsArgs& args) {
  auto summary = ZARN_TRY(run_crash_upload(ctx.services, args.token, args.user_id, args.game_path));
  return json::write_record(summary);
}

}  // namespace zarn::crash_upload
