#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/game_folder.hpp"
#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/json_stream.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

// A command's arguments are one struct that lists its fields once, in decoding order:
//
//   struct LaunchGameArgs {
//     GameFolder game_path;
//     static constexpr auto fields() {
//       return std::tuple{command::field("gamePath", &LaunchGameArgs::game_path)};
//     }
//   };
//
// Decoding, the argument errors and the table listing all follow from that list.
namespace zarn::command {

enum class ArgType {
  Text,
  OptText,
  I32,
  OptI32,
  U32,
  OptU32,
  I64,
  OptI64,
  U64,
  OptU64,
  Bool,
  OptBool,
  I32List,
  Record,
};

constexpr bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::OptText:
    case ArgType::OptI32:
    case ArgType::OptU32:
    case ArgType::OptI64:
    case ArgType::OptU64:
    case ArgType::OptBool:
      return true;
    default:
      return false;
  }
}
std::string_view arg_type_name(ArgType type);

// One argument as the table lists it.
struct ArgInfo {
  std::string_view key;
  ArgType type;
  std::string_view record = {};  // for Record: the record's name, e.g. "Manifest"
};

// How one argument type decodes. A record type specialises this next to its own reader with
// TYPE = ArgType::Record, RECORD = its name, and decode().
template <class T>
struct ArgCodec;

template <>
struct ArgCodec<std::string> {
  static constexpr ArgType TYPE = ArgType::Text;
  static Result<std::string> decode(const Json& v) { return json::as_string(v); }
};
template <>
struct ArgCodec<SecretText> {
  static constexpr ArgType TYPE = ArgType::Text;
  static Result<SecretText> decode(const Json& v);
};
inline constexpr std::string_view GAME_PATH_EMPTY = "Game path is empty";

// A game folder is never empty: the text is refused with GAME_PATH_EMPTY.
template <>
struct ArgCodec<GameFolder> {
  static constexpr ArgType TYPE = ArgType::Text;
  static Result<GameFolder> decode(const Json& v);
};
template <>
struct ArgCodec<std::int32_t> {
  static constexpr ArgType TYPE = ArgType::I32;
  static Result<std::int32_t> decode(const Json& v) { return json::as_i32(v); }
};
template <>
struct ArgCodec<std::uint32_t> {
  static constexpr ArgType TYPE = ArgType::U32;
  static Result<std::uint32_t> decode(const Json& v) { return json::as_u32(v); }
};
template <>
struct ArgCodec<std::int64_t> {
  static constexpr ArgType TYPE = ArgType::I64;
  static Result<std::int64_t> decode(const Json& v) { return json::as_i64(v); }
};
template <>
struct ArgCodec<std::uint64_t> {
  static constexpr ArgType TYPE = ArgType::U64;
  static Result<std::uint64_t> decode(const Json& v) { return json::as_u64(v); }
};
template <>
struct ArgCodec<bool> {
  static constexpr ArgType TYPE = ArgType::Bool;
  static Result<bool> decode(const Json& v) { return json::as_bool(v); }
};
template <>
struct ArgCodec<std::vector<std::int32_t>> {
  static constexpr ArgType TYPE = ArgType::I32List;
  static Result<std::vector<std::int32_t>> decode(const Json& v);
};

constexpr ArgType optional_of(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return ArgType::OptText;
    case ArgType::I32:
      return ArgType::OptI32;
    case ArgType::U32:
      return ArgType::OptU32;
    case ArgType::I64:
      return ArgType::OptI64;
    case ArgType::U64:
      return ArgType::OptU64;
    case ArgType::Bool:
      return ArgType::OptBool;
    default:
      return type;
  }
}

template <class T>
struct ArgCodec<std::optional<T>> {
  static_assert(ArgCodec<T>::TYPE != ArgType::Record && ArgCodec<T>::TYPE != ArgType::I32List,
                "optional records and lists are not part of the command surface");
  static constexpr ArgType TYPE = optional_of(ArgCodec<T>::TYPE);
  static Result<std::optional<T>> decode(const Json& v) {
    auto value = ArgCodec<T>::decode(v);
    if (!value) return fail(std::move(value).error());
    return std::optional<T>(std::move(*value));
  }
};

