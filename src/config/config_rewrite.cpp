#include "config/config_rewrite.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "common/unicode_text.hpp"
#include "config/ini_text.hpp"

namespace zarn::config {
namespace {

// What a rewrite carries from its input to its output besides the lines.
struct TextShape {
  bool had_bom;
  std::string_view body;
  std::string_view line_end;
};

TextShape shape_of(std::string_view text) {
  bool bom = strip_byte_order_mark(text);
  return {bom, text, text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"};
}

std::string assemble(const TextShape& shape, const std::vector<std::string>& lines) {
  std::string out = shape.had_bom ? std::string(BOM) : std::string();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += shape.line_end;
    out += lines[i];
  }
  out += shape.line_end;
  return out;
}

bool is_comment(std::string_view trimmed) {
  return trimmed.starts_with(';') || trimmed.starts_with('#');
}

bool is_blank(std::string_view line) { return trim_ini(line).empty(); }

// The key of a setting line: the text before the first "=", trimmed; nothing for comments
// and lines without "=".
std::optional<std::string_view> setting_key(std::string_view raw, std::string_view trimmed) {
  if (is_comment(trimmed)) return std::nullopt;
  auto eq = raw.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim_ini(raw.substr(0, eq));
}

// The raw line's text before its first "=" kept as the user wrote it, then the new value.
std::string replaced_value(std::string_view raw, std::string_view value) {
  return std::string(raw.substr(0, raw.find('='))) + "=" + std::string(value);
}

std::string key_line(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + std::string(value);
}

struct KnownKey {
  std::size_t section;
  std::string_view key;
  std::string value;
  bool written = false;
};

std::vector<KnownKey> known_keys(const GameConfig& config) {
  std::vector<KnownKey> keys;
  auto sections = known_sections();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    for (const auto& field : game_config_fields()) {
      if (field.section == sections[s])
        keys.push_back({s, field.ini_key, option_text(config, field)});
    }
  }
  return keys;
}

std::optional<std::size_t> known_section_index(std::string_view name) {
  auto sections = known_sections();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (text::ascii_iequals(name, sections[s])) return s;
  }
  return std::nullopt;
}

bool only_ascii_blanks(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

}  // namespace

std::string rewrite_config_text(std::string_view text, const GameConfig& config) {
  const TextShape shape = shape_of(text);
  std::vector<KnownKey> keys = known_keys(config);
  std::array<bool, 6> seen{};
  std::optional<std::size_t> current;  // the known section the walk is in, if any
  std::vector<std::string> out;
  // The blank lines that end the current known section so far; its missing keys go before
  // them. Held back rather than inserted before, so each line is placed once.
  std::vector<std::string_view> trailing_blanks;

  auto release_blanks = [&] {
    for (std::string_view blank : trailing_blanks) out.emplace_back(blank);
    trailing_blanks.clear();
  };
  auto flush = [&](std::size_t section) {
    for (auto& k : keys) {
      if (k.section != section || k.written) continue;
      out.push_back(key_line(k.key, k.value));
      k.written = true;
    }
    release_blanks();
  };

  for (std::string_view raw : split_ini_lines(shape.body)) {
    std::string_view trimmed = trim_ini(raw);
    if (auto header = parse_ini_section_header(trimmed)) {
      if (current) flush(*current);
      current = known_section_index(*header);
      if (current) seen[*current] = true;
      out.emplace_back(raw);
      continue;
    }
    if (!current) {
      out.emplace_back(raw);
      continue;
    }
    if (trimmed.empty()) {
      trailing_blanks.push_back(raw);
      continue;
    }
    release_blanks();
    if (auto key = setting_key(raw, trimmed)) {
      auto it = std::find_if(keys.begin(), keys.end(), [&](const KnownKey& k) {
        return k.section == *current && text::ascii_iequals(k.key, *key);
      });
      if (it != keys.end()) {
        out.push_back(replaced_value(raw, it->value));
        it->written = true;
        continue;
      }
    }
    out.emplace_back(raw);
  }
  if (current) flush(*current);

  auto sections = known_sections();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (seen[s]) continue;
    if (!out.empty() && !is_blank(out.back())) out.emplace_back();
    out.push_back(fmt::format("[{}]", sections[s]));
    for (const auto& k : keys) {
      if (k.section == s) out.push_back(key_line(k.key, k.value));
    }
  }
  return assemble(shape, out);
}

