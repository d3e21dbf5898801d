#include "common/unicode_text.hpp"

#include <locale.h>

#include <cwctype>

namespace zarn::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The C library's case tables of a UTF-8 locale, whatever locale the process runs in.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

constexpr std::string_view REPLACEMENT_TEXT = "\xEF\xBF\xBD";

// The length of the maximal ill-formed subsequence at `at` (at least one byte): the bytes that
// could still begin a well-formed sequence.
std::size_t ill_formed_length(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  int trailing = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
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
    return 1;
  }
  std::size_t next = at + 1;
  for (int k = 0; k < trailing && next < s.size(); ++k, ++next) {
    const auto b = static_cast<unsigned char>(s[next]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  return next - at;
}

}  // namespace

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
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
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  pos += length;
  return value;
}

char32_t decode_utf8_lossy_at(std::string_view text, std::size_t& pos) {
  if (auto c = decode_utf8_at(text, pos)) return *c;
  ++pos;
  return REPLACEMENT;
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

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();)
    if (!decode_utf8_at(bytes, pos)) return false;
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t at = pos;
    if (decode_utf8_at(bytes, pos)) {
      out.append(bytes.substr(at, pos - at));
    } else {
      out.append(REPLACEMENT_TEXT);
      pos = at + ill_formed_length(bytes, at);
    }
  }
  return out;
}

std::string utf16le_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t at = pos;
    auto c = decode_utf8_at(bytes, pos);
    if (!c) {
      c = REPLACEMENT;
      pos = at + ill_formed_length(bytes, at);
    }
    if (*c >= 0x10000) {
      unit(0xD800 + ((*c - 0x10000) >> 10));
      unit(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      unit(*c);
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    auto c = decode_utf8_at(text, pos);
    if (!c) ++pos;
    if (c && is_white_space(*c)) continue;
    if (begin == text.size()) begin = at;
    end = pos;
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string unicode_lower(std::string_view text) {
  const locale_t loc = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    auto c = decode_utf8_at(text, pos);
    if (!c) {
      out += text[at];
      pos = at + 1;
      continue;
    }
    char32_t lower = *c;
    if (lower < 0x80) {
      lower = static_cast<unsigned char>(ascii_lower(static_cast<char>(lower)));
    } else if (loc != static_cast<locale_t>(0)) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(lower), loc));
    }
    append_utf8(out, lower);
  }
  return out;
}

}  // namespace zarn::text
