// Development tool: runs one command through the real guard and dispatcher and prints the
// answer. Not part of the launcher.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <string_view>

#include "command/dispatcher.hpp"
#include "common/clock.hpp"
#include "common/events.hpp"
#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/large_blocks.hpp"
#include "main/command_table.hpp"
#include "main/launcher_services.hpp"
#include "main/record_types.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace {

constexpr const char* USAGE =
    "usage: zarn-invoke [OPTIONS] COMMAND [ARGS-JSON | @FILE]\n"
    "       zarn-invoke --table\n"
    "       zarn-invoke --records\n"
    "       zarn-invoke --help\n"
    "\n"
    "Runs one launcher command through the real guard and dispatcher and prints its answer.\n"
    "\n"
    "options:\n"
    "  --label LABEL            the window the call comes from (default: main)\n"
    "  --mirror URL             the primary download mirror's base, in place of the built-in one\n"
    "  --fallback-mirror URL    the fallback download mirror's base\n"
    "  --web-root URL           the web service's site root, ending in /\n"
    "  --ca-file FILE           trust only the certificate authorities in FILE\n"
    "  --table                  list the command table as JSON\n"
    "  --records                print the TypeScript declarations of the bridge's records\n";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarn;
  large_blocks::set_hint(platform::prefer_large_pages);
  std::string label = "main";
  auto services = std::make_shared<command::Services>(*launcher_services());
  int i = 1;
  if (i < argc && std::string_view(argv[i]) == "--table") {
    std::puts(command::table_json(command::command_table()).dump(2).c_str());
    return 0;
  }
  if (i < argc && std::string_view(argv[i]) == "--records") {
    std::fputs(front_end_record_types().c_str(), stdout);
    return 0;
  }
  if (i < argc && std::string_view(argv[i]) == "--help") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  while (i + 1 < argc && std::string_view(argv[i]).starts_with("--")) {
    std::string_view flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--label") {
      label = value;
    } else if (flag == "--mirror") {
      services->mirrors.primary = value;
    } else if (flag == "--fallback-mirror") {
      services->mirrors.fallback = value;
    } else if (flag == "--web-root") {
      services->web.site_root = value;
    } else if (flag == "--ca-file") {
      services->http.trusted_ca_file = value;
    } else {
      std::fprintf(stderr, "zarn-invoke: unknown option %s\n", argv[i]);
      return usage();
    }
    i += 2;
  }
  if (i >= argc) return usage();
  // For benchmarks and demos: the events the webviews would get, one line each with the Unix
  // time in milliseconds.
  static std::ofstream event_log;
  if (const char* file = std::getenv("ZARN_INVOKE_EVENT_LOG"); file != nullptr && *file != '\0') {
    event_log.open(file, std::ios::app);
    events::set_sink([](std::string_view name, const Json& payload) {
      auto text = json::dump(payload);
      event_log << zarn::clock().unix_millis() << ' ' << name << ' '
                << (text ? *text : std::string("null")) << '\n'
                << std::flush;
    });
  }
  command::CommandCall call;
  call.name = argv[i++];
  call.webview_label = label;
  if (i < argc) {
    // "@FILE" reads the arguments from a file, for those too long for a command line.
    std::string text = argv[i];
    if (text.starts_with("@")) {
      auto content = platform::read_whole_file(text.substr(1));
      if (!content) {
        std::fprintf(stderr, "zarn-invoke: cannot read %s\n", text.c_str() + 1);
        return 2;
      }
      text = std::move(*content);
    }
    auto args = json::CheckedText::check(std::move(text));
    if (!args) {
      std::fprintf(stderr, "zarn-invoke: arguments are not valid JSON: %s\n", args.error().c_str());
      return 2;
    }
    call.payload = std::move(*args);
  }
  std::promise<command::ReplyOutcome> answered;
  auto outcome = answered.get_future();
  call.reply =
      command::Reply([&answered](command::ReplyOutcome o) { answered.set_value(std::move(o)); });
  const command::Dispatcher dispatcher(command::command_table(), services);
  if (!dispatcher.guard_invoke(call)) call.reply.reject(command::command_not_found(call.name));
  auto result = outcome.get();
  std::puts(result.body.c_str());
  std::fflush(stdout);
  // Tasks still running are not joined: the launcher ends the same way.
  std::_Exit(result.ok ? 0 : 1);
}
