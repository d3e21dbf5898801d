#include "platform/crypto/digest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/digest_file.hpp"
#include "support/temp_dir.hpp"

namespace zarn::digest {
namespace {

namespace fs = std::filesystem;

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
  Hasher kept(Algorithm::Sha1);  // one hasher for every case, as a file check keeps one
  for (const auto& c : cases) {
    EXPECT_EQ(sha1_hex(c.input), c.sha1) << c.input.size();
    EXPECT_EQ(sha256_hex(c.input), c.sha256) << c.input.size();
    kept.update(c.input);
    const auto digits = hex_digits(kept.finish_sha1());
    EXPECT_EQ(std::string_view(digits.data(), digits.size()), c.sha1) << c.input.size();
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

class DigestFile : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(DigestFile, FileHashesDoNotDependOnTheBlockSize) {
  for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, (1u << 20) + 1, 3u << 20}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
    dir.write("blob", content);
    auto expected = digest::sha1_hex(content);
    EXPECT_EQ(sha1_file_hex(dir / "blob"), expected) << size;
    EXPECT_EQ(hash_file_checked(dir / "blob"), expected) << size;
  }
}

TEST_F(DigestFile, FileHashFailuresCarryTheirPrefix) {
  EXPECT_EQ(sha1_file_hex(dir / "none").error(),
            "Failed to open file for hashing: No such file or directory");
  EXPECT_EQ(hash_file_checked(dir / "none").error(),
            "Failed to open file for hashing: No such file or directory");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(sha1_file_hex(dir / "folder").error(),
            "Failed to read file for hashing: Is a directory");
  EXPECT_EQ(hash_file_checked(dir / "folder").error(), "Failed to hash file: Is a directory");
}

// Callers that retry a transfer on a network failure must never retry on these.
TEST_F(DigestFile, FailuresAreFileErrorsWithTheCallersOwnWords) {
  const FileHashing how{SMALL_BLOCK,
                        "Failed to open dinput8.dll: ", "Failed to read dinput8.dll: "};
  fs::create_directory(dir / "folder");
  auto missing = sha1_of_file(dir / "none", how);
  auto folder = sha1_of_file(dir / "folder", how);
  ASSERT_FALSE(missing);
  ASSERT_FALSE(folder);
  EXPECT_EQ(missing.error(), "Failed to open dinput8.dll: No such file or directory");
  EXPECT_EQ(folder.error(), "Failed to read dinput8.dll: Is a directory");
  EXPECT_TRUE(missing.error().is(ErrorKind::Io));
  EXPECT_TRUE(folder.error().is(ErrorKind::Io));
}

// However a body is cut into the pieces handed over, and whatever was on disk before it, the
// digest is of the bytes in order; one digest after another reuses the blocks of the last.
TEST_F(DigestFile, DigestTakenWhileWritingIsOfTheBytesInOrder) {
  constexpr std::size_t MIB = 1 << 20;
  struct Case {
    const char* name;
    std::size_t prefix;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {"nothing", 0, {}},
      {"small pieces", 0, {1, 0, 4096, 17}},
      {"a piece longer than a block", 0, {MIB + MIB / 4, 3}},
      {"pieces straddling blocks", 0, {MIB - 1, 2, MIB, 3 * MIB + 5}},
      {"more than the writer may run ahead", 0, {5 * MIB, MIB / 2}},
      {"after bytes already on disk", 3 * MIB + 7, {MIB + 1, 100}},
  };
  std::string all;
  for (std::size_t i = 0; i < 6 * MIB; ++i) all.push_back(static_cast<char>((i * 7919) >> 5));
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      dir.write("partial", all.substr(0, c.prefix));
      auto digest = StreamedSha1::start(dir / "partial", c.prefix);
      std::size_t at = c.prefix;
      for (std::size_t piece : c.pieces) {
        digest.add(std::string_view(all).substr(at, piece));
        at += piece;
      }
      EXPECT_EQ(digest.finish(), sha1_hex(std::string_view(all).substr(0, at)));
    }
  }
  // A part on disk shorter than said cannot be the file's beginning.
  dir.write("partial", "short");
  auto digest = StreamedSha1::start(dir / "partial", 6);
  digest.add("x");
  EXPECT_EQ(digest.finish(), std::nullopt);
}

// One hashing thread serves every digest: digests taken at the same time, one of them dropped
// unfinished with blocks still queued, each end with the digest of their own bytes.
TEST_F(DigestFile, DigestsTakenTogetherKeepTheirOwnBytes) {
  constexpr std::size_t MIB = 1 << 20;
  std::string first, second, dropped;
  for (std::size_t i = 0; i < 6 * MIB; ++i) {
    first.push_back(static_cast<char>((i * 7919) >> 5));
    second.push_back(static_cast<char>((i * 104729) >> 7));
    dropped.push_back(static_cast<char>(i >> 3));
  }
  constexpr std::size_t PREFIX = 2 * MIB + 3;
  dir.write("first", first.substr(0, PREFIX));
  auto a = StreamedSha1::start(dir / "first", PREFIX);
  auto b = StreamedSha1::start(dir / "second", 0);
  std::optional<StreamedSha1> c = StreamedSha1::start(dir / "dropped", 0);
  std::size_t at_a = PREFIX, at_b = 0;
  for (std::size_t piece : {1u, 16384u, 65535u, 300000u, 1u << 20, 70000u, 2u << 20}) {
    a.add(std::string_view(first).substr(at_a, piece));
    b.add(std::string_view(second).substr(at_b, piece));
    if (c) c->add(std::string_view(dropped).substr(at_b, piece));
    if (piece == 300000u) c.reset();
    at_a += piece;
    at_b += piece;
  }
  EXPECT_EQ(b.finish(), sha1_hex(std::string_view(second).substr(0, at_b)));
  EXPECT_EQ(a.finish(), sha1_hex(std::string_view(first).substr(0, at_a)));
}

}  // namespace
}  // namespace zarn::digest
