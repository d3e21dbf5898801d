// Feeds arbitrary bytes to argument decoding as a bridge call arrives: the page's posted
// {name, args} text is read, then its arguments decoded into a struct with a field of every
// argument type, straight from the text and from their document alike. Whatever decodes is what
// the JSON said, and both ways give the same arguments or the same error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "command/args.hpp"
#include "platform/bridge/page_message.hpp"

namespace {

using namespace zarn;
using command::field;

struct EveryArg {
  std::string text;
  SecretText secret;
  GameFolder game_path;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  bool flag = false;
  std::vector<std::int32_t> list;
  std::optional<std::string> opt_text;
  std::optional<std::int32_t> opt_i32;
  std::optional<std::uint64_t> opt_u64;
  std::optional<bool> opt_flag;
  bool operator==(const EveryArg&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("optText", &EveryArg::opt_text),
                      field("optI32", &EveryArg::opt_i32),
                      field("optU64", &EveryArg::opt_u64),
                      field("optFlag", &EveryArg::opt_flag),
                      field("text", &EveryArg::text),
                      field("secret", &EveryArg::secret),
                      field("gamePath", &EveryArg::game_path),
                      field("i32", &EveryArg::i32),
                      field("u32", &EveryArg::u32),
                      field("i64", &EveryArg::i64),
                      field("u64", &EveryArg::u64),
                      field("flag", &EveryArg::flag),
                      field("list", &EveryArg::list)};
  }
};

void require(bool condition) {
  if (!condition) std::abort();
}

template <class Args, class Same>
Result<Args> decode_alike(std::string_view command, const json::CheckedText& text,
                          const Json& document, Same same) {
  auto streamed = command::decode_args<Args>(command, text);
  auto decoded = command::decode_args<Args>(command, document);
  require(streamed.has_value() == decoded.has_value());
  require(streamed ? same(*streamed, *decoded) : streamed.error() == decoded.error());
  return streamed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto call = platform::shell::parse_page_call(text);
  if (!call) return 0;
  const Json args = call->args.document().value_or(Json::object());
  (void)platform::shell::valid_event_name(call->name);
  (void)platform::shell::event_argument(args);
  (void)decode_alike<command::GamePathArgs>(
      call->name, call->args, args,
      [](const auto& a, const auto& b) { return a.game_path == b.game_path; });
  auto decoded = decode_alike<EveryArg>(call->name, call->args, args, std::equal_to<>());
  if (!decoded) return 0;
  require(args.at("i32").get<std::int64_t>() == decoded->i32);
  require(args.at("list").size() == decoded->list.size());
  require(!decoded->game_path.empty());
  return 0;
}
