#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "web_api/api_client.hpp"
#include "web_api/sorted_members.hpp"

namespace zarn::web_api {

// The two orders in which a reply is examined.
enum class Order {
  BodyFirst,    // the whole body is read before the status is looked at
  StatusFirst,  // the status may decide before the body is read; then it never is
};

// Decides the outcome of a status: the command's failure text, or nothing to go on.
using StatusRule = std::function<std::optional<std::string>(int status)>;

// A status rule that fails every code outside 200..299 with `prefix` + code + ")".
StatusRule failing_outside_success(std::string prefix);

struct LookUp {
  ApiRequest request;
  Order order = Order::BodyFirst;
  StatusRule status_rule;
  std::string_view parse_prefix = PARSE_ERROR;
};

// Runs one request of a command that hands the service's JSON value on, re-encoded.
[[nodiscard]] Result<Json> run_look_up(const command::Services& services, const LookUp& look_up);

}  // namespace zarn::web_api
