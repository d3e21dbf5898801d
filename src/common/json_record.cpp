#include "common/json_record.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zarn::json {

bool TypeScript::reserve(std::string_view name) {
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return false;
  names_.emplace_back(name);
  return true;
}

void TypeScript::add(std::string declaration) {
  if (!text_.empty()) text_ += '\n';
  text_ += declaration;
}

Json Codec<double>::write(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

namespace detail {

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string unknown_field(std::string_view key) { return fmt::format("unknown field `{}`", key); }

std::string in_field(std::string_view cause, std::string_view key) {
  return fmt::format("{} for field `{}`", cause, key);
}

std::string in_element(std::string_view cause, std::size_t index, std::string_view key,
                       std::string_view record) {
  return fmt::format("{} for element {} (`{}`) of struct {}", cause, index, key, record);
}

std::string in_list(std::string_view cause, std::string_view list, std::size_t index) {
  return fmt::format("{} in `{}[{}]`", cause, list, index);
}

std::string invalid_length(std::size_t got, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} elements", got, record, fields);
}

std::string not_a_record(const Json& value, std::string_view record) {
  return fmt::format("invalid type: {}, expected struct {}", describe(value), record);
}

std::string not_a_sequence(const Json& value) {
  return fmt::format("invalid type: {}, expected a sequence", describe(value));
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> texts) {
  std::string expected;
  if (texts.empty()) {
    expected = "there are no variants";
  } else if (texts.size() == 1) {
    expected = fmt::format("expected `{}`", texts[0]);
  } else if (texts.size() == 2) {
    expected = fmt::format("expected `{}` or `{}`", texts[0], texts[1]);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < texts.size(); ++i)
      expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", texts[i]);
  }
  return fmt::format("unknown variant `{}`, {}", text, expected);
}

std::string property_name(std::string_view key) {
  auto starts = [](char c) {
    return c == '_' || c == '$' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  auto goes_on = [&](char c) { return starts(c) || (c >= '0' && c <= '9'); };
  if (!key.empty() && starts(key[0]) && std::all_of(key.begin() + 1, key.end(), goes_on))
    return std::string(key);
  return Json(std::string(key)).dump();
}

std::string interface_text(std::string_view name,
                           std::span<const std::pair<std::string, std::string>> properties) {
  std::string out = fmt::format("export interface {} {{\n", name);
  for (const auto& [property, type] : properties) out += fmt::format("  {}: {};\n", property, type);
  return out + "}\n";
}

std::string union_text(std::string_view name, std::span<const std::string_view> texts) {
  std::string out = fmt::format("export type {} =", name);
  for (std::size_t i = 0; i < texts.size(); ++i)
    out += fmt::format("{} {}", i == 0 ? "" : " |", Json(std::string(texts[i])).dump());
  if (texts.empty()) out += " never";
  return out + ";\n";
}

}  // namespace detail
}  // namespace zarn::json
