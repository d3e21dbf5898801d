#include "verification/lease_fields.hpp"

#include <algorithm>
#include <vector>

#include "tunnel/protocol/messages.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool identifier_byte(char c) {
  return ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '@' || c == '_';
}

LeaseResult<SecretText> decode_base64_sized(std::string_view text, std::size_t bytes,
                                            GatewayLeaseError error) {
  auto decoded = decode_base64_exact(text, bytes, error);
  if (decoded && decoded->size() != bytes) return std::unexpected(error);
  return decoded;
}

}  // namespace

LeaseCheck is_valid_identifier(std::string_view text) {
  if (text.empty() || text.size() > MAX_IDENTIFIER_BYTES || !ascii_alnum(text.front()) ||
      !ascii_alnum(text.back()) || !std::ranges::all_of(text, identifier_byte)) {
    return std::unexpected(GatewayLeaseError::IdentifierInvalid);
  }
  return {};
}

LeaseCheck is_valid_short_identifier(std::string_view text) {
  if (auto valid = is_valid_identifier(text); !valid) return valid;
  if (text.size() > MAX_SHORT_IDENTIFIER_BYTES ||
      text.find_first_of(":@") != std::string_view::npos) {
    return std::unexpected(GatewayLeaseError::IdentifierInvalid);
  }
  return {};
}

LeaseCheck is_public_ipv4(const std::array<std::uint8_t, 4>& address) {
  const auto [a, b, c, d] = address;
  (void)d;
  const bool refused = a == 0 || a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) ||
                       (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                       (a == 192 && b == 0 && (c == 0 || c == 2)) || (a == 192 && b == 168) ||
                       (a == 198 && (b == 18 || b == 19)) || (a == 198 && b == 51 && c == 100) ||
                       (a == 203 && b == 0 && c == 113) || a >= 224;
  if (refused) return std::unexpected(GatewayLeaseError::IpNotPublic);
  return {};
}

LeaseCheck has_expected_game_ports(std::span<const std::uint16_t> ports) {
  std::vector<std::uint16_t> sorted(ports.begin(), ports.end());
  std::vector<std::uint16_t> expected(tunnel::protocol::GAME_PORTS.begin(),
                                      tunnel::protocol::GAME_PORTS.end());
  std::ranges::sort(sorted);
  std::ranges::sort(expected);
  if (sorted != expected) return std::unexpected(GatewayLeaseError::PortsNotAllowlisted);
  return {};
}

LeaseResult<UtcSeconds> unix_to_datetime(std::uint64_t unix_seconds) {
  if (unix_seconds > LATEST_LEASE_TIMESTAMP)
    return std::unexpected(GatewayLeaseError::TimestampInvalid);
  return UtcSeconds(std::chrono::seconds(static_cast<std::int64_t>(unix_seconds)));
}

LeaseCheck check_lease_window(UtcSeconds issued_at, UtcSeconds expires_at,
                              std::chrono::system_clock::time_point now) {
  const std::int64_t n = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  const std::int64_t i = issued_at.time_since_epoch().count();
  const std::int64_t e = expires_at.time_since_epoch().count();
  if (e <= n) return std::unexpected(GatewayLeaseError::Expired);
  const std::int64_t lifetime = e - i;
  if (i > n + 5 || i < n - 120 || lifetime <= 0 || lifetime >= 121)
    return std::unexpected(GatewayLeaseError::LifetimeInvalid);
  return {};
}

LeaseResult<SecretText> decode_base64_exact(std::string_view text, std::size_t max_bytes,
                                            GatewayLeaseError error) {
  const std::size_t max_chars = (4 * max_bytes + 2) / 3;
  if (text.empty() || text.size() > max_chars) return std::unexpected(error);
  // decode_base64_strict refuses `=` and every character outside the URL-safe alphabet.
  auto decoded = decode_base64_strict(text);
  if (!decoded || decoded->empty() || decoded->size() > max_bytes) return std::unexpected(error);
  return std::move(*decoded);
}

LeaseResult<SecretText> decode_base64_16(std::string_view text, GatewayLeaseError error) {
  return decode_base64_sized(text, 16, error);
}

LeaseResult<SecretText> decode_base64_32(std::string_view text, GatewayLeaseError error) {
  return decode_base64_sized(text, 32, error);
}

}  // namespace zarn::play
