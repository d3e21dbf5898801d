#include "server_catalog/hello_probe.hpp"

#include <algorithm>
#include <array>

#include "common/clock.hpp"

namespace zarn::server_catalog {
namespace {

constexpr std::uint16_t HELLO_VERSION = 83;
constexpr std::uint16_t MIN_HELLO_LENGTH = 13;
constexpr std::uint16_t MAX_HELLO_LENGTH = 64;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool hello_is_valid(std::uint16_t length, std::span<const std::uint8_t> rest) {
  if (length < MIN_HELLO_LENGTH || length > MAX_HELLO_LENGTH || rest.size() != length) return false;
  return le16(rest.data()) == HELLO_VERSION && length == le16(rest.data() + 2) + 13;
}

std::optional<std::uint64_t> probe_game_server(const platform::Ipv4Endpoint& endpoint) {
  const Clock::Instant start = clock().now();
  const Clock::Instant deadline = start + PROBE_BUDGET;
  auto connection = platform::TimedTcpConnection::connect(endpoint, deadline);
  if (!connection) return std::nullopt;

  std::array<std::uint8_t, 2> prefix{};
  if (!connection->read_exact(prefix, deadline)) return std::nullopt;
  std::uint16_t length = le16(prefix.data());
  if (length < MIN_HELLO_LENGTH || length > MAX_HELLO_LENGTH) return std::nullopt;

  std::array<std::uint8_t, MAX_HELLO_LENGTH> rest{};
  std::span<std::uint8_t> body(rest.data(), length);
  if (!connection->read_exact(body, deadline)) return std::nullopt;
  if (!hello_is_valid(length, body)) return std::nullopt;

  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - start);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

std::optional<std::uint64_t> probe_server_pair(const platform::Ipv4Endpoint& first,
                                               const platform::Ipv4Endpoint& second) {
  auto a = probe_game_server(first);
  if (!a) return std::nullopt;
  auto b = probe_game_server(second);
  if (!b) return std::nullopt;
  return std::max(*a, *b);
}

}  // namespace zarn::server_catalog
