#include "platform/digest.hpp"

#include <gtest/gtest.h>

namespace zarn::digest {
namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    std::string sha1;
    std::string sha256;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba",
       "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha1_hex(c.input), c.sha1) << c.input.size();
    EXPECT_EQ(sha256_hex(c.input), c.sha256) << c.input.size();
  }
}

TEST(Digest, PiecesGiveTheSameDigestAndTheHasherStartsOver) {
  Hasher h(Algorithm::Sha1);
  h.update("a");
  h.update("");
  h.update("bc");
  EXPECT_EQ(h.finish_hex(), sha1_hex("abc"));
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), sha1_hex("abc"));
  EXPECT_EQ(Hasher(Algorithm::Sha256).finish().size(), 32u);
}

}  // namespace
}  // namespace zarn::digest
