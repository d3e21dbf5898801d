#pragma once

// Reading values of the record reader (json_record.hpp) straight from the strict reader's
// events, without a document of the whole text in between. Each value ends as the same value or
// the same error text that reading its document would give: records, lists, optionals and
// strings are read from their events; any other value, and any value not of the expected shape,
// is built as a document of its own and read by its codec.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/json_record.hpp"
#include "common/large_blocks.hpp"
#include "common/result.hpp"

namespace zarn::json::stream {

class Frame;

// Where one value goes.
class Slot {
 public:
  virtual ~Slot() = default;
  // The value as a document: a scalar, or a container the slot left to be built.
  virtual void value(Json&& value) = 0;
  virtual void string(const std::string& text) { value(Json(text)); }
  // The frame that takes the container's members or items itself; none: the container is
  // built as a document and handed to value(). `items`: as Events::start_array has them.
  virtual Frame* object() { return nullptr; }
  virtual Frame* array(std::optional<std::size_t> /*items*/) { return nullptr; }
};

// An open object or array that a slot reads itself.
class Frame {
 public:
  virtual ~Frame() = default;
  // Where the member's value, or the next item, goes; none: it is passed over.
  virtual Slot* member(const std::string&) { return nullptr; }
  virtual Slot* item() { return nullptr; }
  // The value last handed to the slot member() or item() gave has ended.
  virtual void done() {}
  // The container itself has ended.
  virtual void close() {}
};

// A frame that passes over everything in its container.
class PassOver final : public Frame {};

// Hands the events of one value to the slot that reads it.
class Reader final : public Events {
 public:
  explicit Reader(Slot& root) : root_(&root) {}

  void null() override {
    scalar([](Slot& s) { s.value(Json(nullptr)); }, [](DocumentBuilder& d) { d.null(); });
  }
  void boolean(bool v) override {
    scalar([&](Slot& s) { s.value(Json(v)); }, [&](DocumentBuilder& d) { d.boolean(v); });
  }
  void integer(std::int64_t v) override {
    scalar([&](Slot& s) { s.value(Json(v)); }, [&](DocumentBuilder& d) { d.integer(v); });
  }
  void unsigned_integer(std::uint64_t v) override {
    scalar([&](Slot& s) { s.value(Json(v)); }, [&](DocumentBuilder& d) { d.unsigned_integer(v); });
  }
  void floating(double v) override {
    scalar([&](Slot& s) { s.value(Json(v)); }, [&](DocumentBuilder& d) { d.floating(v); });
  }
  void string(const std::string& v) override {
    scalar([&](Slot& s) { s.string(v); }, [&](DocumentBuilder& d) { d.string(v); });
  }
  void start_object() override { open(true, std::nullopt); }
  void start_array(std::optional<std::size_t> items) override { open(false, items); }
  void end_object() override { close(true); }
  void end_array() override { close(false); }
  void key(const std::string& name) override;

  // Whether the root slot has been given its value.
  bool read_a_value() const { return root_ == nullptr; }

 private:
  struct Open {
    Frame* frame;
    bool object;
  };

  template <class ToSlot, class ToDocument>
  void scalar(ToSlot&& to_slot, ToDocument&& to_document) {
    if (skipping_ > 0) return;
    if (building_ > 0) {
      to_document(*document_);
      return;
    }
    Slot* slot = next();
    if (slot == nullptr) return;
    to_slot(*slot);
    ended();
  }
  void open(bool object, std::optional<std::size_t> items);
  void close(bool object);
  Slot* next();
  void ended();

