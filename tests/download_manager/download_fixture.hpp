#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/services.hpp"
#include "common/clock.hpp"
#include "common/game_folder.hpp"
#include "common/process_state.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/manifest.hpp"
#include "platform/crypto/digest.hpp"
#include "stand_in/mirror.hpp"
#include "support/instant_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"

namespace zarn::download_manager {

using test::Fault;
using test::read_file;
using test::write_file;

// The "download-progress" events, from whichever thread sends them.
class EventLog {
 public:
  void record(const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back(payload);
  }
  std::vector<Json> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> events_;
};

// Waits in real time, bounded, for a condition that another thread brings about.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Two stand-in mirrors in place of the build's, a game folder, and the events of a run. The
// services, handed in directly and to the commands, are the launcher's but for the mirrors,
// the trusted authorities and the event sink.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    services->mirrors = {primary.base(), fallback.base()};
    services->http.trusted_ca_file = test::HttpServer::ca_file();
    services->events = [this](std::string_view name, const Json& payload) {
      if (name == DOWNLOAD_PROGRESS_EVENT) events.record(payload);
    };
    test::use_services(services);
    set_clock_for_tests(instant);
  }
  void TearDown() override {
    primary.server().release_stalls();
    fallback.server().release_stalls();
    set_clock_for_tests(nullptr);
    test::use_services(nullptr);
    process_state::reset_all_for_tests();
  }

  zarn::GameFolder folder() const { return zarn::GameFolder(game.path().string()); }

  // Publishes `content` at `path` on both mirrors; the entry that names it.
  GameFile publish(const std::string& path, const std::string& content) {
    std::string sha1 = primary.put_object(path, content);
    fallback.put_object(path, content);
    return GameFile{path,  content.size(), sha1,         true,
                    false, std::nullopt,   std::nullopt, std::nullopt};
  }

  // Publishes `content` in parts of `part_size` bytes, each on both mirrors.
  GameFile publish_split(const std::string& path, const std::string& content,
                         std::size_t part_size) {
    GameFile f{path,         content.size(), digest::sha1_hex(content),
               true,         false,          std::vector<SplitPart>{},
               std::nullopt, std::nullopt};
    for (std::size_t at = 0, n = 1; at < content.size(); at += part_size, ++n) {
      std::string piece = content.substr(at, part_size);
      std::string remote = fmt::format("{}.part{:03}", path, n);
      std::string sha1 = primary.put_object(remote, piece);
      fallback.put_object(remote, piece);
      f.split_parts->push_back({static_cast<std::uint32_t>(n), piece.size(), sha1});
    }
    return f;
  }

  static std::string key(const GameFile& f) {
    return test::StandInMirror::object_key(f.sha1, f.path);
  }
  static std::string part_key(const GameFile& f, std::uint32_t n) {
    const auto& part = f.split_parts->at(n - 1);
    return test::StandInMirror::object_key(part.sha1, fmt::format("{}.part{:03}", f.path, n));
  }
  std::string status() const { return std::string(download_status_name(read_download_status())); }

  std::shared_ptr<command::Services> services = test::launcher_services_copy();
  std::shared_ptr<test::InstantClock> instant = std::make_shared<test::InstantClock>();
  test::StandInMirror primary;
  test::StandInMirror fallback;
  test::TempDir game;
  EventLog events;
};

// Bytes that differ from one position to the next, so a shifted or mixed file shows.
inline std::string pattern(std::size_t size, char seed = 'a') {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
  return s;
}

}  // namespace zarn::download_manager
