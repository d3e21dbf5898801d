#include <fmt/format.h>
#include <libsoup/soup.h>

#include <string>

#include "common/output.hpp"
#include "platform/linux/gtk_shell_internal.hpp"

namespace zarn::platform::shell::gtk {
namespace {

// Nothing of the application is reachable from an outside page, whatever its filter says.
bool may_navigate(const WindowEntry& entry, const char* uri) {
  if (uri == nullptr || std::string_view(uri).starts_with(std::string(APP_SCHEME) + ":"))
    return false;
  try {
    return entry.spec.outside_page->allow_navigation(uri);
  } catch (...) {
    return false;
  }
}

void say_download_refused(const char* uri) {
  out::line(fmt::format("Refused a download from {}", describe_origin(uri)));
}

// What WebKit would save rather than show: an attachment, or a type it cannot display.
bool is_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition")) {
      std::string_view kind(disposition);
      kind = kind.substr(0, kind.find(';'));
      while (!kind.empty() && g_ascii_isspace(kind.front())) kind.remove_prefix(1);
      while (!kind.empty() && g_ascii_isspace(kind.back())) kind.remove_suffix(1);
      if (g_ascii_strcasecmp(std::string(kind).c_str(), "attachment") == 0) return true;
    }
  }
  return webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE;
}

gboolean on_outside_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
  ZARN_ASSERT_UI_THREAD();
  const auto& entry = *static_cast<WindowEntry*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!is_download(response)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    say_download_refused(
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_navigate(entry, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  block_navigation(decision, type, uri);
  return TRUE;
}

// A server certified by one of the extra authorities is let through for its host once; the
// page then loads again.
gboolean on_outside_tls_errors(WebKitWebView* view, gchar* failing_uri,
                               GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
  ZARN_ASSERT_UI_THREAD();
  auto& entry = *static_cast<WindowEntry*>(data);
  GTlsDatabase* trust = state().outside_trust.get();
  if (trust == nullptr || failing_uri == nullptr) return FALSE;
  GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return FALSE;
  const std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (host.empty() || entry.trusted_hosts.contains(host)) return FALSE;

  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
  GError* error = nullptr;
  const GTlsCertificateFlags flags = g_tls_database_verify_chain(
      trust, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(), nullptr,
      G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
    return FALSE;
  }
  if (flags != 0) return FALSE;
  entry.trusted_hosts.insert(host);
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host.c_str());
  webkit_web_view_load_uri(view, failing_uri);
  return TRUE;
}

gboolean on_download_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  ZARN_ASSERT_UI_THREAD();
  say_download_refused(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_destination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

Status check_outside_page(const OutsidePage& page) {
  if (!page.url.starts_with("https://")) return fail("an outside page must be an https address");
  if (!page.allow_navigation) return fail("an outside page needs a navigation filter");
  return {};
}

void prepare_outside_content(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  entry.content.reset(webkit_user_content_manager_new());
  const std::string& source = entry.spec.outside_page->init_script;
  if (source.empty()) return;
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(entry.content.get(), script);
  webkit_user_script_unref(script);
}

// Outside pages have a context apart from the application's: their own processes and storage
// in memory only, none of the program's pages, and a trust that reaches no application window.
WebKitWebContext* outside_context() {
  auto& s = state();
  if (!s.outside_context) {
    s.outside_context.reset(webkit_web_context_new_ephemeral());
    g_signal_connect(s.outside_context.get(), "download-started", G_CALLBACK(on_download_started),
                     nullptr);
  }
  return s.outside_context.get();
}

GtkWidget* new_outside_view(WindowEntry& entry) {
  auto& s = state();
  const gboolean automated = s.automation == ShellState::Automation::outside ? TRUE : FALSE;
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", outside_context(),
                                 "user-content-manager", entry.content.get(), "settings",
                                 s.settings.get(), "is-controlled-by-automation", automated,
                                 nullptr));
}

void load_outside_page(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  entry.first_load_held = state().outside_clears > 0;
  if (!entry.first_load_held)
    webkit_web_view_load_uri(entry.view, entry.spec.outside_page->url.c_str());
}

void clear_outside_storage() {
  ZARN_ASSERT_UI_THREAD();
  auto& s = state();
  ++s.outside_clears;
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(outside_context());
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                       nullptr);
        auto& shell = state();
        if (--shell.outside_clears > 0) return;
        for (auto& [label, entry] : shell.windows) {
          if (!is_outside(*entry) || !entry->first_load_held) continue;
          load_outside_page(*entry);
        }
      },
      nullptr);
}

void connect_outside_signals(WindowEntry& entry) {
  g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_outside_policy), &entry);
  g_signal_connect(entry.view, "load-failed-with-tls-errors", G_CALLBACK(on_outside_tls_errors),
                   &entry);
}

Status load_outside_trust(ShellState& s) {
  const auto& file = s.app.outside_page_ca_file;
  if (!file) return {};
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(file->c_str(), &error);
  if (database == nullptr) {
    std::string cause = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(
        fmt::format("cannot read the certificate authorities in {}: {}", file->string(), cause));
  }
  s.outside_trust.reset(database);
  return {};
}

}  // namespace zarn::platform::shell::gtk
