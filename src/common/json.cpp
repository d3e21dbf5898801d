#include "common/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace zarn::json {
namespace {

struct StrictParseError {
  std::string text;
};

bool has_bom(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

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
  // One set of seen keys per open object; arrays push an empty marker so depths line up.
  std::vector<std::set<std::string>> seen;
  int depth = 0;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (++depth > MAX_DEPTH) throw StrictParseError{"recursion limit exceeded"};
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        --depth;
        seen.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!seen.back().insert(key).second) throw StrictParseError{"duplicate field `" + key + "`"};
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const StrictParseError& e) {
    return fail(e.text);
  } catch (const Json::parse_error& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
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
