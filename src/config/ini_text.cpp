#include "config/ini_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "config/config_file.hpp"

namespace zarn::config {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, char32_t* out = nullptr) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char first = b(0);
  if (first < 0x80) {
    if (out) *out = first;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((first & 0xE0) == 0xC0) {
    len = 2, cp = first & 0x1F, min = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    len = 3, cp = first & 0x0F, min = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    len = 4, cp = first & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (out) *out = cp;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = utf8_sequence(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
  if (is_valid_utf8(bytes)) return DecodedText{std::string(bytes), IniEncoding::Utf8};
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      text.push_back(ch);
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return DecodedText{std::move(text), IniEncoding::SingleByte};
}

std::string encode_ini_text(std::string_view text, IniEncoding encoding) {
  if (encoding == IniEncoding::Utf8) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t n = utf8_sequence(text, &cp);
    if (n == 0) {
      bytes.push_back('?');
      text.remove_prefix(1);
      continue;
    }
    bytes.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    text.remove_prefix(n);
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

std::string_view trim_ini(std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t n = utf8_sequence(text, &cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    char32_t cp = 0;
    std::size_t n = utf8_sequence(text.substr(start), &cp);
    if (n != text.size() - start || !is_unicode_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> parse_ini_section_header(std::string_view trimmed_line) {
  if (trimmed_line.size() < 2 || trimmed_line.front() != '[' || trimmed_line.back() != ']')
    return std::nullopt;
  return std::string(trim_ini(trimmed_line.substr(1, trimmed_line.size() - 2)));
}

IniEntries parse_ini_text(std::string_view text) {
  strip_byte_order_mark(text);
  IniEntries entries;
  std::string section;
  for (std::string_view raw : split_ini_lines(text)) {
    std::string_view line = trim_ini(raw);
    if (auto header = parse_ini_section_header(line)) {
      section = std::move(*header);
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
  if (!bytes) return fail("Failed to load config file: " + bytes.error());
  if (!*bytes) return std::optional<IniEntries>();
  auto decoded = decode_ini_text(**bytes);
  if (!decoded) return fail(decoded.error());
  return std::optional(parse_ini_text(decoded->text));
}

std::optional<std::string> ini_lookup(const IniEntries& entries, std::string_view section,
                                      std::string_view key) {
  for (const auto& entry : entries) {
    if (ascii_iequals(entry.section, section) && ascii_iequals(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

bool ini_bool(const IniEntries& entries, std::string_view section, std::string_view key,
              bool fallback) {
  auto value = ini_lookup(entries, section, key);
  if (!value) return fallback;
  return ascii_iequals(*value, "true");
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
    if (ascii_iequals(text, word)) return sign * std::numeric_limits<float>::infinity();
  }
  if (ascii_iequals(text, "nan")) return sign * std::numeric_limits<float>::quiet_NaN();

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
