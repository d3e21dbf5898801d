#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn::test {

// Reads one single-quoted PowerShell string the way PowerShell's tokenizer does: it opens and
// ends at any of the five single-quote characters (the ASCII apostrophe and U+2018 to U+201B),
// and two of them in a row stand for the second one. Gives the value and what follows the
// closing quote, or nothing when the string never ends.
struct QuotedString {
  std::string value;
  std::string_view rest;
};

inline std::size_t single_quote_length(std::string_view text) {
  if (text.starts_with('\'')) return 1;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
      static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x98 &&
      static_cast<unsigned char>(text[2]) <= 0x9B) {
    return 3;
  }
  return 0;
}

inline std::optional<QuotedString> read_single_quoted(std::string_view text) {
  auto open = single_quote_length(text);
  if (open == 0) return std::nullopt;
  text.remove_prefix(open);
  QuotedString out;
  while (!text.empty()) {
    if (auto q = single_quote_length(text)) {
      auto next = single_quote_length(text.substr(q));
      if (next == 0) {
        out.rest = text.substr(q);
        return out;
      }
      out.value.append(text.substr(q, next));
      text.remove_prefix(q + next);
      continue;
    }
    out.value += text.front();
    text.remove_prefix(1);
  }
  return std::nullopt;
}

// The rest of the line that starts with `prefix` in `script`, or nothing.
inline std::optional<std::string_view> line_after(std::string_view script, std::string_view prefix) {
  std::size_t at = 0;
  while (at < script.size()) {
    auto end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    auto line = script.substr(at, end - at);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace zarn::test
