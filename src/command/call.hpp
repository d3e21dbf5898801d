#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/result.hpp"

namespace zarn::command {

// What reaches the shell for one call: a JSON text of the value, or the error text.
struct ReplyOutcome {
  bool ok = false;
  std::string body;
};

// A reply that its body wrote as JSON text itself: a large value (a manifest) is then never held
// as a document beside its records, which would cost several times its text.
struct WrittenJson {
  std::string text;
};

// What a body answers with: a value, or its text already written.
using Answer = std::variant<Json, WrittenJson>;

// Answers one call exactly once. Move-only; a reply dropped without an answer answers an
// error itself, so the page's promise never hangs or resolves as undefined.
class Reply {
 public:
  using Sink = std::function<void(ReplyOutcome)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(const Json& value);  // a value the JSON writer refuses answers the writer's error
  void reject(std::string text);
  void answer(const Result<Json>& result);
  void answer(Result<Answer> result);
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  void send(ReplyOutcome outcome);
  Sink sink_;
};

using BinaryPayload = std::vector<std::uint8_t>;

struct CommandCall {
  std::string name;
  std::string webview_label;  // bound by the shell to the webview that made the call
  // The arguments: a document, bytes, or the text of a call as it came.
  std::variant<Json, BinaryPayload, json::CheckedText> payload = Json::object();
  Reply reply;
};

}  // namespace zarn::command
