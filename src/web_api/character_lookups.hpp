#pragma once

#include <cstdint>
#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

inline constexpr std::string_view INVENTORY_FORBIDDEN =
    "Not authorized to view this character's inventory";

[[nodiscard]] Result<Json> get_character_appearance(const command::Services& services,
                                                    std::int32_t character_id);
[[nodiscard]] Result<Json> get_character_inventory(const command::Services& services,
                                                   const SecretText& token,
                                                   std::int32_t character_id);

// Always the store record {characterId, characterName, items}: a failure status or a body
// that is not JSON gives the empty one. Only the transport and reading the body can fail.
[[nodiscard]] Result<Json> get_character_fm_shop(const command::Services& services,
                                                 std::int32_t character_id);

// The store record made of what the service answered (null: nothing usable).
Json store_record(std::int32_t character_id, const Json* reply);

}  // namespace zarn::web_api
