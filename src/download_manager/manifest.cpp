#include "download_manager/manifest.hpp"

#include "common/unicode_text.hpp"

namespace zarn::download_manager {

bool is_launcher_entry(const GameFile& file) {
  if (file.path.size() != LAUNCHER_ENTRY.size()) return false;
  for (std::size_t i = 0; i < file.path.size(); ++i)
    if (text::ascii_lower(file.path[i]) != LAUNCHER_ENTRY[i]) return false;
  return true;
}

bool is_size_only(const GameFile& file) { return file.verify_mode == SIZE_ONLY; }

Result<SplitPart> read_split_part(const Json& value) { return json::read_record<SplitPart>(value); }
Result<GameFile> read_game_file(const Json& value) { return json::read_record<GameFile>(value); }
Result<Manifest> read_manifest(const Json& value) { return json::read_record<Manifest>(value); }

Result<std::vector<GameFile>> read_game_file_list(const Json& value) {
  return json::read_list<GameFile>(value, "files");
}

Result<Manifest> parse_manifest_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail(parsed.error());
  return read_manifest(*parsed);
}

Json to_json(const SplitPart& part) { return json::write_record(part); }
Json to_json(const GameFile& file) { return json::write_record(file); }
Json to_json(const Manifest& manifest) { return json::write_record(manifest); }
Json to_json(const std::vector<GameFile>& files) { return json::write_list(files); }

}  // namespace zarn::download_manager
