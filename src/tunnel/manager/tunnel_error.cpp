#include "tunnel/manager/tunnel_error.hpp"

#include <utility>

#include "common/unicode_text.hpp"

namespace zarn::tunnel {

std::string sanitize_tunnel_message(std::string message) {
  std::string kept;
  kept.reserve(message.size());
  bool blank = true;
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < message.size() && chars < TUNNEL_MESSAGE_MAX_CHARS; ++chars) {
    char32_t c = text::decode_utf8_lossy_at(message, pos);
    if (c == U'\r' || c == U'\n') c = U' ';
    if (!text::is_white_space(c)) blank = false;
    text::append_utf8(kept, c);
  }
  if (blank) return std::string(TUNNEL_FALLBACK_MESSAGE);
  return kept;
}

TunnelError new_tunnel_error(std::uint8_t code, std::string_view message) {
  return TunnelError(code, sanitize_tunnel_message(std::string(message)));
}

const std::string& tunnel_error_message(const TunnelError& error) { return error.message(); }

std::expected<std::string, TunnelError> require_tunnel_ticket(std::string ticket) {
  if (ticket.empty()) {
    return std::unexpected(
        new_tunnel_error(tunnel_code::REFUSED_LOCALLY, "Tunnel ticket was empty"));
  }
  return ticket;
}

}  // namespace zarn::tunnel
