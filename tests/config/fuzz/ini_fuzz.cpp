// Feeds arbitrary bytes to the config.ini reader and both rewrites. Beyond finding crashes,
// hangs and sanitizer reports it checks that the rewrites and the reader agree: what a rewrite
// writes into a UTF-8 file is what the reader finds there afterwards.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/json.hpp"
#include "config/config_rewrite.hpp"
#include "config/game_config.hpp"
#include "config/ini_text.hpp"

namespace {

using namespace zarn;
using namespace zarn::config;

void require(bool condition) {
  if (!condition) std::abort();
}

// Every option but the text reads back as written.
bool same_non_text_options(const GameConfig& a, const GameConfig& b) {
  for (const auto& field : game_config_fields()) {
    if (std::holds_alternative<std::string GameConfig::*>(field.member)) continue;
    if (option_text(a, field) != option_text(b, field)) return false;
  }
  return true;
}

void check_config_rewrite(std::string_view bytes, const DecodedText& decoded,
                          const GameConfig& config) {
  auto rewritten = rewrite_config_bytes(bytes, config);
  require(rewritten.has_value());
  if (decoded.encoding != IniEncoding::Utf8) return;  // a rewrite may turn it into valid UTF-8
  auto again = decode_ini_text(*rewritten);
  require(again.has_value() && again->encoding == IniEncoding::Utf8);
  require(same_non_text_options(game_config_from_entries(parse_ini_text(again->text)), config));
}

void check_server_rewrite(const DecodedText& decoded) {
  std::string text = save_server_selection(decoded.text, 7, 2);
  (void)encode_ini_text(text, decoded.encoding);
  if (decoded.encoding != IniEncoding::Utf8) return;
  auto entries = parse_ini_text(text);
  require(ini_general_int(entries, "ServerSelection") == 7u);
  require(ini_general_int(entries, "ServerListVersion") == 2u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_ini_text(bytes);
  if (!decoded) {
    require(!rewrite_config_bytes(bytes, default_game_config()).has_value());
    return 0;
  }
  auto entries = parse_ini_text(decoded->text);
  GameConfig read = game_config_from_entries(entries);
  (void)ini_general_int(entries, "ServerSelection");
  require(json::dump(game_config_to_json(read)).has_value());

  check_config_rewrite(bytes, *decoded, read);
  GameConfig odd = read;
  odd.widget_toggle_key = "\xCE\xA9";
  odd.widget_alpha = std::numeric_limits<float>::quiet_NaN();
  odd.main_window_x = std::numeric_limits<std::int32_t>::min();
  odd.width = std::numeric_limits<std::uint32_t>::max();
  odd.show_hp = !read.show_hp;
  check_config_rewrite(bytes, *decoded, odd);
  check_server_rewrite(*decoded);
  return 0;
}
