#include <libsoup/soup.h>

#include <string>

#include "platform/linux/gtk_shell_internal.hpp"

namespace zarn::platform::shell::gtk {
namespace {

// The pages come only from the program itself: scripts and frames from our own origin, no
// plugins, and no way to post a form or change the base address elsewhere. Styles, fonts and
// connections may come from the web service besides; outside pictures only from the portrait
// and item-icon services.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; "
    "style-src 'self' 'unsafe-inline' " ZARN_PAGE_SERVICE_ORIGIN
    "; "
    "img-src 'self' data: blob: " ZARN_PAGE_IMAGE_SOURCES
    "; "
    "font-src 'self' data: " ZARN_PAGE_SERVICE_ORIGIN
    "; media-src 'self' blob:; "
    "connect-src 'self' " ZARN_PAGE_SERVICE_ORIGIN
    "; frame-src 'self'; child-src 'self'; "
    "worker-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'";

void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& mime, std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", CONTENT_SECURITY_POLICY);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string request_path(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  if (raw == nullptr) return {};
  char* decoded = g_uri_unescape_string(raw, nullptr);
  if (decoded == nullptr) return {};
  std::string path(decoded);
  g_free(decoded);
  return path;
}

}  // namespace

void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
  ZARN_ASSERT_UI_THREAD();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = request_path(request);
  std::optional<Asset> asset;
  if (is_app_uri(uri) && !path.empty() && state().app.assets) asset = state().app.assets(path);
  if (!asset) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found: " + path + "\n");
    return;
  }
  respond(request, 200, "OK", asset->mime, std::move(asset->bytes));
}

}  // namespace zarn::platform::shell::gtk
