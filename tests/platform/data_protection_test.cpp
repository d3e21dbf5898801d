#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "support/planted_files.hpp"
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
  ::chmod(key_file().c_str(), 0600);
  EXPECT_EQ(protect_for_current_user(RECORD).error(), "the data protection key is damaged");
  EXPECT_EQ(test::read_file(key_file()), "short") << "a damaged key is not replaced";

  folders.unknown();
  EXPECT_EQ(protect_for_current_user(RECORD).error(), "Could not find the local data folder");
}

// Another account that put a key of its own in place would read every login sealed under
// it: only a regular file of this account's with mode 600 is a key. Anything else is refused,
// named, and left as it is; no login is sealed or opened with it.
TEST_F(DataProtection, OnlyTheAccountsOwnOwnerOnlyKeyIsUsed) {
  auto blob = protect_for_current_user(RECORD);
  ASSERT_TRUE(blob);
  const auto key = test::read_file(key_file());
  const std::string refused = "the data protection key " + key_file().string() +
                              " is not a file of the current user account with mode 600, so "
                              "it is not used";
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;
  };
  const auto chmod_to = [](unsigned mode) {
    return [mode](const std::filesystem::path& p) { return ::chmod(p.c_str(), mode) == 0; };
  };
  const Case cases[] = {
      {"readable by the group", chmod_to(0640)},
      {"readable by everyone", chmod_to(0644)},
      {"executable by its owner", chmod_to(0700)},
      {"with a set-id bit", chmod_to(04600)},
      {"of another account", test::give_to_other_account},
      {"a link of the account's own to its key",
       [&](const std::filesystem::path& p) {
         std::filesystem::rename(p, p.parent_path() / "moved.key");
         std::filesystem::create_symlink(p.parent_path() / "moved.key", p);
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folders.local_launcher());
    std::filesystem::create_directories(folders.local_launcher());
    test::write_file(key_file(), key);
    ::chmod(key_file().c_str(), 0600);
    if (!c.make(key_file())) {
      EXPECT_FALSE(test::may_plant_for_other_account()) << "the case could not be made";
      continue;
    }
    auto opened = unprotect_for_current_user(*blob);
    ASSERT_FALSE(opened) << "a login was opened with that key";
    EXPECT_EQ(opened.error(), refused);
    auto sealed = protect_for_current_user(RECORD);
    ASSERT_FALSE(sealed) << "a login was sealed with that key";
    EXPECT_EQ(sealed.error(), refused);
    EXPECT_EQ(test::read_file(key_file()), key);
  }
}

TEST_F(DataProtection, TheKeysFolderIsTheAccountsAloneFromItsCreation) {
  const mode_t saved = ::umask(0);
  auto blob = protect_for_current_user(RECORD);
  ::umask(saved);
  ASSERT_TRUE(blob) << blob.error();
  struct stat st {};
  ASSERT_EQ(::stat(folders.local_launcher().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace zarn::platform
