#include "access_grants/ssh_field_checks.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/unicode_text.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr std::string_view PRIVATE_KEY_BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view PRIVATE_KEY_END = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view CERTIFICATE_PREFIX = "ssh-ed25519-cert-v01@openssh.com AAAA";
constexpr std::string_view HOST_KEY_TYPE = "ssh-ed25519";

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 UTC.
constexpr std::int64_t EPOCH_IN_FILE_TIME = 116444736000000000;

std::string field_text(std::string_view pattern_before, std::string_view field,
                       std::string_view pattern_after) {
  std::string out(pattern_before);
  out += field;
  out += pattern_after;
  return out;
}

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Trims Unicode white space at the start only.
std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    auto c = text::decode_utf8_at(text, next);
    if (!c || !text::is_white_space(*c)) break;
    pos = next;
  }
  return text.substr(pos);
}

// Trims Unicode white space at the end only.
std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    auto c = text::decode_utf8_at(text, pos);
    if (!c) ++pos;
    bool blank = c && text::is_white_space(*c);
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::optional<Ipv4Address> parse_dotted_quad(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  Ipv4Address octets{};
  std::size_t part = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find('.', pos);
    std::string_view digits =
        text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
    if (digits.empty() || digits.size() > 3 || part >= 4) return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    unsigned value = 0;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value > 255) return std::nullopt;
    octets[part++] = static_cast<std::uint8_t>(value);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (part != 4) return std::nullopt;
  return octets;
}

bool is_refused_range(const Ipv4Address& a) {
  if (a == Ipv4Address{0, 0, 0, 0} || a == Ipv4Address{255, 255, 255, 255}) return true;
  if (a[0] == 127 || a[0] == 10) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  return a[0] >= 224 && a[0] <= 239;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

Result<SecretText> require_grant_text(std::optional<SecretText> text, std::string_view field) {
  if (!text || text::trim_white_space(text->reveal()).empty())
    return fail(field_text("SSH tunnel response omitted ", field, ""));
  return std::move(*text);
}

Result<Ipv4Address> parse_ipv4_literal_field(std::string_view text, std::string_view field) {
  auto address = parse_dotted_quad(text);
  if (!address) return fail(field_text("SSH tunnel ", field, " was not a literal IPv4 address"));
  return *address;
}

Result<Ipv4Address> parse_public_ipv4_field(std::string_view text, std::string_view field) {
  auto address = parse_ipv4_literal_field(text, field);
  if (!address) return fail(std::move(address).error());
  if (is_refused_range(*address))
    return fail(field_text("", field, " was not a public IPv4 address"));
  return *address;
}

Status validate_ssh_username(std::string_view username) {
  if (username.empty() || username.size() > MAX_SSH_USERNAME_BYTES)
    return fail(std::string(BAD_USERNAME));
  for (char ch : username) {
    auto c = static_cast<unsigned char>(ch);
    if (!ascii_alnum(c) && c != '_' && c != '-') return fail(std::string(BAD_USERNAME));
  }
  return {};
}

Result<SecretText> validate_ssh_host_key(std::string_view host_key) {
  std::string_view trimmed = text::trim_white_space(host_key);
  if (trimmed.find_first_of("\r\n") != std::string_view::npos)
    return fail(std::string(HOST_KEY_LINES));
  auto words = split_words(trimmed);
  if (words.size() != 2 || words[0] != HOST_KEY_TYPE || !words[1].starts_with("AAAA"))
    return fail(std::string(HOST_KEY_FORM));
  return SecretText(trimmed);
}

Status validate_ssh_private_key(std::string_view private_key) {
  if (private_key.size() > MAX_SSH_KEY_BYTES ||
      !trim_start(private_key).starts_with(PRIVATE_KEY_BEGIN) ||
      !trim_end(private_key).ends_with(PRIVATE_KEY_END))
    return fail(std::string(BAD_PRIVATE_KEY));
  return {};
}

Status validate_ssh_certificate(std::string_view certificate) {
  if (certificate.size() > MAX_SSH_KEY_BYTES) return fail(std::string(BAD_CERTIFICATE));
  std::string_view trimmed = text::trim_white_space(certificate);
  if (trimmed.find('\n') != std::string_view::npos || !trimmed.starts_with(CERTIFICATE_PREFIX))
    return fail(std::string(BAD_CERTIFICATE));
  return {};
}

Status check_ssh_credentials_lifetime(std::uint64_t expires_at) {
  auto now = ssh_unix_now();
  if (!now) return fail(std::move(now).error());
  std::uint64_t earliest = saturating_add(*now, MIN_CREDENTIAL_LIFETIME_SECONDS);
  std::uint64_t latest = saturating_add(*now, MAX_CREDENTIAL_LIFETIME_SECONDS);
  if (expires_at < earliest || expires_at > latest) return fail(std::string(BAD_LIFETIME));
  return {};
}

Result<std::uint64_t> ssh_unix_now() {
  using FileTime = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  auto since_unix = std::chrono::duration_cast<FileTime>(clock().wall_now().time_since_epoch());
  // On the 1601 scale, as the Windows clock reads; the epoch check and the rounding follow it.
  std::int64_t reading = since_unix.count() + EPOCH_IN_FILE_TIME;
  if (reading < EPOCH_IN_FILE_TIME) return fail(std::string(CLOCK_BEFORE_EPOCH));
  return static_cast<std::uint64_t>((reading - EPOCH_IN_FILE_TIME) / 10'000'000);
}

}  // namespace zarn::ssh_tunnel