// A name fixed at compile time, for the arguments of RecordArg.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&name)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The codec of an argument that the record reader reads (common/json_record.hpp) as its
// RECORD_NAME, its errors naming it KEY. Such an argument is read straight from a call's text.
template <class T, FixedName RECORD_NAME, FixedName KEY_NAME = "">
struct RecordArg {
  using Value = T;
  static constexpr ArgType TYPE = ArgType::Record;
  static constexpr std::string_view RECORD = RECORD_NAME.view();
  static constexpr std::string_view KEY = KEY_NAME.view();
  static Result<T> decode(const Json& v) { return json::Codec<T>::read(v, KEY); }
};

template <class T>
constexpr std::string_view record_name_of() {
  if constexpr (ArgCodec<T>::TYPE == ArgType::Record)
    return ArgCodec<T>::RECORD;
  else
    return {};
}

template <class S, class M>
struct Field {
  std::string_view key;
  M S::*member;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view key, M S::*member) {
  return {key, member};
}

// The arguments of a command that takes none.
struct NoArgs {
  static constexpr auto fields() { return std::tuple{}; }
};

// The arguments of the many commands that take only the game folder.
struct GamePathArgs {
  GameFolder game_path;
  static constexpr auto fields() { return std::tuple{field("gamePath", &GamePathArgs::game_path)}; }
};

// The argument error the shell answers: it names the command and the key.
std::string argument_error(std::string_view command, std::string_view key, std::string_view cause);
std::string missing_key_error(std::string_view command, std::string_view key);
// What a call with a binary payload answers when the command takes arguments.
std::string binary_payload_error(std::string_view command, std::string_view first_key);

namespace detail {

const Json* find_key(const Json& args, std::string_view key);

template <class S, class M>
Status decode_field(std::string_view command, const Json& args, const Field<S, M>& f, S& out) {
  const Json* value = find_key(args, f.key);
  if (value == nullptr || value->is_null()) {
    if constexpr (is_optional(ArgCodec<M>::TYPE)) return {};
    return fail(missing_key_error(command, f.key));
  }
  auto decoded = ArgCodec<M>::decode(*value);
  if (!decoded) return fail(argument_error(command, f.key, decoded.error()));
  out.*(f.member) = std::move(*decoded);
  return {};
}

template <class S, class M>
constexpr ArgInfo info_of(const Field<S, M>& f) {
  return {f.key, ArgCodec<M>::TYPE, record_name_of<M>()};
}

}  // namespace detail

// The fields of `Args` as the table lists them.
template <class Args>
inline constexpr auto ARG_INFO = std::apply(
    [](const auto&... f) { return std::array<ArgInfo, sizeof...(f)>{detail::info_of(f)...}; },
    Args::fields());

// Decodes in field order; the first key that fails gives the argument error. Keys the command
// does not list are ignored, and a payload that is not an object has none of its keys.
template <class Args>
[[nodiscard]] Result<Args> decode_args(std::string_view command, const Json& args) {
  Args out{};
  Status status;
  std::apply(
      [&](const auto&... f) {
        (void)((status = detail::decode_field(command, args, f, out), status.has_value()) && ...);
      },
      Args::fields());
  if (!status) return fail(std::move(status).error());
  return out;
}

namespace detail {

template <class M>
concept StreamedArg = requires {
  typename ArgCodec<M>::Value;
};

template <class M>
struct ArgInner {
  using type = Result<M>;
};
template <StreamedArg M>
struct ArgInner<M> {
  using type = json::stream::SlotFor<typename ArgCodec<M>::Value>;
};

// One argument of a call's text. A record argument reads from the events; any other is built
// as a document and decoded as decode_args decodes it.
template <class M>
class ArgSlot final : public json::stream::Slot {
 public:
  static constexpr bool STREAMED = StreamedArg<M>;

