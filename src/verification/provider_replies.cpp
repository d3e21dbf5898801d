#include "verification/provider_replies.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>

#include "common/clock.hpp"

namespace zarn::play {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 UTC.
constexpr std::int64_t EPOCH_IN_FILE_TIME = 116444736000000000;

constexpr std::string_view SERVICE_UNAVAILABLE = "Verification service is temporarily unavailable";

struct ProviderCode {
  std::string_view message;
  std::uint8_t kind;
};

constexpr std::array<ProviderCode, 8> PROVIDER_CODES{{
    {SERVICE_UNAVAILABLE, 1},
    {"Lease refresh proof was rejected", 8},
    {SERVICE_UNAVAILABLE, 1},
    {"Website login expired; sign in again", 2},
    {"Verification expired; start again", 5},
    {"Verification expired; start again", 5},
    {"Account access is unavailable", 3},
    {"No gateway is currently available; try again later", 1},
}};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

bool is_leap_year(std::uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  constexpr std::array<std::uint32_t, 12> DAYS{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::uint32_t>(y - era * 400);
  const std::uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilTime {
  std::uint32_t year, month, day, hour, minute, second;
};

std::optional<CivilTime> read_civil_time(std::string_view t) {
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto year = parse_fixed_digits(t, 0, 4);
  auto month = parse_fixed_digits(t, 5, 2);
  auto day = parse_fixed_digits(t, 8, 2);
  auto hour = parse_fixed_digits(t, 11, 2);
  auto minute = parse_fixed_digits(t, 14, 2);
  auto second = parse_fixed_digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(*year, *month) || *hour >= 24 || *minute >= 60 || *second >= 60) {
    return std::nullopt;
  }
  return CivilTime{*year, *month, *day, *hour, *minute, *second};
}

// The zone after the seconds and an optional fraction, as seconds to add to the local time to
// reach UTC; nothing when the rest of the text is not exactly one zone.
std::optional<std::int64_t> read_zone(std::string_view t) {
  std::size_t pos = 19;
  if (t[pos] == '.') {
    std::size_t digits = 0;
    while (pos + 1 + digits < t.size() && t[pos + 1 + digits] >= '0' && t[pos + 1 + digits] <= '9')
      ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    pos += 1 + digits;
  }
  if (pos >= t.size()) return std::nullopt;
  if (t[pos] == 'Z') return pos + 1 == t.size() ? std::optional<std::int64_t>(0) : std::nullopt;
  if (t[pos] != '+' && t[pos] != '-') return std::nullopt;
  if (t.size() != pos + 6 || t[pos + 3] != ':') return std::nullopt;
  auto hours = parse_fixed_digits(t, pos + 1, 2);
  auto minutes = parse_fixed_digits(t, pos + 4, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const std::int64_t offset = *hours * 3600LL + *minutes * 60LL;
  return t[pos] == '+' ? -offset : offset;
}

}  // namespace

VerificationFailure provider_failure(std::uint32_t code) {
  // Codes beyond the table have no meaning of their own; they count as the service failing.
  if (code >= PROVIDER_CODES.size()) return {std::string(SERVICE_UNAVAILABLE), 1};
  return {std::string(PROVIDER_CODES[code].message), PROVIDER_CODES[code].kind};
}

VerificationResult<std::uint64_t> unix_now() {
  using FileTime = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  auto since_unix = std::chrono::duration_cast<FileTime>(clock().wall_now().time_since_epoch());
  // On the 1601 scale, as the Windows clock reads; the epoch check and the rounding follow it.
  const std::int64_t reading = since_unix.count() + EPOCH_IN_FILE_TIME;
  if (reading < EPOCH_IN_FILE_TIME) return verification_failure(CLOCK_BEFORE_UNIX_EPOCH, 0);
  return static_cast<std::uint64_t>((reading - EPOCH_IN_FILE_TIME) / 10'000'000);
}

VerificationResult<std::uint64_t> check_lease_expiration(std::size_t encrypted_length,
                                                         std::string_view expiry, std::uint64_t now,
                                                         std::uint64_t allowance) {
  if (encrypted_length == 0 || encrypted_length > MAX_ENCRYPTED_LEASE_CHARS)
    return verification_failure(INVALID_ENCRYPTED_LEASE, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  auto parsed = parse_iso8601(expiry);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  const auto e = static_cast<std::uint64_t>(*parsed);
  const std::uint64_t latest =
      saturating_add(saturating_add(now, allowance), LEASE_EXPIRY_MARGIN_SECONDS);
  if (e <= now || e > latest)
    return verification_failure(INVALID_LEASE_EXPIRATION, FAILURE_KIND_LEASE_EXPIRY);
  return e;
}

VerificationResult<std::int64_t> parse_iso8601(std::string_view text) {
  auto malformed = [] {
    return verification_failure(MALFORMED_TIMESTAMP, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  };
  auto civil = read_civil_time(text);
  if (!civil) return malformed();
  auto to_utc = read_zone(text);
  if (!to_utc) return malformed();
  const std::int64_t local = days_from_civil(civil->year, civil->month, civil->day) * 86400 +
                             civil->hour * 3600LL + civil->minute * 60LL + civil->second;
  const std::int64_t seconds = local + *to_utc;
  if (seconds < 0) return malformed();
  return seconds;
}

std::optional<std::uint32_t> parse_fixed_digits(std::string_view text, std::size_t offset,
                                                std::size_t width) {
  if (offset > text.size() || width > text.size() - offset || width > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text.substr(offset, width)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

VerificationResult<void> check_provider_identifier(std::string_view text, std::size_t max_bytes) {
  const bool printable = std::ranges::all_of(text, [](char c) { return c >= '!' && c <= '~'; });
  if (text.empty() || text.size() > max_bytes || !printable)
    return verification_failure(MALFORMED_IDENTIFIER, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  return {};
}

}  // namespace zarn::play
