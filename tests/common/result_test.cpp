#include "common/result.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

// What a layer does with an error from below: put its own context before it and pass it on.
Status read_settings(Error why) { return fail(why.with_context("Failed to read settings: ")); }

Status load_profile(Error why) {
  auto read = read_settings(std::move(why));
  if (!read) return fail(read.error().with_context("Profile ", " (will retry)"));
  return {};
}

TEST(ErrorContext, EveryKindSurvivesTheLayersThatAddContext) {
  for (ErrorKind kind : {ErrorKind::Other, ErrorKind::Cancelled, ErrorKind::Io, ErrorKind::Http,
                         ErrorKind::Refused}) {
    auto loaded = load_profile(Error("disk gone", kind));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), kind);
    EXPECT_EQ(loaded.error(), "Profile Failed to read settings: disk gone (will retry)");
  }
}

TEST(ErrorContext, AnErrorKeptForLaterIsLeftAsItWas) {
  const Error cancelled("Download cancelled", ErrorKind::Cancelled);
  Error reported = cancelled.with_context("Failed to download Data.wz: ");
  EXPECT_EQ(reported, "Failed to download Data.wz: Download cancelled");
  EXPECT_TRUE(reported.is(ErrorKind::Cancelled));
  EXPECT_EQ(cancelled, "Download cancelled");
}

}  // namespace
}  // namespace zarn
