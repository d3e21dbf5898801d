#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "common/runtime.hpp"
#include "main/command_table.hpp"
#include "support/test_commands.hpp"
#include "support/thread_count.hpp"

namespace zarn::command {
namespace {

using namespace std::chrono_literals;
using test::TestCall;
using test::guard_invoke;

bool dispatch_in(std::span<const CommandSpec> table, CommandCall& call) {
  return Dispatcher(table, test::current_services()).dispatch(call);
}

// The command table as the front end and the web service expect it, in table order.
constexpr std::array<std::pair<std::string_view, RunKind>, 63> EXPECTED = {{
    {"get_game_path", RunKind::Task}, {"browse_for_directory", RunKind::Task},
    {"set_game_directory", RunKind::Task}, {"check_server_status", RunKind::Task},
    {"download_manifest", RunKind::Task}, {"verify_files", RunKind::Task},
    {"download_files", RunKind::Task}, {"launch_game", RunKind::Task},
    {"download_zarn_exe", RunKind::Task}, {"get_game_client", RunKind::AtOnce},
    {"set_game_client", RunKind::AtOnce}, {"check_directx9", RunKind::Task},
    {"load_config", RunKind::Task}, {"save_config", RunKind::Task},
    {"open_settings_window", RunKind::Task}, {"close_window", RunKind::Task},
    {"close_settings_window", RunKind::Task}, {"get_game_options", RunKind::Task},
    {"set_game_options", RunKind::Task}, {"get_current_server", RunKind::Task},
    {"set_server_selection", RunKind::Task}, {"get_server_catalog", RunKind::AtOnce},
    {"ping_server", RunKind::Task}, {"pause_download", RunKind::Task},
    {"resume_download", RunKind::Task}, {"cancel_download", RunKind::Task},
    {"get_download_state", RunKind::Task}, {"reset_download", RunKind::Task},
    {"save_auto_login", RunKind::Task}, {"clear_auto_login", RunKind::Task},
    {"get_saved_login_username", RunKind::Task}, {"save_login_credentials", RunKind::Task},
    {"load_login_credentials", RunKind::Task}, {"clear_login_credentials", RunKind::Task},
    {"launch_game_with_login", RunKind::Task}, {"clear_launch_authorization", RunKind::AtOnce},
    {"get_tunnel_status", RunKind::AtOnce}, {"begin_play_verification", RunKind::Task},
    {"get_play_verification_status", RunKind::AtOnce}, {"cancel_play_verification", RunKind::AtOnce},
    {"api_login", RunKind::Task}, {"api_get_user", RunKind::Task},
    {"api_get_character_appearance", RunKind::Task}, {"api_get_character_inventory", RunKind::Task},
    {"api_disconnect_character", RunKind::Task}, {"api_update_character_stats", RunKind::Task},
    {"api_get_character_fm_shop", RunKind::Task}, {"api_reorder_characters", RunKind::Task},
    {"api_get_announcements", RunKind::Task}, {"get_server_status", RunKind::Task},
    {"upload_pending_crash_reports", RunKind::Task}, {"api_get_daily_login_status", RunKind::Task},
    {"api_get_voting_status", RunKind::Task}, {"open_url", RunKind::AtOnce},
    {"add_antivirus_exclusion", RunKind::AtOnce}, {"check_dll_integrity", RunKind::Task},
    {"check_launcher_update", RunKind::Task}, {"apply_launcher_update", RunKind::Task},
    {"check_for_new_version", RunKind::Task}, {"launcher_self_update_check", RunKind::Task},
    {"download_launcher_update_standalone", RunKind::Task}, {"cancel_launcher_update", RunKind::Task},
    {"get_launcher_version_info", RunKind::Task},
}};

TEST(CommandTable, NamesAndRunKindsInTableOrder) {
  auto table = command_table();
  ASSERT_EQ(table.size(), EXPECTED.size());
  int tasks = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, EXPECTED[i].first) << "row " << i + 1;
    EXPECT_EQ(table[i].runs, EXPECTED[i].second) << table[i].name;
    tasks += table[i].runs == RunKind::Task;
  }
  EXPECT_EQ(tasks, 54);
}

// Replaces every body with a probe that records the thread, so each name can be dispatched
// without touching the system.
std::atomic<std::thread::id> g_body_thread;
Result<Answer> record_thread(const CommandContext& ctx, Payload&&) {
  g_body_thread = std::this_thread::get_id();
  return Json(std::string(ctx.name));
}

TEST(Dispatcher, EveryNameDispatchesWithItsRunKind) {
  std::vector<CommandSpec> probes(command_table().begin(), command_table().end());
  for (auto& spec : probes) {
    spec.run = record_thread;
    spec.args = {};
  }
  for (const auto& spec : probes) {
    TestCall t(std::string(spec.name), "main");
    ASSERT_TRUE(dispatch_in(probes, t.call)) << spec.name;
    auto answer = t.wait();
    EXPECT_TRUE(answer.ok) << spec.name;
    EXPECT_EQ(answer.body, Json(std::string(spec.name)).dump());
    bool on_caller = g_body_thread.load() == std::this_thread::get_id();
    EXPECT_EQ(on_caller, spec.runs == RunKind::AtOnce) << spec.name;
  }
}

TEST(Dispatcher, AtOnceAnswersBeforeReturningAndTasksAnswerLater) {
  // The real table: a task starts and answers on its own thread, at-once answers in place.
  TestCall once("get_tunnel_status", "main");
  ASSERT_TRUE(guard_invoke(once.call));
  EXPECT_TRUE(once.answered_now());
  TestCall task("check_directx9", "main");
  ASSERT_TRUE(guard_invoke(task.call));
  EXPECT_FALSE(task.wait().body.empty());
}

