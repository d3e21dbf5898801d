#include "command/call.hpp"

namespace zarn::command {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) send({false, "The command ended without an answer"});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) send({false, "The command ended without an answer"});
}

void Reply::send(ReplyOutcome outcome) {
  auto sink = std::exchange(sink_, nullptr);
  if (sink) sink(std::move(outcome));
}

void Reply::resolve(const Json& value) {
  auto text = json::dump(value);
  if (text) {
    send({true, std::move(*text)});
  } else {
    send({false, std::move(text).error()});
  }
}

void Reply::reject(std::string text) { send({false, std::move(text)}); }

void Reply::answer(const Result<Json>& result) {
  if (result) {
    resolve(*result);
  } else {
    reject(result.error());
  }
}

void Reply::answer(Result<Answer> result) {
  if (!result) {
    reject(std::move(result).error());
  } else if (auto* written = std::get_if<WrittenJson>(&*result)) {
    send({true, std::move(written->text)});
  } else {
    resolve(std::get<Json>(*result));
  }
}

}  // namespace zarn::command
