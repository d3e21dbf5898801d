#include "main/command_args.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zarn::command {

bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::OptText:
    case ArgType::OptI32:
    case ArgType::OptU32:
    case ArgType::OptU64:
    case ArgType::OptBool: return true;
    default: return false;
  }
}

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::OptText: return "text?";
    case ArgType::I32: return "i32";
    case ArgType::OptI32: return "i32?";
    case ArgType::U32: return "u32";
    case ArgType::OptU32: return "u32?";
    case ArgType::OptU64: return "u64?";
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

namespace {

template <class T>
Status only_error(const Result<T>& r) {
  if (!r) return fail(r.error());
  return {};
}

Status check_value(const ArgSpec& spec, const Json& v) {
  switch (spec.type) {
    case ArgType::Text:
    case ArgType::OptText: return only_error(json::as_string(v));
    case ArgType::I32:
    case ArgType::OptI32: return only_error(json::as_i32(v));
    case ArgType::U32:
    case ArgType::OptU32: return only_error(json::as_u32(v));
    case ArgType::OptU64: return only_error(json::as_u64(v));
    case ArgType::OptBool: return only_error(json::as_bool(v));
    case ArgType::I32List:
      if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(v)));
      for (const auto& item : v) {
        auto r = json::as_i32(item);
        if (!r) return fail(r.error());
      }
      return {};
    case ArgType::Record: return {};
  }
  return {};
}

}  // namespace

Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs, const Json& args) {
  DecodedArgs decoded;
  for (const auto& spec : specs) {
    const Json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(std::string(spec.key));
      if (it != args.end()) value = &*it;
    }
    if (value == nullptr || value->is_null()) {
      if (is_optional(spec.type)) continue;
      return fail(missing_key_error(command, spec.key));
    }
    if (auto ok = check_value(spec, *value); !ok) return fail(argument_error(command, spec.key, ok.error()));
    if (spec.type == ArgType::Record) {
      if (spec.decode != nullptr) {
        auto record = spec.decode(*value);
        if (!record) return fail(argument_error(command, spec.key, record.error()));
        decoded.set_record(spec.key, std::move(*record));
      } else {
        decoded.set_record(spec.key, *value);
      }
    }
    decoded.set(spec.key, *value);
  }
  return decoded;
}

Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs, BinaryArguments) {
  if (specs.empty()) return DecodedArgs{};
  return fail(argument_error(command, specs.front().key,
                             "invalid type: binary payload, expected a JSON object of arguments"));
}

const Json* DecodedArgs::find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

namespace {
[[noreturn]] void missing(std::string_view key) {
  throw std::logic_error(fmt::format("argument `{}` was not decoded", key));
}
}  // namespace

std::string DecodedArgs::text(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return v->get<std::string>();
}

std::optional<std::string> DecodedArgs::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::int32_t DecodedArgs::i32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return v->get<std::int32_t>();
}

std::optional<std::int32_t> DecodedArgs::opt_i32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::int32_t>();
}

std::uint32_t DecodedArgs::u32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return v->get<std::uint32_t>();
}

std::optional<std::uint32_t> DecodedArgs::opt_u32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::uint32_t>();
}

std::optional<std::uint64_t> DecodedArgs::opt_u64(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<bool> DecodedArgs::opt_bool(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<bool>();
}

std::vector<std::int32_t> DecodedArgs::i32_list(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return v->get<std::vector<std::int32_t>>();
}

}  // namespace zarn::command
