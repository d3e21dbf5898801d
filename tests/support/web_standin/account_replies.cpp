#include "support/web_standin/account_replies.hpp"

#include <stdexcept>

#include "support/web_standin/default_replies.hpp"

namespace zarn::test {
namespace {

std::string extended(std::string_view method, std::string_view path, std::string_view members) {
  auto reply = default_reply(method, path);
  if (!reply || !reply->body.ends_with('}'))
    throw std::logic_error("web stand-in: no default object reply for " + std::string(path));
  std::string body = reply->body;
  if (members.empty()) return body;
  body.pop_back();
  body += ',';
  body += members;
  body += '}';
  return body;
}

}  // namespace

std::string sign_in_body_with(std::string_view members) {
  return extended("POST", "/api/auth/login", members);
}

std::string account_body_with(std::string_view members) {
  return extended("GET", "/api/auth/user", members);
}

}  // namespace zarn::test
