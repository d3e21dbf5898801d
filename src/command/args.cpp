#include "command/args.hpp"

#include <fmt/format.h>

namespace zarn::command {

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::OptText: return "text?";
    case ArgType::I32: return "i32";
    case ArgType::OptI32: return "i32?";
    case ArgType::U32: return "u32";
    case ArgType::OptU32: return "u32?";
    case ArgType::I64: return "i64";
    case ArgType::OptI64: return "i64?";
    case ArgType::U64: return "u64";
    case ArgType::OptU64: return "u64?";
    case ArgType::Bool: return "bool";
    case ArgType::OptBool: return "bool?";
    case ArgType::I32List: return "i32[]";
    case ArgType::Record: return "record";
  }
  return "?";
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_error(std::string_view command, std::string_view key) {
  return argument_error(command, key, fmt::format("command {} missing required key {}", command, key));
}

std::string binary_payload_error(std::string_view command, std::string_view first_key) {
  return argument_error(command, first_key,
                        "invalid type: binary payload, expected a JSON object of arguments");
}

Result<SecretText> ArgCodec<SecretText>::decode(const Json& v) {
  if (!v.is_string()) return fail(json::as_string(v).error());
  return SecretText(v.get_ref<const std::string&>());
}

Result<GameFolder> ArgCodec<GameFolder>::decode(const Json& v) {
  auto text = json::as_string(v);
  if (!text) return fail(std::move(text).error());
  // An empty path would name the process's current folder; every command that takes a game
  // folder reads or writes files in it.
  if (text->empty()) return fail(std::string(GAME_PATH_EMPTY));
  return GameFolder(std::move(*text));
}

Result<std::vector<std::int32_t>> ArgCodec<std::vector<std::int32_t>>::decode(const Json& v) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
  std::vector<std::int32_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto n = json::as_i32(item);
    if (!n) return fail(std::move(n).error());
    out.push_back(*n);
  }
  return out;
}

namespace detail {

const Json* find_key(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace detail

}  // namespace zarn::command
