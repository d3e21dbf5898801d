#pragma once

// A record lists its fields once, in declared order; its strict reader, its writer and its
// TypeScript type all follow from that list:
//
//   struct SplitPart {
//     std::uint32_t part_number = 0;
//     std::string sha1;
//     std::optional<std::uint64_t> build;
//
//     static constexpr std::string_view RECORD = "SplitPart";
//     static constexpr auto fields() {
//       using R = SplitPart;
//       return std::tuple{json::field("part_number", &R::part_number),
//                         json::field("sha1", &R::sha1),
//                         json::field("build", &R::build, json::omit_none)};
//     }
//   };
//
// A record that reads in another way than the default says so in `static constexpr json::Rules
// RULES`. The values of a field go through Codec<member type> unless the field names its own.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::json {

// Which fault of an object with several is reported.
enum class ErrorOrder {
  Fields,    // each field in declared order: the first one absent or unreadable
  Document,  // the members as the document has them, then the first required field absent
};

// Whether the record may also come as an array of its values.
enum class Arrays {
  Refused,
  AllValues,      // exactly one value per field; an element's error is its value's own
  LeadingValues,  // defaulted trailing fields may be left off; an element's error names it
};

enum class UnknownKeys { Ignored, Refused };

struct Rules {
  ErrorOrder order = ErrorOrder::Fields;
  Arrays arrays = Arrays::Refused;
  UnknownKeys unknown = UnknownKeys::Ignored;
};

template <class R>
concept Record = requires {
  { R::RECORD } -> std::convertible_to<std::string_view>;
  R::fields();
};

// How one value type reads, writes and is named in TypeScript:
//   static Result<T> read(const Json& value, std::string_view key);  // key: the field or list
//   static Json write(const T& value);
//   static std::string typescript(TypeScript& types);
// A codec whose errors already say where they happened sets NAMES_THE_FIELD; they are passed on
// without " for field `x`".
template <class T>
struct Codec;

// An enum written as text specialises this with its TypeScript NAME and its TEXTS, pairs of
// value and text in the order the type lists them.
template <class E>
struct EnumText;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumText<E>::TEXTS;
};

// Absent from an object, the member keeps its initial value. std::optional members are
// defaulted without saying so.
struct Defaulted {};
inline constexpr Defaulted defaulted{};

// An empty std::optional is left out of the written form instead of written as null.
struct OmitNone {};
inline constexpr OmitNone omit_none{};

template <class C>
struct WithCodec {};
template <class C>
inline constexpr WithCodec<C> with_codec{};

template <class T>
inline constexpr bool IS_OPTIONAL = false;
template <class T>
inline constexpr bool IS_OPTIONAL<std::optional<T>> = true;

template <class R, class M, class C, bool IS_DEFAULTED, bool IS_OMITTED>
struct Field {
  using Owner = R;
  using Member = M;
  using ValueCodec = C;
  static constexpr bool DEFAULTED = IS_DEFAULTED || IS_OPTIONAL<M>;
  static constexpr bool OMIT_NONE = IS_OMITTED;

  std::string_view key;
  M R::*member;
};

namespace detail {

template <class M, class... Options>
struct ChosenCodec {
  using type = Codec<M>;
};
template <class M, class C, class... Options>
struct ChosenCodec<M, WithCodec<C>, Options...> {
  using type = C;
};
template <class M, class First, class... Options>
struct ChosenCodec<M, First, Options...> : ChosenCodec<M, Options...> {};

template <class Option, class... Options>
inline constexpr bool HAS_OPTION = (std::is_same_v<Option, Options> || ...);

}  // namespace detail

template <class R, class M, class... Options>
constexpr auto field(std::string_view key, M R::*member, Options...) {
  using C = typename detail::ChosenCodec<M, Options...>::type;
  constexpr bool omitted = detail::HAS_OPTION<OmitNone, Options...>;
  static_assert(!omitted || (IS_OPTIONAL<M> && std::is_same_v<C, Codec<M>>),
                "only a std::optional with its own codec can be left out");
  return Field<R, M, C, detail::HAS_OPTION<Defaulted, Options...>, omitted>{key, member};
}