TEST(Guard, RefusesOtherWindowsWhateverTheName) {
  const std::pair<std::string, std::string> cases[] = {
      {"settings", "launch_game"}, {"settings", "api_login"},  {"settings", "no_such_command"},
      {"other", "get_game_path"},  {"", "load_config"},        {"Main", "get_game_path"},
      {"main ", "get_game_path"},  {"settings", "Load_config"},
  };
  for (const auto& [label, name] : cases) {
    TestCall t(name, label, {{"gamePath", "/tmp"}});
    EXPECT_TRUE(guard_invoke(t.call)) << label << " " << name;
    auto answer = t.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, REFUSED_WINDOW) << label << " " << name;
  }
}

TEST(Guard, SettingsWindowReachesItsFiveCommands) {
  for (std::string name : {"get_game_path", "check_directx9", "load_config", "save_config", "close_settings_window"}) {
    TestCall t(name, "settings", {{"gamePath", "/tmp"}});
    EXPECT_TRUE(guard_invoke(t.call));
    EXPECT_NE(t.wait().body, REFUSED_WINDOW) << name;
  }
}

TEST(Dispatcher, UnknownNameFromMainIsNotHandledAndStaysUnanswered) {
  TestCall t("no_such_command", "main");
  EXPECT_FALSE(guard_invoke(t.call));
  EXPECT_FALSE(t.answered_now());
  EXPECT_TRUE(t.call.reply.pending());
}

Result<Json> throws_logic(const CommandContext&) { throw std::logic_error("bad state"); }
Result<Json> throws_other(const CommandContext&) { throw 42; }

TEST(Dispatcher, BodyThatThrowsStillAnswersOnce) {
  const CommandSpec table[] = {
      command<throws_logic>("throw_task", RunKind::Task),
      command<throws_logic>("throw_once", RunKind::AtOnce),
      command<throws_other>("throw_int", RunKind::Task),
  };
  for (const auto& spec : table) {
    TestCall t(std::string(spec.name), "main");
    ASSERT_TRUE(dispatch_in(table, t.call));
    auto answer = t.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.body.find(std::string(spec.name)), std::string::npos) << answer.body;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.answers->load(), 1);
  }
}

Result<Json> bad_utf8(const CommandContext&) { return Json(std::string("\xC3\x28")); }

TEST(Dispatcher, ReplyTheWriterRefusesAnswersTheWriterError) {
  const CommandSpec table[] = {command<bad_utf8>("bad", RunKind::AtOnce)};
  TestCall t("bad", "main");
  ASSERT_TRUE(dispatch_in(table, t.call));
  auto answer = t.wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.body.find("UTF-8"), std::string::npos);
}

std::promise<void>* g_release = nullptr;
std::shared_future<void> g_released;
Result<Json> blocks(const CommandContext&) {
  g_released.wait();
  return Json("released");
}
Result<Json> quick(const CommandContext&) { return Json("quick"); }

TEST(Dispatcher, BlockingTaskDoesNotHoldUpTheNextCall) {
  std::promise<void> release;
  g_release = &release;
  g_released = release.get_future().share();
  const CommandSpec table[] = {command<blocks>("slow", RunKind::Task), command<quick>("fast", RunKind::Task)};
  std::vector<std::unique_ptr<TestCall>> slow;
  for (int i = 0; i < 16; ++i) {  // more blockers than cores
    slow.push_back(std::make_unique<TestCall>("slow", "main"));
    ASSERT_TRUE(dispatch_in(table, slow.back()->call));
  }
  TestCall fast("fast", "main");
  ASSERT_TRUE(dispatch_in(table, fast.call));
  EXPECT_EQ(fast.wait(5s).body, "\"quick\"");
  for (auto& s : slow) EXPECT_FALSE(s->answered_now());
  release.set_value();
  for (auto& s : slow) EXPECT_EQ(s->wait().body, "\"released\"");
}

std::shared_future<void> g_flood_gate;
Result<Json> waits_then_asks_the_blocking_pool(const CommandContext&) {
  g_flood_gate.wait();
  // As a server probe is answered: by a job of the blocking pool that this task waits for.
  auto answer = std::make_shared<std::promise<int>>();
  auto got = answer->get_future();
  runtime::spawn_blocking([answer] { answer->set_value(1); });
  return Json(got.get());
}

TEST(Dispatcher, TwoThousandConcurrentCallsAllFinishWithTheThreadsUnderTheBounds) {
  constexpr std::size_t CALLS = 2000;
  std::promise<void> open;
  g_flood_gate = open.get_future().share();
  const CommandSpec table[] = {command<waits_then_asks_the_blocking_pool>("flood", RunKind::Task)};
  const std::size_t before = test::process_threads();
  std::vector<std::unique_ptr<TestCall>> calls;
  for (std::size_t i = 0; i < CALLS; ++i) {
    calls.push_back(std::make_unique<TestCall>("flood", "main"));
    ASSERT_TRUE(dispatch_in(table, calls.back()->call));
  }
  // Every worker is taken and the other calls wait in the queue, not on threads of their own.
  for (int i = 0; i < 500 && runtime::worker_stats().threads < runtime::WORKER_THREADS; ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  std::size_t most = test::process_threads();
  EXPECT_LE(most, before + runtime::WORKER_THREADS);
  open.set_value();
  for (auto& c : calls) {
    while (c->future.wait_for(10ms) != std::future_status::ready)
      most = std::max(most, test::process_threads());
    EXPECT_EQ(c->wait().body, "1");
  }
  EXPECT_LE(most, before + runtime::WORKER_THREADS + runtime::BLOCKING_THREADS);
  EXPECT_LE(runtime::worker_stats().threads, runtime::WORKER_THREADS);
}

}  // namespace
}  // namespace zarn::command
