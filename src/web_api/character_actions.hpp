#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

// The character actions answer {message, success} ({message, newStat, remaining, success}
// for the stats) also when the service refuses; only the transport, an unreadable reply and
// an expired token are errors.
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
