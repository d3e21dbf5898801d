#pragma once

#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "command/args.hpp"
#include "command/call.hpp"
#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::command {

enum class RunKind {
  Task,    // moved into a task on the worker pool
  AtOnce,  // answered by the dispatcher on the delivering thread
};

struct CommandContext {
  std::string_view name;
  std::string_view webview_label;
  const Services& services;
};

using Payload = decltype(CommandCall::payload);

struct CommandSpec {
  std::string_view name;
  RunKind runs;
  std::span<const ArgInfo> args;
  // Decodes the payload into the command's argument struct and runs the body with it. The
  // payload is dropped once decoded, so a large call's text is not held beside its arguments
  // while the body runs.
  Result<Answer> (*run)(const CommandContext&, Payload&&);
};

namespace detail {

template <class Body>
struct BodyTraits;
template <class Out, class Args>
struct BodyTraits<Result<Out> (*)(const CommandContext&, const Args&)> {
  using ArgsType = Args;
};
template <class Out, class Args>
struct BodyTraits<Result<Out> (*)(const CommandContext&, Args&&)> {
  using ArgsType = Args;
};
template <class Out>
struct BodyTraits<Result<Out> (*)(const CommandContext&)> {
  using ArgsType = NoArgs;
};

template <class Args>
Result<Args> decode_payload(std::string_view name, const Payload& payload) {
  if (std::holds_alternative<BinaryPayload>(payload)) {
    if constexpr (ARG_INFO<Args>.empty())
      return Args{};
    else
      return fail(binary_payload_error(name, ARG_INFO<Args>.front().key));
  }
  if (const auto* text = std::get_if<json::CheckedText>(&payload))
    return decode_args<Args>(name, *text);
  return decode_args<Args>(name, std::get<Json>(payload));
}

template <auto Body>
Result<Answer> run_body(const CommandContext& ctx, Payload&& payload) {
  using Args = typename BodyTraits<decltype(Body)>::ArgsType;
  auto args = decode_payload<Args>(ctx.name, payload);
  payload = Json();
  if (!args) return fail(std::move(args).error());
  auto answer = [&] {
    if constexpr (std::is_invocable_v<decltype(Body), const CommandContext&>)
      return Body(ctx);
    else
      return Body(ctx, std::move(*args));
  }();
  if (!answer) return fail(std::move(answer).error());
  return Answer(std::move(*answer));
}

}  // namespace detail

// The table entry of a body `Result<Json> f(const CommandContext&, const FooArgs&)` (or
// `FooArgs&&`, for a body that takes its arguments apart), or of
// `Result<Json> f(const CommandContext&)` for a command without arguments; a body may answer
// `Result<WrittenJson>` instead.
template <auto Body>
constexpr CommandSpec command(std::string_view name, RunKind runs) {
  using Args = typename detail::BodyTraits<decltype(Body)>::ArgsType;
  return {name, runs, ARG_INFO<Args>, &detail::run_body<Body>};
}

// Names, argument keys and types and run kinds of a table, as `zarn-invoke --table` lists them.
Json table_json(std::span<const CommandSpec> table);

}  // namespace zarn::command
