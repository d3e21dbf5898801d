#include "auto_login/login_record.hpp"

#include "auto_login/login_keys.hpp"
#include "common/unicode_text.hpp"

namespace zarn::auto_login {
namespace {

constexpr std::string_view TOO_LONG = "Username or password too long";

void append_text(Bytes& out, std::string_view text) {
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void append_credentials(Bytes& out, std::string_view username, std::string_view password) {
  append_text(out, username);
  append_text(out, password);
}

std::string text_at(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size) {
  auto field = record.subspan(offset, size);
  return text::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
}

}  // namespace

Bytes xor_with_key(std::span<const std::uint8_t> bytes, std::string_view key) {
  Bytes out(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] ^= static_cast<std::uint8_t>(key[i % key.size()]);
  return out;
}

Bytes scramble_saved_login(std::span<const std::uint8_t> bytes) {
  return xor_with_key(bytes, SAVED_LOGIN_KEY);
}
Bytes scramble_auto_login(std::span<const std::uint8_t> bytes) {
  return xor_with_key(bytes, AUTO_LOGIN_KEY);
}

std::optional<std::uint32_t> valid_channel(std::optional<std::uint32_t> channel) {
  if (channel && *channel >= 1 && *channel <= 10) return channel;
  return std::nullopt;
}

Result<Bytes> saved_login_record(std::string_view username, const SecretText& password) {
  if (username.size() > MAX_FIELD_BYTES || password.size() > MAX_FIELD_BYTES)
    return fail(std::string(TOO_LONG));
  Bytes record;
  append_credentials(record, username, password.reveal());
  return record;
}

Result<Bytes> auto_login_record(const AutoLogin& login) {
  const auto channel = valid_channel(login.channel);
  if (login.username.size() > MAX_FIELD_BYTES || login.password.size() > MAX_FIELD_BYTES)
    return fail(std::string(TOO_LONG));
  Bytes record;
  append_credentials(record, login.username, login.password.reveal());
  const bool character = login.character_id.has_value();
  if (character || channel)
    record.push_back(static_cast<std::uint8_t>((character ? 1 : 0) | (channel ? 2 : 0)));
  if (character) {
    std::string_view name =
        login.character_name ? std::string_view(*login.character_name) : std::string_view();
    if (name.size() > MAX_FIELD_BYTES) return fail("Character name too long");
    const auto id = static_cast<std::uint32_t>(*login.character_id);
    for (int shift = 0; shift < 32; shift += 8)
      record.push_back(static_cast<std::uint8_t>(id >> shift));
    append_text(record, name);
  }
  if (channel) record.push_back(static_cast<std::uint8_t>(*channel));
  return record;
}

std::optional<std::string> record_username(std::span<const std::uint8_t> record) {
  if (record.empty()) return std::nullopt;
  const std::size_t u = record[0];
  if (record.size() < 1 + u) return std::nullopt;
  return text_at(record, 1, u);
}

std::optional<std::pair<std::string, std::string>> record_credentials(
    std::span<const std::uint8_t> record) {
  if (record.empty()) return std::nullopt;
  const std::size_t u = record[0];
  if (record.size() < u + 2) return std::nullopt;
  const std::size_t p = record[1 + u];
  if (record.size() < u + 2 + p) return std::nullopt;
  return std::pair(text_at(record, 1, u), text_at(record, 2 + u, p));
}

bool record_lengths_fill(std::span<const std::uint8_t> record) {
  if (record.empty()) return false;
  const std::size_t u = record[0];
  if (record.size() < u + 2) return false;
  return record.size() == u + 2 + record[1 + u];
}

}  // namespace zarn::auto_login