  Slot* root_;
  std::vector<Open> open_;
  Slot* member_ = nullptr;    // where the value of the key just read goes
  std::size_t skipping_ = 0;  // containers open inside a value passed over
  std::size_t building_ = 0;  // containers open inside a value built as a document
  std::optional<DocumentBuilder> document_;
  Slot* document_slot_ = nullptr;
};

template <class T, class C>
class ValueSlot;
template <class T>
class ListSlot;
template <Record R>
class RecordSlot;
template <class T>
class OptionalSlot;
class StringSlot;

namespace detail {
template <class T, class C>
struct SlotOf {
  using type = ValueSlot<T, C>;
};
template <>
struct SlotOf<std::string, Codec<std::string>> {
  using type = StringSlot;
};
template <class T>
struct SlotOf<std::optional<T>, Codec<std::optional<T>>> {
  using type = OptionalSlot<T>;
};
template <class T>
struct SlotOf<std::vector<T>, Codec<std::vector<T>>> {
  using type = ListSlot<T>;
};
template <Record R>
requires Codec<R>::FROM_FIELDS struct SlotOf<R, Codec<R>> {
  using type = RecordSlot<R>;
};
}  // namespace detail

// The slot that reads a T through the codec C, its errors naming `key` as C's do.
template <class T, class C = Codec<T>>
using SlotFor = typename detail::SlotOf<T, C>::type;

// Any value, built as a document and read by its codec.
template <class T, class C>
class ValueSlot final : public Slot {
 public:
  explicit ValueSlot(std::string_view key) : key_(key) {}
  void value(Json&& v) override { result_ = C::read(v, key_); }
  Result<T> take() { return std::move(result_); }

 private:
  std::string_view key_;
  Result<T> result_{std::unexpect};
};

class StringSlot final : public Slot {
 public:
  explicit StringSlot(std::string_view key) : key_(key) {}
  void value(Json&& v) override { result_ = Codec<std::string>::read(v, key_); }
  void string(const std::string& text) override { result_ = text; }
  Result<std::string> take() { return std::move(result_); }

 private:
  std::string_view key_;
  Result<std::string> result_{std::unexpect};
};

template <class T>
class OptionalSlot final : public Slot {
 public:
  explicit OptionalSlot(std::string_view key) : inner_(key) {}
  void value(Json&& v) override {
    none_ = v.is_null();
    if (!none_) inner_.value(std::move(v));
  }
  void string(const std::string& text) override {
    none_ = false;
    inner_.string(text);
  }
  Frame* object() override {
    none_ = false;
    return inner_.object();
  }
  Frame* array(std::optional<std::size_t> items) override {
    none_ = false;
    return inner_.array(items);
  }
  Result<std::optional<T>> take() {
    if (none_) return std::optional<T>();
    auto inner = inner_.take();
    if (!inner) return fail(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }

 private:
  SlotFor<T> inner_;
  bool none_ = true;
};

// A list named `key` in its errors, read item by item through one slot.
template <class T>
class ListSlot final : public Slot, public Frame {
 public:
  explicit ListSlot(std::string_view key) : key_(key) {}

  void value(Json&& v) override { result_ = read_list<T>(v, key_); }
  Frame* array(std::optional<std::size_t> items) override {
    items_.clear();
    if (items) {
      items_.reserve(*items);
      large_blocks::hint(items_.data(), items_.capacity() * sizeof(T));
    }
    failure_.reset();
    return this;
  }
  Slot* item() override {
    if (failure_) return nullptr;
    if (!element_) element_ = std::make_unique<SlotFor<T>>(key_);
    return element_.get();
  }
  void done() override {
    auto item = element_->take();
    if (item) {
      items_.push_back(std::move(*item));
    } else {
      failure_ = json::detail::in_list(item.error(), key_, items_.size());
    }
  }
  void close() override {
    if (failure_) {
      result_ = fail(std::move(*failure_));
    } else {
      result_ = std::move(items_);
    }
  }
  Result<std::vector<T>> take() { return std::move(result_); }

 private:
  std::string_view key_;
  std::unique_ptr<SlotFor<T>> element_;  // made at the first item: a record may list its own kind
  std::vector<T> items_;
  std::optional<std::string> failure_;
  Result<std::vector<T>> result_{std::unexpect};
};

// A record from its members, with the errors read_record gives; an array or any other value is
// built as a document and read by read_record.
template <Record R>
class RecordSlot final : public Slot, public Frame {
 public:
  explicit RecordSlot(std::string_view) : slots_(make_slots()) {}

