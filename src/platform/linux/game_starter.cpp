#include "platform/game_starter.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/linux/spawn_program.hpp"
#include "platform/linux/user_links.hpp"

extern char** environ;

namespace zarn::platform {
namespace {

// Variables of the secure-tunnel path that neither the game nor its starter may inherit.
constexpr std::string_view WITHHELD[] = {"ZARN_TRANSPORT_MODE", "ZARN_PROTECTED_ENDPOINT"};

bool withheld(std::string_view entry) {
  for (auto name : WITHHELD) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

std::vector<std::string> game_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!withheld(*entry)) env.emplace_back(*entry);
  }
  return env;
}

bool is_windows_executable(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
  auto path = get_env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

void write_marker(const std::filesystem::path& marker, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(marker.parent_path(), ec);
  // Written whole under a temporary name, so the poll never sees part of it; crash_reports
  // as a link is refused, as the crash upload's scan refuses it.
  (void)replace_file_in_unlinked_folder(marker, text_bytes(text));
}

// Downloads carry no file modes, so a native client fresh from the mirrors cannot be run yet;
// its owner is allowed to, as the game folder's owner may run its client on Windows. A file
// of another account's keeps its mode.
Status allow_owner_to_run(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail(std::strerror(errno));
  if ((st.st_mode & S_IXUSR) != 0 || st.st_uid != ::geteuid()) return {};
  if (::chmod(file.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) return fail(std::strerror(errno));
  return {};
}

Result<pid_t> spawn_game(const GameStartRequest& request) {
  // A client the player linked in is the player's choice; one another account linked is not.
  if (auto end = follow_own_links(request.executable); !end)
    return fail(fmt::format("{}: {}", request.executable.string(), end.error()));
  std::vector<std::string> args;
  if (is_windows_executable(request.executable)) {
    auto wine = find_on_path("wine");
    if (!wine) return fail("wine is not installed, so the Windows game client cannot run here");
    args = {wine->string(), request.executable.string()};
  } else {
    if (auto allowed = allow_owner_to_run(request.executable); !allowed)
      return fail(allowed.error());
    args = {request.executable.string()};
  }
  return spawn_program(std::move(args), game_environment(), request.game_folder);
}

}  // namespace

Status start_game_launch(const GameStartRequest& request) {
  auto started = spawn_game(request);
  if (!started) {
    write_marker(request.error_marker, started.error());
  } else {
    write_marker(request.pid_marker, std::to_string(*started) + "\n");
  }
  return {};
}

}  // namespace zarn::platform
