#pragma once

#include <cstdint>
#include <filesystem>

#include "command/services.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/whole_file_download.hpp"

namespace zarn::download_manager {

// "part" and the number zero-padded to at least 3 digits.
std::string part_file_name(std::uint32_t number);

// Fetches every part of `file` from the primary mirror, then the fallback (a mirror the run
// found unanswering last), checks each, joins them in the order of their numbers, checks the
// whole and puts it in place in one step, working in the parts folder and assembled file of
// its path in the staging folder (staging.hpp). `cancel` is the run's. The caller holds the
// target's claim.
[[nodiscard]] Status download_split_file(const command::Services& services,
                                         const GameFolder& game_folder, const GameFile& file,
                                         const RunPosition& position, RunMirrors& mirrors,
                                         const CancellationToken& cancel);

}  // namespace zarn::download_manager
