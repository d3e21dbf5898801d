#include "web_api/api_error_response.hpp"

#include <array>

#include "common/json.hpp"

namespace zarn::web_api {
namespace {

Result<std::optional<std::string>> optional_text(const Json& value, std::string_view name) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string())
    return fail(json::describe(value) + " is not a text for `" + std::string(name) + "`");
  return value.get<std::string>();
}

}  // namespace

Result<ApiErrorResponse> parse_api_error_response(std::string_view body) {
  // The strict reader also refuses a member given twice and anything after the value.
  auto parsed = json::parse_strict(body);
  if (!parsed) return fail(parsed.error());
  const Json& value = *parsed;
  ApiErrorResponse out;
  std::array<std::pair<std::string_view, std::optional<std::string>*>, 3> members = {{
      {"msg", &out.msg},
      {"message", &out.message},
      {"banReason", &out.ban_reason},
  }};
  if (value.is_object()) {
    for (auto& [name, slot] : members) {
      auto it = value.find(name);
      if (it == value.end()) continue;
      auto text = optional_text(*it, name);
      if (!text) return fail(text.error());
      *slot = std::move(*text);
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() != members.size())
      return fail("an error array must hold exactly three values");
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto text = optional_text(value[i], members[i].first);
      if (!text) return fail(text.error());
      *members[i].second = std::move(*text);
    }
    return out;
  }
  return fail(json::describe(value) + " is not an error object");
}

}  // namespace zarn::web_api