  void value(Json&& v) override { result_ = read_record<R>(v); }
  Frame* object() override {
    out_ = R{};
    present_ = {};
    failures_ = {};
    unknown_.reset();
    return this;
  }
  Slot* member(const std::string& key) override {
    if (DOCUMENT_ORDER && failed()) return nullptr;
    current_ = index_of(key);
    if (current_ == COUNT) {
      if (RULES.unknown == UnknownKeys::Refused && !unknown_) unknown_ = key;
      return nullptr;
    }
    present_[current_] = true;
    Slot* slot = nullptr;
    with_field(current_, [&](const auto&, auto& s) { slot = &s; });
    return slot;
  }
  void done() override {
    with_field(current_, [&](const auto& f, auto& s) {
      auto read = s.take();
      if (read) {
        out_.*(f.member) = std::move(*read);
      } else {
        failures_[current_] = json::detail::field_error(f, std::move(read).error());
      }
    });
  }
  void close() override { result_ = DOCUMENT_ORDER ? in_document_order() : in_field_order(); }
  Result<R> take() { return std::move(result_); }

 private:
  static constexpr Rules RULES = json::detail::rules_of<R>();
  static constexpr bool DOCUMENT_ORDER = RULES.order == ErrorOrder::Document;
  static constexpr std::size_t COUNT = json::detail::FIELD_COUNT<R>;
  static constexpr auto KEYS = [] {
    std::array<std::string_view, COUNT> keys{};
    std::size_t n = 0;
    std::apply([&](const auto&... f) { ((keys[n++] = f.key), ...); }, R::fields());
    return keys;
  }();

  template <class F>
  using SlotOfField = SlotFor<typename F::Member, typename F::ValueCodec>;
  using Slots = decltype(std::apply(
      [](const auto&... f) {
        return std::tuple<SlotOfField<std::remove_cvref_t<decltype(f)>>...>(f.key...);
      },
      R::fields()));
  static Slots make_slots() {
    return std::apply([](const auto&... f) { return Slots(f.key...); }, R::fields());
  }

  static std::size_t index_of(std::string_view key) {
    for (std::size_t i = 0; i < COUNT; ++i)
      if (KEYS[i] == key) return i;
    return COUNT;
  }
  // Calls visit(field, its slot) for the field at `index`.
  template <class Visit>
  void with_field(std::size_t index, Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (visit(std::get<I>(json::detail::FIELDS<R>), std::get<I>(slots_)), true)
                         : false) ||
             ...);
    }
    (std::make_index_sequence<COUNT>{});
  }

  // In document order the first unknown key or failed member ends the record: whichever
  // came first, and nothing after it is read.
  bool failed() const {
    if (unknown_) return true;
    for (const auto& failure : failures_)
      if (failure) return true;
    return false;
  }
  Result<R> in_document_order() {
    if (unknown_) return fail(json::detail::unknown_field(*unknown_));
    for (auto& failure : failures_)
      if (failure) return fail(std::move(*failure));
    return missing_or_record(KEYS);
  }
  Result<R> in_field_order() {
    if (unknown_) return fail(json::detail::unknown_field(*unknown_));
    if constexpr (requires { R::READ_ORDER; })
      return missing_or_record(R::READ_ORDER);
    else
      return missing_or_record(KEYS);
  }
  // The first field in `order` absent without a default, or failed; else the record.
  template <class Keys>
  Result<R> missing_or_record(const Keys& order) {
    for (std::string_view key : order) {
      std::size_t i = index_of(key);
      if (failures_[i]) return fail(std::move(*failures_[i]));
      bool defaulted = false;
      with_field(i, [&](const auto& f, auto&) {
        defaulted = std::remove_cvref_t<decltype(f)>::DEFAULTED;
      });
      if (!present_[i] && !defaulted) return fail(json::detail::missing_field(key));
    }
    return std::move(out_);
  }

  Slots slots_;
  R out_{};
  std::array<bool, COUNT> present_{};
  std::array<std::optional<std::string>, COUNT> failures_{};
  std::optional<std::string> unknown_;
  std::size_t current_ = COUNT;
  Result<R> result_{std::unexpect};
};

// Reads one T from `text` through its slot: the value, or the error reading its document
// would give. An absent value reads as null.
template <class T>
[[nodiscard]] Result<T> read_value(const CheckedText& text, std::string_view key = {}) {
  SlotFor<T> slot(key);
  Reader reader(slot);
  text.read(reader);
  if (!reader.read_a_value()) slot.value(Json(nullptr));
  return slot.take();
}

}  // namespace zarn::json::stream
