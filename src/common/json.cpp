#include "common/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "common/json_events.hpp"

namespace zarn::json {
namespace {

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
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
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return invalid_value(v, expected);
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
  DocumentBuilder builder;
  ZARN_TRY_VOID(read_strict(text, builder));
  return builder.take();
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
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    case Json::value_t::string:
      return "string " + Json(v.get_ref<const std::string&>())
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    default:
      return type_name(v);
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
