#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_events.hpp"

namespace zarn::test {

// Every event of a reading as text, strings and keys with their lengths, so that two readings
// hand on the same events exactly when their texts are equal.
class JsonTrace final : public json::Events {
 public:
  void null() override { text += "n;"; }
  void boolean(bool v) override { text += v ? "t;" : "f;"; }
  void integer(std::int64_t v) override { text += fmt::format("i{};", v); }
  void unsigned_integer(std::uint64_t v) override { text += fmt::format("u{};", v); }
  void floating(double v) override { text += fmt::format("d{};", v); }
  void string(const std::string& v) override { text += fmt::format("s{}:{};", v.size(), v); }
  void start_object() override { text += "{"; }
  void key(const std::string& name) override { text += fmt::format("k{}:{};", name.size(), name); }
  void end_object() override { text += "}"; }
  void start_array(std::optional<std::size_t>) override { text += "["; }
  void end_array() override { text += "]"; }

  std::string text;
};

}  // namespace zarn::test
