#include "common/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zarn::json {
namespace {

bool has_bom(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

// Builds the document from the parser's events and applies the strict rules as they arrive,
// so each value is handled once whatever the size of the containers around it.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value); }
  // Strings are copied: the lexer keeps its buffer for the next one.
  bool string(Json::string_t& value) { return place(value); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    Open& object = open_.back();
    Members& members = members_[open_.size() - 1];
    if (is_duplicate(object, members, name)) return refuse("duplicate field `" + name + "`");
    members.emplace_back(name, nullptr);
    member_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    return refuse(e.what());
  }

  const std::string& error() const { return error_; }

 private:
  // Objects of a few members are searched; wider ones keep a set of their keys.
  static constexpr std::size_t SEARCHED_MEMBERS = 16;

  struct Open {
    Json* value;
    std::unique_ptr<std::unordered_set<std::string>> keys;
  };
  // The members of an open object gather here, one list per depth that keeps its room, and
  // move into the object in one piece when it ends.
  using Members = std::vector<std::pair<std::string, Json>>;

  static bool is_duplicate(Open& object, const Members& members, const std::string& name) {
    if (object.keys) return !object.keys->insert(name).second;
    for (const auto& member : members)
      if (member.first == name) return true;
    if (members.size() + 1 >= SEARCHED_MEMBERS) {
      object.keys = std::make_unique<std::unordered_set<std::string>>();
      for (const auto& member : members) object.keys->insert(member.first);
      object.keys->insert(name);
    }
    return false;
  }

  template <class Value>
  bool place(Value&& value) {
    put(std::forward<Value>(value));
    return true;
  }

  // Where a new value goes: the root, the end of the open array, or the member just named.
  template <class Value>
  Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(MAX_DEPTH))
      return refuse("recursion limit exceeded");
    open_.push_back({put(type), nullptr});
    if (members_.size() < open_.size()) members_.resize(open_.size());
    return true;
  }

  bool close() {
    Json& closed = *open_.back().value;
    if (closed.is_object()) {
      Members& members = members_[open_.size() - 1];
      auto& object = closed.get_ref<Json::object_t&>();
      object.reserve(members.size());
      // The vector under the ordered map: every key is known to be new, so nothing is searched.
      for (auto& [name, value] : members)
        object.Json::object_t::Container::emplace_back(std::move(name), std::move(value));
      members.clear();
    }
    open_.pop_back();
    return true;
  }

  bool refuse(std::string text) {
    error_ = std::move(text);
    return false;
  }

  Json& root_;
  std::vector<Open> open_;
  std::vector<Members> members_;
  Json* member_ = nullptr;
  std::string error_;
};

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::unexpected<Error> invalid_type(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

std::unexpected<Error> invalid_value(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

template <class T>
Result<T> as_integer(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, expected);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return invalid_value(v, expected);
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return invalid_value(v, expected);
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return invalid_value(v, expected);
    }
    return static_cast<T>(i);
  }
  return invalid_type(v, expected);
}

}  // namespace

Result<Json> parse_strict(std::string_view text) {
  if (has_bom(text)) return fail("unexpected byte-order mark at line 1 column 1");
  Json root;
  StrictBuilder builder(root);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false))
      return fail(builder.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return root;
}

Result<std::string> dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Json f32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  double wide = 0;
  std::from_chars(buffer, end, wide);
  return Json(wide);
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    case Json::value_t::string: return "string " + Json(v.get_ref<const std::string&>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    default: return type_name(v);
  }
}

Result<std::string> as_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<std::int32_t> as_i32(const Json& v) { return as_integer<std::int32_t>(v, "i32"); }
Result<std::uint32_t> as_u32(const Json& v) { return as_integer<std::uint32_t>(v, "u32"); }
Result<std::int64_t> as_i64(const Json& v) { return as_integer<std::int64_t>(v, "i64"); }
Result<std::uint64_t> as_u64(const Json& v) { return as_integer<std::uint64_t>(v, "u64"); }
Result<std::uint8_t> as_u8(const Json& v) { return as_integer<std::uint8_t>(v, "u8"); }
Result<std::uint16_t> as_u16(const Json& v) { return as_integer<std::uint16_t>(v, "u16"); }

Result<double> as_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<float> as_f32(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  return static_cast<float>(v.get<double>());
}

}  // namespace zarn::json
