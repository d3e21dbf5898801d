#pragma once

#include <span>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_args.hpp"

namespace zarn::command {

enum class RunKind {
  Task,    // moved into a task on the worker pool
  AtOnce,  // answered by the dispatcher on the delivering thread
};

struct CommandContext {
  std::string_view name;
  std::string_view webview_label;
  const DecodedArgs& args;
};

using CommandBody = Result<Json> (*)(const CommandContext&);

struct CommandSpec {
  std::string_view name;
  RunKind runs;
  std::span<const ArgSpec> args;
  CommandBody body;
};

// The 63 commands in table order.
std::span<const CommandSpec> command_table();

// The body of a command whose subsystem is not part of this build yet.
Result<Json> not_available(const CommandContext& ctx);

// Names, argument keys and types and run kinds, for the front end's bridge check.
Json command_table_json();

}  // namespace zarn::command
