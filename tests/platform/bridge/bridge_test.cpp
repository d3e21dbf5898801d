#include "platform/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/output.hpp"
#include "fake_bridge_host.hpp"
#include "platform/bridge/page_message.hpp"
#include "platform/bridge/page_script.hpp"

namespace zarn::platform::shell::test {
namespace {

TEST(PageScript, NamesItsWindowInAStringLiteralAndDefinesWhatEventsAreDeliveredTo) {
  const std::pair<std::string, std::string> labels[] = {
      {"main", R"(label: "main",)"},
      {R"(a"b\c</script>)", R"(label: "a\"b\\c</script>",)"},
  };
  for (const auto& [label, literal] : labels) {
    const std::string script = page_script(label, "k");
    EXPECT_NE(script.find(literal), std::string::npos) << label;
    EXPECT_EQ(script.find("__LABEL__"), std::string::npos) << label;
  }
  EXPECT_TRUE(EVENT_DELIVERY.starts_with("window.__ZARN_DELIVER_EVENT__("));
  EXPECT_NE(page_script("main", "k").find("'__ZARN_DELIVER_EVENT__', { value: deliver }"),
            std::string::npos);
}

TEST(PageScript, PrefixesEveryPostWithItsFrameKeyHeldInItsClosure) {
  const std::string script = page_script("main", "0123abcd");
  EXPECT_NE(script.find(R"(const key = "0123abcd";)"), std::string::npos);
  EXPECT_EQ(script.find("__KEY__"), std::string::npos);
  EXPECT_NE(script.find("post(key + text)"), std::string::npos);
  // The key is written once, so no function a page can print holds it.
  EXPECT_EQ(script.find("0123abcd"), script.rfind("0123abcd"));
}

TEST(FrameKey, OnlyATextBeginningWithTheWholeKeyIsTheTopFrames) {
  const std::string key = "5f3a9c";
  struct Case {
    std::string text;
    bool top;
    std::string rest;
  };
  const Case cases[] = {
      {"5f3a9c{\"name\":\"a\"}", true, "{\"name\":\"a\"}"},
      {"5f3a9c", true, ""},
      {"{\"name\":\"a\"}", false, "{\"name\":\"a\"}"},
      {"5f3a9d{\"name\":\"a\"}", false, "5f3a9d{\"name\":\"a\"}"},
      {"5f3a9", false, "5f3a9"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(take_frame_key(text, key), c.top) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  // A window whose key could not be made matches nothing, not everything.
  std::string text = "{}";
  EXPECT_FALSE(take_frame_key(text, ""));
}

TEST_F(BridgeTest, MessagesFromInnerFramesAreDroppedUnansweredAndReachNothing) {
  page("main", {"plugin:window|close"});
  on_call = [](Call call) {
    ADD_FAILURE() << "an inner frame's call reached the handler: " << call.name;
    call.answer(true, "null");
  };
  out::Capture output;
  const std::optional<std::string> texts[] = {R"({"name":"open_settings_window"})",
                                              R"({"name":"plugin:window|close"})", "[1]",
                                              std::nullopt};
  for (const auto& text : texts) {
    auto& replies = send("main", text, PageOrigin::app, PageFrame::inner);
    host_.run_posted();
    EXPECT_EQ(replies.size(), 0u) << text.value_or("(not a text)");
  }
  // Nor does a window the bridge does not know answer an inner frame.
  EXPECT_EQ(send("ghost", R"({"name":"x"})", PageOrigin::app, PageFrame::inner).size(), 0u);
  host_.run_posted();
  EXPECT_TRUE(host_.operations.empty());
  EXPECT_TRUE(output.contains("Refused a call from an inner frame of the window `main`"));
  // The top frame is still answered.
  on_call = [](Call call) { call.answer(true, R"("top")"); };
  EXPECT_EQ(answer_to("main", R"({"name":"open_settings_window"})"),
            (Reply{true, R"("top")", true}));
}

struct SeenCall {
  std::string name;
  std::string label;
  Json args;
  friend bool operator==(const SeenCall&, const SeenCall&) = default;
};

struct MessageCase {
  const char* what;
  std::string label;
  PageOrigin origin;
  std::optional<std::string> text;
  Reply reply;
  std::optional<SeenCall> call;
};

TEST_F(BridgeTest, MessagesAreCheckedThenRunHereOrHandedOnAsCalls) {
  page("main", {"plugin:window|center"});
  std::mutex mutex;
  std::vector<SeenCall> seen;
  on_call = [&](Call call) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(
          {call.name, call.webview_label, call.args.document().value_or(Json::object())});
    }
    call.answer(true, R"("handled")");
  };
  const Reply handled{true, R"("handled")", true};
  const auto refused = [](std::string text) { return Reply{false, std::move(text), true}; };
  const MessageCase cases[] = {
      {"a page from elsewhere", "main", PageOrigin::foreign, R"({"name":"get_game_path"})",
       refused("Calls are accepted only from the launcher's own pages"), std::nullopt},
      {"a window the bridge does not know", "ghost", PageOrigin::app, R"({"name":"get_game_path"})",
       refused("no window labelled `ghost`"), std::nullopt},
      {"not a text", "main", PageOrigin::app, std::nullopt,
       refused("the bridge sent a call that is not a text"), std::nullopt},
      {"not an object", "main", PageOrigin::app, "[1]",
       refused("the bridge sent a call that is not an object"), std::nullopt},
      {"no name", "main", PageOrigin::app, R"({"args":{}})",
       refused("the bridge sent a call without a name"), std::nullopt},
      {"a name that is not a text", "main", PageOrigin::app, R"({"name":7})",
       refused("the bridge sent a call without a name"), std::nullopt},
      {"a call without arguments", "main", PageOrigin::app, R"({"name":"get_game_path"})", handled,
       SeenCall{"get_game_path", "main", Json::object()}},
      {"arguments pass through as they are", "main", PageOrigin::app,
       R"({"name":"save_config","args":{"b":[1,2],"a":null}})", handled,
       SeenCall{"save_config", "main", Json::parse(R"({"b":[1,2],"a":null})")}},
      {"a label in the arguments binds nothing", "main", PageOrigin::app,
       R"({"name":"load_config","args":{"webview_label":"settings"}})", handled,
       SeenCall{"load_config", "main", Json::parse(R"({"webview_label":"settings"})")}},
      {"the prefix of the built-ins never reaches the handler", "main", PageOrigin::app,
       R"({"name":"plugin:window|maximize"})",
       refused("plugin:window|maximize is not allowed in the window `main`"), std::nullopt},
      {"a built-in runs here", "main", PageOrigin::app, R"({"name":"plugin:window|center"})",
       Reply{true, "null", true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(mutex);
      seen.clear();
    }
    auto& replies = send(c.label, c.text, c.origin);
    ASSERT_TRUE(host_.run_posted_until([&] { return replies.size() > 0; }));
    EXPECT_EQ(replies.list(), std::vector<Reply>{c.reply});
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, c.call ? std::vector<SeenCall>{*c.call} : std::vector<SeenCall>{});
  }
}

TEST_F(BridgeTest, TextsThatAreNotStrictJsonAreRefusedWithTheReadersCause) {
  page("main", {});
  for (const char* text : {"", "{", R"({"name":"a","name":"b"})", "\xEF\xBB\xBF{\"name\":\"a\"}"}) {
    const Reply reply = answer_to("main", text);
    EXPECT_FALSE(reply.ok) << text;
    EXPECT_TRUE(reply.text.starts_with("the bridge sent a call that is not valid JSON: "))
        << reply.text;
  }
}

struct BuiltinCase {
  std::string label;
  std::string message;
  bool pointer_pressed;
  Reply reply;
  std::vector<std::string> operations;
};

TEST_F(BridgeTest, BuiltinsRunOnlyWhereTheWindowGrantsThemAndCheckTheirArguments) {
  page("main", std::vector<std::string>(BUILTIN_COMMANDS.begin(), BUILTIN_COMMANDS.end()));
  // A grant of a name the shell has no body for grants nothing.
  page("settings", {"plugin:window|close", "plugin:window|maximize"});
  const Reply ok{true, "null", true};
  const auto refused = [](std::string text) { return Reply{false, std::move(text), true}; };
  const auto zoom = [](const char* value) {
    return fmt::format(R"({{"name":"plugin:webview|set_webview_zoom","args":{{"value":{}}}}})",
                       value);
  };
  const auto listen = [](const char* args) {
    return fmt::format(R"({{"name":"plugin:event|listen","args":{}}})", args);
  };
  const std::string bad_event = "event names may contain only letters, digits and - / : _";
  const BuiltinCase cases[] = {
      {"main", R"({"name":"plugin:window|minimize"})", false, ok, {"minimize main"}},
      {"main", R"({"name":"plugin:window|center"})", false, ok, {"center main"}},
      {"main", R"({"name":"plugin:window|close"})", false, ok, {"close main"}},
      {"main", R"({"name":"plugin:window|start_dragging"})", true, ok, {"drag main"}},
      {"main",
       R"({"name":"plugin:window|start_dragging"})",
       false,
       refused("no pointer press to start dragging from"),
       {}},
      {"main", zoom("1.5"), false, ok, {"zoom main 1.5"}},
      {"main", zoom("0.1"), false, ok, {"zoom main 0.1"}},
      {"main", zoom("10"), false, ok, {"zoom main 10"}},
      {"main", zoom("-3"), false, refused("the zoom factor must lie between 0.1 and 10"), {}},
      {"main", zoom("10.01"), false, refused("the zoom factor must lie between 0.1 and 10"), {}},
      {"main", zoom(R"("2")"), false, refused("the zoom factor must be a number"), {}},
      {"main",
       R"({"name":"plugin:webview|set_webview_zoom","args":[2]})",
       false,
       refused("the zoom factor must be a number"),
       {}},
      {"main", listen("{}"), false, refused("the event name is missing"), {}},
      {"main", listen(R"({"event":5})"), false, refused("the event name is missing"), {}},
      {"main", listen(R"({"event":""})"), false, refused(bad_event), {}},
      {"main", listen(R"({"event":"bad name!"})"), false, refused(bad_event), {}},
      {"main",
       listen(fmt::format(R"({{"event":"{}"}})", std::string(129, 'a')).c_str()),
       false,
       refused(bad_event),
       {}},
      {"main",
       listen(fmt::format(R"({{"event":"{}"}})", std::string(128, 'a')).c_str()),
       false,
       ok,
       {}},
      {"main", listen(R"({"event":"Game-2/exit:code_0"})"), false, ok, {}},
      {"main",
       R"({"name":"plugin:event|emit","args":{"event":"a b"}})",
       false,
       refused(bad_event),
       {}},
      {"main",
       R"({"name":"plugin:event|unlisten","args":{"event":"x"}})",
       false,
       refused("plugin:event|unlisten is not allowed in the window `main`"),
       {}},
      {"settings",
       R"({"name":"plugin:window|minimize"})",
       false,
       refused("plugin:window|minimize is not allowed in the window `settings`"),
       {}},
      {"settings",
       R"({"name":"plugin:window|maximize"})",
       false,
       refused("plugin:window|maximize is not allowed in the window `settings`"),
       {}},
      {"settings", R"({"name":"plugin:window|close"})", false, ok, {"close settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.message);
    host_.operations.clear();
    host_.pointer_pressed = c.pointer_pressed;
    EXPECT_EQ(answer_to(c.label, c.message), c.reply);
    EXPECT_EQ(host_.operations, c.operations);
  }
}

TEST_F(BridgeTest, EventsReachEachListeningPageOnceInLabelOrder) {
  page("settings", {"plugin:event|listen"});
  page("main", {"plugin:event|listen", "plugin:event|emit"});
  page("quiet", {"plugin:event|listen", "plugin:event|emit"});
  const Reply ok{true, "null", true};
  for (const char* label : {"settings", "main", "main"}) {
    ASSERT_EQ(answer_to(label, R"({"name":"plugin:event|listen","args":{"event":"progress"}})"),
              ok);
  }
  const auto delivery = [](const char* label, const char* payload) {
    return FakeBridgeHost::Script{
        label, std::string(EVENT_DELIVERY), {{"event", "progress"}, {"payload", payload}}};
  };

  // From the native side, on another thread, and from a page that does not listen itself.
  std::thread([] {
    events::emit("progress", Json::parse(R"({"done":5,"text":"</script>"})"));
  }).join();
  ASSERT_TRUE(host_.run_posted_until([&] { return host_.scripts.size() >= 2; }));
  EXPECT_EQ(answer_to("quiet", R"({"name":"plugin:event|emit","args":{"event":"progress"}})"), ok);
  host_.run_posted();
  EXPECT_EQ(host_.scripts, (std::vector{delivery("main", R"({"done":5,"text":"</script>"})"),
                                        delivery("settings", R"({"done":5,"text":"</script>"})"),
                                        delivery("main", "null"), delivery("settings", "null")}));

  // A payload that cannot be written as JSON goes nowhere; a closed page hears nothing more.
  host_.scripts.clear();
  events::emit("progress", Json("\xFF"));
  events::emit("other", Json(1));
  bridge_->close_page("settings");
  EXPECT_EQ(answer_to("main",
                      R"({"name":"plugin:event|emit","args":{"event":"progress","payload":[1]}})"),
            ok);
  host_.run_posted();
  EXPECT_EQ(host_.scripts, std::vector{delivery("main", "[1]")});
  EXPECT_EQ(answer_to("settings", R"({"name":"plugin:window|close"})"),
            (Reply{false, "no window labelled `settings`", true}));
}

}  // namespace
}  // namespace zarn::platform::shell::test
