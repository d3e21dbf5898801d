#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

// Reading crash metadata and upload replies, whose producers name the same member in several
// ways ("exception_code", "exceptionCode", "Exception Code") and at any depth.
namespace zarn::crash_upload {

// The ASCII letters and digits of `key`, lower-cased.
std::string normalize_json_key(std::string_view key);

// The first member whose normalised key is one of `keys` (already normalised): in an object
// its own members first, in ascending key order, then depth first into each member's value in
// the same order; in an array its elements in order.
const Json* find_json_member(const Json& value, const std::vector<std::string>& keys);

// The member found for any alias, as text: a string's content, a number's or a literal's JSON
// text, the compact JSON of anything else.
std::optional<std::string> find_json_text(const Json& value,
                                          std::span<const std::string_view> aliases);
inline std::optional<std::string> find_json_text(const Json& value,
                                                 std::initializer_list<std::string_view> aliases) {
  return find_json_text(value, std::span(aliases.begin(), aliases.size()));
}

bool has_exception_metadata(const Json& value);

// One JSON value, with one leading byte-order mark dropped; "invalid <label>: <message>".
[[nodiscard]] Result<Json> parse_report_json(std::string_view text, std::string_view label);

}  // namespace zarn::crash_upload
