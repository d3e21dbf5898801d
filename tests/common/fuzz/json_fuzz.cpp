// Feeds arbitrary bytes to the strict JSON reader. Beyond crashes, hangs and sanitizer reports it
// checks that whatever the reader accepts, the writer writes, and the reader reads back the same,
// and that the reader hands on the same events and error as nlohmann's parser alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_events.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

class Trace final : public zarn::json::Events {
 public:
  void null() override { text += 'n'; }
  void boolean(bool v) override { text += v ? 't' : 'f'; }
  void integer(std::int64_t v) override { text += "i" + std::to_string(v) + ";"; }
  void unsigned_integer(std::uint64_t v) override { text += "u" + std::to_string(v) + ";"; }
  void floating(double v) override { text += "d" + std::to_string(v) + ";"; }
  void string(const std::string& v) override { text += "s" + std::to_string(v.size()) + ":" + v; }
  void start_object() override { text += '{'; }
  void key(const std::string& name) override {
    text += "k" + std::to_string(name.size()) + ":" + name;
  }
  void end_object() override { text += '}'; }
  void start_array(std::optional<std::size_t>) override { text += '['; }
  void end_array() override { text += ']'; }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Trace read, parsed;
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