// The declarations the front end gets: records as interfaces and text enums as unions of
// their texts, each once, what a declaration names before it.
class TypeScript {
 public:
  // The type expression of T, declaring what it names on first use.
  template <class T>
  std::string type_of() {
    return Codec<T>::typescript(*this);
  }
  template <class T>
  void declare() {
    (void)type_of<T>();
  }

  // False when `name` is declared (or being declared) already.
  bool reserve(std::string_view name);
  void add(std::string declaration);
  const std::string& text() const { return text_; }

 private:
  std::vector<std::string> names_;
  std::string text_;
};

namespace detail {

// Error texts, as the reader this replaced gave them.
std::string missing_field(std::string_view key);
std::string unknown_field(std::string_view key);
std::string in_field(std::string_view cause, std::string_view key);
std::string in_element(std::string_view cause, std::size_t index, std::string_view key,
                       std::string_view record);
std::string in_list(std::string_view cause, std::string_view list, std::size_t index);
std::string invalid_length(std::size_t got, std::string_view record, std::size_t fields);
std::string not_a_record(const Json& value, std::string_view record);
std::string not_a_sequence(const Json& value);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> texts);

std::string property_name(std::string_view key);
std::string interface_text(std::string_view name,
                           std::span<const std::pair<std::string, std::string>> properties);
std::string union_text(std::string_view name, std::span<const std::string_view> texts);

template <class C>
concept NamesTheField = C::NAMES_THE_FIELD;

template <Record R>
constexpr Rules rules_of() {
  if constexpr (requires { R::RULES; })
    return R::RULES;
  else
    return {};
}

template <Record R>
inline constexpr auto FIELDS = R::fields();

template <Record R>
inline constexpr std::size_t FIELD_COUNT = std::tuple_size_v<decltype(R::fields())>;

// Calls `visit(field, index)` for each field in declared order until one answers false.
template <Record R, class Visit>
bool each_field(Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (visit(std::get<I>(FIELDS<R>), I) && ...);
  }
  (std::make_index_sequence<FIELD_COUNT<R>>{});
}

// A record may check its fields in an order of its own, a permutation of its keys.
template <Record R>
consteval bool read_order_is_a_permutation() {
  if constexpr (requires { R::READ_ORDER; }) {
    std::array<std::string_view, FIELD_COUNT<R>> keys{};
    std::size_t n = 0;
    std::apply([&](const auto&... f) { ((keys[n++] = f.key), ...); }, R::fields());
    if (R::READ_ORDER.size() != keys.size()) return false;
    for (auto key : keys) {
      std::size_t seen = 0;
      for (auto listed : R::READ_ORDER) seen += listed == key ? 1u : 0u;
      if (seen != 1) return false;
    }
  }
  return true;
}

template <class F>
Status read_into(typename F::Owner& out, const F& f, const Json& value) {
  auto read = F::ValueCodec::read(value, f.key);
  if (!read) return fail(std::move(read).error());
  out.*(f.member) = std::move(*read);
  return {};
}

template <class F>
std::string field_error(const F& f, std::string cause) {
  if constexpr (NamesTheField<typename F::ValueCodec>)
    return cause;
  else
    return in_field(cause, f.key);
}

template <Record R>
Status refuse_unknown(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (each_field<R>([&](const auto& f, std::size_t) { return f.key != key; }))
      return fail(unknown_field(key));
  }
  return {};
}

template <Record R>
Result<R> read_in_field_order(const Json& object) {
  if constexpr (rules_of<R>().unknown == UnknownKeys::Refused)
    ZARN_TRY_VOID(refuse_unknown<R>(object));
  R out{};
  Status status;
  auto check = [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    auto it = object.find(std::string(f.key));
    if (it == object.end()) {
      if constexpr (!F::DEFAULTED) status = fail(missing_field(f.key));
      return status.has_value();
    }
    if (auto read = read_into(out, f, *it); !read) status = fail(field_error(f, read.error()));
    return status.has_value();
  };
  if constexpr (requires { R::READ_ORDER; }) {
    static_assert(read_order_is_a_permutation<R>(), "READ_ORDER must list every key once");
    for (std::string_view key : R::READ_ORDER) {
      each_field<R>([&](const auto& f, std::size_t) { return f.key != key || (check(f), false); });
      if (!status) break;
    }
  } else {
    each_field<R>([&](const auto& f, std::size_t) { return check(f); });
  }
  if (!status) return fail(std::move(status).error());
  return out;
}

