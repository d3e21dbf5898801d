#include "command/dispatcher.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>

#include "common/runtime.hpp"

namespace zarn::command {
namespace {

constexpr std::array<std::string_view, 5> SETTINGS_COMMANDS = {
    "get_game_path", "check_directx9", "load_config", "save_config", "close_settings_window"};

// Decodes, runs the body and answers; nothing thrown inside may leave here unanswered.
void run_call(const CommandSpec& spec, const Services& services, CommandCall& call) {
  try {
    CommandContext ctx{spec.name, call.webview_label, services};
    call.reply.answer(spec.run(ctx, std::move(call.payload)));
  } catch (const std::exception& e) {
    call.reply.reject(fmt::format("Command {} failed: {}", spec.name, e.what()));
  } catch (...) {
    call.reply.reject(fmt::format("Command {} failed", spec.name));
  }
}

}  // namespace

bool settings_window_may_call(std::string_view name) {
  for (auto allowed : SETTINGS_COMMANDS)
    if (allowed == name) return true;
  return false;
}

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool Dispatcher::guard_invoke(CommandCall& call) const {
  if (call.webview_label == "main" ||
      (call.webview_label == "settings" && settings_window_may_call(call.name))) {
    return dispatch(call);
  }
  call.reply.reject(std::string(REFUSED_WINDOW));
  return true;
}

bool Dispatcher::dispatch(CommandCall& call) const {
  for (const auto& spec : table_) {
    if (spec.name != call.name) continue;
    if (spec.runs == RunKind::AtOnce) {
      run_call(spec, *services_, call);
      return true;
    }
    runtime::spawn([&spec, services = services_, owned = std::move(call)]() mutable {
      run_call(spec, *services, owned);
    });
    return true;
  }
  return false;
}

Json table_json(std::span<const CommandSpec> table) {
  Json commands = Json::array();
  for (const auto& spec : table) {
    Json args = Json::array();
    for (const auto& arg : spec.args) {
      Json a = {{"key", arg.key}, {"type", arg_type_name(arg.type)}};
      if (arg.type == ArgType::Record) a["record"] = arg.record;
      args.push_back(std::move(a));
    }
    commands.push_back({{"name", spec.name},
                        {"runs", spec.runs == RunKind::Task ? "task" : "at_once"},
                        {"args", std::move(args)}});
  }
  return commands;
}

}  // namespace zarn::command
