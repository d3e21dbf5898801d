#include <array>
#include <chrono>
#include <vector>

#include "common/clock.hpp"
#include "platform/loopback_ports.hpp"
#include "platform/probe_socket.hpp"
#include "ssh_tunnel/game_access_probe.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "tunnel/protocol/messages.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr auto READY_LIMIT = std::chrono::seconds(20);
constexpr auto ATTEMPT_LIMIT = std::chrono::milliseconds(800);
constexpr auto ATTEMPT_PAUSE = std::chrono::milliseconds(100);
constexpr std::array<std::uint8_t, 4> LOOPBACK = {127, 0, 0, 1};

bool read_exact(platform::ProbeSocket& socket, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = socket.receive(buffer.subspan(filled));
    if (!n && n.error() == platform::ReceiveFailure::Interrupted) continue;
    if (!n) return false;
    filled += *n;
  }
  return true;
}

// One connection to the login port's forward: true when it answered with a game server hello.
bool forward_answers_hello() {
  auto socket = platform::ProbeSocket::connect(LOOPBACK, LOGIN_FORWARD_PORT, ATTEMPT_LIMIT);
  if (!socket) return false;
  (void)socket->set_receive_timeout(ATTEMPT_LIMIT);
  std::array<std::uint8_t, 2> head{};
  if (!read_exact(*socket, head)) return false;
  auto length = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
  if (length < 13 || length > 64) return false;
  std::vector<std::uint8_t> hello(length, 0);
  return read_exact(*socket, hello) && is_game_server_hello(length, hello);
}

Status fail_if_ended(platform::ChildProcess& child, std::string_view ended_message) {
  auto tested = ZARN_TRY(map_process_inspect_error(child.try_wait()));
  if (!tested) return {};
  if (ended_message.empty())
    return fail("Secure tunnel exited before it was ready (" + platform::child_exit_text(*tested) +
                ")");
  return fail(std::string(ended_message));
}

}  // namespace

Status wait_for_forward_ready(platform::ChildProcess& child) {
  auto deadline = clock().now() + READY_LIMIT;
  for (;;) {
    if (clock().now() >= deadline) return fail("Secure tunnel did not become ready in time");
    ZARN_TRY_VOID(fail_if_ended(child, {}));
    if (forward_answers_hello()) {
      ZARN_TRY_VOID(fail_if_ended(child, "Secure tunnel exited during readiness verification"));
      // Only an answer through our own client's listeners counts: something else that
      // listens on these ports is never taken for the tunnel.
      if (platform::process_listens_on_loopback(child.pid(), tunnel::protocol::GAME_PORTS))
        return {};
    }
    clock().sleep_for(ATTEMPT_PAUSE);
  }
}

}  // namespace zarn::ssh_tunnel
