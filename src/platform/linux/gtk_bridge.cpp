#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/events.hpp"
#include "common/json.hpp"
#include "common/output.hpp"
#include "platform/linux/gtk_shell_internal.hpp"
#include "platform/ui_thread.hpp"

namespace zarn::platform::shell::gtk {
namespace {

constexpr const char* MESSAGE_HANDLER = "zarn";

// Injected at document start of every page. The native side answers each posted call with a
// pair [ok, text]: the JSON text of the value, or the error text, which the promise rejects
// with as a plain string. The label is informational; calls are bound natively.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zarn;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const errorText = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  const call = (name, args) => {
    let text;
    try {
      text = stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return post(text).then(
      (reply) => {
        if (reply[0]) return parse(reply[1]);
        throw reply[1];
      },
      (e) => {
        throw errorText(e);
      });
  };
  const done = () => undefined;
  const listeners = new Map();
  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return;
    const payload = parse(payloadText);
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const bridge = Object.freeze({
    label: __LABEL__,
    invoke: (name, args) => call(name, args),
    listen: (event, handler) => {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      return call('plugin:event|listen', { event }).then(() => {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        const entry = (payload) => handler(payload);
        set.add(entry);
        return () => {
          set.delete(entry);
        };
      });
    },
    emit: (event, payload) =>
      call('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(done),
    window: Object.freeze({
      minimize: () => call('plugin:window|minimize').then(done),
      close: () => call('plugin:window|close').then(done),
      startDragging: () => call('plugin:window|start_dragging').then(done),
      center: () => call('plugin:window|center').then(done),
    }),
    webview: Object.freeze({
      setZoom: (factor) => call('plugin:webview|set_webview_zoom', { value: factor }).then(done),
    }),
  });
  Object.defineProperty(window, '__ZARN_DELIVER_EVENT__', { value: deliver });
  Object.defineProperty(window, '__ZARN_BRIDGE__', { value: bridge, enumerable: true });
})();
)JS";

constexpr double MIN_ZOOM = 0.1;
constexpr double MAX_ZOOM = 10.0;

// One page call waiting for its answer. The WebKit objects are used and released on the
// window thread only, wherever the last owner lets go.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    if (reply_ == nullptr) return;
    auto* reply = reply_;
    auto* context = context_;
    auto release = [reply, context] {
      finish_now(reply, context, false, "The command ended without an answer");
    };
    if (on_ui_thread()) {
      release();
    } else {
      post_to_ui_thread(release);
    }
  }

  void finish(bool ok, const std::string& text) {
    ZARN_ASSERT_UI_THREAD();
    if (reply_ == nullptr) return;
    finish_now(std::exchange(reply_, nullptr), std::exchange(context_, nullptr), ok, text);
  }

 private:
  static void finish_now(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                         const std::string& text) {
    ZARN_ASSERT_UI_THREAD();
    // Texts can carry bytes from file names; the page only takes UTF-8.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    JSCValue* pair = jsc_value_new_array(context, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING,
                                         valid, G_TYPE_NONE);
    g_free(valid);
    webkit_script_message_reply_return_value(reply, pair);
    g_object_unref(pair);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Calls go to the handler one after another on this thread, never on the window thread.
class DeliveryQueue {
 public:
  void start(CallHandler handler) {
    handler_ = std::move(handler);
    std::thread([this] { work(); }).detach();
  }

  void push(Call call) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(call));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      Call call;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      auto answer = call.answer;
      try {
        handler_(std::move(call));
      } catch (const std::exception& e) {
        if (answer) answer(false, fmt::format("The call failed: {}", e.what()));
      } catch (...) {
        if (answer) answer(false, "The call failed");
      }
    }
  }

  CallHandler handler_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Call> queue_;
};

