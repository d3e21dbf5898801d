#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "tunnel/manager/transport_registry.hpp"
#include "tunnel/manager/tunnel_status.hpp"

namespace zarn::play {

inline constexpr std::chrono::seconds LIVE_SELECTION_LIFETIME{20};
inline constexpr std::uint32_t SERVER_SELECTION_LIMIT = 256;

inline constexpr std::string_view INSTALLATION_UNAVAILABLE =
    "The selected Zarn installation is unavailable";
inline constexpr std::string_view INVALID_SELECTION = "Invalid live server selection";
inline constexpr std::string_view GATE_NO_SELECTION = "Verification required before Play";
inline constexpr std::string_view GATE_EXPIRED = "Verification expired; verify again before Play";
inline constexpr std::string_view GATE_TUNNEL_LOST =
    "Tunnel was lost; restart verification and log in again";

// The server and installation prepared for the next launch, valid for 20 seconds.
struct LiveServerSelection {
  tunnel::TransportBinding binding;
  std::filesystem::path installation;  // canonical path of the game executable
  Clock::Instant deadline;             // on the monotonic clock
  std::uint64_t sequence = 0;
  std::uint32_t server_selection = 0;  // always below 256
};

// The game endpoint a tunnel start reports for the direct game-access mode.
struct GameEndpoint {
  std::string host;
  std::uint16_t port = 0;
  std::uint64_t expires_at = 0;  // Unix seconds
};

// The canonical path of an existing, openable game executable.
[[nodiscard]] Result<std::filesystem::path> check_installation(
    const std::filesystem::path& executable);

// Replaces the live selection with a fresh one for `executable` and answers the tunnel status.
// The earlier selection is gone even when this fails.
[[nodiscard]] Result<tunnel::TunnelStatusView> select_live_server(std::uint32_t server_selection,
                                                                  std::filesystem::path executable);

// Stores a selection for an installation that was already checked, starts its 20-second
// expiry and returns its sequence number.
std::uint64_t record_live_selection(tunnel::TransportBinding binding,
                                    std::filesystem::path installation,
                                    std::uint32_t server_selection);

// host|port|expiry, or nothing without an endpoint.
std::optional<std::string> live_server_key(const std::optional<GameEndpoint>& endpoint);

// Empties the slot and lets go of the removed selection's transport.
void take_live_selection();

// Empties the slot only when it still holds the selection numbered `sequence`.
void clear_live_selection_if(std::uint64_t sequence);

// Detached timer: 20 seconds from now, clear_live_selection_if(sequence).
void expire_live_selection_task(std::uint64_t sequence);

// Whether the live selection is present, unexpired and, when it needs one, backed by its ready
// transport. Asked by the play-gate view while it holds the play-state lock.
bool live_selection_allows_play();

// The launch's play gate, after select_live_server and check_installation: takes the selection
// out and checks that it was made for `server_selection` and `installation` (the canonical
// path), has not expired and still has its tunnel. On a refusal the binding is released,
// reverificationRequired is stored and the refusal text is the error; on a pass the binding
// goes to the launch's play session.
[[nodiscard]] Result<tunnel::TransportBinding> pass_play_gate(
    std::uint32_t server_selection, const std::filesystem::path& installation);

}  // namespace zarn::play
