#include "game_folder/launcher_config.hpp"

#include <mutex>

#include "common/json.hpp"
#include "common/unicode_text.hpp"
#include "game_folder/game_client.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"

namespace zarn::game_folder {
namespace {

// A game folder's path and a word: a few KiB at most, however the path is escaped.
constexpr std::uint64_t MAX_LAUNCHER_CONFIG_BYTES = 1'048'576;

// Serialises every load-change-save of this process; a plain read needs no lock because
// the file is only ever replaced whole.
std::mutex& config_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

Status write_config(const LauncherConfig& config) {
  auto path = launcher_config_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("Failed to create config directory: " + ec.message());
  auto text = serialize_launcher_config(config);
  if (!text) return fail(text.error().with_context("Failed to serialize launcher config: "));
  // A settings file kept as a link of the player's own (a dotfile manager's) stays one.
  if (auto written = platform::write_launcher_file(*path, platform::text_bytes(*text),
                                                   platform::FileWrite::ReplaceLinkedFile,
                                                   platform::system_random_part);
      !written)
    return fail(written.error().with_context("Failed to write launcher config: "));
  return {};
}

}  // namespace

Result<LauncherConfig> parse_launcher_config(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return fail(doc.error());
  return json::read_record<LauncherConfig>(*doc);
}

Result<std::string> serialize_launcher_config(const LauncherConfig& config) {
  try {
    return json::write_record(config).dump(2);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<std::filesystem::path> launcher_config_path() {
  auto folder = platform::launcher_data_folder(platform::KnownFolder::RoamingAppData);
  if (!folder) return fail("Could not find config directory");
  return *folder / LAUNCHER_CONFIG_FILE;
}

Result<LauncherConfig> load_launcher_config() {
  auto path = launcher_config_path();
  if (!path) return fail(path.error());
  auto text =
      platform::read_launcher_file(*path, MAX_LAUNCHER_CONFIG_BYTES, platform::OtherNames::Allowed,
                                   platform::Links::OwnFollowed);
  if (!text) return fail(text.error().with_context("Failed to read launcher config: "));
  if (!*text) return LauncherConfig{};
  if (!text::is_valid_utf8(**text))
    return fail("Failed to read launcher config: stream did not contain valid UTF-8");
  auto config = parse_launcher_config(**text);
  if (!config) return fail(config.error().with_context("Failed to parse launcher config: "));
  return config;
}

Status save_launcher_config(const LauncherConfig& config) {
  std::lock_guard lock(config_mutex());
  return write_config(config);
}

Status update_launcher_config(const std::function<void(LauncherConfig&)>& change) {
  std::lock_guard lock(config_mutex());
  auto config = load_launcher_config().value_or(LauncherConfig{});
  change(config);
  return write_config(config);
}

Status set_launcher_game_directory(std::string directory) {
  return update_launcher_config(
      [&](LauncherConfig& config) { config.game_directory = std::move(directory); });
}

std::optional<std::filesystem::path> launcher_game_directory() {
  auto config = load_launcher_config();
  if (!config || !config->game_directory) return std::nullopt;
  return std::filesystem::path(*config->game_directory);
}

}  // namespace zarn::game_folder