template <Record R>
Result<R> read_in_document_order(const Json& object) {
  R out{};
  std::array<bool, FIELD_COUNT<R>> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    Status status;
    bool known = !each_field<R>([&](const auto& f, std::size_t i) {
      if (f.key != key) return true;
      seen[i] = true;
      if (auto read = read_into(out, f, it.value()); !read)
        status = fail(field_error(f, read.error()));
      return false;
    });
    if (!status) return fail(std::move(status).error());
    if (!known && rules_of<R>().unknown == UnknownKeys::Refused) return fail(unknown_field(key));
  }
  Status status;
  each_field<R>([&](const auto& f, std::size_t i) {
    if (std::remove_cvref_t<decltype(f)>::DEFAULTED || seen[i]) return true;
    status = fail(missing_field(f.key));
    return false;
  });
  if (!status) return fail(std::move(status).error());
  return out;
}

template <Record R>
Result<R> read_values(const Json& array) {
  constexpr Arrays form = rules_of<R>().arrays;
  constexpr std::size_t count = FIELD_COUNT<R>;
  const std::size_t size = array.size();
  if (form == Arrays::AllValues ? size != count : size > count)
    return fail(invalid_length(size, R::RECORD, count));
  R out{};
  Status status;
  each_field<R>([&](const auto& f, std::size_t i) {
    if (i >= size) {
      if (!std::remove_cvref_t<decltype(f)>::DEFAULTED)
        status = fail(invalid_length(size, R::RECORD, count));
      return status.has_value();
    }
    if (auto read = read_into(out, f, array[i]); !read) {
      status = form == Arrays::AllValues ? fail(std::move(read).error())
                                         : fail(in_element(read.error(), i, f.key, R::RECORD));
    }
    return status.has_value();
  });
  if (!status) return fail(std::move(status).error());
  return out;
}

}  // namespace detail

// One record from a value, with the error texts record errors carry ("missing field `x`",
// "invalid type: ..., expected ... for field `x`").
template <Record R>
[[nodiscard]] Result<R> read_record(const Json& value) {
  constexpr Rules rules = detail::rules_of<R>();
  if (value.is_object()) {
    if constexpr (rules.order == ErrorOrder::Document)
      return detail::read_in_document_order<R>(value);
    else
      return detail::read_in_field_order<R>(value);
  }
  if (value.is_array() && rules.arrays != Arrays::Refused) return detail::read_values<R>(value);
  return fail(detail::not_a_record(value, R::RECORD));
}

// Every field in declared order; an empty optional is null unless its field omits it.
template <Record R>
Json write_record(const R& record) {
  Json out = Json::object();
  detail::each_field<R>([&](const auto& f, std::size_t) {
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& value = record.*(f.member);
    if constexpr (F::OMIT_NONE) {
      if (!value) return true;
    }
    out[std::string(f.key)] = F::ValueCodec::write(value);
    return true;
  });
  return out;
}

// A list named `name` in its errors: "... in `files[1]`".
template <class T>
[[nodiscard]] Result<std::vector<T>> read_list(const Json& value, std::string_view name) {
  if (!value.is_array()) return fail(detail::not_a_sequence(value));
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = Codec<T>::read(value[i], name);
    if (!item) return fail(detail::in_list(item.error(), name, i));
    out.push_back(std::move(*item));
  }
  return out;
}

template <class T>
Json write_list(const std::vector<T>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(Codec<T>::write(value));
  return out;
}

template <TextEnum E>
constexpr std::string_view enum_text(E value) {
  for (const auto& [v, text] : EnumText<E>::TEXTS)
    if (v == value) return text;
  return {};
}

// The declarations of the types T and of the records and enums they name, as one module.
template <class... T>
std::string typescript_declarations() {
  TypeScript types;
  (types.declare<T>(), ...);
  return types.text();
}

// ---- Codecs of the value types records hold ----

namespace detail {

template <class T, Result<T> (*READ)(const Json&), const char* TYPESCRIPT>
struct PlainCodec {
  static Result<T> read(const Json& value, std::string_view) { return READ(value); }
  static Json write(const T& value) { return Json(value); }
  static std::string typescript(TypeScript&) { return TYPESCRIPT; }
};

inline constexpr char TS_STRING[] = "string";
inline constexpr char TS_NUMBER[] = "number";
inline constexpr char TS_BOOLEAN[] = "boolean";

}  // namespace detail

