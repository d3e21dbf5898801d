#pragma once

#include <string>
#include <vector>

#include "command/services.hpp"

namespace zarn::download_manager {

// The mirrors the build settings name.
command::MirrorBases built_in_mirror_bases();

// The mirror bases in the order one attempt asks them, and the fallback's, whose answers are
// reported as a recovery.
struct MirrorOrder {
  std::vector<std::string> bases;
  std::string fallback;
};

// Attempt 1 asks the primary first, the later ones the fallback.
MirrorOrder mirror_order(const command::MirrorBases& mirrors, int attempt);

}  // namespace zarn::download_manager
