#pragma once

#include <filesystem>
#include <string_view>

namespace zarn::sample {

// Writes one crash report folder into `game_folder`/crash_reports, in the form the launcher
// uploads: crash.json with the exception, a description and a minidump. The folder is marked
// in progress until its last file is written, so no upload run takes half of it. Returns the
// report folder.
std::filesystem::path write_crash_report(const std::filesystem::path& game_folder,
                                         std::string_view program_name, std::string_view reason);

}  // namespace zarn::sample
