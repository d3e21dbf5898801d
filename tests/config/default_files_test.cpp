#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/output.hpp"
#include "config/default_ini_files.hpp"
#include "golden.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace zarn::config {
namespace {

using test::golden;
using zarn::test::TempDir;

// A folder nobody may add a file to while this lives: without write permission for an ordinary
// user, marked immutable for root, whom permissions do not stop.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
      made_ = true;
      return;
    }
    fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      int immutable = flags_ | FS_IMMUTABLE_FL;
      made_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
    }
  }
  ~ReadOnlyFolder() {
    if (fd_ >= 0) {
      if (made_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
      ::close(fd_);
    } else if (made_) {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
  int flags_ = 0;
  bool made_ = false;
};

TEST(DefaultIniFiles, TextsAreByteExact) {
  EXPECT_EQ(default_chat_config_ini(), golden("chat_config.ini"));
  EXPECT_EQ(default_map_rendering_settings_ini(), golden("map_rendering_settings.ini"));
  EXPECT_EQ(default_map_rendering_settings_ini().size(), 58u);
}

TEST(DefaultIniFiles, EmptyFolderGetsAllThreeInOrder) {
  TempDir dir;
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_EQ(printed.lines(), (std::vector<std::string>{
                                 "Created default config.ini", "Created default chat_config.ini",
                                 "Created default map_rendering_settings.ini"}));
  EXPECT_EQ(dir.read("config.ini"), golden("default_config.ini"));
  EXPECT_EQ(dir.read("chat_config.ini"), golden("chat_config.ini"));
  EXPECT_EQ(dir.read("map_rendering_settings.ini"), golden("map_rendering_settings.ini"));
}

TEST(DefaultIniFiles, ExistingFilesAreNeverChanged) {
  TempDir dir;
  dir.write("config.ini", "");
  dir.write("chat_config.ini", "mine");
  std::filesystem::create_directory(dir / "map_rendering_settings.ini");
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_TRUE(printed.lines().empty());
  EXPECT_EQ(dir.read("config.ini"), "");
  EXPECT_EQ(dir.read("chat_config.ini"), "mine");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "map_rendering_settings.ini"));
}

TEST(DefaultIniFiles, AFolderInPlaceOfAFileIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "chat_config.ini");
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_EQ(printed.lines(),
            (std::vector<std::string>{"Created default config.ini",
                                      "Created default map_rendering_settings.ini"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "chat_config.ini"));
}

TEST(DefaultIniFiles, MissingFolderFailsAtTheFirstFile) {
  TempDir dir;
  out::Capture printed;
  auto result = ensure_default_ini_files(GameFolder((dir / "absent").string()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create config.ini: No such file or directory");
  EXPECT_TRUE(printed.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// What fails is writing in the folder, and the text says so, naming the first file that is
// missing. With all three there, nothing needs writing and nothing fails.
TEST(DefaultIniFiles, AReadOnlyFolderIsNamedAsTheCause) {
  const std::vector<std::string> names = {"config.ini", "chat_config.ini",
                                          "map_rendering_settings.ini"};
  for (std::size_t present = 0; present <= names.size(); ++present) {
    SCOPED_TRACE(std::to_string(present) + " of the files present");
    TempDir dir;
    for (std::size_t i = 0; i < present; ++i) dir.write(names[i], "[general]\n");
    ReadOnlyFolder read_only(dir.path());
    if (!read_only.made()) GTEST_SKIP() << "this file system cannot make a folder read-only";
    out::Capture printed;
    auto result = ensure_default_ini_files(GameFolder(dir.path().string()));
    EXPECT_TRUE(printed.lines().empty());
    if (present == names.size()) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(ErrorKind::Io));
    const std::string& text = result.error();
    const auto& name = names[present];
    EXPECT_TRUE(text.starts_with("Failed to create " + name + ": the game folder " +
                                 dir.path().string() + " is read-only, so " + name +
                                 " cannot be written there ("))
        << text;
    EXPECT_TRUE(text.ends_with("). Allow writing to the folder or choose another one.")) << text;
  }
}

// A complete folder on a full disk: config.ini is there, so no byte of it is written, and no
// "No space left" is reported for a file that exists.
TEST(DefaultIniFiles, ACompleteFolderOnAFullDiskNeedsNoWrite) {
  TempDir dir;
  dir.write("config.ini", "[general]\n");
  dir.write("chat_config.ini", "mine");
  dir.write("map_rendering_settings.ini", "mine");
  out::Capture printed;
  Status result;
  {
    zarn::test::FileSizeLimit full(0);
    result = ensure_default_ini_files(GameFolder(dir.path().string()));
  }
  EXPECT_TRUE(result) << result.error();
  EXPECT_TRUE(printed.lines().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

}  // namespace
}  // namespace zarn::config
