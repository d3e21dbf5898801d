#pragma once

// Shared by the Linux file services only.

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// Where `path` leads through the links of its last name, each one of the current user
// account's own: the first name that is not a link (which may not exist), and whether a link
// was followed to reach it. A link of another account is refused: "the path is a symbolic
// link of another user account".
struct LinkEnd {
  std::filesystem::path path;
  bool through_link = false;
};
[[nodiscard]] Result<LinkEnd> follow_own_links(const std::filesystem::path& path);

}  // namespace zarn::platform
