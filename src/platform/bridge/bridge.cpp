#include "platform/bridge/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "common/events.hpp"
#include "common/output.hpp"
#include "platform/bridge/page_script.hpp"

namespace zarn::platform::shell {
namespace {

constexpr double MIN_ZOOM = 0.1;
constexpr double MAX_ZOOM = 10.0;

struct BuiltinCall {
  BridgeHost& host;
  const std::string& label;
  std::set<std::string, std::less<>>& subscriptions;
  const Json& args;
};

Result<Json> emit_event(const BuiltinCall& call) {
  auto event = event_argument(call.args);
  if (!event) return fail(event.error());
  const Json& args = call.args;
  Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
  events::emit(*event, payload);
  return Json(nullptr);
}

Result<Json> listen_to_event(const BuiltinCall& call) {
  auto event = event_argument(call.args);
  if (!event) return fail(event.error());
  call.subscriptions.insert(*event);
  return Json(nullptr);
}

Result<Json> set_webview_zoom(const BuiltinCall& call) {
  const Json& args = call.args;
  const auto it = args.is_object() ? args.find("value") : args.end();
  if (it == args.end() || !it->is_number()) return fail("the zoom factor must be a number");
  const double factor = it->get<double>();
  if (!std::isfinite(factor) || factor < MIN_ZOOM || factor > MAX_ZOOM) {
    return fail(fmt::format("the zoom factor must lie between {} and {}", MIN_ZOOM, MAX_ZOOM));
  }
  call.host.set_zoom(call.label, factor);
  return Json(nullptr);
}

Result<Json> center_window(const BuiltinCall& call) {
  call.host.center(call.label);
  return Json(nullptr);
}

Result<Json> close_window(const BuiltinCall& call) {
  call.host.close_after_answer(call.label);
  return Json(nullptr);
}

Result<Json> minimize_window(const BuiltinCall& call) {
  call.host.minimize(call.label);
  return Json(nullptr);
}

Result<Json> start_dragging(const BuiltinCall& call) {
  if (!call.host.start_dragging(call.label)) return fail("no pointer press to start dragging from");
  return Json(nullptr);
}

struct Builtin {
  std::string_view name;
  Result<Json> (*run)(const BuiltinCall&);
};

// The bodies in the order the shell lists its built-ins, so each name is written once.
constexpr std::array<Result<Json> (*)(const BuiltinCall&), BUILTIN_COMMANDS.size()> BODIES{
    emit_event,   listen_to_event, set_webview_zoom, center_window,
    close_window, minimize_window, start_dragging,
};

constexpr auto BUILTINS = [] {
  std::array<Builtin, BUILTIN_COMMANDS.size()> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {BUILTIN_COMMANDS[i], BODIES[i]};
  return table;
}();

const Builtin* find_builtin(std::string_view name) {
  const auto it = std::ranges::find(BUILTINS, name, &Builtin::name);
  return it == BUILTINS.end() ? nullptr : &*it;
}

}  // namespace

Bridge::Bridge(BridgeHost& host, CallHandler on_call)
    : host_(host), delivery_(std::move(on_call)) {}

void Bridge::open_page(const WindowSpec& spec) {
  assert(host_.is_current());
  pages_.insert_or_assign(spec.label, Page{spec.builtins, {}});
}

void Bridge::close_page(std::string_view label) {
  assert(host_.is_current());
  if (auto it = pages_.find(label); it != pages_.end()) pages_.erase(it);
}

void Bridge::receive(PageMessage message, std::unique_ptr<ReplySink> reply) {
  assert(host_.is_current());
  if (message.frame != PageFrame::top) {
    out::line(fmt::format("Refused a call from an inner frame of the window `{}`", message.label));
    return;
  }
  auto pending = std::make_shared<PendingReply>(host_, std::move(reply));
  const auto page = pages_.find(message.label);
  if (page == pages_.end()) {
    pending->finish(false, fmt::format("no window labelled `{}`", message.label));
    return;
  }
  if (message.origin != PageOrigin::app) {
    pending->finish(false, "Calls are accepted only from the launcher's own pages");
    return;
  }
  auto parsed = parse_page_call(std::move(message.text));
  if (!parsed) {
    pending->finish(false, parsed.error());
    return;
  }
  if (parsed->name.starts_with("plugin:")) {
    auto result = run_builtin(page->first, page->second, parsed->name,
                              parsed->args.document().value_or(Json::object()));
    if (result) {
      auto text = json::dump(*result);
      pending->finish(text.has_value(), text ? *text : text.error());
    } else {
      pending->finish(false, result.error());
    }
    return;
  }
  Call call;
  call.name = std::move(parsed->name);
  call.webview_label = std::move(message.label);
  call.args = std::move(parsed->args);
  call.answer = [pending, &host = host_](bool ok, std::string text) mutable {
    if (!pending) return;
    host.post(
        [p = std::exchange(pending, nullptr), ok, text = std::move(text)] { p->finish(ok, text); });
  };
  delivery_.push(std::move(call));
}

void Bridge::publish(std::string_view event, const Json& payload) {
  auto text = json::dump(payload);
  if (!text) return;
  host_.post([this, name = std::string(event), text = std::move(*text)] { deliver(name, text); });
}

Result<Json> Bridge::run_builtin(const std::string& label, Page& page, const std::string& name,
                                 const Json& args) {
  const bool permitted = std::ranges::find(page.builtins, name) != page.builtins.end();
  const Builtin* builtin = find_builtin(name);
  if (!permitted || builtin == nullptr) {
    return fail(fmt::format("{} is not allowed in the window `{}`", name, label));
  }
  return builtin->run({host_, label, page.subscriptions, args});
}

void Bridge::deliver(std::string_view event, const std::string& payload_json) {
  assert(host_.is_current());
  for (auto& [label, page] : pages_) {
    if (!page.subscriptions.contains(event)) continue;
    host_.run_script(label, {EVENT_DELIVERY, {{"event", event}, {"payload", payload_json}}});
  }
}

}  // namespace zarn::platform::shell
