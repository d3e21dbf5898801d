#include "main/app_context.hpp"

#include <gtest/gtest.h>

#include <future>

#include "main/asset_store.hpp"
#include "main/command_table.hpp"
#include "main/launcher.hpp"
#include "support/test_commands.hpp"
#include "platform/thread.hpp"

namespace zarn {
namespace {

TEST(AppContext, PermissionsResolveToTheBuiltinsTheyAllow) {
  const std::pair<const char*, const char*> resolved[] = {
      {"core:window:allow-close", "plugin:window|close"},
      {"core:window:allow-start-dragging", "plugin:window|start_dragging"},
      {"core:webview:allow-set-webview-zoom", "plugin:webview|set_webview_zoom"},
      {"core:event:allow-listen", "plugin:event|listen"},
  };
  for (const auto& [permission, builtin] : resolved)
    EXPECT_EQ(resolve_permission(permission), builtin) << permission;

  for (const char* bad :
       {"", "core:", "core:window", "core:window:close", "core:window:allow-", "window:allow-close",
        "core::allow-close", "core:window:deny-close", "core:window:allow-maximize"}) {
    EXPECT_FALSE(resolve_permission(bad)) << bad;
  }
}

TEST(AppContext, DescribesTheMainWindowAndItsCapability) {
  auto context = build_app_context(assets::embedded_store());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.product_name, "Zarn Launcher");
  EXPECT_EQ(context->package.version, "0.1.0");
  EXPECT_EQ(context->package.description, "Zarn Game Launcher");
  EXPECT_EQ(context->package.package_name, "zarn-launcher");
  ASSERT_EQ(context->windows.size(), 1u);

  const auto& main = context->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Zarn Launcher");
  EXPECT_EQ(main.inner, (platform::shell::LogicalSize{1280, 720}));
  EXPECT_EQ(main.min_inner, (platform::shell::LogicalSize{960, 540}));
  EXPECT_EQ(main.max_inner, (platform::shell::LogicalSize{1280, 720}));
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.centered && main.visible && main.focused && main.minimizable && main.closable);
  EXPECT_EQ(main.builtins, (std::vector<std::string>{
                               "plugin:window|close", "plugin:window|center",
                               "plugin:window|minimize", "plugin:event|listen", "plugin:event|emit",
                               "plugin:window|start_dragging", "plugin:webview|set_webview_zoom"}));
  EXPECT_EQ(context->capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(context->assets->find("/index.html"));
}

TEST(AppContext, TheContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  ASSERT_TRUE(platform::run_on_thread_with_stack(CONTEXT_THREAD_STACK, "zarn-context", [&] {
    stack = platform::current_thread_stack_size();
  }));
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

// The registered handler: the guard, the dispatcher, and the shell's own not-found answer.
TEST(DeliverCall, AnswersEveryCallOnce) {
  struct Case {
    const char* name;
    const char* label;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"no_such_command", "main", false, "Command no_such_command not found"},
      {"no_such_command", "settings", false,
       "Native launcher commands are unavailable in this window"},
      {"get_game_client", "settings", false,
       "Native launcher commands are unavailable in this window"},
      {"launch_game", "main", false,
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required "
       "key gamePath"},
  };
  for (const auto& c : cases) {
    std::promise<std::pair<bool, std::string>> answered;
    auto future = answered.get_future();
    int answers = 0;
    platform::shell::Call call;
    call.name = c.name;
    call.webview_label = c.label;
    call.answer = [&](bool ok, std::string text) {
      if (++answers == 1) answered.set_value({ok, std::move(text)});
    };
    deliver_call(command::Dispatcher(command::command_table(), test::current_services()), std::move(call));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    auto [ok, text] = future.get();
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace zarn
