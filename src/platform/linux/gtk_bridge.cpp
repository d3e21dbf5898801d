#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/events.hpp"
#include "common/secret_text.hpp"
#include "platform/bridge/bridge.hpp"
#include "platform/bridge/page_message.hpp"
#include "platform/bridge/page_script.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "platform/linux/gtk_shell_internal.hpp"
#include "platform/ui_thread.hpp"

namespace zarn::platform::shell::gtk {
namespace {

constexpr const char* MESSAGE_HANDLER = "zarn";

// The way back to one page call. The WebKit objects are used and released on the window
// thread only.
class WebKitReply final : public ReplySink {
 public:
  WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  WebKitReply(const WebKitReply&) = delete;
  WebKitReply& operator=(const WebKitReply&) = delete;

  ~WebKitReply() override {
    ZARN_ASSERT_UI_THREAD();
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void send(bool ok, const std::string& text) override {
    ZARN_ASSERT_UI_THREAD();
    // Texts can carry bytes from file names; the page only takes UTF-8.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    JSCValue* pair = jsc_value_new_array(context_, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING,
                                         valid, G_TYPE_NONE);
    g_free(valid);
    webkit_script_message_reply_return_value(reply_, pair);
    g_object_unref(pair);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page that is reloading misses the event
}

class GtkBridgeHost final : public BridgeHost {
 public:
  bool is_current() const override { return on_ui_thread(); }
  void post(UiTask task) override { post_to_ui_thread(std::move(task)); }

  void run_script(std::string_view label, const PageScript& script) override {
    with_window(label, [&](WindowEntry& entry) {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
      for (const auto& [name, value] : script.args) {
        g_variant_builder_add(&builder, "{sv}", std::string(name).c_str(),
                              g_variant_new_string(std::string(value).c_str()));
      }
      webkit_web_view_call_async_javascript_function(
          entry.view, script.body.data(), static_cast<gssize>(script.body.size()),
          g_variant_builder_end(&builder), nullptr, nullptr, nullptr, on_script_done, nullptr);
    });
  }

  void close_after_answer(std::string_view label) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (void)destroy_window(*static_cast<std::string*>(data));
          return G_SOURCE_REMOVE;
        },
        new std::string(label), [](gpointer data) { delete static_cast<std::string*>(data); });
  }

  void minimize(std::string_view label) override {
    with_window(label, [](WindowEntry& entry) { gtk_window_iconify(entry.window); });
  }

  void center(std::string_view label) override { with_window(label, center_window); }

  bool start_dragging(std::string_view label) override {
    WindowEntry* entry = find_window(label);
    if (entry == nullptr || !entry->last_press.valid) return false;
    gtk_window_begin_move_drag(entry->window, static_cast<gint>(entry->last_press.button),
                               entry->last_press.x_root, entry->last_press.y_root,
                               entry->last_press.time);
    return true;
  }

  void set_zoom(std::string_view label, double factor) override {
    with_window(label, [factor](WindowEntry& entry) {
      webkit_web_view_set_zoom_level(entry.view, factor);
    });
  }

 private:
  template <class F>
  static void with_window(std::string_view label, F job) {
    WindowEntry* entry = find_window(label);
    if (entry != nullptr && !page_given_up(*entry)) job(*entry);
  }
};

// Calls and events may arrive until the process ends, so the bridge is never taken down.
Bridge* g_bridge = nullptr;

Bridge& bridge() {
  assert(g_bridge != nullptr);
  return *g_bridge;
}

std::optional<std::string> message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  gchar* raw = jsc_value_to_string(value);
  std::string text(raw != nullptr ? raw : "");
  g_free(raw);
  return text;
}

// Every frame of a view may post to the message channel, and WebKit does not say which one
// did; only the top frame's script knows this key. A source that fails leaves the window with
// no key, which no message matches.
SecretText new_frame_key() {
  std::vector<std::uint8_t> bytes(32);
  if (!secure_random(bytes)) return {};
  std::string text = digest::to_hex(bytes);
  wipe_bytes(bytes.data(), bytes.size());
  return SecretText::take(text);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  ZARN_ASSERT_UI_THREAD();
  auto& entry = *static_cast<WindowEntry*>(data);
  auto sink = std::make_unique<WebKitReply>(reply, jsc_value_get_context(value));
  const PageOrigin origin =
      is_app_uri(webkit_web_view_get_uri(entry.view)) ? PageOrigin::app : PageOrigin::foreign;
  auto text = message_text(value);
  const PageFrame frame =
      text && take_frame_key(*text, entry.frame_key.reveal()) ? PageFrame::top : PageFrame::inner;
  bridge().receive({entry.spec.label, origin, std::move(text), frame}, std::move(sink));
  return TRUE;
}

}  // namespace

void start_bridge(CallHandler handler) {
  static auto* host = new GtkBridgeHost();
  g_bridge = new Bridge(*host, std::move(handler));
  events::set_sink([bridge = g_bridge](std::string_view event, const Json& payload) {
    bridge->publish(event, payload);
  });
}

void install_bridge(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  entry.frame_key = new_frame_key();
  std::string source = page_script(entry.spec.label, entry.frame_key.reveal());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  wipe_string(source);
  webkit_user_content_manager_add_script(entry.content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(entry.content.get(), "script-message-with-reply-received::zarn",
                   G_CALLBACK(on_script_message), &entry);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry.content.get(),
                                                                         MESSAGE_HANDLER, nullptr);
  bridge().open_page(entry.spec);
}

void remove_bridge(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  g_signal_handlers_disconnect_by_data(entry.content.get(), &entry);
  webkit_user_content_manager_unregister_script_message_handler(entry.content.get(),
                                                                MESSAGE_HANDLER);
  bridge().close_page(entry.spec.label);
}

}  // namespace zarn::platform::shell::gtk
