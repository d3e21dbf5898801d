#include "platform/http/http_head.hpp"

namespace zarn::http {
namespace {

// The text without blanks at either end, each CR, LF or NUL inside it read as a blank: no
// field keeps a character that could end a line where it is written or shown.
std::string clean(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  auto first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(" \t") + 1);
  out.erase(0, first);
  return out;
}

}  // namespace

HeadLine read_head_line(ResponseHead& block, std::string_view raw) {
  std::string_view line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return HeadLine::EndOfBlock;
  if (line.starts_with("HTTP/")) {
    block = {};
    auto first = line.find(' ');
    if (first != std::string_view::npos) {
      auto second = line.find(' ', first + 1);
      if (second != std::string_view::npos) block.reason = clean(line.substr(second + 1));
    }
    return HeadLine::Read;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !block.headers.empty()) {
    // A folded line joins its header's value with one blank; an empty one adds nothing, so
    // the value stays trimmed.
    std::string& value = block.headers.back().value;
    std::string more = clean(line);
    if (!more.empty() && !value.empty()) value += ' ';
    value += more;
    return HeadLine::Read;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return HeadLine::Read;
  block.headers.push_back({clean(line.substr(0, colon)), clean(line.substr(colon + 1))});
  return HeadLine::Read;
}

}  // namespace zarn::http
