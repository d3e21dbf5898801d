#include "config/ini_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/unicode_text.hpp"
#include "config/config_file.hpp"

namespace zarn::config {
namespace {


std::string_view unquote(std::string_view value) {
  if (value.size() >= 2) {
    for (char q : {'"', '\''}) {
      if (value.front() == q && value.back() == q) return value.substr(1, value.size() - 2);
    }
  }
  return value;
}

std::string_view without_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The decimal exponent of the leading significant digit, used only when a value lies beyond
// what a double can hold: above zero means huge, below means tiny.
long long magnitude(std::string_view mantissa, long long exponent) {
  auto point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  auto first = whole.find_first_not_of('0');
  if (first != std::string_view::npos)
    return exponent + static_cast<long long>(whole.size() - first);
  auto lead = fraction.find_first_not_of('0');
  if (lead == std::string_view::npos) return std::numeric_limits<long long>::min();
  return exponent - static_cast<long long>(lead);
}

}  // namespace

bool strip_byte_order_mark(std::string_view& text) {
  if (!text.starts_with(BOM)) return false;
  text.remove_prefix(BOM.size());
  return true;
}

Result<DecodedText> decode_ini_text(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return fail(std::string(UTF16_REFUSAL));
  if (text::is_valid_utf8(bytes)) return DecodedText{std::string(bytes), IniEncoding::Utf8};
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char ch : bytes) text::append_utf8(text, static_cast<unsigned char>(ch));
  return DecodedText{std::move(text), IniEncoding::SingleByte};
}

std::string encode_ini_text(std::string_view text, IniEncoding encoding) {
  if (encoding == IniEncoding::Utf8) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto cp = text::decode_utf8_at(text, pos);
    if (!cp) {
      bytes.push_back('?');
      ++pos;
      continue;
    }
    bytes.push_back(*cp <= 0xFF ? static_cast<char>(*cp) : '?');
  }
  return bytes;
}

std::vector<std::string_view> split_ini_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string_view trim_ini(std::string_view text) { return text::trim_white_space(text); }

std::optional<std::string> parse_ini_section_header(std::string_view trimmed_line) {
  if (trimmed_line.size() < 2 || trimmed_line.front() != '[' || trimmed_line.back() != ']')
    return std::nullopt;
  return std::string(trim_ini(trimmed_line.substr(1, trimmed_line.size() - 2)));
}

IniEntries parse_ini_text(std::string_view text) {
  strip_byte_order_mark(text);
  IniEntries entries;
  IniSection section;
  for (std::string_view raw : split_ini_lines(text)) {
    std::string_view line = trim_ini(raw);
    if (auto header = parse_ini_section_header(line)) {
      section = IniSection(std::move(*header));
      continue;
    }
    if (line.starts_with(';') || line.starts_with('#')) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_ini(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = unquote(trim_ini(line.substr(eq + 1)));
    entries.push_back({section, std::string(key), std::string(value)});
  }
  return entries;
}

Result<std::optional<IniEntries>> parse_ini_file(const std::filesystem::path& path) {
  auto bytes = read_config_ini_bytes(path);
  if (!bytes) return fail(bytes.error().with_context("Failed to load config file: "));
  if (!*bytes) return std::optional<IniEntries>();
  auto decoded = decode_ini_text(**bytes);
  if (!decoded) return fail(decoded.error());
  return std::optional(parse_ini_text(decoded->text));
}

std::optional<std::string> ini_lookup(const IniEntries& entries, std::string_view section,
                                      std::string_view key) {
  for (const auto& entry : entries) {
    if (text::ascii_iequals(entry.section, section) && text::ascii_iequals(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

bool ini_bool(const IniEntries& entries, std::string_view section, std::string_view key,
              bool fallback) {
  auto value = ini_lookup(entries, section, key);
  if (!value) return fallback;
  return text::ascii_iequals(*value, "true");
}

std::optional<std::uint32_t> ini_general_int(const IniEntries& entries, std::string_view key) {
  auto value = ini_lookup(entries, "general", key);
  if (!value) value = ini_lookup(entries, "", key);
  if (!value) return std::nullopt;
  return read_ini_u32(trim_ini(*value));
}

std::optional<std::uint32_t> read_ini_u32(std::string_view text) {
  text = without_plus(text);
  if (!all_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> read_ini_i32(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative) {
    text.remove_prefix(1);
  } else {
    text = without_plus(text);
  }
  if (!all_digits(text)) return std::nullopt;
  std::int64_t magnitude_value = 0;
  for (char c : text) {
    magnitude_value = magnitude_value * 10 + (c - '0');
    if (magnitude_value > 2147483648LL) return std::nullopt;
  }
  std::int64_t value = negative ? -magnitude_value : magnitude_value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<float> read_ini_f32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  for (std::string_view word : {"inf", "infinity"}) {
    if (text::ascii_iequals(text, word)) return sign * std::numeric_limits<float>::infinity();
  }
  if (text::ascii_iequals(text, "nan")) return sign * std::numeric_limits<float>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with at least one digit before the exponent
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = text.substr(0, i);
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return sign * value;
  // Beyond the float range: round through a double, which holds far more of it.
  double wide = 0;
  auto [wide_end, wide_ec] = std::from_chars(text.data(), text.data() + text.size(), wide);
  if (wide_ec == std::errc() && wide_end == text.data() + text.size())
    return sign * static_cast<float>(wide);
  bool huge = magnitude(mantissa, exponent) > 0;
  return sign * (huge ? std::numeric_limits<float>::infinity() : 0.0f);
}

}  // namespace zarn::config
