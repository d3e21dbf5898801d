#include "common/sha1_text.hpp"

#include "common/unicode_text.hpp"

namespace zarn {

std::optional<std::string> normalize_sha1(std::string_view text) {
  std::string hash = text::ascii_lower(text::trim_white_space(text));
  if (hash.size() != 40) return std::nullopt;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return hash;
}

bool sha1_matches(std::string_view a, std::string_view b) {
  auto na = normalize_sha1(a);
  auto nb = normalize_sha1(b);
  return na && nb && *na == *nb;
}

}  // namespace zarn
