#pragma once

// The latency probe of a game server: a TCP connection whose first packet, the server's
// hello, must arrive whole and well-formed within one budget counted from before the
// connection attempt. Nothing is ever sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/net/timed_tcp.hpp"

namespace zarn::server_catalog {

inline constexpr auto PROBE_BUDGET = std::chrono::milliseconds(1200);
inline constexpr std::uint16_t GAME_PORT = 7575;

// Whether the L bytes after the length field make a hello: L from 13 to 64, version 83 and
// L equal to the text length plus 13.
bool hello_is_valid(std::uint16_t length, std::span<const std::uint8_t> rest);

// Whole milliseconds from before the connection attempt until the hello was read, or none.
std::optional<std::uint64_t> probe_game_server(const platform::Ipv4Endpoint& endpoint);

// The larger latency when both probes succeed; the second runs only after the first did.
std::optional<std::uint64_t> probe_server_pair(const platform::Ipv4Endpoint& first,
                                               const platform::Ipv4Endpoint& second);

}  // namespace zarn::server_catalog
