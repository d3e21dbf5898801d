#include "game_folder/game_client.hpp"

#include <string>

#include "common/unicode_text.hpp"
#include "game_folder/launcher_config.hpp"

namespace zarn::game_folder {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed_lower(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text::ascii_lower(text);
}

bool is_installed(GameClientKind kind, const GameFolder& game_folder) {
  if (game_folder.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(game_folder / executable_name(kind), ec);
}

}  // namespace

std::string_view executable_name(GameClientKind kind) {
  return kind == GameClientKind::New ? NEW_CLIENT_EXECUTABLE : CLASSIC_CLIENT_EXECUTABLE;
}

std::string_view client_name(GameClientKind kind) { return json::enum_text(kind); }

std::optional<GameClientKind> parse_game_client_kind(std::string_view text) {
  auto word = trimmed_lower(text);
  for (auto kind : GAME_CLIENT_KINDS)
    if (word == client_name(kind)) return kind;
  return std::nullopt;
}

GameClientKind resolve_game_client_kind(const GameFolder& game_folder) {
  if (auto config = load_launcher_config(); config && config->game_client) {
    if (auto chosen = parse_game_client_kind(*config->game_client)) return *chosen;
  }
  for (auto kind : GAME_CLIENT_KINDS)
    if (is_installed(kind, game_folder)) return kind;
  return GameClientKind::New;
}

bool any_client_exe_exists(const std::filesystem::path& folder) {
  for (auto kind : GAME_CLIENT_KINDS)
    if (is_installed(kind, GameFolder(folder.string()))) return true;
  return false;
}

GameClientView build_game_client_view(GameClientKind selected, const GameFolder& game_folder) {
  return GameClientView{
      .selected = selected,
      .new_installed = is_installed(GameClientKind::New, game_folder),
      .classic_installed = is_installed(GameClientKind::Classic, game_folder),
  };
}

Json game_client_view_json(const GameClientView& view) { return json::write_record(view); }

}  // namespace zarn::game_folder
