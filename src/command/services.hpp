#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.hpp"
#include "common/result.hpp"
#include "platform/folder_picker.hpp"
#include "platform/game_starter.hpp"
#include "platform/http/http.hpp"
#include "platform/powershell.hpp"
#include "platform/processes.hpp"
#include "platform/shell.hpp"

namespace zarn::command {

// The two download mirrors: "https://<host>/file/Zarnet", no trailing "/".
struct MirrorBases {
  std::string primary;
  std::string fallback;
};

// Where the web service lives and how long one request may take.
struct WebService {
  std::string site_root;  // the web site itself, ending in "/"
  std::chrono::milliseconds request_limit{30'000};
  std::chrono::milliseconds website_check_limit{5'000};
};

// The verification provider and the browser check it shows, for a build with the verification
// switch on. Hosts are lower-case.
struct VerificationService {
  std::string provider_origin;  // "https://host" with an optional port
  std::string site_host;        // the web site's host, where the browser check runs
  std::string challenge_host;   // the browser check's own host
  std::chrono::milliseconds poll_interval{1000};
  std::uint64_t expiry_allowance_seconds = 600;
};

using GameStarter = std::function<Status(const platform::GameStartRequest&)>;
using PowerShellRunner = std::function<Result<platform::CapturedRun>(std::string_view script)>;
// The picker opens in `start_in`, or in the home folder when that is no folder.
using FolderPicker = std::function<std::future<Result<platform::PickedFolder>>(
    std::string title, std::filesystem::path start_in)>;
using WindowsAccess = std::function<platform::shell::Windows&()>;

// What the game's exit watchdog asks of the system's processes.
struct ProcessWatch {
  std::function<Result<std::unique_ptr<platform::WatchedProcess>>(std::uint32_t pid)> open;
  std::function<Result<std::vector<platform::ProcessEntry>>()> list;
};

// The launcher program that runs, as its self-update sees it.
struct RunningLauncher {
  std::function<Result<std::filesystem::path>()> executable_path;
  // The build stamp the program carries ("ZARN-LAUNCHER-BUILD:<n>;"); without a valid one
  // self-update is off.
  std::string stamp_text;
  bool restarted_by_updater = false;  // this launch was started by the launcher's updater
};

// The services a program hands to the commands it runs. The launcher's start-up builds one set
// from the build settings and the system; tests and zarn-invoke build their own.
struct Services {
  http::ClientFactory http;
  MirrorBases mirrors;
  WebService web;
  VerificationService verification;
  GameStarter start_game;
  PowerShellRunner run_powershell;
  FolderPicker pick_folder;
  ProcessWatch watch_processes;
  RunningLauncher running_launcher;
  WindowsAccess windows;
  events::Sink events;
};

}  // namespace zarn::command
