// Feeds arbitrary bytes to the reply-head reader as the HTTP library hands a head over: one
// line at a time, each with its line end, a blank line closing a block (after a 1xx answer or
// a redirect another block follows). Every header it keeps can be found again by its name, and
// nothing it keeps carries a line end at either end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/http.hpp"
#include "platform/http/http_head.hpp"

namespace {

using namespace zarn::http;

void require(bool condition) {
  if (!condition) std::abort();
}

bool blank_at_either_end(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

void check_block(const ResponseHead& block) {
  require(!blank_at_either_end(block.reason));
  for (const auto& header : block.headers) {
    require(header.name.find(':') == std::string_view::npos);
    require(header.name.find('\n') == std::string_view::npos);
    require(!blank_at_either_end(header.name) && !blank_at_either_end(header.value));
    require(find_header(block.headers, header.name).has_value());
  }
  (void)block.header("Content-Length");
  (void)block.header("Content-Range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  ResponseHead block;
  while (!head.empty()) {
    auto lf = head.find('\n');
    std::size_t length = lf == std::string_view::npos ? head.size() : lf + 1;
    if (read_head_line(block, head.substr(0, length)) == HeadLine::EndOfBlock) {
      check_block(block);
      block = {};
    }
    head.remove_prefix(length);
  }
  check_block(block);
  return 0;
}
