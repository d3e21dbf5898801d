#include "main/dispatcher.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "common/runtime.hpp"

namespace zarn::command {
namespace {

constexpr std::array<std::string_view, 5> SETTINGS_COMMANDS = {
    "get_game_path", "check_directx9", "load_config", "save_config", "close_settings_window"};

Result<DecodedArgs> decode_call(const CommandSpec& spec, const CommandCall& call) {
  if (const auto* binary = std::get_if<BinaryPayload>(&call.payload)) {
    (void)binary;
    return decode_args(spec.name, spec.args, BinaryArguments{});
  }
  return decode_args(spec.name, spec.args, std::get<Json>(call.payload));
}

// Decodes, runs the body and answers; nothing thrown inside may leave here unanswered.
void run_call(const CommandSpec& spec, CommandCall& call) {
  try {
    auto args = decode_call(spec, call);
    if (!args) {
      call.reply.reject(std::move(args).error());
      return;
    }
    CommandContext ctx{spec.name, call.webview_label, *args};
    call.reply.answer(spec.body(ctx));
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

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool guard_invoke(CommandCall& call) {
  if (call.webview_label == "main" ||
      (call.webview_label == "settings" && settings_window_may_call(call.name))) {
    return dispatch_command(call);
  }
  call.reply.reject(std::string(REFUSED_WINDOW));
  return true;
}

bool dispatch_command(CommandCall& call) { return dispatch_in(command_table(), call); }

bool dispatch_in(std::span<const CommandSpec> table, CommandCall& call) {
  for (const auto& spec : table) {
    if (spec.name != call.name) continue;
    if (spec.runs == RunKind::AtOnce) {
      run_call(spec, call);
      return true;
    }
    runtime::spawn([&spec, owned = std::move(call)]() mutable { run_call(spec, owned); });
    return true;
  }
  return false;
}

}  // namespace zarn::command
