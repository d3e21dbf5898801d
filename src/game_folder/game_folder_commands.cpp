#include "game_folder/game_folder_commands.hpp"

#include "game_folder/game_client.hpp"
#include "game_folder/launcher_config.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace zarn::game_folder {
namespace {

std::optional<std::filesystem::path> launcher_folder() {
  auto exe = platform::current_executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<std::string> find_game_path(
    const std::optional<std::filesystem::path>& launcher_folder) {
  std::error_code ec;
  if (auto stored = launcher_game_directory(); stored && std::filesystem::exists(*stored, ec))
    return stored->string();
  if (!launcher_folder || !any_client_exe_exists(*launcher_folder)) return std::nullopt;
  auto text = platform::path_to_utf8_lossy(*launcher_folder);
  // A failed save must not hide the folder that was found.
  (void)set_launcher_game_directory(text);
  return text;
}

Result<std::string> set_game_directory(std::string_view directory) {
  std::error_code ec;
  if (!std::filesystem::exists(directory, ec)) return fail("Directory does not exist");
  // Appended whatever the chosen folder is called, as the front end expects.
  auto game_folder = std::filesystem::path(directory) / "Zarn";
  if (!std::filesystem::exists(game_folder, ec)) {
    std::filesystem::create_directories(game_folder, ec);
    if (ec) return fail("Failed to create Zarn folder: " + ec.message());
  }
  auto text = game_folder.string();
  ZARN_TRY_VOID(set_launcher_game_directory(text));
  return text;
}

Result<Json> get_game_path_command(const command::CommandContext&) {
  return text_or_null(find_game_path(launcher_folder()));
}

Result<Json> browse_for_directory_command(const command::CommandContext& ctx) {
  // The picker lives on the UI thread; this task waits for its one answer. It opens where the
  // game is now, so changing the folder starts from there.
  auto picked = ctx.services
                    .pick_folder(std::string(PICKER_TITLE),
                                 launcher_game_directory().value_or(std::filesystem::path()))
                    .get();
  if (!picked) return fail(picked.error());
  if (!*picked) return Json(nullptr);
  return Json(platform::path_to_utf8_lossy(**picked));
}

Result<Json> set_game_directory_command(const command::CommandContext&,
                                        const SetGameDirectoryArgs& args) {
  auto game_folder = set_game_directory(args.directory);
  if (!game_folder) return fail(game_folder.error());
  return Json(*game_folder);
}

// The page asks with an empty path before any folder is known; that is no folder at all,
// not the process's current folder.
Result<Json> get_game_client_command(const command::CommandContext&,
                                     const GetGameClientArgs& args) {
  auto game_folder = args.game_path.value_or(GameFolder());
  auto kind = resolve_game_client_kind(game_folder);
  return game_client_view_json(build_game_client_view(kind, game_folder));
}

Result<Json> set_game_client_command(const command::CommandContext&,
                                     const SetGameClientArgs& args) {
  const auto& client = args.client;
  auto kind = parse_game_client_kind(client);
  if (!kind) return fail("Unknown game client: " + client);
  ZARN_TRY_VOID(update_launcher_config(
      [&](LauncherConfig& config) { config.game_client = std::string(client_name(*kind)); }));
  auto game_folder = args.game_path.value_or(GameFolder());
  return game_client_view_json(build_game_client_view(*kind, game_folder));
}

}  // namespace zarn::game_folder
