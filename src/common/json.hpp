#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zarn {

// Every JSON we write keeps its members in the order they were inserted.
using Json = nlohmann::ordered_json;

namespace json {

inline constexpr int MAX_DEPTH = 128;

// Reads a document from outside (files, mirrors, the web service, the page). Refuses what
// nlohmann would accept silently: a byte-order mark, duplicate keys in one object, and
// nesting deeper than MAX_DEPTH.
[[nodiscard]] Result<Json> parse_strict(std::string_view text);

// Serialises without throwing: invalid UTF-8 in a string becomes an error text.
[[nodiscard]] Result<std::string> dump(const Json& value);

// A 32-bit float as its own shortest digits (0.1f is 0.1, not 0.10000000149), null when it is
// not finite, which is how the writer would show it anyway.
Json f32_json(float value);

// Describes a value the way type errors name it, e.g. "integer `-1`" or "string \"x\"".
std::string describe(const Json& value);

// Typed conversions of one value with serde-like error texts ("invalid type: ...").
[[nodiscard]] Result<std::string> as_string(const Json& v);
[[nodiscard]] Result<bool> as_bool(const Json& v);
[[nodiscard]] Result<std::int32_t> as_i32(const Json& v);
[[nodiscard]] Result<std::uint32_t> as_u32(const Json& v);
[[nodiscard]] Result<std::int64_t> as_i64(const Json& v);
[[nodiscard]] Result<std::uint64_t> as_u64(const Json& v);
[[nodiscard]] Result<std::uint8_t> as_u8(const Json& v);
[[nodiscard]] Result<std::uint16_t> as_u16(const Json& v);
[[nodiscard]] Result<float> as_f32(const Json& v);
[[nodiscard]] Result<double> as_f64(const Json& v);

}  // namespace json
}  // namespace zarn
