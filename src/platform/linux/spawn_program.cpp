#include "platform/linux/spawn_program.hpp"

#include <spawn.h>

#include <cstring>

namespace zarn::platform {
namespace {

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<pid_t> spawn_program(std::vector<std::string> arguments,
                            std::vector<std::string> environment,
                            const std::filesystem::path& working_folder) {
  if (arguments.empty()) return fail(std::strerror(EINVAL));
  auto argv = null_terminated(arguments);
  auto envp = null_terminated(environment);
  FileActions actions;
  int rc = 0;
  if (!working_folder.empty())
    rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str());
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc != 0) return fail(std::strerror(rc));
  pid_t pid = 0;
  rc = ::posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data());
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

}  // namespace zarn::platform
