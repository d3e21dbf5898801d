#pragma once

#include <filesystem>
#include <string_view>

#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

inline constexpr std::string_view SAMPLE_USERNAME = "sample";
inline constexpr std::string_view SAMPLE_PASSWORD = "sample";

// Makes the stand-in answer as the web service of the sample deployment, for one account kept
// in `state_folder`: account.json holds the account, its characters, votes, daily log-in,
// announcements and server status (written with sample data on the first start, read on every
// later one, so it may be edited; a new order of the characters is written back to it), and
// crash_uploads/ one summary per crash report received.
// Sign-in needs the account's user name and password; the token it hands out is good for the
// routes of the signed-in account until the stand-in ends.
void serve_sample_account(WebStandin& standin, const std::filesystem::path& state_folder);

}  // namespace zarn::test
