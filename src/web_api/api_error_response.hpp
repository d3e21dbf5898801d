#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::web_api {

// The error body of the sign-in request. Absent and null members are both none.
struct ApiErrorResponse {
  std::optional<std::string> msg;
  std::optional<std::string> message;
  std::optional<std::string> ban_reason;

  bool any_present() const { return msg || message || ban_reason; }
};

// Reads an object with the members `msg`, `message` and `banReason` (others ignored), or an
// array of exactly three texts or nulls in that order. Anything else is unreadable.
[[nodiscard]] Result<ApiErrorResponse> parse_api_error_response(std::string_view body);

}  // namespace zarn::web_api
