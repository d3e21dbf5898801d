#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::play {

inline constexpr std::uint16_t GAME_LOGIN_PORT = 8484;
inline constexpr std::size_t MAX_ASSIGNMENT_ID_BYTES = 256;

inline constexpr std::string_view GAME_ACCESS_HOST_FIELD = "gameAccess.host";
inline constexpr std::string_view MISSING_PORT = "Game access response omitted a valid port";
inline constexpr std::string_view UNEXPECTED_PORT =
    "Game access response used an unexpected game port";
inline constexpr std::string_view MISSING_EXPIRY = "Game access response omitted expiresAt";
inline constexpr std::string_view INVALID_ASSIGNMENT =
    "Game access response used an invalid assignment";

// The game-access grant as the web service sends it. Null is absent, unknown keys are skipped,
// and an array of exactly the nine values in this order is read as well.
struct GameAccessWire {
  bool allowed = false;
  std::optional<std::string> reason;
  std::optional<std::string> tier;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> min_level;
  std::optional<std::uint32_t> highest_level;
  std::optional<std::uint64_t> expires_at;  // Unix seconds
  std::optional<std::string> assignment_id;

  static constexpr std::string_view RECORD = "GameAccessWire";
  static constexpr json::Rules RULES{json::ErrorOrder::Fields, json::Arrays::AllValues,
                                     json::UnknownKeys::Ignored};
  static constexpr auto fields() {
    using R = GameAccessWire;
    return std::tuple{json::field("allowed", &R::allowed),
                      json::field("reason", &R::reason),
                      json::field("tier", &R::tier),
                      json::field("host", &R::host),
                      json::field("port", &R::port),
                      json::field("minLevel", &R::min_level),
                      json::field("highestLevel", &R::highest_level),
                      json::field("expiresAt", &R::expires_at),
                      json::field("assignmentId", &R::assignment_id)};
  }
};

enum class GameAccessWireField {
  Allowed,
  Reason,
  Tier,
  Host,
  Port,
  MinLevel,
  HighestLevel,
  ExpiresAt,
  AssignmentId
};

// The field a key of the wire record names; any other key is skipped by the readers.
std::optional<GameAccessWireField> game_access_wire_field(std::string_view key);

// From a value already in memory; null fails.
[[nodiscard]] Result<GameAccessWire> deserialize_game_access_wire_value(const Json& value);
// From the JSON text of the grant itself, with the reader's nesting limit.
[[nodiscard]] Result<GameAccessWire> deserialize_game_access_wire(std::string_view text);

// What the front end sees of a grant: never its host, port or assignment id. Keys in ascending
// byte order: allowed, expiresAt, highestLevel, minLevel, reason, tier.
Json serialize_game_access_summary(const GameAccessWire& grant);

// A validated assignment of a game login server. Its address counts as a credential, so it
// is wiped whenever it is dropped.
struct GameAccessAssignment {
  SecretText host;  // a public dotted IPv4 literal, as received
  std::optional<SecretText> assignment_id;
  std::uint64_t expires_at = 0;
  std::uint16_t port = 0;  // always 8484

  GameAccessAssignment() = default;
  GameAccessAssignment(GameAccessAssignment&&) noexcept = default;
  GameAccessAssignment& operator=(GameAccessAssignment&& other) noexcept;
  GameAccessAssignment(const GameAccessAssignment&) = delete;
  GameAccessAssignment& operator=(const GameAccessAssignment&) = delete;
  ~GameAccessAssignment();
};

void zeroize_tunnel_credentials(GameAccessAssignment& assignment);

// The stored grant: the assignment in force, every host handed out under it and how many
// replacements were asked for.
struct GameAccessGrant {
  GameAccessAssignment assignment;
  std::unordered_set<std::string> tried_hosts;
  std::uint64_t replacement_count = 0;
};

// Does not look at `allowed`; callers test it first.
[[nodiscard]] Result<GameAccessAssignment> validate_game_access(const GameAccessWire& grant);

// 1 to 256 bytes of ASCII letters, digits, '-', '.' and '_'.
[[nodiscard]] Status is_valid_assignment_id(std::string_view id);

GameAccessGrant init_game_access_grant(GameAccessAssignment assignment);

}  // namespace zarn::play
