#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::command {

enum class ArgType {
  Text,
  OptText,
  I32,
  OptI32,
  U32,
  OptU32,
  OptU64,
  OptBool,
  I32List,
  Record,
};

// Turns the JSON form of a record argument into the record (held in std::any); the error is
// the cause shown in the argument error.
using RecordDecoder = Result<std::any> (*)(const Json&);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  std::string_view record_name = {};  // for Record: the name shown in the table, e.g. "Manifest"
  RecordDecoder decode = nullptr;     // for Record: nullptr keeps the JSON value itself
};

bool is_optional(ArgType type);
std::string_view arg_type_name(ArgType type);

// The arguments of one call, converted key by key; lookups of keys the table does not list
// for the command are programming errors.
class DecodedArgs {
 public:
  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::int32_t i32(std::string_view key) const;
  std::optional<std::int32_t> opt_i32(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  std::optional<std::uint64_t> opt_u64(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::vector<std::int32_t> i32_list(std::string_view key) const;

  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(records_.at(std::string(key)));
  }

  void set(std::string_view key, Json value) { values_[std::string(key)] = std::move(value); }
  void set_record(std::string_view key, std::any value) { records_[std::string(key)] = std::move(value); }

 private:
  const Json* find(std::string_view key) const;
  std::map<std::string, Json, std::less<>> values_;
  std::map<std::string, std::any, std::less<>> records_;
};

// The argument error the shell answers: it names the command and the key.
std::string argument_error(std::string_view command, std::string_view key, std::string_view cause);
std::string missing_key_error(std::string_view command, std::string_view key);

struct BinaryArguments {};

// Decodes in table order; the first key that fails gives the argument error.
[[nodiscard]] Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                              const Json& args);
[[nodiscard]] Result<DecodedArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                              BinaryArguments);

}  // namespace zarn::command
