#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zarn::tunnel {

inline constexpr std::size_t TUNNEL_MESSAGE_MAX_CHARS = 256;
inline constexpr std::string_view TUNNEL_FALLBACK_MESSAGE = "Tunnel operation failed";

// Kinds of tunnel failure, as the code byte of a TunnelError carries them.
namespace tunnel_code {
inline constexpr std::uint8_t REFUSED_LOCALLY = 0;
inline constexpr std::uint8_t AUTHENTICATION = 1;
inline constexpr std::uint8_t GATEWAY_IDENTITY = 2;
inline constexpr std::uint8_t LOCAL_LISTENER = 3;
inline constexpr std::uint8_t NETWORK = 4;
inline constexpr std::uint8_t PROTOCOL = 5;
inline constexpr std::uint8_t CONNECTION_LOST = 6;
}  // namespace tunnel_code

// The one error value of the tunnel layer: a one-line message that is safe to show to the
// player, and the kind of failure. Every message passes through sanitize_tunnel_message.
class TunnelError {
 public:
  const std::string& message() const { return message_; }
  std::uint8_t code() const { return code_; }

  friend TunnelError new_tunnel_error(std::uint8_t code, std::string_view message);
  friend bool operator==(const TunnelError&, const TunnelError&) = default;

 private:
  TunnelError(std::uint8_t code, std::string message) : message_(std::move(message)), code_(code) {}
  std::string message_;
  std::uint8_t code_;
};

TunnelError new_tunnel_error(std::uint8_t code, std::string_view message);

// Line breaks become spaces, the text is cut to 256 characters, and a blank result becomes
// "Tunnel operation failed". Bytes that are not UTF-8 become U+FFFD so the message can always
// be written into a JSON reply.
std::string sanitize_tunnel_message(std::string message);

// The display form: the message alone, never the code.
const std::string& tunnel_error_message(const TunnelError& error);

// An empty ticket (or other credential value) is refused before it reaches a transport.
[[nodiscard]] std::expected<std::string, TunnelError> require_tunnel_ticket(std::string ticket);

}  // namespace zarn::tunnel
