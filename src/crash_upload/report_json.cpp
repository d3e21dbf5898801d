#include "crash_upload/report_json.hpp"

#include <algorithm>
#include <vector>

#include "common/unicode_text.hpp"

namespace zarn::crash_upload {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool matches(std::string_view normalised, const std::vector<std::string>& keys) {
  return std::find(keys.begin(), keys.end(), normalised) != keys.end();
}

const Json* find_in(const Json& value, const std::vector<std::string>& keys) {
  if (value.is_array()) {
    for (const auto& element : value)
      if (const Json* hit = find_in(element, keys)) return hit;
    return nullptr;
  }
  if (!value.is_object()) return nullptr;
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it)
    members.emplace_back(it.key(), &it.value());
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, member] : members)
    if (matches(normalize_json_key(key), keys)) return member;
  for (const auto& [key, member] : members)
    if (const Json* hit = find_in(*member, keys)) return hit;
  return nullptr;
}

std::string render(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  auto text = json::dump(value);
  return text ? *text : std::string();
}

}  // namespace

std::string normalize_json_key(std::string_view key) {
  std::string out;
  for (char c : key)
    if (is_ascii_alnum(c)) out.push_back(text::ascii_lower(c));
  return out;
}

const Json* find_json_member(const Json& value, const std::vector<std::string>& keys) {
  return find_in(value, keys);
}

std::optional<std::string> find_json_text(const Json& value,
                                          std::span<const std::string_view> aliases) {
  std::vector<std::string> keys;
  for (auto alias : aliases) keys.push_back(normalize_json_key(alias));
  const Json* hit = find_in(value, keys);
  if (hit == nullptr) return std::nullopt;
  return render(*hit);
}

bool has_exception_metadata(const Json& value) {
  if (find_json_text(
          value, {"exception_code", "exceptionCode", "Exception Code", "exception_address",
                  "exceptionAddress", "Exception Address", "exception_module", "exceptionModule",
                  "exception_offset", "exceptionOffset"}))
    return true;
  auto state = find_json_text(value, {"shutdown_reason", "shutdownReason", "state"});
  return state && text::ascii_lower(*state).find("exception") != std::string::npos;
}

Result<Json> parse_report_json(std::string_view text, std::string_view label) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail(parsed.error().with_context("invalid " + std::string(label) + ": "));
  return std::move(*parsed);
}

}  // namespace zarn::crash_upload
