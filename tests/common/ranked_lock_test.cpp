#include "common/process_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn {
namespace {

// Records of their own, so the test does not touch the real ones.
struct Outer {};
struct Inner {};
using OuterRecord = ProcessWide<Outer, LockRank::LiveSelection>;
using InnerRecord = ProcessWide<Inner, LockRank::TunnelTransport>;

class LockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_order::set_violation_handler_for_tests(
        [this](const std::string& text) { reports.push_back(text); });
  }
  void TearDown() override { lock_order::set_violation_handler_for_tests(nullptr); }
  std::vector<std::string> reports;
};

TEST_F(LockOrder, DeclaredOrderPassesAndReverseOrderIsReported) {
  {
    auto outer = OuterRecord::instance().lock();
    auto inner = InnerRecord::instance().lock();
    EXPECT_EQ(lock_order::held_lock_count_for_tests(), 2u);
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(lock_order::held_lock_count_for_tests(), 0u);

  {
    auto inner = InnerRecord::instance().lock();
    auto outer = OuterRecord::instance().lock();
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "lock of rank 2 taken while holding rank 3");
  EXPECT_EQ(lock_order::held_lock_count_for_tests(), 0u);
}

}  // namespace
}  // namespace zarn
