#include "play_verification/play_commands.hpp"

#include "play_verification/launch_authorization.hpp"
#include "play_verification/play_gate_view.hpp"
#include "play_verification/play_preparation.hpp"
#include "play_verification/play_session.hpp"
#include "play_verification/verification_switch.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::play {

Result<Json> begin_play_verification_command(const command::CommandContext& ctx,
                                             const BeginPlayVerificationArgs& args) {
  const GameFolder& game_folder = args.game_path;
  std::filesystem::path executable = game_executable_for(game_folder);
  std::uint32_t server_selection = server_selection_of(game_folder);
  // A provider setting that cannot be used leaves the verified preparation without services,
  // and it refuses.
  std::optional<VerificationServices> verified;
  if (PLAY_VERIFICATION_ENABLED) {
    if (auto services = verification_services_of(ctx.services)) verified = std::move(*services);
  }
  auto view = prepare_play_session(args.token, std::move(executable), server_selection,
                                   verified ? &*verified : nullptr);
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
