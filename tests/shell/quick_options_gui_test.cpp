// The main window's quick options after the settings window has saved, in the real windows: a
// quick change written after the settings window closed keeps the size it saved.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gui_harness.hpp"
#include "sample_flow.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuickOptionsGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  }
  test::TempDir work_;
};

TEST_F(QuickOptionsGuiTest, AQuickChangeAfterTheSettingsWindowKeepsWhatItSaved) {
  Deployment deployment(work_.path());
  point_launchers_at(deployment, deployment.primary);
  VirtualDisplay display(work_ / "xvfb.log");
  LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(s));
  fs::create_directories(work_ / "games");
  ASSERT_NO_FATAL_FAILURE(choose_folder(s, work_ / "games"));
  ASSERT_TRUE(s.has(".options-panel")) << status(s);
  const fs::path game =
      s.async_script("window.__ZARN_BRIDGE__.invoke('get_game_path').then(arguments[0]);")
          .get<std::string>();
  const std::string main = s.window_handles().at(0);

  // The settings window saves 1920 x 1080 and closes.
  EXPECT_EQ(s.async_script("window.__ZARN_BRIDGE__.invoke('open_settings_window').then(() => "
                           "arguments[0]('opened'));"),
            "opened");
  ASSERT_TRUE(eventually([&] { return s.window_handles().size() == 2; }));
  for (const auto& handle : s.window_handles())
    if (handle != main) s.switch_to(handle);
  s.wait_for_page();
  ASSERT_TRUE(s.has("select[aria-label=\"Monitor Resolution\"]")) << s.output();
  ASSERT_TRUE(s.set_value("select[aria-label=\"Monitor Resolution\"]", "1920x1080"));
  ASSERT_TRUE(click_text(s, ".settings-actions button", "Save & Close"));
  ASSERT_TRUE(eventually([&] { return s.window_handles().size() == 1; })) << s.output();
  ASSERT_TRUE(eventually([&] {
    return read_text(game / "config.ini").find("width=1920") != std::string::npos;
  })) << read_text(game / "config.ini");

  // Back in the main window, a quick change writes the chat mode and keeps the saved size.
  s.switch_to(main);
  ASSERT_TRUE(click_text(s, ".options-panel .option-btn", "Modern Chat")) << status(s);
  ASSERT_TRUE(eventually([&] {
    const std::string ini = read_text(game / "config.ini");
    return ini.find("ChatMode=1") != std::string::npos;
  })) << read_text(game / "config.ini");
  const std::string ini = read_text(game / "config.ini");
  EXPECT_NE(ini.find("width=1920"), std::string::npos) << ini;
  EXPECT_NE(ini.find("height=1080"), std::string::npos) << ini;
}

}  // namespace
}  // namespace zarn::gui
