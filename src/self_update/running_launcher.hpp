#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace zarn::self_update {

// The running launcher's executable, with the error text the self-update commands reply.
[[nodiscard]] Result<std::filesystem::path> running_executable_path();

// Whether the updater started this launch (a SELF_UPDATE_RESTART record is present).
bool restarted_this_launch();

#ifdef ZARN_TEST_BUILD
namespace testing {
// Stands a file of the test's own in for the running executable; nothing puts the real one
// back but a call without a path.
void use_executable_path(std::optional<std::filesystem::path> path);
// Answers `restarted_this_launch` with `restarted` in place of the start-up record.
void use_restarted(std::optional<bool> restarted);
}  // namespace testing
#endif

}  // namespace zarn::self_update
