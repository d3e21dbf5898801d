#include "main/window_commands.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "main/command_table.hpp"
#include "main/launcher.hpp"
#include "support/test_commands.hpp"

namespace zarn {
namespace {

using platform::shell::LogicalSize;
using platform::shell::WindowSpec;

// Window operations recorded in order, with failures on request: a real window system cannot
// be made to refuse a close or a creation.
class RecordingWindows : public platform::shell::Windows {
 public:
  std::set<std::string, std::less<>> open;
  std::vector<std::string> calls;
  std::vector<WindowSpec> created;
  std::string create_error;
  std::string close_error;
  std::string size_error;
  bool appears_on_failed_create = false;

  bool exists(std::string_view label) override { return open.contains(label); }
  Status create(const WindowSpec& spec) override {
    calls.push_back("create " + spec.label);
    if (!create_error.empty()) {
      if (appears_on_failed_create) open.insert(spec.label);
      return fail(create_error);
    }
    created.push_back(spec);
    open.insert(spec.label);
    return {};
  }
  Status focus(std::string_view label) override {
    calls.push_back("focus " + std::string(label));
    return {};
  }
  Status close(std::string_view label) override {
    calls.push_back("close " + std::string(label));
    if (!close_error.empty()) return fail(close_error);
    open.erase(std::string(label));
    return {};
  }
  Status set_inner_size(std::string_view label, LogicalSize size) override {
    calls.push_back("size " + std::string(label) + " " + std::to_string(size.width) + "x" +
                    std::to_string(size.height));
    if (!size_error.empty()) return fail(size_error);
    return {};
  }
  Status center(std::string_view label) override {
    calls.push_back("center " + std::string(label));
    return {};
  }
};

using Calls = std::vector<std::string>;

TEST(OpenSettingsWindow, BuildsTheSettingsWindowWhenNoneIsOpen) {
  RecordingWindows w;
  w.open = {"main"};
  auto reply = window_commands::open_settings_window(w);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_null());
  ASSERT_EQ(w.created.size(), 1u);
  const WindowSpec& s = w.created.front();
  EXPECT_EQ(s.label, "settings");
  EXPECT_EQ(s.page, "settings.html");
  EXPECT_EQ(s.title, "Zarn Settings");
  EXPECT_EQ(s.inner, (LogicalSize{900, 700}));
  EXPECT_TRUE(s.centered);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.maximizable);
  EXPECT_TRUE(s.decorations);
  EXPECT_EQ(s.builtins, std::vector<std::string>{"plugin:window|close"});
}

TEST(OpenSettingsWindow, FocusesAnOpenSettingsWindowInsteadOfBuildingASecond) {
  RecordingWindows w;
  w.open = {"main", "settings"};
  ASSERT_TRUE(window_commands::open_settings_window(w));
  EXPECT_EQ(w.calls, (Calls{"focus settings"}));
}

TEST(OpenSettingsWindow, FailuresNameTheCauseUnlessAnotherCallBuiltTheWindow) {
  RecordingWindows w;
  w.create_error = "no display";
  auto reply = window_commands::open_settings_window(w);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to create settings window: no display");

  RecordingWindows raced;
  raced.create_error = "a window labelled `settings` already exists";
  raced.appears_on_failed_create = true;
  ASSERT_TRUE(window_commands::open_settings_window(raced));
  EXPECT_EQ(raced.calls, (Calls{"create settings", "focus settings"}));
}

TEST(CloseWindow, ClosesTheCallersWindowAndAnswersTheBareError) {
  RecordingWindows w;
  w.open = {"main", "settings"};
  ASSERT_TRUE(window_commands::close_window(w, "settings"));
  EXPECT_EQ(w.calls, (Calls{"close settings"}));

  w.close_error = "no window labelled `main`";
  auto reply = window_commands::close_window(w, "main");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "no window labelled `main`");
}

TEST(CloseSettingsWindow, ClosesThenFocusesMain) {
  struct Case {
    const char* name;
    std::set<std::string, std::less<>> open;
    std::string close_error;
    std::optional<std::string> error;
    Calls calls;
  };
  const Case cases[] = {
      {"both open", {"main", "settings"}, "", std::nullopt, {"close settings", "focus main"}},
      {"no settings window", {"main"}, "", std::nullopt, {"focus main"}},
      {"no window at all", {}, "", std::nullopt, {}},
      {"close fails",
       {"main", "settings"},
       "gone",
       "Failed to close window: gone",
       {"close settings"}},
  };
  for (const auto& c : cases) {
    RecordingWindows w;
    w.open = c.open;
    w.close_error = c.close_error;
    auto reply = window_commands::close_settings_window(w);
    if (c.error) {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(reply) << c.name;
      EXPECT_TRUE(reply->is_null()) << c.name;
    }
    EXPECT_EQ(w.calls, c.calls) << c.name;
  }
}

TEST(SetupApp, SizesAndCentresMainAndIgnoresTheirErrors) {
  RecordingWindows w;
  w.open = {"main"};
  w.size_error = "not resizable";
  EXPECT_TRUE(setup_app(w, test::current_services()));
  EXPECT_EQ(w.calls, (Calls{"size main 1280x720", "center main"}));
}

TEST(SetupApp, FailsWithoutAMainWindow) {
  RecordingWindows w;
  auto ready = setup_app(w, test::current_services());
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), "the window `main` does not exist at set-up");
}

}  // namespace
}  // namespace zarn
