// The reader of the screen against another client's pop-ups that come and go under it.
#include <gtest/gtest.h>

#include "gui_harness.hpp"
#include "support/temp_dir.hpp"
#include "x_screen.hpp"

namespace zarn::gui {
namespace {

// A window that closes between the listing of the screen's windows and the question about its
// place would end the test process under Xlib's own error handler.
TEST(ScreenReaderTest, ListsPopUpsWhileAnotherClientOpensAndClosesThemQuickly) {
  test::TempDir work;
  const VirtualDisplay display(work / "xvfb.log");
  Child churn({ZARN_WINDOW_CHURN, display.name()}, {}, work / "churn.log");
  ScreenReader screen(display.name());
  ASSERT_TRUE(eventually([&] { return !screen.popups().empty() || !churn.running(); }))
      << test::read_file(work / "churn.log");
  // Until enough closes fell into listings to have met each request a listing makes.
  const bool raced = eventually(
      [&] {
        for (const ScreenRect& popup : screen.popups()) {
          EXPECT_EQ(popup.width, 30);
          EXPECT_EQ(popup.height, 20);
        }
        return screen.vanished_windows() >= 50;
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(raced) << screen.vanished_windows();
  EXPECT_TRUE(churn.running()) << test::read_file(work / "churn.log");
}

}  // namespace
}  // namespace zarn::gui