Result<std::string> rewrite_config_bytes(std::string_view bytes, const GameConfig& config) {
  if (only_ascii_blanks(bytes)) return render_default_config_ini(config);
  auto decoded = decode_ini_text(bytes);
  if (!decoded) return fail(decoded.error());
  return encode_ini_text(rewrite_config_text(decoded->text, config), decoded->encoding);
}

namespace {

struct SelectionKey {
  std::string_view name;
  std::string value;
  bool written = false;
};

// Keys the rewrite did not meet go to the end of the first [general] section, or into a new
// [general] section at the end of the file when there is none.
void add_missing_keys(std::vector<std::string>& out, std::span<const SelectionKey> keys,
                      bool general_met, std::size_t insert_at) {
  std::vector<std::string> missing;
  for (const auto& k : keys) {
    if (!k.written) missing.push_back(key_line(k.name, k.value));
  }
  if (missing.empty()) return;
  if (general_met) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), missing.begin(),
               missing.end());
    return;
  }
  if (!out.empty() && !is_blank(out.back())) out.emplace_back();
  out.emplace_back("[general]");
  out.insert(out.end(), missing.begin(), missing.end());
}

}  // namespace

std::string save_server_selection(std::string_view text, std::uint32_t selection,
                                  std::uint32_t list_version) {
  const TextShape shape = shape_of(text);
  std::array<SelectionKey, 2> keys = {{{"ServerSelection", std::to_string(selection)},
                                       {"ServerListVersion", std::to_string(list_version)}}};
  std::vector<std::string> out;
  std::string section;  // outside any section at first
  bool general_met = false;
  bool in_first_general = false;
  std::size_t insert_at = 0;

  for (std::string_view raw : split_ini_lines(shape.body)) {
    std::string_view trimmed = trim_ini(raw);
    if (auto header = parse_ini_section_header(trimmed)) {
      section = std::move(*header);
      in_first_general = false;
      if (text::ascii_iequals(section, "general") && !general_met) {
        general_met = true;
        in_first_general = true;
        out.emplace_back(raw);
        insert_at = out.size();
      } else {
        out.emplace_back(raw);
      }
      continue;
    }
    bool rewritten = false;
    if (section.empty() || text::ascii_iequals(section, "general")) {
      if (auto key = setting_key(raw, trimmed)) {
        for (auto& k : keys) {
          if (!text::ascii_iequals(k.name, *key)) continue;
          out.push_back(replaced_value(raw, k.value));
          k.written = true;
          rewritten = true;
          break;
        }
      }
    }
    if (!rewritten) out.emplace_back(raw);
    if (in_first_general && !trimmed.empty()) insert_at = out.size();
  }

  add_missing_keys(out, keys, general_met, insert_at);
  return assemble(shape, out);
}

Status check_option_texts(const GameConfig& config) {
  for (const auto& field : game_config_fields()) {
    const auto* member = std::get_if<std::string GameConfig::*>(&field.member);
    if (member == nullptr) continue;
    if ((config.**member).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail(
          fmt::format("Failed to write config file: {} must not contain a carriage return, line "
                      "feed or NUL character",
                      field.ini_key));
  }
  return {};
}

Status save_game_config(const std::filesystem::path& path, const GameConfig& config) {
  auto held = lock_config_ini();
  return save_game_config(held, path, config);
}

Status save_game_config(const ConfigIniLock& held, const std::filesystem::path& path,
                        const GameConfig& config) {
  ZARN_TRY_VOID(check_option_texts(config));
  auto bytes = read_config_ini_bytes(path);
  if (!bytes) return fail(bytes.error().with_context("Failed to read config file: "));
  std::string text;
  if (*bytes) {
    auto rewritten = rewrite_config_bytes(**bytes, config);
    if (!rewritten) return fail(rewritten.error());
    text = std::move(*rewritten);
  } else {
    text = render_default_config_ini(config);
  }
  if (auto written = write_config_ini(held, path, text); !written)
    return fail(written.error().with_context("Failed to write config file: "));
  return {};
}

}  // namespace zarn::config
