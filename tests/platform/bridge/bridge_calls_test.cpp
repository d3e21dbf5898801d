// Calls handed on to the native side: their order, their thread and their one answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_bridge_host.hpp"
#include "platform/bridge/bridge.hpp"

namespace zarn::platform::shell::test {
namespace {

struct AnswerCase {
  const char* what;
  std::function<void(Call&)> handle;
  Reply reply;
};

TEST_F(BridgeTest, EveryCallGetsExactlyOneAnswerOnTheWindowThread) {
  std::vector<std::thread> helpers;
  const AnswerCase cases[] = {
      {"answered", [](Call& c) { c.answer(true, "1"); }, {true, "1", true}},
      {"answered twice",
       [](Call& c) {
         c.answer(true, R"("first")");
         c.answer(false, "second");
       },
       {true, R"("first")", true}},
      {"answered through a copy, then through the call",
       [](Call& c) {
         auto copy = c.answer;
         copy(false, "from the copy");
         c.answer(true, "null");
       },
       {false, "from the copy", true}},
      {"dropped unanswered", [](Call&) {}, {false, "The command ended without an answer", true}},
      {"threw",
       [](Call&) { throw std::runtime_error("disk full"); },
       {false, "The call failed: disk full", true}},
      {"threw something else", [](Call&) { throw 42; }, {false, "The call failed", true}},
      {"answered, then threw",
       [](Call& c) {
         c.answer(true, "2");
         throw std::runtime_error("late");
       },
       {true, "2", true}},
      {"answered later on a thread of its own",
       [&](Call& c) { helpers.emplace_back([answer = c.answer] { answer(true, "3"); }); },
       {true, "3", true}},
  };
  page("main", {});
  const AnswerCase* current = nullptr;
  std::atomic<int> later_handled{0};
  on_call = [&](Call call) {
    if (call.name == "later") {
      ++later_handled;
    } else {
      current->handle(call);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    current = &c;
    auto& replies = send("main", R"({"name":"case"})");
    ASSERT_TRUE(host_.run_posted_until([&] { return replies.size() > 0; }));
    // What a handler posts is queued before the next call is taken, so once a later call has
    // been handled every answer of this one has reached the window thread.
    const int later = later_handled + 1;
    send("main", R"({"name":"later"})");
    ASSERT_TRUE(host_.run_posted_until([&] { return later_handled == later; }));
    for (auto& helper : helpers) helper.join();
    helpers.clear();
    host_.run_posted();
    EXPECT_EQ(replies.list(), std::vector<Reply>{c.reply});
  }
}

TEST_F(BridgeTest, CallsReachTheHandlerInOrderOnOneThreadThatIsNotTheWindowThread) {
  page("main", {"plugin:window|center"});
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
  std::atomic<bool> release{false};
  on_call = [&](Call call) {
    // The first call waits until the test lets it go: nothing queued behind it may overtake it.
    if (call.name == "call-0") release.wait(false);
    {
      std::lock_guard lock(mutex);
      names.push_back(call.name);
      threads.push_back(std::this_thread::get_id());
    }
    call.answer(true, "null");
  };
  constexpr int COUNT = 40;
  std::vector<Replies*> replies;
  for (int i = 0; i < COUNT; ++i)
    replies.push_back(&send("main", fmt::format(R"({{"name":"call-{}"}})", i)));

  // A handler that waits holds up neither the window thread nor the built-ins.
  EXPECT_EQ(answer_to("main", R"({"name":"plugin:window|center"})"), (Reply{true, "null", true}));
  EXPECT_EQ(replies.front()->size(), 0u);
  release = true;
  release.notify_all();

  ASSERT_TRUE(host_.run_posted_until([&] { return replies.back()->size() > 0; }));
  host_.run_posted();
  std::vector<std::string> expected;
  for (int i = 0; i < COUNT; ++i) expected.push_back(fmt::format("call-{}", i));
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, expected);
  ASSERT_EQ(threads.size(), std::size_t{COUNT});
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(std::ranges::count(threads, threads.front()), COUNT);
  for (auto* r : replies) EXPECT_EQ(r->list(), (std::vector<Reply>{{true, "null", true}}));
}

}  // namespace
}  // namespace zarn::platform::shell::test
