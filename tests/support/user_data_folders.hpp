#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace zarn::test {

// Points the per-user roaming and local data folders (XDG config and data homes) at fresh
// temporary folders while it lives, and puts the variables back afterwards.
class UserDataFolders {
 public:
  UserDataFolders()
      : saved_config_(get("XDG_CONFIG_HOME")),
        saved_data_(get("XDG_DATA_HOME")),
        saved_home_(get("HOME")) {
    use(root_ / "config", root_ / "data");
  }
  ~UserDataFolders() {
    restore("XDG_CONFIG_HOME", saved_config_);
    restore("XDG_DATA_HOME", saved_data_);
    restore("HOME", saved_home_);
  }
  UserDataFolders(const UserDataFolders&) = delete;
  UserDataFolders& operator=(const UserDataFolders&) = delete;

  // Switches to the folders of another user account.
  void use(const std::filesystem::path& roaming, const std::filesystem::path& local) {
    roaming_ = roaming;
    local_ = local;
    ::setenv("XDG_CONFIG_HOME", roaming.c_str(), 1);
    ::setenv("XDG_DATA_HOME", local.c_str(), 1);
  }
  // Leaves the system no way to tell where the folders are.
  void unknown() {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
  }

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path roaming_launcher() const { return roaming_ / "ZarnLauncher"; }
  std::filesystem::path local_launcher() const { return local_ / "ZarnLauncher"; }
  std::filesystem::path config_file() const { return roaming_launcher() / "launcher_config.json"; }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir root_;
  std::optional<std::string> saved_config_, saved_data_, saved_home_;
  std::filesystem::path roaming_, local_;
};

}  // namespace zarn::test
