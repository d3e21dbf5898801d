#include "server_catalog/server_selection.hpp"

#include <filesystem>

#include "config/config_file.hpp"
#include "config/config_rewrite.hpp"
#include "config/game_config.hpp"
#include "config/ini_text.hpp"
#include "server_catalog/server_catalog.hpp"

namespace zarn::server_catalog {
namespace {

std::optional<config::IniEntries> read_entries(const GameFolder& game_folder) {
  auto entries = config::parse_ini_file(config::config_ini_path(game_folder));
  if (!entries || !*entries) return std::nullopt;
  return std::move(**entries);
}

}  // namespace

std::uint32_t read_server_selection(const GameFolder& game_folder) {
  auto entries = read_entries(game_folder);
  if (!entries) return 0;
  auto selection = config::ini_general_int(*entries, "ServerSelection");
  if (!selection || *selection >= 256) return 0;
  return *selection;
}

std::uint32_t current_server(const GameFolder& game_folder) {
  ServerCatalog catalog = load_server_catalog(game_folder);
  auto entries = read_entries(game_folder);
  if (!entries) return 0;
  auto version = config::ini_general_int(*entries, "ServerListVersion");
  auto selection = config::ini_general_int(*entries, "ServerSelection");
  if (!version || *version < 2) return 0;
  if (!selection || *selection == 5 || *selection == 6 || *selection >= 256) return 0;
  return find_catalog_entry(catalog.entries, *selection) != nullptr ? *selection : 0;
}

Status set_server_selection(const GameFolder& game_folder, std::uint32_t server) {
  ServerCatalog catalog = load_server_catalog(game_folder);
  if (find_catalog_entry(catalog.entries, server) == nullptr) {
    return fail(std::string(SELECTION_NOT_IN_CATALOG));
  }
  std::uint32_t list_version = catalog.server_list_version;
  std::filesystem::path path = config::config_ini_path(game_folder);

  auto held = config::lock_config_ini();
  auto bytes = config::read_config_ini_bytes(path);
  if (!bytes) return fail(bytes.error().with_context("Failed to read config file: "));
  if (!*bytes) {
    std::string text = config::save_server_selection(
        config::render_default_config_ini(config::default_game_config()), server, list_version);
    auto created = config::create_ini_file(path, text);
    if (!created) return fail(created.error().with_context("Failed to create config.ini: "));
    if (!*created) return fail("Failed to create config.ini: a file of that name already exists");
    return {};
  }
  auto decoded = config::decode_ini_text(**bytes);
  if (!decoded) return fail(decoded.error());
  std::string text = config::save_server_selection(decoded->text, server, list_version);
  auto written =
      config::write_config_ini(held, path, config::encode_ini_text(text, decoded->encoding));
  if (!written) return fail(written.error().with_context("Failed to write config file: "));
  return {};
}

}  // namespace zarn::server_catalog
