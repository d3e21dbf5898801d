#pragma once

// Who holds the launcher's loopback ports, so a tunnel's forwards are known to be its own.

#include <cstdint>
#include <optional>
#include <span>

namespace zarn::platform {

// The first of `ports` on 127.0.0.1 that something else listens on or holds, or nothing when
// each could be bound right now.
std::optional<std::uint16_t> first_busy_loopback_port(std::span<const std::uint16_t> ports);

// True when the process `pid` itself holds a listening socket on 127.0.0.1 for every one of
// `ports`.
bool process_listens_on_loopback(std::uint32_t pid, std::span<const std::uint16_t> ports);

}  // namespace zarn::platform
