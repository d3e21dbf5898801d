#pragma once

#include <string>
#include <string_view>

#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

// The default sign-in or account reply with more members after its own: `members` is JSON
// member text such as `"gameAccess":{"allowed":false},"sshTunnel":null`, kept byte for byte so
// a test can give a member under two names or in any order. Empty gives the default reply.
std::string sign_in_body_with(std::string_view members);
std::string account_body_with(std::string_view members);

inline StandinReply sign_in_with(std::string_view members) {
  return StandinReply::json(200, sign_in_body_with(members));
}
inline StandinReply account_with(std::string_view members) {
  return StandinReply::json(200, account_body_with(members));
}

}  // namespace zarn::test
