#include "self_update/update_marker.hpp"

#include <charconv>
#include <vector>

#include "common/sha1_text.hpp"
#include "common/unicode_text.hpp"
#include "platform/files.hpp"

namespace zarn::self_update {
namespace {

// Splits at runs of Unicode white space.
std::vector<std::string> fields_of(std::string_view marker) {
  std::vector<std::string> fields;
  std::string current;
  for (std::size_t pos = 0; pos < marker.size();) {
    const std::size_t at = pos;
    char32_t c = text::decode_utf8_lossy_at(marker, pos);
    if (!text::is_white_space(c)) {
      current.append(marker.substr(at, pos - at));
      continue;
    }
    if (!current.empty()) fields.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string format_update_marker(std::string_view sha1, std::uint64_t size, std::uint64_t build) {
  std::string hash = normalize_sha1(sha1).value_or(std::string(text::trim_white_space(sha1)));
  return hash + " " + std::to_string(size) + " " + std::to_string(build);
}

std::optional<UpdateMarker> parse_update_marker(std::string_view text) {
  auto fields = fields_of(text);
  if (fields.empty() || fields.size() > 3) return std::nullopt;
  UpdateMarker marker;
  auto sha1 = normalize_sha1(fields[0]);
  if (!sha1) return std::nullopt;
  marker.sha1 = *sha1;
  if (fields.size() >= 2) {
    marker.size = parse_u64(fields[1]);
    if (!marker.size) return std::nullopt;
  }
  if (fields.size() == 3) {
    marker.build = parse_u64(fields[2]);
    if (!marker.build) return std::nullopt;
  }
  return marker;
}

Result<std::optional<std::string>> read_update_marker_text(const std::filesystem::path& file) {
  return platform::read_launcher_file(file, MAX_UPDATE_MARKER_BYTES);
}

std::optional<UpdateMarker> read_update_marker(const std::filesystem::path& file) {
  auto text = read_update_marker_text(file);
  if (!text || !*text || !text::is_valid_utf8(**text)) return std::nullopt;
  return parse_update_marker(**text);
}

Status write_update_marker(const std::filesystem::path& file, std::string_view text) {
  return platform::replace_file(file, platform::text_bytes(text));
}

}  // namespace zarn::self_update
