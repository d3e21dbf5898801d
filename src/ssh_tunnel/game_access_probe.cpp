#include "ssh_tunnel/game_access_probe.hpp"

#include <array>
#include <vector>

namespace zarn::ssh_tunnel {
namespace {

constexpr std::array<std::string_view, 3> FAILURE_CODES = {"connect_timeout", "connection_refused",
                                                           "invalid_glimmer_hello"};
constexpr std::uint16_t HELLO_VERSION = 83;
constexpr std::uint16_t MIN_HELLO_LENGTH = 13;
constexpr std::uint16_t MAX_HELLO_LENGTH = 64;

std::uint16_t little_endian(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

std::string_view probe_failure_code(ProbeOutcome outcome) {
  auto index = static_cast<std::size_t>(outcome);
  return index < FAILURE_CODES.size() ? FAILURE_CODES[index] : std::string_view();
}

bool is_game_server_hello(std::uint16_t length, std::span<const std::uint8_t> hello) {
  if (length < MIN_HELLO_LENGTH || length > MAX_HELLO_LENGTH || hello.size() < 4) return false;
  return little_endian(hello.subspan(0, 2)) == HELLO_VERSION &&
         little_endian(hello.subspan(2, 2)) + MIN_HELLO_LENGTH == length;
}

bool read_exact_before(platform::ProbeSocket& socket, std::span<std::uint8_t> buffer,
                       Clock::Instant start) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto left = start + GAME_PROBE_BUDGET - clock().now();
    if (left <= Clock::Duration::zero()) return false;
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(left);
    if (!socket.set_receive_timeout(millis)) return false;
    auto n = socket.receive(buffer.subspan(filled));
    if (!n && n.error() == platform::ReceiveFailure::Interrupted) continue;
    if (!n) return false;
    filled += *n;
  }
  return true;
}

ProbeOutcome probe_assigned_game_server(Ipv4Address address, std::uint16_t port) {
  auto start = clock().now();
  auto socket = platform::ProbeSocket::connect(address, port, GAME_PROBE_BUDGET);
  if (!socket) {
    return socket.error() == platform::ConnectFailure::Refused ? ProbeOutcome::ConnectionRefused
                                                               : ProbeOutcome::ConnectTimeout;
  }
  std::array<std::uint8_t, 2> head{};
  if (!read_exact_before(*socket, head, start)) return ProbeOutcome::InvalidHello;
  auto length = little_endian(head);
  if (length < MIN_HELLO_LENGTH || length > MAX_HELLO_LENGTH) return ProbeOutcome::InvalidHello;
  std::vector<std::uint8_t> hello(length, 0);
  if (!read_exact_before(*socket, hello, start)) return ProbeOutcome::InvalidHello;
  return is_game_server_hello(length, hello) ? ProbeOutcome::Reachable : ProbeOutcome::InvalidHello;
}

ProbeOutcome probe_game_access_server(const play::GameAccessAssignment& assignment) {
  auto address = parse_public_ipv4_field(assignment.host.reveal(), play::GAME_ACCESS_HOST_FIELD);
  if (!address) return ProbeOutcome::InvalidHello;
  return probe_assigned_game_server(*address, assignment.port);
}

}  // namespace zarn::ssh_tunnel
