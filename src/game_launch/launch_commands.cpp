#include "game_launch/launch_commands.hpp"

#include "auto_login/login_files.hpp"
#include "game_launch/game_launch.hpp"

namespace zarn::game_launch {
namespace {

Status launch_with_login(const command::Services& services, const LaunchGameWithLoginArgs& a) {
  const GameFolder& game_path = a.game_path;
  auto kind = game_folder::resolve_game_client_kind(game_path);
  ZARN_TRY_VOID(find_game_executable(game_path, kind));
  const auto& username = a.username;
  const auto& password = a.password;
  if (!username || !password || username->empty() || password->empty()) {
    return run_game_launch(services, game_path, kind);
  }
  ZARN_TRY_VOID(auto_login::write_auto_login_file(game_path, *username, *password, a.character_id,
                                                  a.character_name, a.channel));
  Status launched;
  if (a.remember.value_or(false)) {
    launched = auto_login::write_saved_login_file(game_path, *username, *password);
  }
  if (launched) launched = run_game_launch(services, game_path, kind);
  // No game will read the password it was written for.
  if (!launched) (void)auto_login::clear_auto_login_file(game_path);
  return launched;
}

}  // namespace

Result<Json> launch_game_command(const command::CommandContext& ctx, const command::GamePathArgs& args) {
  auto claim = ZARN_TRY(LaunchClaim::take());
  const GameFolder& game_path = args.game_path;
  ZARN_TRY_VOID(run_game_launch(ctx.services, game_path,
                                game_folder::resolve_game_client_kind(game_path)));
  return Json(nullptr);
}

Result<Json> launch_game_with_login_command(const command::CommandContext& ctx,
                                            const LaunchGameWithLoginArgs& args) {
  auto claim = ZARN_TRY(LaunchClaim::take());
  ZARN_TRY_VOID(launch_with_login(ctx.services, args));
  return Json(nullptr);
}

}  // namespace zarn::game_launch
