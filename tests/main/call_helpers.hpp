#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "command/call.hpp"
#include "support/test_commands.hpp"

namespace zarn::test {

// One call with a reply that can be awaited and counts how often it was answered.
struct TestCall {
  command::CommandCall call;
  std::shared_ptr<std::promise<command::ReplyOutcome>> promise =
      std::make_shared<std::promise<command::ReplyOutcome>>();
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);
  std::future<command::ReplyOutcome> future = promise->get_future();

  TestCall(std::string name, std::string label, Json args = Json::object()) {
    call.name = std::move(name);
    call.webview_label = std::move(label);
    call.payload = std::move(args);
    call.reply = command::Reply([p = promise, n = answers](command::ReplyOutcome o) {
      if (++*n == 1) p->set_value(std::move(o));
    });
  }

  command::ReplyOutcome wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    if (future.wait_for(limit) != std::future_status::ready) return {false, "<no answer>"};
    return future.get();
  }
  bool answered_now() const {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

// Runs one command from the main window through the guard and the dispatcher.
inline command::ReplyOutcome call_from_main(std::string name, Json args = Json::object()) {
  TestCall t(std::move(name), "main", std::move(args));
  EXPECT_TRUE(test::guard_invoke(t.call));
  return t.wait();
}

}  // namespace zarn::test
