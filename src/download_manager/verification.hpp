#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.hpp"
#include "common/game_folder.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"

namespace zarn::download_manager {

inline constexpr std::string_view VERIFICATION_PROGRESS_EVENT = "verification-progress";

struct VerificationProgress {
  std::string file;
  std::uint64_t current_file = 0;
  std::uint64_t total_files = 0;
  std::uint64_t files_found = 0;
  std::uint64_t files_missing = 0;

  static constexpr std::string_view RECORD = "VerificationProgress";
  static constexpr auto fields() {
    using R = VerificationProgress;
    return std::tuple{json::field("file", &R::file), json::field("current_file", &R::current_file),
                      json::field("total_files", &R::total_files),
                      json::field("files_found", &R::files_found),
                      json::field("files_missing", &R::files_missing)};
  }
};

Json to_json(const VerificationProgress& progress);

// Deletes top-level game data files (.wz, .dll, .img, any letter case) whose exact name no
// manifest entry has. Sub-folders, folders and links are never touched.
void clean_up_obsolete_files(const GameFolder& game_folder, const Manifest& manifest);

// Compares the folder with the manifest: the entries to download, in manifest order. The
// check's progress events go to `sink`.
[[nodiscard]] Result<std::vector<GameFile>> verify_game_folder(const events::Sink& sink,
                                                               const GameFolder& game_folder,
                                                               const Manifest& manifest);

}  // namespace zarn::download_manager
