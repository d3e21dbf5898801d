#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "command/command.hpp"

namespace zarn::command {

// The arguments of the crash-report upload, whose subsystem is not part of this build yet.
struct UploadPendingCrashReportsArgs {
  std::optional<SecretText> token;
  std::optional<std::uint64_t> user_id;
  std::optional<std::string> game_path;
  static constexpr auto fields() {
    using A = UploadPendingCrashReportsArgs;
    return std::tuple{field("token", &A::token), field("userId", &A::user_id), field("gamePath", &A::game_path)};
  }
};

// The launcher's 63 commands in table order.
std::span<const CommandSpec> command_table();

}  // namespace zarn::command
