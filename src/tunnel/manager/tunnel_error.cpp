#include "tunnel/manager/tunnel_error.hpp"

#include <utility>

namespace zarn::tunnel {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one scalar value at `pos`, advancing it; a malformed sequence yields U+FFFD and
// skips one byte.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return REPLACEMENT;
  }
  if (pos + length > text.size()) {
    ++pos;
    return REPLACEMENT;
  }
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return REPLACEMENT;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return REPLACEMENT;
  }
  pos += length;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string sanitize_tunnel_message(std::string message) {
  std::string kept;
  kept.reserve(message.size());
  bool blank = true;
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < message.size() && chars < TUNNEL_MESSAGE_MAX_CHARS; ++chars) {
    char32_t c = next_scalar(message, pos);
    if (c == U'\r' || c == U'\n') c = U' ';
    if (!is_white_space(c)) blank = false;
    append_utf8(kept, c);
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
