#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.hpp"

namespace zarn {
namespace {

TEST(Output, ConcurrentLinesStayWhole) {
  out::Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) out::line("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("writer ", 0), 0u) << l;
  EXPECT_TRUE(capture.contains("writer 7 line 199"));
}

TEST(Output, ControlCharactersAreEscapedSoEachCallIsOneLine) {
  out::Capture capture;
  out::line("a\nb\r\tc\x1b[31m\x7f d\xc3\xa9");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"a\\nb\\r\\tc\\x1b[31m\\x7f d\xc3\xa9"});
}

}  // namespace
}  // namespace zarn
