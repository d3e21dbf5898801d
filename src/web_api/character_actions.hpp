#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

// What a character action answers, also when the service refuses; only the transport, an
// unreadable reply and an expired token are errors.
struct ActionReply {
  std::string message;
  bool success = false;

  static constexpr std::string_view RECORD = "ActionReply";
  static constexpr auto fields() {
    return std::tuple{json::field("message", &ActionReply::message),
                      json::field("success", &ActionReply::success)};
  }
};

// The stats update answers the changed stat as well.
struct StatsReply {
  std::string message;
  std::int64_t new_stat = 0;
  std::int64_t remaining = 0;
  bool success = false;

  static constexpr std::string_view RECORD = "StatsReply";
  static constexpr auto fields() {
    using R = StatsReply;
    return std::tuple{json::field("message", &R::message), json::field("newStat", &R::new_stat),
                      json::field("remaining", &R::remaining), json::field("success", &R::success)};
  }
};

[[nodiscard]] Result<Json> reorder_characters(const command::Services& services,
                                              const SecretText& token,
                                              std::span<const std::int32_t> character_ids);
[[nodiscard]] Result<Json> update_character_stats(const command::Services& services,
                                                  const SecretText& token,
                                                  std::int32_t character_id,
                                                  std::string_view stat_type, std::int32_t amount,
                                                  std::string_view payment_type);
[[nodiscard]] Result<Json> disconnect_character(const command::Services& services,
                                                const SecretText& token,
                                                std::string_view character_name,
                                                std::string_view action_type);

}  // namespace zarn::web_api
