#include "platform/http_head.hpp"

namespace zarn::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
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
      if (second != std::string_view::npos)
        block.reason = std::string(trim(line.substr(second + 1)));
    }
    return HeadLine::Read;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !block.headers.empty()) {
    // A folded line joins its header's value with one blank; an empty one adds nothing, so
    // the value stays trimmed.
    std::string& value = block.headers.back().value;
    std::string_view more = trim(line);
    if (!more.empty() && !value.empty()) value += ' ';
    value += more;
    return HeadLine::Read;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return HeadLine::Read;
  block.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return HeadLine::Read;
}

}  // namespace zarn::http
