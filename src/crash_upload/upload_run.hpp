#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "command/command.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "crash_upload/crash_summary.hpp"

namespace zarn::crash_upload {

// One upload run at a time in this process. The game folder is the stored one, or the
// launcher's own folder, whichever holds the game; `game_path` plays no part in the choice.
[[nodiscard]] Result<CrashUploadSummary> run_crash_upload(const command::Services& services,
                                                          std::optional<SecretText> token,
                                                          std::optional<std::int64_t> user_id,
                                                          std::optional<std::string> game_path);

// Whether `folder` is a directory (links followed) holding a client executable.
bool game_client_installed(const std::filesystem::path& folder);

// The run the launcher's set-up starts: no token, no user id, no game path; its result is
// dropped.
void upload_crash_reports_at_startup(std::shared_ptr<const command::Services> services);

struct UploadPendingCrashReportsArgs {
  std::optional<SecretText> token;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> game_path;
  static constexpr auto fields() {
    using A = UploadPendingCrashReportsArgs;
    return std::tuple{command::field("token", &A::token), command::field("userId", &A::user_id),
                      command::field("gamePath", &A::game_path)};
  }
};

[[nodiscard]] Result<Json> upload_pending_crash_reports_command(
    const command::CommandContext& ctx, const UploadPendingCrashReportsArgs& args);

}  // namespace zarn::crash_upload
