#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/game_folder.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/manifest_packed.hpp"

namespace zarn::download_manager {

// The folder of the game folder where downloads wait for their check. No game file lies in
// it, so none of its names is ever a game file's.
inline constexpr std::string_view STAGING_FOLDER = ".zarn-download";

// A manifest `path` comes from the mirrors and decides which files are read, written and
// deleted, so every consumer joins it onto the game folder only through these functions.
// Windows rules hold on every platform: "/" and "\" both separate names; a path that is
// empty, rooted, begins with a drive, contains ":" or NUL, ends in a separator or has a
// ".." component (or one of dots and blanks only, which Windows trims to one) names no
// file of the game folder, and neither does one inside the staging folder.
//
// Why `manifest_path` names no file of the game folder; nothing when it names one.
std::optional<std::string_view> path_refusal(std::string_view manifest_path);
std::optional<std::vector<std::string>> game_path_segments(std::string_view manifest_path);
bool names_file_in_game_folder(std::string_view manifest_path);
std::optional<std::filesystem::path> game_file_location(const GameFolder& game_folder,
                                                        std::string_view manifest_path);
// The same place as the system's text of a path, for callers that hand it straight to the
// system: making a path object splits it into names, which a look at many thousand small
// files feels.
std::optional<std::string> game_file_native_path(const GameFolder& game_folder,
                                                 std::string_view manifest_path);
// The same place inside the game folder, as the system's text of a relative path.
std::optional<std::string> game_file_inner_path(std::string_view manifest_path);

// "Refused manifest entry <path>: <reason>", for an entry whose path names no file of the
// game folder.
std::string refused_entry(std::string_view manifest_path, std::string_view reason);

// The file a path names, as one text that two paths share exactly when they name one file by
// the rules above and Windows' own: its names joined by "/" whichever separator the path
// wrote, empty and "." names dropped, each without the dots and blanks that Windows trims
// from the end of a name, in lower case (Windows names ignore letter case). Nothing for a
// path that names no file of the game folder.
std::optional<std::string> named_file(std::string_view manifest_path);

// Why a list of entries says two things of one file, for the second entry of it: "Refused
// manifest entry <path>: the path is listed twice", or "...: it names the same file as
// <earlier path>" when the two are spelled apart. Entries of one file that disagree (two
// digests, two sizes, other flags) could never both match the folder. Entries that agree in
// all but the path's spelling say one thing and are taken as one; paths that name no file of
// the game folder count for none. Nothing when no file is said two things of.
std::optional<std::string> repeated_file(const std::vector<GameFile>& files);
std::optional<std::string> repeated_packed_file(const PackedFiles& files);
// The entries without those that repeat an earlier entry of their file and agree with it.
std::vector<GameFile> without_repeats(std::vector<GameFile> files);
PackedFiles without_packed_repeats(PackedFiles files);

// "<base>/.objects/sha1/<sha1>/<path>" with the path as the mirror stores it: "/" and "\"
// both separate its folders and are sent as "/", every other byte but the unreserved ones is
// percent-encoded, so a blank, "%", "#" or "?" stays part of a name, and "." or empty names
// are asked for as they stand; nothing for a path that names no file of the folder.
std::optional<std::string> object_address(std::string_view base, std::string_view sha1,
                                          std::string_view manifest_path);

}  // namespace zarn::download_manager
