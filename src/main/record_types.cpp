#include "main/record_types.hpp"

#include "common/json_record.hpp"
#include "config/game_config.hpp"
#include "config/game_options.hpp"
#include "download_manager/manifest.hpp"
#include "play_verification/play_gate_view.hpp"
#include "web_api/character_actions.hpp"

namespace zarn {

std::string front_end_record_types() {
  return json::typescript_declarations<download_manager::SplitPart, download_manager::GameFile,
                                       download_manager::Manifest, config::GameConfig,
                                       config::GameOptions, play::PlayGateView,
                                       web_api::ActionReply, web_api::StatsReply>();
}

}  // namespace zarn