template <>
struct Codec<std::string> : detail::PlainCodec<std::string, &as_string, detail::TS_STRING> {};
template <>
struct Codec<bool> : detail::PlainCodec<bool, &as_bool, detail::TS_BOOLEAN> {};

// A view of a text that outlives the record, such as a constant; written, never read.
template <>
struct Codec<std::string_view> {
  static Json write(std::string_view value) { return Json(std::string(value)); }
  static std::string typescript(TypeScript&) { return detail::TS_STRING; }
};
template <>
struct Codec<std::uint8_t> : detail::PlainCodec<std::uint8_t, &as_u8, detail::TS_NUMBER> {};
template <>
struct Codec<std::uint16_t> : detail::PlainCodec<std::uint16_t, &as_u16, detail::TS_NUMBER> {};
template <>
struct Codec<std::int32_t> : detail::PlainCodec<std::int32_t, &as_i32, detail::TS_NUMBER> {};
template <>
struct Codec<std::uint32_t> : detail::PlainCodec<std::uint32_t, &as_u32, detail::TS_NUMBER> {};
template <>
struct Codec<std::int64_t> : detail::PlainCodec<std::int64_t, &as_i64, detail::TS_NUMBER> {};
template <>
struct Codec<std::uint64_t> : detail::PlainCodec<std::uint64_t, &as_u64, detail::TS_NUMBER> {};

// Written with the float's own shortest digits; not finite, it is null.
template <>
struct Codec<float> : detail::PlainCodec<float, &as_f32, detail::TS_NUMBER> {
  static Json write(float value) { return f32_json(value); }
};

template <>
struct Codec<double> : detail::PlainCodec<double, &as_f64, detail::TS_NUMBER> {
  static Json write(double value);
};

// Absent or null is none.
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& value, std::string_view key) {
    if (value.is_null()) return std::nullopt;
    auto inner = Codec<T>::read(value, key);
    if (!inner) return fail(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
  static Json write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : Json(nullptr);
  }
  static std::string typescript(TypeScript& types) { return types.type_of<T>() + " | null"; }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value, std::string_view key) {
    return read_list<T>(value, key);
  }
  static Json write(const std::vector<T>& values) { return write_list(values); }
  static std::string typescript(TypeScript& types) {
    std::string item = types.type_of<T>();
    if (item.find(' ') != std::string::npos) item = "(" + item + ")";
    return item + "[]";
  }
};

template <class R>
requires Record<R>
struct Codec<R> {
  static constexpr bool FROM_FIELDS = true;  // read from the field table alone
  static Result<R> read(const Json& value, std::string_view) { return read_record<R>(value); }
  static Json write(const R& record) { return write_record(record); }
  static std::string typescript(TypeScript& types) {
    if (!types.reserve(R::RECORD)) return std::string(R::RECORD);
    std::vector<std::pair<std::string, std::string>> properties;
    detail::each_field<R>([&](const auto& f, std::size_t) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (F::OMIT_NONE) {
        properties.emplace_back(detail::property_name(f.key) + "?",
                                types.type_of<typename F::Member::value_type>());
      } else {
        properties.emplace_back(detail::property_name(f.key), F::ValueCodec::typescript(types));
      }
      return true;
    });
    types.add(detail::interface_text(R::RECORD, properties));
    return std::string(R::RECORD);
  }
};

template <class E>
requires TextEnum<E>
struct Codec<E> {
  static constexpr auto TEXTS = [] {
    std::array<std::string_view, EnumText<E>::TEXTS.size()> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = EnumText<E>::TEXTS[i].second;
    return texts;
  }();

  static Result<E> read(const Json& value, std::string_view) {
    auto text = as_string(value);
    if (!text) return fail(std::move(text).error());
    for (const auto& [v, t] : EnumText<E>::TEXTS)
      if (t == *text) return v;
    return fail(detail::unknown_variant(*text, TEXTS));
  }
  static Json write(E value) { return Json(std::string(enum_text(value))); }
  static std::string typescript(TypeScript& types) {
    if (types.reserve(EnumText<E>::NAME)) types.add(detail::union_text(EnumText<E>::NAME, TEXTS));
    return std::string(EnumText<E>::NAME);
  }
};

}  // namespace zarn::json
