#include "download_manager/manifest.hpp"

#include <fmt/format.h>

#include <array>

namespace zarn::download_manager {
namespace {

template <class R>
struct Field {
  std::string_view name;
  bool mandatory;
  Status (*read)(R& record, const Json& value);
};

template <class T>
Status assign(T& target, Result<T> value) {
  if (!value) return fail(value.error());
  target = std::move(*value);
  return {};
}

template <class T>
Status assign_optional(std::optional<T>& target, const Json& value,
                       Result<T> (*convert)(const Json&)) {
  if (value.is_null()) {
    target.reset();
    return {};
  }
  auto r = convert(value);
  if (!r) return fail(r.error());
  target = std::move(*r);
  return {};
}

std::string invalid_length(std::size_t got, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} elements", got, record, fields);
}

// One record from an object (keys matched exactly, unknown keys skipped, type errors in
// document order, then missing fields in field order) or from an array of its values.
template <class R, std::size_t N>
Result<R> read_record(const Json& value, std::string_view record,
                      const std::array<Field<R>, N>& fields) {
  R out{};
  if (value.is_object()) {
    std::array<bool, N> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name != it.key()) continue;
        if (auto ok = fields[i].read(out, it.value()); !ok)
          return fail(fmt::format("{} for field `{}`", ok.error(), fields[i].name));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].mandatory && !seen[i])
        return fail(fmt::format("missing field `{}`", fields[i].name));
    return out;
  }
  if (value.is_array()) {
    if (value.size() > N) return fail(invalid_length(value.size(), record, N));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto ok = fields[i].read(out, value[i]); !ok)
        return fail(fmt::format("{} for element {} (`{}`) of struct {}", ok.error(), i,
                                fields[i].name, record));
    }
    for (std::size_t i = value.size(); i < N; ++i)
      if (fields[i].mandatory) return fail(invalid_length(value.size(), record, N));
    return out;
  }
  return fail(fmt::format("invalid type: {}, expected struct {}", json::describe(value), record));
}

template <class T>
Result<std::vector<T>> read_list(const Json& value, std::string_view name,
                                 Result<T> (*read_one)(const Json&)) {
  if (!value.is_array())
    return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(value)));
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_one(value[i]);
    if (!item) return fail(fmt::format("{} in `{}[{}]`", item.error(), name, i));
    out.push_back(std::move(*item));
  }
  return out;
}

Result<std::vector<SplitPart>> read_split_list(const Json& value) {
  return read_list<SplitPart>(value, "split_parts", &read_split_part);
}

const std::array<Field<SplitPart>, 3> SPLIT_PART_FIELDS = {{
    {"part_number", true,
     [](SplitPart& r, const Json& v) { return assign(r.part_number, json::as_u32(v)); }},
    {"size", true, [](SplitPart& r, const Json& v) { return assign(r.size, json::as_u64(v)); }},
    {"sha1", true, [](SplitPart& r, const Json& v) { return assign(r.sha1, json::as_string(v)); }},
}};

const std::array<Field<GameFile>, 8> GAME_FILE_FIELDS = {{
    {"path", true, [](GameFile& r, const Json& v) { return assign(r.path, json::as_string(v)); }},
    {"size", true, [](GameFile& r, const Json& v) { return assign(r.size, json::as_u64(v)); }},
    {"sha1", true, [](GameFile& r, const Json& v) { return assign(r.sha1, json::as_string(v)); }},
    {"required", true,
     [](GameFile& r, const Json& v) { return assign(r.required, json::as_bool(v)); }},
    {"optional", false,
     [](GameFile& r, const Json& v) { return assign(r.optional, json::as_bool(v)); }},
    {"split_parts", false,
     [](GameFile& r, const Json& v) {
       return assign_optional(r.split_parts, v, &read_split_list);
     }},
    {"verify_mode", false,
     [](GameFile& r, const Json& v) {
       return assign_optional(r.verify_mode, v, &json::as_string);
     }},
    {"build", false,
     [](GameFile& r, const Json& v) { return assign_optional(r.build, v, &json::as_u64); }},
}};

const std::array<Field<Manifest>, 2> MANIFEST_FIELDS = {{
    {"version", true,
     [](Manifest& r, const Json& v) { return assign(r.version, json::as_string(v)); }},
    {"files", true,
     [](Manifest& r, const Json& v) { return assign(r.files, read_game_file_list(v)); }},
}};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_launcher_entry(const GameFile& file) {
  if (file.path.size() != LAUNCHER_ENTRY.size()) return false;
  for (std::size_t i = 0; i < file.path.size(); ++i)
    if (ascii_lower(file.path[i]) != LAUNCHER_ENTRY[i]) return false;
  return true;
}

bool is_size_only(const GameFile& file) { return file.verify_mode == SIZE_ONLY; }

Result<SplitPart> read_split_part(const Json& value) {
  return read_record(value, "SplitPart", SPLIT_PART_FIELDS);
}
Result<GameFile> read_game_file(const Json& value) {
  return read_record(value, "GameFile", GAME_FILE_FIELDS);
}
Result<Manifest> read_manifest(const Json& value) {
  return read_record(value, "Manifest", MANIFEST_FIELDS);
}

Result<std::vector<GameFile>> read_game_file_list(const Json& value) {
  return read_list<GameFile>(value, "files", &read_game_file);
}

Result<Manifest> parse_manifest_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail(parsed.error());
  return read_manifest(*parsed);
}

Json to_json(const SplitPart& part) {
  Json j = Json::object();
  j["part_number"] = part.part_number;
  j["size"] = part.size;
  j["sha1"] = part.sha1;
  return j;
}

Json to_json(const GameFile& file) {
  Json j = Json::object();
  j["path"] = file.path;
  j["size"] = file.size;
  j["sha1"] = file.sha1;
  j["required"] = file.required;
  j["optional"] = file.optional;
  if (file.split_parts) {
    Json parts = Json::array();
    for (const auto& p : *file.split_parts) parts.push_back(to_json(p));
    j["split_parts"] = std::move(parts);
  } else {
    j["split_parts"] = nullptr;
  }
  j["verify_mode"] = file.verify_mode ? Json(*file.verify_mode) : Json(nullptr);
  if (file.build) j["build"] = *file.build;
  return j;
}

Json to_json(const std::vector<GameFile>& files) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back(to_json(f));
  return list;
}

Json to_json(const Manifest& manifest) {
  Json j = Json::object();
  j["version"] = manifest.version;
  j["files"] = to_json(manifest.files);
  return j;
}

}  // namespace zarn::download_manager