  ArgSlot() : inner_(inner_key()) {}

  void value(Json&& v) override {
    given_ = !v.is_null();
    if (!given_) return;
    if constexpr (STREAMED) {
      inner_.value(std::move(v));
    } else {
      inner_ = ArgCodec<M>::decode(v);
    }
  }
  void string(const std::string& text) override {
    if constexpr (STREAMED) {
      given_ = true;
      inner_.string(text);
    } else {
      value(Json(text));
    }
  }
  json::stream::Frame* object() override {
    return open([](auto& inner) { return inner.object(); });
  }
  json::stream::Frame* array(std::optional<std::size_t> items) override {
    return open([&](auto& inner) { return inner.array(items); });
  }

  // Absent or null: none.
  std::optional<Result<M>> take() {
    if (!given_) return std::nullopt;
    if constexpr (STREAMED)
      return inner_.take();
    else
      return std::move(inner_);
  }

 private:
  using Inner = typename ArgInner<M>::type;
  static auto inner_key() {
    if constexpr (STREAMED)
      return ArgCodec<M>::KEY;
    else
      return std::unexpect;
  }
  template <class Open>
  json::stream::Frame* open(Open&& how) {
    if constexpr (STREAMED) {
      given_ = true;
      return how(inner_);
    } else {
      return nullptr;
    }
  }

  Inner inner_;
  bool given_ = false;
};

// The arguments object of a call's text, its members read by their fields' slots.
template <class Args>
class ArgsFrame final : public json::stream::Slot, public json::stream::Frame {
 public:
  // Not an object: none of the keys.
  void value(Json&&) override {}
  json::stream::Frame* object() override { return this; }
  json::stream::Frame* array(std::optional<std::size_t>) override { return &pass_over_; }
  json::stream::Slot* member(const std::string& key) override {
    json::stream::Slot* slot = nullptr;
    each([&](const auto& f, auto& s) {
      if (slot == nullptr && f.key == key) slot = &s;
    });
    return slot;
  }

  Result<Args> result(std::string_view command) {
    Args out{};
    Status status;
    each([&](const auto& f, auto& s) {
      if (status) status = decode(command, f, s, out);
    });
    if (!status) return fail(std::move(status).error());
    return out;
  }

 private:
  template <class Visit>
  void each(Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (visit(std::get<I>(FIELDS), std::get<I>(slots_)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<decltype(FIELDS)>>{});
  }
  template <class S, class M>
  static Status decode(std::string_view command, const Field<S, M>& f, ArgSlot<M>& slot,
                       Args& out) {
    auto decoded = slot.take();
    if (!decoded) {
      if constexpr (is_optional(ArgCodec<M>::TYPE)) return {};
      return fail(missing_key_error(command, f.key));
    }
    if (!*decoded) return fail(argument_error(command, f.key, decoded->error()));
    out.*(f.member) = std::move(**decoded);
    return {};
  }

  static constexpr auto FIELDS = Args::fields();
  template <class F>
  struct SlotOfField;
  template <class S, class M>
  struct SlotOfField<Field<S, M>> {
    using type = ArgSlot<M>;
  };
  using Slots = decltype(std::apply(
      [](const auto&... f) {
        return std::tuple<typename SlotOfField<std::remove_cvref_t<decltype(f)>>::type...>();
      },
      FIELDS));
  Slots slots_;
  json::stream::PassOver pass_over_;
};

}  // namespace detail

// decode_args over a call's text, read straight from it: the same arguments or the same error.
template <class Args>
[[nodiscard]] Result<Args> decode_args(std::string_view command, const json::CheckedText& args) {
  detail::ArgsFrame<Args> frame;
  json::stream::Reader reader(frame);
  args.read(reader);
  return frame.result(command);
}

}  // namespace zarn::command
