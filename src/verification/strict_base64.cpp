#include "verification/strict_base64.hpp"

#include <array>

namespace zarn::play {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> DIGIT_VALUES = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i)
    values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return values;
}();

bool encodes_back_to(const SecretText& bytes, std::string_view text) {
  std::string again = encode_base64_url(bytes.reveal());
  const bool same = again == text;
  wipe_string(again);
  return same;
}

}  // namespace

std::string encode_base64_url(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(group >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t group = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
  out.push_back(ALPHABET[(group >> 18) & 63]);
  out.push_back(ALPHABET[(group >> 12) & 63]);
  if (rest == 2) out.push_back(ALPHABET[(group >> 6) & 63]);
  return out;
}

std::string encode_base64_url(std::string_view bytes) {
  return encode_base64_url(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<SecretText> decode_base64_strict(std::string_view text) {
  // One character alone carries only six bits: no byte can come of it.
  if (text.empty() || text.size() % 4 == 1) return std::nullopt;
  std::string decoded;
  decoded.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    const std::int8_t value = DIGIT_VALUES[static_cast<unsigned char>(c)];
    if (value < 0) {
      wipe_string(decoded);
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      decoded.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  SecretText bytes = SecretText::take(decoded);
  wipe_string(decoded);
  if (!encodes_back_to(bytes, text)) return std::nullopt;
  return bytes;
}

}  // namespace zarn::play
