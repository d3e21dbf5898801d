#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::play {

// What a play session needs to know of a game folder. Both answers come from the game
// settings of the folder; they never fail.

// The executable of the folder's client variant, directly in the folder.
std::filesystem::path game_executable_for(const GameFolder& game_folder);

// The server chosen in the folder's config.ini, below 256.
std::uint32_t server_selection_of(const GameFolder& game_folder);

// One launch's hold on the play, from the play gate until its game ends or the launch gives
// up: it moves the play state through the launch and keeps the tunnel binding the gate handed
// over. It ends once, through game_ended or abandon; after that, and once moved from, every
// step does nothing. One dropped without ending leaves state and tunnel as they are.
class PlaySession {
 public:
  // The launch claims the play for `executable` and the folder's server: a fresh live
  // selection (with the verification switch off; on, the one the preparation left), the
  // installation check, then the play gate. A refusal stores
  // reverificationRequired and is the error; a pass stores launchingGame.
  [[nodiscard]] static Result<PlaySession> begin(const GameFolder& game_folder,
                                                 const std::filesystem::path& executable);

  // The play gate alone, for the selection already recorded for `server_selection` and
  // `installation` (the canonical path); begin ends with it.
  [[nodiscard]] static Result<PlaySession> claim(std::uint32_t server_selection,
                                                 const std::filesystem::path& installation);

  PlaySession(PlaySession&& other) noexcept;
  PlaySession& operator=(PlaySession&&) = delete;
  ~PlaySession() = default;

  // The game took over from the launch: gameSessionActive.
  void game_started();

  // The game has ended: its transport is dropped, then `tidy_game_files` runs, then the play
  // state returns to verificationRequired.
  void game_ended(const std::function<void()>& tidy_game_files);

  // The launch failed after begin: its transport is let go, then reverificationRequired.
  void abandon();

 private:
  explicit PlaySession(tunnel::TransportBinding binding) : binding_(std::move(binding)) {}

  // False when the session had already ended.
  bool let_go_of_tunnel();

  std::optional<tunnel::TransportBinding> binding_;  // empty once ended or moved from
};

}  // namespace zarn::play
