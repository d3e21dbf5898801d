#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zarn {

// The process-wide records of the play path, which belong to several modules, are always locked
// in this order when more than one is held. TUNNEL_CONNECTING and SSH_TUNNEL_PROCESS are each
// locked alone or inside TUNNEL_TRANSPORT, never together.
enum class LockRank : std::uint8_t {
  Unranked = 0,  // a record that is never locked together with another
  PlayState = 1,
  LiveSelection = 2,
  TunnelTransport = 3,
  TunnelConnecting = 4,
  SshTunnelProcess = 5,
};

namespace lock_order {

#ifdef ZARN_TEST_BUILD
// Test builds record the ranks each thread holds and report a lock taken out of order.
void acquiring(LockRank rank);
void released(LockRank rank);

// Replaces the report of an out-of-order lock (by default a message and an abort); an empty
// handler restores the default.
void set_violation_handler_for_tests(std::function<void(const std::string&)> handler);

// How many ranked locks the calling thread holds now.
std::size_t held_lock_count_for_tests();
#else
inline void acquiring(LockRank) {}
inline void released(LockRank) {}
#endif

}  // namespace lock_order

}  // namespace zarn
