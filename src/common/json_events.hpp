#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::json {

// The values of a document as the strict reader meets them, in document order. A string or key
// is the reader's own buffer, valid during the call only.
class Events {
 public:
  virtual ~Events() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void floating(double value) = 0;
  virtual void string(const std::string& value) = 0;
  virtual void start_object() = 0;
  virtual void key(const std::string& name) = 0;
  virtual void end_object() = 0;
  // `items`: how many the array holds, when an earlier reading of the text counted them.
  virtual void start_array(std::optional<std::size_t> items) = 0;
  virtual void end_array() = 0;
};

// Reads `text` under the rules of parse_strict, handing its values to `events` as they come.
// The error is parse_strict's; the values before it have been handed on.
[[nodiscard]] Status read_strict(std::string_view text, Events& events);

namespace detail {
// The same reading through nlohmann's parser alone: what the quicker reader must always agree
// with, events and error text alike.
[[nodiscard]] Status read_strict_by_parser(std::string_view text, Events& events);
}  // namespace detail

// Builds one value from its events: the document, or a part of one.
class DocumentBuilder final : public Events {
 public:
  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void floating(double value) override;
  void string(const std::string& value) override;
  void start_object() override;
  void key(const std::string& name) override;
  void end_object() override;
  void start_array(std::optional<std::size_t> items) override;
  void end_array() override;

  // Once the value has ended.
  bool complete() const { return complete_; }
  Json take();

 private:
  // The members of an open object gather here, one list per depth that keeps its room, and
  // move into the object in one piece when it ends.
  using Members = std::vector<std::pair<std::string, Json>>;

  template <class Value>
  void place(Value&& value);
  template <class Value>
  Json* put(Value&& value);
  Json& open(Json::value_t type);
  void close();

  Json root_;
  std::vector<Json*> open_;
  std::vector<Members> members_;
  Json* member_ = nullptr;
  bool complete_ = false;
};

// A JSON value kept as the text it came in, which the strict reader has read once already: the
// whole text, or one member of the object the text holds. Reading it again gives the same
// values and no error, so a reader that builds its own records from the events never needs a
// document of the whole value.
class CheckedText {
 public:
  CheckedText() = default;  // an absent value

  // Reads `text` once under the strict rules, handing its values to `also` when given: the
  // error is parse_strict's.
  [[nodiscard]] static Result<CheckedText> check(std::string text, Events* also = nullptr);

  // The value of the member `key` of the object the whole text holds. It is absent when the
  // text holds no such member.
  CheckedText member(std::string key) const;

  // Hands the value's events to `events`; none when it is absent.
  void read(Events& events) const;
  // The value as a document; none when it is absent.
  std::optional<Json> document() const;

 private:
  struct Source;  // the text, and the lengths of its long arrays from the first reading
  CheckedText(std::shared_ptr<const Source> source, std::optional<std::string> member)
      : source_(std::move(source)), member_(std::move(member)) {}

  std::shared_ptr<const Source> source_;
  std::optional<std::string> member_;
};

}  // namespace zarn::json
