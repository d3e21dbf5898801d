#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/secret_text.hpp"

namespace zarn::play {

// URL-safe Base64 of RFC 4648 (`-` and `_`), without padding.
std::string encode_base64_url(std::span<const std::uint8_t> bytes);
std::string encode_base64_url(std::string_view bytes);

// The bytes of a non-empty, unpadded, URL-safe text that is exactly what encoding them gives
// again, so spare bits that are set are refused. Nothing for any other text. The decoded
// bytes may be secret and are wiped when dropped.
std::optional<SecretText> decode_base64_strict(std::string_view text);

}  // namespace zarn::play
