#pragma once

#include <filesystem>

#include "stand_in/mirror.hpp"

namespace zarn::sample {

// The sample game as the mirrors publish it: manifest.json and the objects under
// .objects/sha1/<sha1>/<path>, the layout of a mirror's base. Two copies of the sample client
// (ZarnClient.exe and Zarn.exe), whole data files and one file published in split parts.
// Made once into `folder`; a folder that holds a manifest is kept as it is.
void ensure_sample_game(const std::filesystem::path& folder, const std::filesystem::path& client);

// Serves a folder made by ensure_sample_game() from `mirror`.
void publish_sample_game(const std::filesystem::path& folder, test::StandInMirror& mirror);

}  // namespace zarn::sample
