#include "config/default_ini_files.hpp"

#include <system_error>

#include "common/output.hpp"
#include "config/config_file.hpp"
#include "config/game_config.hpp"

namespace zarn::config {
namespace {

constexpr std::string_view CHAT_CONFIG_INI =
    "showTimestamps=0\n"
    "filterProfanity=0\n"
    "soundOnWhisper=1\n"
    "smoothScroll=1\n"
    "chatOpacity=0.9\n"
    "windowOpacity=0.95\n"
    "fontSize=0.8\n"
    "maxMessages=200\n"
    "showChannelTags=1\n"
    "useCustomFont=0\n"
    "fontName=Arial\n"
    "showDebugInfo=0\n"
    "tabColor_0=0.15,0.15,0.18,0.9\n"
    "tabColor_1=0.15,0.15,0.18,0.9\n"
    "tabColor_2=0.15,0.15,0.18,0.9\n"
    "tabColor_3=0.15,0.15,0.18,0.9\n"
    "tabColor_4=0.15,0.15,0.18,0.9\n"
    "tabColor_5=0.15,0.15,0.18,0.9\n"
    "tabColor_6=0.15,0.15,0.18,0.9\n"
    "tabColor_7=0.15,0.15,0.18,0.9\n"
    "buttonColor=0.2,0.4,0.8,0.9\n"
    "buttonHoverColor=0.3,0.5,0.9,1\n"
    "buttonActiveColor=0.1,0.3,0.7,1\n"
    "backgroundColor=0.05,0.05,0.05,0.95\n"
    "chatColor_0=0.5,1,0.5,1\n"
    "chatColor_1=1,0.5,1,1\n"
    "chatColor_2=0.7,0.9,1,1\n"
    "chatColor_3=0.5,1,0.5,1\n"
    "chatColor_4=1,0.9,0.4,1\n"
    "chatColor_5=1,1,0,1\n"
    "chatColor_6=0.4,0.8,1,1\n"
    "chatColor_7=1,0.8,0.2,1\n"
    "chatColor_8=0.8,0.4,1,1\n"
    "chatColor_9=1,0.6,0.2,1\n"
    "chatColor_10=0.2,1,0.2,1\n"
    "chatColor_11=1,1,1,1\n"
    "chatColor_12=1,0.5,0,1\n"
    "chatColor_13=0,1,1,1\n"
    "chatColor_14=1,0.7,0.9,1\n"
    "chatColor_15=0.7,1,0.7,1\n"
    "chatColor_16=0.8,0.8,0,1\n"
    "chatColor_17=1,0.4,0.4,1\n"
    "chatColor_18=0.9,0.5,1,1\n"
    "chatColor_19=1,0.3,0.6,1\n"
    "enabledTab_0=1\n"
    "enabledTab_1=1\n"
    "enabledTab_2=1\n"
    "enabledTab_3=1\n"
    "enabledTab_4=1\n"
    "enabledTab_5=1\n"
    "enabledTab_6=1\n"
    "enabledTab_7=1\n";

constexpr std::string_view MAP_RENDERING_SETTINGS_INI =
    "[MapRendering]\n"
    "HideBackground=0\n"
    "HideTiles=0\n"
    "HideObjects=0\n";

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

enum class Precheck { None, PathExists };

// The system's texts for a folder that takes no new file: no write permission, a protected
// folder, a read-only drive.
bool refuses_writing(const Error& cause) {
  for (auto code : {std::errc::permission_denied, std::errc::operation_not_permitted,
                    std::errc::read_only_file_system})
    if (cause.text() == std::make_error_code(code).message()) return true;
  return false;
}

// What the player can act on: the folder cannot be written, not that one file failed.
std::string creation_failure(const std::filesystem::path& folder, std::string_view name,
                             const Error& cause) {
  if (!refuses_writing(cause)) return cause.text();
  return "the game folder " + folder.string() + " is read-only, so " + std::string(name) +
         " cannot be written there (" + cause.text() +
         "). Allow writing to the folder or choose another one.";
}

// Creates one file unless something of that name exists; a file that appears between the
// check and the creation is left alone too.
Status create_default(const std::filesystem::path& folder, std::string_view name,
                      std::string_view bytes, Precheck precheck) {
  const auto path = folder / name;
  if (precheck == Precheck::PathExists && path_exists(path)) return {};
  auto created = create_ini_file(path, bytes);
  if (!created)
    return fail(Error("Failed to create " + std::string(name) + ": " +
                          creation_failure(folder, name, created.error()),
                      created.error().kind()));
  if (*created) out::line("Created default " + std::string(name));
  return {};
}

}  // namespace

std::string_view default_chat_config_ini() { return CHAT_CONFIG_INI; }
std::string_view default_map_rendering_settings_ini() { return MAP_RENDERING_SETTINGS_INI; }

Status ensure_default_ini_files(const GameFolder& game_folder) {
  // config.ini is only ever created when absent, in one step, so it needs no existence check.
  ZARN_TRY_VOID(create_default(game_folder.path(), "config.ini",
                               render_default_config_ini(default_game_config()), Precheck::None));
  ZARN_TRY_VOID(
      create_default(game_folder.path(), "chat_config.ini", CHAT_CONFIG_INI, Precheck::PathExists));
  ZARN_TRY_VOID(create_default(game_folder.path(), "map_rendering_settings.ini",
                               MAP_RENDERING_SETTINGS_INI, Precheck::PathExists));
  return {};
}

}  // namespace zarn::config
