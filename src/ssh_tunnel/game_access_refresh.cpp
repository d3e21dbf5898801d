#include <charconv>

#include "common/json.hpp"
#include "ssh_tunnel/game_access_probe.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr std::size_t MAX_TOKEN_BYTES = 4096;
constexpr std::size_t MAX_REPLY_BYTES = 16384;
constexpr std::string_view UNAVAILABLE = "Game gateway service is temporarily unavailable";
constexpr std::string_view INVALID_REPLY = INVALID_REFRESH_REPLY;

bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  for (const char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  auto media = value->substr(0, value->find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  return media == "application/json";
}

// The reply's body, at most 16384 bytes.
Result<std::string> read_reply_body(http::Exchange& exchange) {
  auto length = http::content_length(exchange.head());
  if (length && *length > MAX_REPLY_BYTES) return fail(std::string(INVALID_REPLY));
  std::string body;
  body.reserve(length ? static_cast<std::size_t>(*length) : 1024);
  for (;;) {
    auto chunk = exchange.next_chunk();
    if (!chunk) return fail(std::string(UNAVAILABLE));
    if (!*chunk) return body;
    if (body.size() + (*chunk)->size() > MAX_REPLY_BYTES) return fail(std::string(INVALID_REPLY));
    body.append(**chunk);
  }
}

Result<std::string> refresh_body(std::string_view assignment_id, ProbeOutcome failure) {
  Json body = Json::object();
  body["assignmentId"] = std::string(assignment_id);
  body["failureCode"] = std::string(probe_failure_code(failure));
  return json::dump(body);
}

}  // namespace

Result<GameAccessRefreshContext> build_game_access_refresh_context(const http::ClientFactory& http,
                                                                   std::string_view site_root) {
  if (!site_root.starts_with("https://")) return fail(std::string(UNAVAILABLE));
  if (site_root.ends_with('/')) site_root.remove_suffix(1);
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(4);
  options.total_timeout = std::chrono::seconds(7);
  options.max_redirects = 0;
  options.family = http::AddressFamily::Ipv4Only;
  auto client = http.create(options);
  if (!client) return fail(std::string(UNAVAILABLE));
  return GameAccessRefreshContext{std::string(site_root) + std::string(GAME_ACCESS_REFRESH_PATH),
                                  std::move(*client)};
}

Result<play::GameAccessAssignment> request_game_access_replacement(
    std::string_view token, std::string_view assignment_id, const GameAccessRefreshContext& context,
    ProbeOutcome failure) {
  if (token.empty() || token.size() > MAX_TOKEN_BYTES) return fail("Sign in again before playing");
  ZARN_TRY_VOID(play::is_valid_assignment_id(assignment_id));
  auto body = refresh_body(assignment_id, failure);
  if (!body) return fail(std::string(UNAVAILABLE));
  auto request = http::Request::post(context.url);
  request.secret_header("x-auth-token", SecretText(token))
      .header("Accept", "application/json")
      .json_body(std::move(*body));
  auto exchange = context.client.start(request);
  if (!exchange) return fail(std::string(UNAVAILABLE));
  int status = exchange->status();
  if (status == 429) return fail("No more game gateway replacements are available");
  if (status == 401) return fail("Sign in again before playing");
  if (!http::is_success(status)) return fail(std::string(UNAVAILABLE));
  if (!is_json_content_type(exchange->head().header("Content-Type")))
    return fail(std::string(INVALID_REPLY));
  auto text = ZARN_TRY(read_reply_body(*exchange));
  auto assignment = read_game_access_replacement(text);
  wipe_string(text);
  return assignment;
}

}  // namespace zarn::ssh_tunnel
