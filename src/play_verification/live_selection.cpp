#include "play_verification/live_selection.hpp"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <utility>

#include "common/observer_slot.hpp"
#include "common/process_state.hpp"
#include "common/runtime.hpp"
#include "play_verification/observers.hpp"
#include "play_verification/play_state.hpp"

namespace zarn::play {
namespace {

using LiveSelectionRecord =
    ProcessWide<std::optional<LiveServerSelection>, LockRank::LiveSelection>;

LiveSelectionRecord& live_selection() { return LiveSelectionRecord::instance(); }

// Never reset between tests: an expiry task left over from an earlier test must not find its
// number reused.
std::atomic<std::uint64_t>& live_selection_sequence() {
  static auto* counter = new std::atomic<std::uint64_t>(0);
  return *counter;
}

std::optional<LiveServerSelection> take_selection_out() {
  auto slot = live_selection().lock();
  return std::exchange(*slot, std::nullopt);
}

ObserverSlot<std::uint64_t, ExpiryEvent>& expiry_observer() {
  static auto* slot = new ObserverSlot<std::uint64_t, ExpiryEvent>();
  return *slot;
}

void report_expiry(std::uint64_t sequence, ExpiryEvent event) {
  expiry_observer().notify(sequence, event);
}

}  // namespace

Result<std::filesystem::path> check_installation(const std::filesystem::path& executable) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(executable, ec);
  if (ec || !std::filesystem::is_regular_file(canonical, ec))
    return fail(std::string(INSTALLATION_UNAVAILABLE));
  std::ifstream probe(canonical, std::ios::binary);
  if (!probe) return fail(std::string(INSTALLATION_UNAVAILABLE));
  return canonical;
}

Result<tunnel::TunnelStatusView> select_live_server(std::uint32_t server_selection,
                                                    std::filesystem::path executable) {
  take_live_selection();
  auto installation = check_installation(executable);
  if (!installation) return fail(installation.error());
  if (server_selection >= SERVER_SELECTION_LIMIT) return fail(std::string(INVALID_SELECTION));
  record_live_selection(tunnel::TransportBinding{}, std::move(*installation), server_selection);
  return tunnel::get_tunnel_status();
}

std::uint64_t record_live_selection(tunnel::TransportBinding binding,
                                    std::filesystem::path installation,
                                    std::uint32_t server_selection) {
  LiveServerSelection selection{
      std::move(binding), std::move(installation), {}, 0, server_selection};
  selection.sequence = live_selection_sequence().fetch_add(1);
  selection.deadline = clock().now() + LIVE_SELECTION_LIFETIME;
  std::uint64_t sequence = selection.sequence;
  std::optional<LiveServerSelection> replaced;
  {
    auto slot = live_selection().lock();
    replaced = std::exchange(*slot, std::move(selection));
  }
  replaced.reset();
  expire_live_selection_task(sequence);
  return sequence;
}

std::optional<std::string> live_server_key(const std::optional<GameEndpoint>& endpoint) {
  if (!endpoint) return std::nullopt;
  return fmt::format("{}|{}|{}", endpoint->host, endpoint->port, endpoint->expires_at);
}

void take_live_selection() {
  // The transport is let go after the selection lock is released: shutting a tunnel down may
  // wait.
  if (auto taken = take_selection_out()) tunnel::stop_active_transport(std::move(taken->binding));
}

void clear_live_selection_if(std::uint64_t sequence) {
  std::optional<LiveServerSelection> taken;
  {
    auto slot = live_selection().lock();
    if (*slot && (*slot)->sequence == sequence) taken = std::exchange(*slot, std::nullopt);
  }
  if (!taken) {
    report_expiry(sequence, ExpiryEvent::FoundOther);
    return;
  }
  tunnel::stop_active_transport(std::move(taken->binding));
  report_expiry(sequence, ExpiryEvent::Cleared);
}

void expire_live_selection_task(std::uint64_t sequence) {
  // A timer of the I/O loop rather than a sleeping worker, so launches in a row do not each
  // hold a thread for 20 seconds; its deadline is fixed now on the clock of this moment.
  runtime::spawn_after(LIVE_SELECTION_LIFETIME, [sequence] { clear_live_selection_if(sequence); });
  report_expiry(sequence, ExpiryEvent::Waiting);
}

bool live_selection_allows_play() {
  auto slot = live_selection().lock();
  if (!*slot || clock().now() >= (*slot)->deadline) return false;
  const tunnel::TransportBinding& binding = (*slot)->binding;
  return !binding.needs_transport || tunnel::transport_ready_for(binding.transport_sequence);
}

Result<tunnel::TransportBinding> pass_play_gate(std::uint32_t server_selection,
                                                const std::filesystem::path& installation) {
  std::optional<LiveServerSelection> taken = take_selection_out();
  if (!taken) {
    require_reverification();
    return fail(std::string(GATE_NO_SELECTION));
  }
  auto refuse = [&](std::string_view text) -> Result<tunnel::TransportBinding> {
    tunnel::stop_active_transport(std::move(taken->binding));
    require_reverification();
    return fail(std::string(text));
  };
  bool same_request = taken->server_selection == server_selection &&
                      taken->installation.native() == installation.native() &&
                      clock().now() < taken->deadline;
  if (!same_request) return refuse(GATE_EXPIRED);
  if (taken->binding.needs_transport &&
      !tunnel::transport_ready_for(taken->binding.transport_sequence)) {
    return refuse(GATE_TUNNEL_LOST);
  }
  return std::move(taken->binding);
}

std::optional<LiveSelectionSnapshot> peek_live_selection() {
  auto slot = live_selection().lock();
  if (!*slot) return std::nullopt;
  const LiveServerSelection& s = **slot;
  return LiveSelectionSnapshot{
      s.server_selection,           s.installation,           s.sequence, s.deadline,
      s.binding.transport_sequence, s.binding.needs_transport};
}

void set_expiry_observer(ExpiryObserver observer) { expiry_observer().set(std::move(observer)); }

}  // namespace zarn::play
