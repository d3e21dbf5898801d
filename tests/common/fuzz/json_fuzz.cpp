// Feeds arbitrary bytes to the strict JSON reader. Beyond crashes, hangs and sanitizer reports it
// checks that whatever the reader accepts, the writer writes, and the reader reads back the same,
// and that the reader hands on the same events and error as nlohmann's parser alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../json_trace.hpp"
#include "common/json.hpp"
#include "common/json_events.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zarn::test::JsonTrace read, parsed;
  auto by_reader = zarn::json::read_strict(text, read);
  auto by_parser = zarn::json::detail::read_strict_by_parser(text, parsed);
  require(by_reader.has_value() == by_parser.has_value());
  require(by_reader.has_value() || by_reader.error() == by_parser.error());
  require(read.text == parsed.text);

  auto value = zarn::json::parse_strict(text);
  if (!value) return 0;
  auto written = zarn::json::dump(*value);
  if (!written) return 0;  // the writer refuses what it cannot write exactly, e.g. lone surrogates
  auto again = zarn::json::parse_strict(*written);
  require(again.has_value() && *again == *value);
  (void)zarn::json::describe(*value);
  return 0;
}
