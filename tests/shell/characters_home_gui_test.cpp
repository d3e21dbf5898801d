// The characters and the home of the real launcher window against the sample deployment: the
// announcements and the server chips, the sample account signed in with its daily log-in and vote
// status, a character's details and inventory, and two characters reordered, the new order coming
// back from the web service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gui_harness.hpp"
#include "sample_flow.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class CharactersHomeGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  }

  static bool texts_are(LauncherSession& s, const std::string& css, const Texts& expected) {
    return eventually([&] { return s.texts(css) == expected; });
  }

  // The character ids of the account as the web service keeps them.
  static std::vector<int> stored_order(const Deployment& deployment) {
    std::ifstream in(fs::path(deployment.state) / "web" / "account.json");
    const Json account = Json::parse(in, nullptr, false);
    std::vector<int> ids;
    for (const auto& character : account["user"]["characters"]) ids.push_back(character["id"]);
    return ids;
  }

  test::TempDir work_;
};

TEST_F(CharactersHomeGuiTest, NewsSignInDetailsInventoryReorderDailyLogInAndVotes) {
  Deployment deployment(work_.path());
  point_launchers_at(deployment, deployment.primary);
  VirtualDisplay display(work_ / "xvfb.log");
  LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(s));

  // Before anyone signs in: the latest announcements, newest first, and the server chips.
  ASSERT_TRUE(
      texts_are(s, ".announcement-title",
                {"Welcome to the sample deployment", "Maintenance finished", "Patch notes"}))
      << testing::PrintToString(s.texts(".announcement-title")) << "\n"
      << s.output();
  EXPECT_EQ(s.text(".announcements-badge"), "3 new");
  EXPECT_EQ(s.texts(".announcement-age"), (Texts{"2h ago", "1d ago", "4d ago"}));
  EXPECT_TRUE(texts_are(s, ".server-chip, .players-chip", {"Online", "128 online"}))
      << testing::PrintToString(s.texts(".server-chip, .players-chip"));
  EXPECT_EQ(s.text(".characters-empty"), "Sign in to view characters");

  // The vote button and the daily log-in sit beside the options of a game that is ready.
  fs::create_directories(work_ / "games");
  ASSERT_NO_FATAL_FAILURE(choose_folder(s, work_ / "games"));
  ASSERT_TRUE(click_text(s, ".play-btn", "UPDATE")) << status(s);
  const auto ready = [&] {
    return status(s).ends_with("| Ready | New client ready to play | PLAY");
  };
  ASSERT_TRUE(eventually(ready)) << status(s) << "\n" << s.output();
  ASSERT_NO_FATAL_FAILURE(sign_in_to_sample_account(s));

  ASSERT_TRUE(s.has(".center-vote-btn .vote-count")) << s.output();
  EXPECT_EQ(s.text(".center-vote-btn .vote-count"), "1/3");
  ASSERT_TRUE(s.has(".daily-login")) << s.output();
  EXPECT_EQ(s.text(".daily-login-cycle"), "Day 5/14");
  // The countdown starts at 5h 17m and goes down while the flow runs.
  EXPECT_TRUE(
      std::regex_match(s.text(".daily-login-countdown"), std::regex("Next claim in 5h 1[67]m")))
      << s.text(".daily-login-countdown");
  const Json disabled = s.script(
      "return [...document.querySelectorAll('.daily-login-day')].slice(0, 6).map((d) => "
      "d.disabled);");
  EXPECT_EQ(disabled, Json::parse("[true, true, true, true, false, true]"));
  const Texts days = s.tooltips(".daily-login-day");
  EXPECT_EQ(Texts(days.begin(), days.begin() + std::min<std::size_t>(days.size(), 6)),
            (Texts{"Day 1 - Claimed", "Day 2 - Claimed", "Day 3 - Missed", "Day 4 - Claimed",
                   "Day 5 - Click to claim!", "Day 6"}));
  EXPECT_EQ(s.texts(".quest-bar-text"), (Texts{"1/3", "2/5"}));
  EXPECT_EQ(s.texts(".bonus-chip"), (Texts{"Weekly Ready"}));

  // The account's characters in the service's order, the first one chosen for launch.
  ASSERT_TRUE(texts_are(s, ".character-card .character-name", {"Rowan", "Isolde"})) << s.output();
  EXPECT_EQ(s.text(".characters-total"), "2 total");
  EXPECT_EQ(s.text(".selected-for-launch .character-name"), "Rowan");

  // Details: stats and the inventory of the shown character, also after moving to the next one.
  s.click("button[aria-label=\"Rowan details\"]");
  ASSERT_TRUE(s.has(".character-modal .item-cell")) << s.output();
  EXPECT_EQ(s.text("#character-modal-title"), "Rowan");
  EXPECT_EQ(s.text(".modal-position"), "1 / 2");
  EXPECT_EQ(s.text(".character-sheet-level"), "Lv. 54 Ranger");
  EXPECT_EQ(s.texts(".character-stats dd"), (Texts{"274", "25", "4", "4"}));
  // Every figure grouped one way, the account's as the character's: by the page's languages.
  EXPECT_EQ(s.texts(".stat-bar-text"), (Texts{"2,700 / 2,700", "540 / 540"}));
  EXPECT_EQ(s.text(".character-sheet-meso span"), "1,250,000");
  EXPECT_EQ(s.texts(".user-stat dd"), (Texts{"12", "3,400", "15,000", "6"}));
  EXPECT_EQ(s.texts(".inventory-tab"), (Texts{"Equip1", "Use1", "Setup", "Etc1", "Cash"}));
  EXPECT_EQ(s.tooltips(".item-cell"), (Texts{"Item #1302000"}));
  s.click(".inventory-tab:nth-child(2)");
  // The Use tab's one item comes in a stack.
  ASSERT_TRUE(eventually([&] { return s.texts(".item-quantity") == Texts{"50"}; }))
      << testing::PrintToString(s.texts(".item-cell"));
  EXPECT_EQ(s.tooltips(".item-cell"), (Texts{"Item #2000000"}));
  s.click("button[aria-label=\"Next character\"]");
  ASSERT_TRUE(eventually([&] {
    return s.text("#character-modal-title") == "Isolde" && s.texts(".item-cell").size() == 2;
  })) << s.text("#character-modal-title");
  EXPECT_EQ(s.tooltips(".item-cell"), (Texts{"Item #2000001", "Item #2000002"}));
  EXPECT_EQ(s.texts(".inventory-tab"), (Texts{"Equip", "Use2", "Setup", "Etc", "Cash"}));
  s.click(".character-modal .modal-close");
  ASSERT_TRUE(eventually([&] { return s.texts(".character-modal").empty(); }));

  // Reorder: Rowan moved down, saved, and the list the service answers next shows the new order.
  ASSERT_TRUE(click_text(s, ".characters-tool", "Reorder"));
  ASSERT_TRUE(texts_are(s, ".reorder-name", {"Rowan", "Isolde"}));
  s.click(".reorder-row:first-child button[aria-label=\"Move down\"]");
  ASSERT_TRUE(texts_are(s, ".reorder-name", {"Isolde", "Rowan"}));
  EXPECT_EQ(s.texts(".character-card .character-name"), (Texts{"Rowan", "Isolde"}));
  ASSERT_TRUE(click_text(s, ".reorder-modal button", "Save Order"));
  ASSERT_TRUE(texts_are(s, ".reorder-modal .modal-success", {"Character order updated"}))
      << s.output();
  EXPECT_EQ(stored_order(deployment), (std::vector<int>{102, 101}));
  ASSERT_TRUE(texts_are(s, ".character-card .character-name", {"Isolde", "Rowan"})) << s.output();
  EXPECT_EQ(s.text(".selected-for-launch .character-name"), "Isolde");
  ASSERT_TRUE(eventually([&] { return s.texts(".reorder-modal").empty(); }));

  if (const char* folder = std::getenv("ZARN_SCREENSHOT_DIR")) {
    fs::create_directories(folder);
    s.save_screenshot(fs::path(folder) / "characters-home.png");
  }
}

}  // namespace
}  // namespace zarn::gui
