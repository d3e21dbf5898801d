#include "play_verification/play_session.hpp"

#include <utility>

#include "game_folder/game_client.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/verification_switch.hpp"
#include "server_catalog/server_selection.hpp"

namespace zarn::play {

std::filesystem::path game_executable_for(const GameFolder& game_folder) {
  auto kind = game_folder::resolve_game_client_kind(game_folder);
  return game_folder / game_folder::executable_name(kind);
}

std::uint32_t server_selection_of(const GameFolder& game_folder) {
  return server_catalog::read_server_selection(game_folder);
}

Result<PlaySession> PlaySession::begin(const GameFolder& game_folder,
                                       const std::filesystem::path& executable) {
  auto refuse = [](Error error) -> Result<PlaySession> {
    require_reverification();
    return fail(std::move(error));
  };
  std::uint32_t selection = server_selection_of(game_folder);
  // With the verification switch on, the selection to pass is the one the verified preparation
  // left, bound to the tunnel it started; recording a fresh one would tear that tunnel down.
  if (!PLAY_VERIFICATION_ENABLED) {
    if (auto selected = select_live_server(selection, executable); !selected) {
      return refuse(selected.error());
    }
  }
  auto installation = check_installation(executable);
  if (!installation) return refuse(installation.error());
  return claim(selection, *installation);
}

Result<PlaySession> PlaySession::claim(std::uint32_t server_selection,
                                       const std::filesystem::path& installation) {
  // A refusing gate has stored reverificationRequired itself.
  auto binding = ZARN_TRY(pass_play_gate(server_selection, installation));
  set_play_state(PlayStateKind::LaunchingGame);
  return PlaySession(std::move(binding));
}

PlaySession::PlaySession(PlaySession&& other) noexcept
    : binding_(std::exchange(other.binding_, std::nullopt)) {}

void PlaySession::game_started() {
  if (binding_) set_play_state(PlayStateKind::GameSessionActive);
}

void PlaySession::game_ended(const std::function<void()>& tidy_game_files) {
  if (!let_go_of_tunnel()) return;
  tidy_game_files();
  set_play_state(PlayStateKind::VerificationRequired);
}

void PlaySession::abandon() {
  if (let_go_of_tunnel()) require_reverification();
}

bool PlaySession::let_go_of_tunnel() {
  if (!binding_) return false;
  tunnel::stop_active_transport(*std::exchange(binding_, std::nullopt));
  return true;
}

}  // namespace zarn::play