DeliveryQueue& delivery() {
  static auto* queue = new DeliveryQueue();
  return *queue;
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_argument(const Json& args) {
  const auto it = args.is_object() ? args.find("event") : args.end();
  if (it == args.end() || !it->is_string()) return fail("the event name is missing");
  auto name = it->get<std::string>();
  if (!valid_event_name(name))
    return fail("event names may contain only letters, digits and - / : _");
  return name;
}

Result<Json> run_builtin(WindowEntry& entry, const std::string& name, const Json& args) {
  ZARN_ASSERT_UI_THREAD();
  bool permitted = false;
  for (const auto& allowed : entry.spec.builtins)
    if (allowed == name) permitted = true;
  if (!permitted || !is_builtin_command(name)) {
    return fail(fmt::format("{} is not allowed in the window `{}`", name, entry.spec.label));
  }
  if (name == "plugin:event|listen") {
    auto event = event_argument(args);
    if (!event) return fail(event.error());
    entry.subscriptions.insert(*event);
    return Json(nullptr);
  }
  if (name == "plugin:event|emit") {
    auto event = event_argument(args);
    if (!event) return fail(event.error());
    Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
    events::emit(*event, payload);
    return Json(nullptr);
  }
  if (name == "plugin:window|close") {
    // Answer first: the page goes away with its window.
    auto* label = new std::string(entry.spec.label);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (void)destroy_window(*static_cast<std::string*>(data));
          return G_SOURCE_REMOVE;
        },
        label, [](gpointer data) { delete static_cast<std::string*>(data); });
    return Json(nullptr);
  }
  if (name == "plugin:window|minimize") {
    gtk_window_iconify(entry.window);
    return Json(nullptr);
  }
  if (name == "plugin:window|center") {
    center_window(entry);
    return Json(nullptr);
  }
  if (name == "plugin:window|start_dragging") {
    if (!entry.last_press.valid) return fail("no pointer press to start dragging from");
    gtk_window_begin_move_drag(entry.window, static_cast<gint>(entry.last_press.button),
                               entry.last_press.x_root, entry.last_press.y_root,
                               entry.last_press.time);
    return Json(nullptr);
  }
  if (name == "plugin:webview|set_webview_zoom") {
    const auto it = args.is_object() ? args.find("value") : args.end();
    if (it == args.end() || !it->is_number()) return fail("the zoom factor must be a number");
    const double factor = it->get<double>();
    if (!std::isfinite(factor) || factor < MIN_ZOOM || factor > MAX_ZOOM) {
      return fail(fmt::format("the zoom factor must lie between {} and {}", MIN_ZOOM, MAX_ZOOM));
    }
    webkit_web_view_set_zoom_level(entry.view, factor);
    return Json(nullptr);
  }
  return fail(fmt::format("{} is not available", name));
}

struct ParsedMessage {
  std::string name;
  Json args;
};

Result<ParsedMessage> parse_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return fail("the bridge sent a call that is not a text");
  gchar* raw = jsc_value_to_string(value);
  auto parsed = json::parse_strict(raw != nullptr ? raw : "");
  g_free(raw);
  if (!parsed) return fail("the bridge sent a call that is not valid JSON: " + parsed.error());
  if (!parsed->is_object()) return fail("the bridge sent a call that is not an object");
  const auto name = parsed->find("name");
  if (name == parsed->end() || !name->is_string())
    return fail("the bridge sent a call without a name");
  ParsedMessage message{name->get<std::string>(), Json::object()};
  if (const auto args = parsed->find("args"); args != parsed->end())
    message.args = std::move(*args);
  return message;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  ZARN_ASSERT_UI_THREAD();
  auto& entry = *static_cast<WindowEntry*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!is_app_uri(webkit_web_view_get_uri(entry.view))) {
    pending->finish(false, "Calls are accepted only from the launcher's own pages");
    return TRUE;
  }
  auto message = parse_message(value);
  if (!message) {
    pending->finish(false, message.error());
    return TRUE;
  }
  if (message->name.starts_with("plugin:")) {
    auto result = run_builtin(entry, message->name, message->args);
    if (result) {
      auto text = json::dump(*result);
      pending->finish(text.has_value(), text ? *text : text.error());
    } else {
      pending->finish(false, result.error());
    }
    return TRUE;
  }
  Call call;
  call.name = std::move(message->name);
  call.webview_label = entry.spec.label;
  call.args = std::move(message->args);
  call.answer = [pending](bool ok, std::string text) mutable {
    if (!pending) return;
    post_to_ui_thread(
        [p = std::exchange(pending, nullptr), ok, text = std::move(text)] { p->finish(ok, text); });
  };
  delivery().push(std::move(call));
  return TRUE;
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page that is reloading misses the event
}

}  // namespace

void install_bridge(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  std::string source(BRIDGE_SCRIPT);
  const std::string label = json::dump(Json(entry.spec.label)).value_or("\"\"");
  source.replace(source.find("__LABEL__"), std::string_view("__LABEL__").size(), label);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(entry.content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(entry.content.get(), "script-message-with-reply-received::zarn",
                   G_CALLBACK(on_script_message), &entry);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry.content.get(),
                                                                         MESSAGE_HANDLER, nullptr);
}

void remove_bridge(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  g_signal_handlers_disconnect_by_data(entry.content.get(), &entry);
  webkit_user_content_manager_unregister_script_message_handler(entry.content.get(),
                                                                MESSAGE_HANDLER);
}

void deliver_event(std::string_view event, const std::string& payload_json) {
  ZARN_ASSERT_UI_THREAD();
  for (auto& [label, entry] : state().windows) {
    if (!entry->subscriptions.contains(event)) continue;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "event",
                          g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        entry->view, "window.__ZARN_DELIVER_EVENT__(event, payload);", -1,
        g_variant_builder_end(&builder), nullptr, nullptr, nullptr, on_script_done, nullptr);
  }
}

void start_delivery_thread(CallHandler handler) { delivery().start(std::move(handler)); }

}  // namespace zarn::platform::shell::gtk
