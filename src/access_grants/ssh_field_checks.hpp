#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "common/secret_text.hpp"

// The small, strict checks every path that hands out SSH credentials or a game login server
// shares. Each fails with one user-facing text and has no side effect.
namespace zarn::ssh_tunnel {

inline constexpr std::size_t MAX_SSH_USERNAME_BYTES = 64;
inline constexpr std::size_t MAX_SSH_KEY_BYTES = 32768;
inline constexpr std::uint64_t MIN_CREDENTIAL_LIFETIME_SECONDS = 5;
inline constexpr std::uint64_t MAX_CREDENTIAL_LIFETIME_SECONDS = 86400;

inline constexpr std::string_view CLOCK_BEFORE_EPOCH = "System clock is before the Unix epoch";
inline constexpr std::string_view BAD_LIFETIME =
    "SSH tunnel credentials were expired or had an invalid lifetime";
inline constexpr std::string_view BAD_USERNAME = "SSH tunnel username was invalid";
inline constexpr std::string_view HOST_KEY_LINES = "SSH tunnel hostKey contained multiple lines";
inline constexpr std::string_view HOST_KEY_FORM =
    "SSH tunnel hostKey must be one ssh-ed25519 public key";
inline constexpr std::string_view BAD_PRIVATE_KEY =
    "SSH tunnel privateKey was not an OpenSSH private key";
inline constexpr std::string_view BAD_CERTIFICATE = "SSH tunnel certificate was invalid";

using Ipv4Address = std::array<std::uint8_t, 4>;

// The text unchanged (whitespace kept), unless it is absent or only whitespace:
// "SSH tunnel response omitted <field>".
[[nodiscard]] Result<SecretText> require_grant_text(std::optional<SecretText> text,
                                                    std::string_view field);

// A dotted-decimal IPv4 literal and nothing else: "SSH tunnel <field> was not a literal IPv4
// address".
[[nodiscard]] Result<Ipv4Address> parse_ipv4_literal_field(std::string_view text,
                                                           std::string_view field);

// A literal outside the loopback, private, link-local, multicast, unspecified and broadcast
// ranges: "<field> was not a public IPv4 address".
[[nodiscard]] Result<Ipv4Address> parse_public_ipv4_field(std::string_view text,
                                                          std::string_view field);

[[nodiscard]] Status validate_ssh_username(std::string_view username);

// The host key line to keep: the received text trimmed, the blank between its two words kept.
[[nodiscard]] Result<SecretText> validate_ssh_host_key(std::string_view host_key);

[[nodiscard]] Status validate_ssh_private_key(std::string_view private_key);

[[nodiscard]] Status validate_ssh_certificate(std::string_view certificate);

// The expiry must lie from now + 5 s to now + 86400 s, both ends included.
[[nodiscard]] Status check_ssh_credentials_lifetime(std::uint64_t expires_at);

// The wall clock of the process clock in whole Unix seconds.
[[nodiscard]] Result<std::uint64_t> ssh_unix_now();

}  // namespace zarn::ssh_tunnel
