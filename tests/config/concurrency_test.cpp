#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "config/config_file.hpp"
#include "config/config_rewrite.hpp"
#include "config/game_config.hpp"
#include "support/temp_dir.hpp"

namespace zarn::config {
namespace {

using zarn::test::TempDir;

constexpr int ROUNDS = 100;

// The server choice's read-modify-write of config.ini, as that command does it; here it moves
// the selection one on, so every lost update shows in the final count.
Status next_server(const std::filesystem::path& path) {
  auto held = lock_config_ini();
  auto bytes = read_config_ini_bytes(path);
  if (!bytes) return fail(bytes.error());
  auto decoded = decode_ini_text(bytes->value_or(""));
  if (!decoded) return fail(decoded.error());
  auto current = ini_general_int(parse_ini_text(decoded->text), "ServerSelection").value_or(0);
  auto text = save_server_selection(decoded->text, current + 1, 2);
  return write_config_ini(held, path, encode_ini_text(text, decoded->encoding));
}

// The options side as set_game_options does it: read the options, change one, write them all.
Status wider_window(const std::filesystem::path& path) {
  auto held = lock_config_ini();
  auto config = load_game_config(path);
  if (!config) return fail(config.error());
  config->width += 1;
  return save_game_config(held, path, *config);
}

// Options saves and server choices that overlap must all land: each one rewrites the file the
// one before it wrote.
TEST(ConfigIniConcurrency, OptionsSavesAndServerChoicesAllLand) {
  TempDir dir;
  const auto path = dir / "config.ini";
  ASSERT_TRUE(save_game_config(path, default_game_config()));

  std::atomic<bool> failed{false};
  std::thread options([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      if (!wider_window(path)) failed = true;
    }
  });
  std::thread server([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      if (!next_server(path)) failed = true;
    }
  });
  options.join();
  server.join();

  ASSERT_FALSE(failed);
  auto entries = parse_ini_text(zarn::test::read_file(path));
  EXPECT_EQ(ini_general_int(entries, "width"), 1280u + ROUNDS);
  EXPECT_EQ(ini_general_int(entries, "ServerSelection"), static_cast<std::uint32_t>(ROUNDS));
}

// A reader that runs while the file is rewritten sees one of the complete files, never an
// empty or half-written one (which would read as the defaults).
TEST(ConfigIniConcurrency, ReadersNeverSeeAPartialFile) {
  TempDir dir;
  const auto path = dir / "config.ini";
  GameConfig narrow;
  narrow.width = 800;
  ASSERT_TRUE(save_game_config(path, narrow));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      GameConfig config;
      config.width = i % 2 == 0 ? 900 : 800;
      config.widget_toggle_key = std::string(static_cast<std::size_t>(i % 7) * 300, 'K');
      (void)save_game_config(path, config);
    }
    done = true;
  });
  std::set<std::uint32_t> widths;
  while (!done) {
    auto config = load_game_config(path);
    if (!config) {
      ADD_FAILURE() << config.error();
      break;
    }
    widths.insert(config->width);
  }
  writer.join();
  for (auto width : widths) EXPECT_TRUE(width == 800 || width == 900) << width;
}

}  // namespace
}  // namespace zarn::config
