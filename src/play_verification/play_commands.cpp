#include "play_verification/play_commands.hpp"

#include "play_verification/launch_authorization.hpp"
#include "play_verification/play_gate_view.hpp"
#include "play_verification/play_preparation.hpp"
#include "play_verification/play_session.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::play {

Result<Json> begin_play_verification_command(const command::CommandContext&, const BeginPlayVerificationArgs& args) {
  const GameFolder& game_folder = args.game_path;
  std::filesystem::path executable = game_executable_for(game_folder);
  std::uint32_t server_selection = server_selection_of(game_folder);
  auto view = prepare_play_session(args.token, std::move(executable), server_selection);
  if (!view) return fail(view.error());
  return serialize_play_gate_view(*view);
}

Result<Json> get_play_verification_status_command(const command::CommandContext&) {
  return serialize_play_gate_view(get_play_verification_status());
}

Result<Json> cancel_play_verification_command(const command::CommandContext&) {
  clear_play_authorization();
  return Json(nullptr);
}

Result<Json> clear_launch_authorization_command(const command::CommandContext&) {
  clear_play_authorization();
  revoke_launch_authorization();
  return Json(nullptr);
}

Result<Json> get_tunnel_status_command(const command::CommandContext&) {
  return tunnel::tunnel_status_json(tunnel::get_tunnel_status());
}

}  // namespace zarn::play
