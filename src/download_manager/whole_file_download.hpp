#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/services.hpp"
#include "common/cancellation.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/mirror_settings.hpp"
#include "download_manager/mirrors.hpp"
#include "platform/http/http.hpp"

namespace zarn::download_manager {

inline constexpr int DOWNLOAD_ATTEMPTS = 3;

// One mirror's usable answer with the base that gave it; its body is not read yet.
struct MirrorAnswer {
  http::Exchange exchange;
  std::string base;
};

// Asks each base of `order` in turn for "<base>/.objects/sha1/<sha1>/<path>", with a Range
// from `offset` when given. The first 2xx or 416 answer wins; otherwise the last answer with
// any status comes back for the caller to check, and only when no mirror answered at all is
// the result an error naming every mirror's failure. A base that left the request unanswered
// is noted in `run`. With a `cancel`, each request is abandoned as soon as it is set (see
// download_request) and no further mirror is asked: the error is then "Download cancelled".
[[nodiscard]] Result<MirrorAnswer> download_from_mirrors(
    const http::Client& client, RunMirrors& run, const MirrorOrder& order, std::string_view path,
    std::string_view sha1, std::optional<std::uint64_t> offset,
    const std::optional<CancellationToken>& cancel = std::nullopt);

// Where a file stands in its run, for the progress events.
struct RunPosition {
  std::uint64_t index = 0;
  std::uint64_t file_count = 1;
  std::uint64_t bytes_before = 0;
  std::uint64_t run_total = 0;
};

// Fetches one entry whole into the game folder, resuming from its temporary file, with up
// to three attempts 2 s apart, asking the mirrors in the run's order; its temporary file is
// the one of its path in the staging folder (staging.hpp). Returns the entry's size, or
// "Download cancelled" or "Failed after 3 attempts: <error>". `cancel` is the run's: it ends
// the download within a tenth of a second, whatever the mirror does. The caller holds the
// target's claim.
[[nodiscard]] Result<std::uint64_t> download_game_file(
    const command::Services& services, const GameFolder& game_folder, const GameFile& file,
    const RunPosition& position, RunMirrors& mirrors, const CancellationToken& cancel);
// The same as a run of its own, called off by the cancel of the runs that start now.
[[nodiscard]] Result<std::uint64_t> download_game_file(const command::Services& services,
                                                       const GameFolder& game_folder,
                                                       const GameFile& file,
                                                       const RunPosition& position);

}  // namespace zarn::download_manager
