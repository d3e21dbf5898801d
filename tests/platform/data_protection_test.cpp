#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support/user_data_folders.hpp"

namespace zarn::platform {
namespace {

const Bytes RECORD = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e'};

class DataProtection : public ::testing::Test {
 protected:
  test::UserDataFolders folders;
  std::filesystem::path key_file() const { return folders.local_launcher() / "user_data.key"; }
};

TEST_F(DataProtection, RoundTripUnderTheSameAccount) {
  for (const Bytes& plain : {RECORD, Bytes{}, Bytes(4096, 0xA5)}) {
    auto blob = protect_for_current_user(plain);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_TRUE(has_protected_form(*blob));
    if (!plain.empty()) {
      EXPECT_EQ(std::search(blob->begin(), blob->end(), plain.begin(), plain.end()), blob->end())
          << "the plain bytes must not show through";
    }
    auto back = unprotect_for_current_user(*blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(DataProtection, KeyIsCreatedOnceOwnerOnly) {
  auto first = protect_for_current_user(RECORD);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  auto key_before = test::read_file(key_file());
  auto second = protect_for_current_user(RECORD);
  ASSERT_TRUE(second);
  EXPECT_EQ(test::read_file(key_file()), key_before);
  EXPECT_NE(*first, *second) << "every protection uses a fresh nonce";
}

TEST_F(DataProtection, ConcurrentFirstUsesAgreeOnOneKey) {
  std::vector<Result<Bytes>> blobs(8, fail("not run"));
  std::vector<std::thread> threads;
  for (auto& blob : blobs)
    threads.emplace_back([&blob] { blob = protect_for_current_user(RECORD); });
  for (auto& t : threads) t.join();
  for (const auto& blob : blobs) {
    ASSERT_TRUE(blob) << blob.error();
    auto back = unprotect_for_current_user(*blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, RECORD);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.local_launcher()), {}), 1);
}

TEST_F(DataProtection, RefusesForeignDamagedAndUnprotectedBytes) {
  auto blob = protect_for_current_user(RECORD);
  ASSERT_TRUE(blob);
  Bytes flipped = *blob;
  flipped[flipped.size() / 2] ^= 0x01;
  Bytes cut(blob->begin(), blob->end() - 1);
  const std::string refused = "the data was protected for another user account or is damaged";

  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {"one bit changed", flipped, refused},
      {"last byte missing", cut, refused},
      {"never protected", RECORD, "the data is not protected data"},
      {"empty", {}, "the data is not protected data"},
  };
  for (const auto& c : cases) {
    auto back = unprotect_for_current_user(c.bytes);
    ASSERT_FALSE(back) << c.name;
    EXPECT_EQ(back.error(), c.error) << c.name;
  }

  // Another account has its own key, or none yet.
  folders.use(folders.root() / "other-config", folders.root() / "other-data");
  EXPECT_EQ(unprotect_for_current_user(*blob).error(), refused);
  ASSERT_TRUE(protect_for_current_user(RECORD));
  EXPECT_EQ(unprotect_for_current_user(*blob).error(), refused);
}

TEST_F(DataProtection, DamagedKeyOrUnknownFolderIsAnError) {
  test::write_file(key_file(), "short");
  EXPECT_EQ(protect_for_current_user(RECORD).error(), "the data protection key is damaged");
  EXPECT_EQ(test::read_file(key_file()), "short") << "a damaged key is not replaced";

  folders.unknown();
  EXPECT_EQ(protect_for_current_user(RECORD).error(), "Could not find the local data folder");
}

}  // namespace
}  // namespace zarn::platform
