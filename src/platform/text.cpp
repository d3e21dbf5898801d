#include "platform/text.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn::platform {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or of its maximal ill-formed prefix as a
// negative number (at least one byte), following the Unicode practice for U+FFFD.
std::ptrdiff_t sequence_at(std::string_view s, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(s[at]);
  if (lead < 0x80) return 1;
  int trailing = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2, lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    trailing = 2;
  } else if (lead == 0xED) {
    trailing = 2, hi = 0x9F;
  } else if (lead == 0xF0) {
    trailing = 3, lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3, hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t next = at + 1;
  for (int k = 0; k < trailing; ++k, ++next) {
    if (next >= s.size()) return -static_cast<std::ptrdiff_t>(next - at);
    const auto b = static_cast<std::uint8_t>(s[next]);
    if (b < lo || b > hi) return -static_cast<std::ptrdiff_t>(next - at);
    lo = 0x80;
    hi = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(next - at);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(REPLACEMENT);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace zarn::platform
