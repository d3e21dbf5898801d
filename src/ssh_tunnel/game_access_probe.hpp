#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "access_grants/game_access.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/http/http.hpp"
#include "platform/probe_socket.hpp"

namespace zarn::ssh_tunnel {

inline constexpr std::chrono::seconds GAME_PROBE_BUDGET{4};
inline constexpr std::string_view GAME_ACCESS_REFRESH_PATH = "/api/launcher/game-access/refresh";
inline constexpr std::string_view INVALID_REFRESH_REPLY =
    "Game gateway service returned an invalid response";

// What the probe of an assigned login server found; the first three index the failure codes.
enum class ProbeOutcome : std::uint8_t {
  ConnectTimeout = 0,
  ConnectionRefused = 1,
  InvalidHello = 2,
  Reachable = 3,
};

// The failure code the web service is told for an outcome other than Reachable.
std::string_view probe_failure_code(ProbeOutcome outcome);

// True when `hello` (the bytes after the length) is a game server hello of length `length`.
bool is_game_server_hello(std::uint16_t length, std::span<const std::uint8_t> hello);

// Reads exactly `buffer.size()` bytes, all within the probe budget from `start`.
bool read_exact_before(platform::ProbeSocket& socket, std::span<std::uint8_t> buffer,
                       Clock::Instant start);

// Connects, reads the game server hello and sends nothing; one budget of four seconds.
ProbeOutcome probe_assigned_game_server(Ipv4Address address, std::uint16_t port);

// The host must be a public IPv4 literal; a host that is not gives InvalidHello untried.
ProbeOutcome probe_game_access_server(const play::GameAccessAssignment& assignment);

// The replacement request's address and the client all requests of one session share.
struct GameAccessRefreshContext {
  std::string url;
  http::Client client;
};

// https://<site>/api/launcher/game-access/refresh, with the session's client settings.
[[nodiscard]] Result<GameAccessRefreshContext> build_game_access_refresh_context(
    const http::ClientFactory& http, std::string_view site_root);

// The replacement a refresh reply's body grants: an object with a gameAccess member, or an array
// of exactly that one value, allowed, passing every check of a grant, with an assignment id.
[[nodiscard]] Result<play::GameAccessAssignment> read_game_access_replacement(
    std::string_view body);

// Asks the web service for another login server because the current one failed the probe.
// The result has passed every check of a game-access grant and has an assignment id.
[[nodiscard]] Result<play::GameAccessAssignment> request_game_access_replacement(
    std::string_view token, std::string_view assignment_id, const GameAccessRefreshContext& context,
    ProbeOutcome failure);

}  // namespace zarn::ssh_tunnel
