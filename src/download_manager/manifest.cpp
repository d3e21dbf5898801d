#include "download_manager/manifest.hpp"

#include "common/json_events.hpp"
#include "common/json_stream.hpp"
#include "common/unicode_text.hpp"

namespace zarn::download_manager {
namespace {

// Room for an entry's written text beyond its strings: keys, punctuation, numbers and literals.
constexpr std::size_t ENTRY_ROOM = 200;
constexpr std::size_t PART_ROOM = 80;

}  // namespace

std::size_t written_room(const GameFile& f) {
  std::size_t room =
      ENTRY_ROOM + f.path.size() + f.sha1.size() + (f.verify_mode ? f.verify_mode->size() : 0);
  if (f.split_parts)
    for (const auto& part : *f.split_parts) room += PART_ROOM + part.sha1.size();
  return room;
}

namespace {

// What the entries' written text takes when no string needs an escape. Reserved at once: a text
// grown step by step holds its old copy beside the new one at every step, and room it never
// fills costs nothing.
std::size_t room_for(const std::vector<GameFile>& files) {
  std::size_t room = 2;
  for (const auto& f : files) room += written_room(f);
  return room;
}

// The entries' written text, separated by commas, after what `out` holds.
Status append_entries(std::string& out, const std::vector<GameFile>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto entry = json::dump(to_json(files[i]));
    if (!entry) return fail(std::move(entry).error());
    if (i > 0) out += ',';
    out += *entry;
  }
  return {};
}

}  // namespace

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

Result<Manifest> parse_manifest_text(std::string text) {
  auto checked = json::CheckedText::check(std::move(text));
  if (!checked) return fail(checked.error());
  return json::stream::read_value<Manifest>(*checked);
}

Json to_json(const SplitPart& part) { return json::write_record(part); }
Json to_json(const GameFile& file) { return json::write_record(file); }
Json to_json(const Manifest& manifest) { return json::write_record(manifest); }
Json to_json(const std::vector<GameFile>& files) { return json::write_list(files); }

Result<std::string> written_text(const std::vector<GameFile>& files) {
  std::string out;
  out.reserve(room_for(files));
  out += '[';
  ZARN_TRY_VOID(append_entries(out, files));
  out += ']';
  return out;
}

Result<std::string> written_manifest(std::string version, std::size_t entries_room,
                                     const std::function<Status(std::string&)>& entries) {
  // The manifest's own members as its writer puts them, `files` last, its entries written in
  // place of the empty list.
  auto head = json::dump(to_json(Manifest{std::move(version), {}}));
  if (!head) return fail(std::move(head).error());
  constexpr std::string_view EMPTY_END = "[]}";
  std::string out;
  out.reserve(head->size() + entries_room);
  out.append(*head, 0, head->size() - EMPTY_END.size() + 1);
  ZARN_TRY_VOID(entries(out));
  out += "]}";
  return out;
}

Result<std::string> written_text(const Manifest& manifest) {
  return written_manifest(manifest.version, room_for(manifest.files),
                          [&](std::string& out) { return append_entries(out, manifest.files); });
}

}  // namespace zarn::download_manager
