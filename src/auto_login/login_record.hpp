#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::auto_login {

using Bytes = std::vector<std::uint8_t>;

// Every text field is stored behind a one-byte length.
inline constexpr std::size_t MAX_FIELD_BYTES = 255;

struct AutoLogin {
  std::string username;
  SecretText password;
  std::optional<std::int32_t> character_id;
  std::optional<std::string> character_name;  // ignored without a character id
  std::optional<std::uint32_t> channel;       // only 1 to 10 is written
};

// Byte i is XORed with key[i % key.size()]; the same call undoes it.
Bytes xor_with_key(std::span<const std::uint8_t> bytes, std::string_view key);
// With the key of older saved logins; only used to read them.
Bytes scramble_saved_login(std::span<const std::uint8_t> bytes);
// With the key the game client reads auto_login.dat with.
Bytes scramble_auto_login(std::span<const std::uint8_t> bytes);

std::optional<std::uint32_t> valid_channel(std::optional<std::uint32_t> channel);

// The records before protection or scrambling.
[[nodiscard]] Result<Bytes> saved_login_record(std::string_view username,
                                               const SecretText& password);
[[nodiscard]] Result<Bytes> auto_login_record(const AutoLogin& login);

// Readers of a saved-login record: none when the record is cut short; text is decoded
// with U+FFFD for ill-formed UTF-8; bytes after the password are ignored.
std::optional<std::string> record_username(std::span<const std::uint8_t> record);
std::optional<std::pair<std::string, std::string>> record_credentials(
    std::span<const std::uint8_t> record);

// Whether the two length bytes account for exactly the record's size.
bool record_lengths_fill(std::span<const std::uint8_t> record);

}  // namespace zarn::auto_login
