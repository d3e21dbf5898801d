#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/events.hpp"
#include "platform/bridge/bridge.hpp"

namespace zarn::platform::shell::test {

// The test's own thread is the window thread; posted tasks wait there until the test runs them,
// so a test sees exactly what reaches a page and when.
class FakeBridgeHost final : public BridgeHost {
 public:
  struct Script {
    std::string label;
    std::string body;
    std::vector<std::pair<std::string, std::string>> args;
    friend bool operator==(const Script&, const Script&) = default;
  };

  ~FakeBridgeHost() override { run_posted(); }

  bool is_current() const override { return std::this_thread::get_id() == owner_; }

  void post(UiTask task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  void run_script(std::string_view label, const PageScript& script) override {
    Script seen{std::string(label), std::string(script.body), {}};
    for (const auto& [name, value] : script.args) seen.args.emplace_back(name, value);
    scripts.push_back(std::move(seen));
  }
  void close_after_answer(std::string_view label) override {
    operations.push_back(fmt::format("close {}", label));
  }
  void minimize(std::string_view label) override {
    operations.push_back(fmt::format("minimize {}", label));
  }
  void center(std::string_view label) override {
    operations.push_back(fmt::format("center {}", label));
  }
  bool start_dragging(std::string_view label) override {
    if (!pointer_pressed) return false;
    operations.push_back(fmt::format("drag {}", label));
    return true;
  }
  void set_zoom(std::string_view label, double factor) override {
    operations.push_back(fmt::format("zoom {} {}", label, factor));
  }

  // Runs the tasks posted so far, and those they post.
  void run_posted() {
    while (auto task = next_task(std::chrono::milliseconds(0))) (*task)();
  }

  // Runs posted tasks as they come until `done` holds; false when it still does not after a
  // while, which only guards against a hang.
  bool run_posted_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    run_posted();
    while (!done()) {
      const auto left = give_up - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      if (auto task = next_task(left)) (*task)();
    }
    return true;
  }

  bool pointer_pressed = false;
  std::vector<std::string> operations;
  std::vector<Script> scripts;

 private:
  std::unique_ptr<UiTask> next_task(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, wait, [&] { return !tasks_.empty(); });
    if (tasks_.empty()) return nullptr;
    auto task = std::make_unique<UiTask>(std::move(tasks_.front()));
    tasks_.pop_front();
    return task;
  }

  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<UiTask> tasks_;
};

struct Reply {
  bool ok = false;
  std::string text;
  bool on_window_thread = false;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// Where the answers to one call land; shared with the sink the bridge owns.
class Replies {
 public:
  std::unique_ptr<ReplySink> sink(const FakeBridgeHost& host) {
    return std::make_unique<Sink>(*this, host);
  }
  std::vector<Reply> list() const {
    std::lock_guard lock(mutex_);
    return replies_;
  }
  std::size_t size() const { return list().size(); }

 private:
  class Sink final : public ReplySink {
   public:
    Sink(Replies& into, const FakeBridgeHost& host) : into_(into), host_(host) {}
    void send(bool ok, const std::string& text) override {
      std::lock_guard lock(into_.mutex_);
      into_.replies_.push_back({ok, text, host_.is_current()});
    }

   private:
    Replies& into_;
    const FakeBridgeHost& host_;
  };

  mutable std::mutex mutex_;
  std::vector<Reply> replies_;
};

// A bridge on the fake host, with events wired back into it as the shell wires them. Calls go
// to `on_call`, which a test sets before it sends anything.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    events::set_sink(
        [this](std::string_view event, const Json& payload) { bridge_->publish(event, payload); });
  }
  ~BridgeTest() override {
    events::set_sink(nullptr);
    bridge_.reset();
    host_.run_posted();
  }

  WindowSpec page(std::string label, std::vector<std::string> builtins) {
    WindowSpec spec;
    spec.label = std::move(label);
    spec.builtins = std::move(builtins);
    bridge_->open_page(spec);
    return spec;
  }

  Replies& send(const std::string& label, std::optional<std::string> text,
                PageOrigin origin = PageOrigin::app, PageFrame frame = PageFrame::top) {
    auto& replies = replies_.emplace_back();
    bridge_->receive({label, origin, std::move(text), frame}, replies.sink(host_));
    return replies;
  }

  // The one answer a message got, once every task it led to has run.
  Reply answer_to(const std::string& label, std::optional<std::string> text) {
    auto& replies = send(label, std::move(text));
    if (!host_.run_posted_until([&] { return replies.size() > 0; })) return {false, "(no answer)"};
    host_.run_posted();
    const auto list = replies.list();
    return list.size() == 1 ? list.front() : Reply{false, "(answered more than once)"};
  }

  FakeBridgeHost host_;
  std::deque<Replies> replies_;
  std::function<void(Call)> on_call = [](Call) { ADD_FAILURE() << "no call was expected"; };
  std::optional<Bridge> bridge_{std::in_place, host_,
                                [this](Call call) { on_call(std::move(call)); }};
};

}  // namespace zarn::platform::shell::test
