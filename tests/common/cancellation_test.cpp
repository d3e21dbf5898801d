#include "common/cancellation.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(Cancellation, WatchersRunOnceWhileTheirWatchLives) {
  CancellationToken token;
  int early = 0;
  int late = 0;
  int gone = 0;
  auto watch = token.watch([&] { ++early; });
  {
    auto ended = token.watch([&] { ++gone; });
  }
  CancellationToken copy = token;
  copy.cancel();
  copy.cancel();
  EXPECT_EQ(early, 1);
  EXPECT_EQ(gone, 0);
  auto after = token.watch([&] { ++late; });
  EXPECT_EQ(late, 1) << "a watch of a cancelled token runs at once";
  EXPECT_TRUE(token.cancelled());
}

}  // namespace
}  // namespace zarn
