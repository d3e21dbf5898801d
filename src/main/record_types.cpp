#include "main/record_types.hpp"

#include "common/json_record.hpp"
#include "config/game_config.hpp"
#include "crash_upload/crash_summary.hpp"
#include "config/game_options.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/verification.hpp"
#include "game_folder/game_client.hpp"
#include "play_verification/play_gate_view.hpp"
#include "self_update/standalone_download.hpp"
#include "server_catalog/server_catalog.hpp"
#include "self_update/version_check.hpp"
#include "tunnel/manager/tunnel_status.hpp"
#include "web_api/character_actions.hpp"

namespace zarn {

std::string front_end_record_types() {
  return json::typescript_declarations<
      download_manager::SplitPart, download_manager::GameFile, download_manager::Manifest,
      config::GameConfig, config::GameOptions, play::PlayGateView, web_api::ActionReply,
      web_api::StatsReply, download_manager::DownloadProgress,
      download_manager::VerificationProgress, self_update::LauncherUpdateProgress,
      self_update::LauncherVersionInfo, self_update::LauncherSelfUpdateCheck,
      game_folder::GameClientView, tunnel::TunnelStatusView,
      server_catalog::PublicServerCatalog, crash_upload::CrashUploadSummary>();
}

}  // namespace zarn
